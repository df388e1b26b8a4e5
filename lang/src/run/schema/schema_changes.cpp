/*
 * Routes a compiled schema-change plan to the one runner that handles its variant and hands that
 * runner's answer back unchanged. It makes no commit and keeps no state of its own, so the commit
 * points and the undoing of a failed statement belong to the runners.
 */
#include "lang/src/run/schema/schema_changes.h"

#include <variant>

#include "core/kernel/src/base/panic.h"
#include "lang/src/run/schema/graph_changes.h"
#include "lang/src/run/schema/index_changes.h"
#include "lang/src/run/schema/schema_namespaces.h"
#include "lang/src/run/schema/table_changes.h"

namespace zorvial::lang {

QlResult<StatementOutcome> execute_schema_change(const WritePlan& plan, ExecContext& context) {
  const WritePlan::Variant& value = plan.value;
  // The variant holds one alternative at a time, so at most one of these tests matches and their
  // order does not matter.
  if (const auto* p = std::get_if<WritePlan::CreateTable>(&value))
    return run_create_table(*p, context);
  if (const auto* p = std::get_if<WritePlan::AlterTable>(&value))
    return run_alter_table(*p, context);
  if (const auto* p = std::get_if<WritePlan::CreateIndex>(&value))
    return run_create_index(*p, context);
  if (const auto* p = std::get_if<WritePlan::DropIndex>(&value)) return run_drop_index(*p, context);
  if (const auto* p = std::get_if<WritePlan::CreateSchema>(&value))
    return run_create_schema(*p, context);
  if (const auto* p = std::get_if<WritePlan::DropSchema>(&value))
    return run_drop_schema(*p, context);
  if (const auto* p = std::get_if<WritePlan::DropTable>(&value)) return run_drop_table(*p, context);
  if (const auto* p = std::get_if<WritePlan::CreateEdgeTable>(&value))
    return run_create_edge_table(*p, context);
  if (const auto* p = std::get_if<WritePlan::CreatePropertyGraph>(&value))
    return run_create_property_graph(*p, context);
  if (const auto* p = std::get_if<WritePlan::DropPropertyGraph>(&value))
    return run_drop_property_graph(*p, context);
  // Reached by a plan of another kind, which breaks the caller's precondition; a new schema-change
  // variant needs its own branch above.
  kernel::panic("execute_schema_change runs schema-change plans only");
}

}  // namespace zorvial::lang
