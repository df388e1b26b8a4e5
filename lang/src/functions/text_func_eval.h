// The twelve SQL text functions over already evaluated arguments, as a row expression's Str node
// calls them: the arity check, the argument conversions in their order, and the result.
//
// SQL names and arities (min..=max): lower, upper, length, trim 1..=1; left, right, position,
// starts_with 2..=2; substring 2..=3; split_part, replace 3..=3; concat any number. Every
// conversion is row_text_arg or row_int_arg with the function's SQL name as its name; the first
// failing conversion, in the function's own order, is the one reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"
#include "lang/src/syntax/sql/row_expr.h"

namespace zorvial::lang {

// The SQL name of `func`: lower, upper, length, concat, substring, left, right, trim, split_part,
// replace, position, starts_with.
const char* text_func_name(StrFunc func);

// row_int_arg and row_text_arg of arguments[index], named by `func`'s SQL name.
// REQUIRES: index < arguments.size() (the arity check runs first).
[[nodiscard]] QlResult<int64_t> int_arg_at(std::span<const RowValue> arguments, size_t index,
                                           StrFunc func);
[[nodiscard]] QlResult<std::string> text_arg_at(std::span<const RowValue> arguments, size_t index,
                                                StrFunc func);

// lower, upper or trim of one text, as both languages compute them: the full case mapping
// without context (ß upper-cases to SS), or U+0020 removed from both ends.
// REQUIRES: func is Lower, Upper or Trim.
std::string mapped_text(StrFunc func, std::string text);

// The value of `func` over `arguments`. Nulls are the caller's: for every function but concat
// the evaluator has already answered Null; concat skips them itself. A count outside the
// function's arity is the unsupported error "{}() takes {}..={} arguments and was given {}";
// then, by function:
//   lower, upper   Text: the full case mapping without context (ß upper-cases to SS)
//   length         Int: the character count
//   concat         Text: concat_text's texts joined ("concat() argument {} is not text")
//   substring      Text: substring_chars; count (when given) converted first, then text, start
//   left, right    Text: left_chars, right_chars
//   trim           Text: U+0020 removed from both ends
//   split_part     Text: split_part's field, with its two unsupported errors
//   replace        Text: every occurrence replaced
//   position       Int: position_chars(searched, sought)
//   starts_with    Bool: whether the bytes of the text begin with the prefix's
[[nodiscard]] QlResult<RowValue> eval_text_func(StrFunc func, std::span<const RowValue> arguments);

}  // namespace zorvial::lang
