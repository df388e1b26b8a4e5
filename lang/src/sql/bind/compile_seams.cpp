/*
 * Builds the unsupported error that call_seam returns when a seam is empty.
 */
#include "lang/src/sql/bind/compile_seams.h"

#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

QlError not_built(std::string_view what) {
  return QlError::unsupported(kernel::str_cat(what, " is not built yet"));
}

}  // namespace zorvial::lang
