// The GQL scalar functions: ABS, SQRT, POWER, EXP, LN, LOWER, UPPER, TRIM, LENGTH, SUBSTRING and
// CONCAT, over argument values already evaluated.
//
// Every function but CONCAT is strict: the caller answers NULL without calling here when any
// argument is NULL; CONCAT is always called, with its NULL arguments in place. Texts are counted
// in code points; LOWER and UPPER use the full Unicode case mappings SQL's lower() and upper()
// use. Errors are Sqlstate QlErrors (42804 for an argument of the wrong kind, 22003 overflow,
// 2201F and 2201E undefined powers, roots and logarithms, 22011 a negative SUBSTRING length).
#pragma once

#include <cstdint>
#include <span>

#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// Function codes: 0 ABS, 1 SQRT, 2 POWER, 3 EXP, 4 LN, 5 LOWER, 6 UPPER, 7 TRIM, 8 LENGTH,
// 9 SUBSTRING, 10 CONCAT. The answer is a new value; the arguments are borrowed.
// REQUIRES: function < 11 and the argument count the parser admits for it (POWER two,
// SUBSTRING two or three, CONCAT one or more, the others one); no NULL argument except for
// CONCAT.
[[nodiscard]] QlResult<engine::GqlValue> call_scalar_function(
    uint8_t function, std::span<const engine::GqlValue> args);

}  // namespace zorvial::lang
