/*
 * Answers every row-write plan with the not_built error; plan and context stay unread.
 */
#include "lang/src/compile/exec/writes/row_writes.h"

#include "lang/src/compile/bind/compile_seams.h"

namespace zorvial::lang {

QlResult<StatementOutcome> execute_row_write(const WritePlan&, ExecContext&) {
  return std::unexpected(not_built("row writes"));
}

}  // namespace zorvial::lang
