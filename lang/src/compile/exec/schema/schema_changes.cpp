/*
 * Answers every schema change with the not_built error, reading neither the plan nor the context.
 */
#include "lang/src/compile/exec/schema/schema_changes.h"

#include "lang/src/compile/bind/compile_seams.h"

namespace zorvial::lang {

QlResult<StatementOutcome> execute_schema_change(const WritePlan&, ExecContext&) {
  return std::unexpected(not_built("schema changes"));
}

}  // namespace zorvial::lang
