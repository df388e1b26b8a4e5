#include "lang/src/sql/bind/compile_seams.h"

#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

QlError not_built(std::string_view what) {
  return QlError::unsupported(kernel::str_cat(what, " is not built yet"));
}

QlResult<int64_t> process_id(const CompileSeams& seams) {
  if (!seams.process_id) return std::unexpected(not_built("the process id"));
  return seams.process_id();
}

}  // namespace zorvial::lang
