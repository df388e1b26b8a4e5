#include "lang/src/exec/explain_call.h"

#include "lang/src/compile/bind/compile_seams.h"

namespace zorvial::lang {

QlResult<std::string> explain_statement(SqlDatabase&, std::string_view, std::vector<ParamValue>) {
  return std::unexpected(not_built("explain_statement"));
}

}  // namespace zorvial::lang
