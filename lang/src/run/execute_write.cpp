/*
 * Routes one compiled write to its handler by the type its plan variant holds. execute_write_plan
 * takes the guard, bundles its arguments into an ExecContext and calls dispatch_write_plan. Row
 * writes and schema changes receive the whole plan, the transaction and bulk words only the
 * context, while notices and SET LOCAL are answered from their payload.
 */
#include "lang/src/run/execute_write.h"

#include <type_traits>
#include <variant>

#include "lang/src/run/bulk_scopes.h"
#include "lang/src/run/exec_context.h"
#include "lang/src/run/partial_write_guard.h"
#include "lang/src/run/schema/schema_changes.h"
#include "lang/src/run/transaction_words.h"
#include "lang/src/run/writes/row_writes.h"

namespace zorvial::lang {

namespace {

// True when T is exactly one of Kinds; the fold gives false for an empty list.
template <class T, class... Kinds>
constexpr bool kPlanKindOneOf = (std::is_same_v<T, Kinds> || ...);

template <class T>
constexpr bool kRowWritePlan =
    kPlanKindOneOf<T, WritePlan::Insert, WritePlan::UpdateKey, WritePlan::DeleteKey,
                   WritePlan::UpdateWhere, WritePlan::DeleteWhere, WritePlan::InsertEdges,
                   WritePlan::UpdateEdges, WritePlan::DeleteEdges>;
template <class T>
constexpr bool kSchemaChangePlan =
    kPlanKindOneOf<T, WritePlan::CreateTable, WritePlan::AlterTable, WritePlan::CreateIndex,
                   WritePlan::DropIndex, WritePlan::CreateSchema, WritePlan::DropSchema,
                   WritePlan::DropTable, WritePlan::CreateEdgeTable, WritePlan::CreatePropertyGraph,
                   WritePlan::DropPropertyGraph>;

// Runs the one handler of the plan's kind.
QlResult<StatementOutcome> dispatch_write_plan(const WritePlan& plan, ExecContext& context) {
  // Each payload type instantiates the lambda separately and if constexpr keeps one branch, so
  // payload.text and payload.shortlist need to exist only in the kinds that use them.
  return std::visit(
      [&](const auto& payload) -> QlResult<StatementOutcome> {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (kRowWritePlan<T>) {
          return execute_row_write(plan, context);
        } else if constexpr (std::is_same_v<T, WritePlan::BeginBulk>) {
          return begin_bulk(context);
        } else if constexpr (std::is_same_v<T, WritePlan::EndBulk>) {
          return end_bulk(context);
        } else if constexpr (std::is_same_v<T, WritePlan::Begin>) {
          return begin_transaction(context);
        } else if constexpr (std::is_same_v<T, WritePlan::Commit>) {
          return commit_transaction(context);
        } else if constexpr (std::is_same_v<T, WritePlan::Rollback>) {
          return rollback_transaction(context);
        } else if constexpr (std::is_same_v<T, WritePlan::Notice>) {
          return notice_outcome(context.notices, payload.text);
        } else if constexpr (std::is_same_v<T, WritePlan::SetLocal>) {
          // Stays in the caller's settings after this statement, since the context holds a
          // reference; order_spec_of reads it when it picks a vector index.
          context.settings.ef_search = payload.shortlist;
          return notice_outcome(context.notices, payload.text);
        } else {
          // A plan kind added to WritePlan but named in no branch or list stops the build here
          // instead of reaching the schema handler.
          static_assert(kSchemaChangePlan<T>);
          return execute_schema_change(plan, context);
        }
      },
      plan.value);
}

}  // namespace

QlResult<StatementOutcome> execute_write_plan(engine::Database& db, ReadSettings& settings,
                                              const WritePlan& plan,
                                              std::span<const std::string> notices,
                                              const engine::QueryBudget& budget,
                                              const engine::Interrupt* interrupt) {
  // Must come before the dispatch: the guard records the store's change count now, and a later
  // start would hide changes already made.
  PartialWriteGuard guard(db);
  ExecContext context{db, budget, interrupt, notices, settings};
  QlResult<StatementOutcome> outcome = dispatch_write_plan(plan, context);
  if (!outcome) guard.statement_failed();
  return outcome;
}

}  // namespace zorvial::lang
