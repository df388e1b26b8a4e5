/*
 * Answers every compiled write with the not_built error before the database, the settings or the
 * interrupt is touched, so a call leaves the handle's state as it was.
 */
#include "lang/src/compile/exec/sql_database.h"

#include "lang/src/compile/bind/compile_seams.h"

namespace zorvial::lang {

QlResult<StatementOutcome> SqlDatabase::execute_compiled(const WritePlan&,
                                                         std::span<const std::string>,
                                                         const engine::QueryBudget&,
                                                         const engine::Interrupt*) {
  return std::unexpected(not_built("statement execution"));
}

}  // namespace zorvial::lang
