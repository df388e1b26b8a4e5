// to_char: the formatter of instants into text. The compiler runs it on instant 0 to check a
// template at prepare; row evaluation runs it for every row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// `instant` (microseconds since 1970 UTC, split with floor division on the proleptic Gregorian
// calendar) in one of six templates, matched byte for byte: YYYY, YYYY-MM, YYYY-MM-DD, HH24:MI,
// HH24:MI:SS, YYYY-MM-DD HH24:MI:SS. The year is zero-padded to four places (a minus sign
// counted among them), every other field to two; the second is whole. Any other template is
// the unsupported error "to_char(t, '{}'): QL_CONTRACT §4.2 names the templates `YYYY-MM-DD`,
// `YYYY-MM`, `YYYY`, `HH24:MI`, `HH24:MI:SS` and `YYYY-MM-DD HH24:MI:SS`; a general Postgres
// template is a formatting language with no atomic here" with the template as written.
[[nodiscard]] QlResult<std::string> to_char(int64_t instant, std::string_view format);

}  // namespace zorvial::lang
