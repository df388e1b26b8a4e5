// The SELECT statement over one table.
#include "lang/src/parser/select.h"

#include "lang/src/parser/parser.h"

namespace zorvial::lang {

void SelectStatement::debug(kernel::DebugFmt& f) const {
  f.begin_struct("SelectStatement");
  f.field("distinct", [&](kernel::DebugFmt& g) { g.text(distinct ? "true" : "false"); });
  f.end_struct();
}

QlResult<SelectStatement> Parser::parse_select() {
  return std::unexpected(QlError::unsupported("SELECT is being built"));
}

}  // namespace zorvial::lang
