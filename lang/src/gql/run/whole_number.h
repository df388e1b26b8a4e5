// These files: the evaluation of GQL expressions over GQL values.
//
// as_whole_number: a GQL value read where a function takes a whole number (the position and
// length of SUBSTRING).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

using engine::GqlValue;

// An Int as it is; a Float without a fraction truncated to an integer, saturating at the ends
// of the signed 64-bit range (1e300 gives 9223372036854775807). Errors: SQLSTATE 42804 "{}
// takes a whole number and was given {}" with `function` and the value's kind name, for every
// other value: a float with a fraction, NaN, an infinity, NULL and the other kinds.
[[nodiscard]] QlResult<int64_t> as_whole_number(const GqlValue& value, std::string_view function);

}  // namespace zorvial::lang
