/*
 * Evaluates one call of a SQL text function on arguments that already have values. Control enters
 * at eval_text_func, which settles concat first, checks the argument count against the function's
 * table entry, and then converts and computes in one switch case. Outside concat and substring,
 * conversions pass through text_arg_at and int_arg_at, so a failure carries the function's SQL
 * name and leaves the evaluator at once through ZV_TRY. No state is kept between calls.
 */
#include "lang/src/functions/text_func_eval.h"

#include <optional>
#include <vector>

#include "core/engine/src/unicode/unicode_lowercase.h"
#include "core/engine/src/unicode/unicode_uppercase.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/row_arg.h"
#include "lang/src/functions/text_chars.h"
#include "lang/src/functions/text_functions.h"

namespace zorvial::lang {

namespace {

// The index is zero-based here and one-based in the message. The result refers to a value behind
// the caller's span, so it must not outlive that value.
const RowValue& text_func_argument(std::span<const RowValue> arguments, size_t index,
                                   StrFunc func) {
  ZV_ASSERT(index < arguments.size(), text_func_name(func), "() argument ", index + 1,
            " read past the ", arguments.size(), " the arity check let through");
  return arguments[index];
}

QlResult<RowValue> text_result(QlResult<std::string> text) {
  if (!text) return std::unexpected(std::move(text).error());
  return RowValue::text(std::move(*text));
}

QlResult<RowValue> substring_of(std::span<const RowValue> arguments) {
  // substring_call indexes arguments[0] and arguments[1] directly and takes a length other than 3
  // to mean no count, so the arity check has to come first. The last lambda hands the range error
  // on unchanged.
  return text_result(substring_call(
      arguments, [](const RowValue& arg) { return row_text_arg(arg, "substring"); },
      [](const RowValue& arg) { return row_int_arg(arg, "substring"); },
      [](QlError error) { return error; }));
}

}  // namespace

const char* text_func_name(StrFunc func) { return text_function(func).sql_name; }

QlResult<int64_t> int_arg_at(std::span<const RowValue> arguments, size_t index, StrFunc func) {
  return row_int_arg(text_func_argument(arguments, index, func), text_func_name(func));
}

QlResult<std::string> text_arg_at(std::span<const RowValue> arguments, size_t index, StrFunc func) {
  return row_text_arg(text_func_argument(arguments, index, func), text_func_name(func));
}

std::string mapped_text(StrFunc func, std::string text) {
  switch (func) {
    case StrFunc::Lower:
      return engine::lowercase_text(text);
    case StrFunc::Upper:
      return engine::uppercase_text(text);
    case StrFunc::Trim:
      return trim_spaces(text);
    default:
      break;
  }
  kernel::panic(kernel::str_cat(text_func_name(func), "() is not a mapping of one text"));
}

QlResult<RowValue> eval_text_func(StrFunc func, std::span<const RowValue> arguments) {
  // Concat leaves before the arity check because it takes any number of arguments and skips nulls
  // itself; with none, or only nulls, the answer is the empty text, not Null.
  if (func == StrFunc::Concat) {
    const std::vector<std::string> texts = ZV_TRY(concat_text(arguments));
    std::string joined;
    for (const std::string& text : texts) joined.append(text);
    return RowValue::text(std::move(joined));
  }
  const FunctionEntry& function = text_function(func);
  if (!function.sql_arity.admits(arguments.size()))
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        function.sql_name, "() takes ", size_t{function.sql_arity.min},
        "..=", size_t{function.sql_arity.max}, " arguments and was given ", arguments.size())));
  auto text_at = [&](size_t index) { return text_arg_at(arguments, index, func); };
  auto int_at = [&](size_t index) { return int_arg_at(arguments, index, func); };
  switch (func) {
    case StrFunc::Lower:
    case StrFunc::Upper:
    case StrFunc::Trim:
      return RowValue::text(mapped_text(func, ZV_TRY(text_at(0))));
    case StrFunc::Length:
      return RowValue::integer(count_characters(ZV_TRY(text_at(0))));
    case StrFunc::Substring:
      return substring_of(arguments);
    case StrFunc::Left: {
      // The text is converted in a statement of its own because C++ does not fix the order in
      // which one call's arguments are evaluated: when both conversions fail, the text's error is
      // the one reported.
      const std::string text = ZV_TRY(text_at(0));
      return RowValue::text(left_chars(text, ZV_TRY(int_at(1))));
    }
    case StrFunc::Right: {
      const std::string text = ZV_TRY(text_at(0));
      return RowValue::text(right_chars(text, ZV_TRY(int_at(1))));
    }
    case StrFunc::SplitPart: {
      const std::string text = ZV_TRY(text_at(0));
      const std::string delimiter = ZV_TRY(text_at(1));
      // Goes through text_result because split_part can itself fail, on an empty delimiter or on
      // field 0.
      return text_result(split_part(text, delimiter, ZV_TRY(int_at(2))));
    }
    case StrFunc::Replace: {
      const std::string text = ZV_TRY(text_at(0));
      const std::string from = ZV_TRY(text_at(1));
      return RowValue::text(replace_text(text, from, ZV_TRY(text_at(2))));
    }
    case StrFunc::Position: {
      const std::string text = ZV_TRY(text_at(0));
      return RowValue::integer(position_chars(text, ZV_TRY(text_at(1))));
    }
    case StrFunc::StartsWith: {
      const std::string text = ZV_TRY(text_at(0));
      return RowValue::boolean(text.starts_with(ZV_TRY(text_at(1))));
    }
    // Concat has returned above; this case only completes the list of enumerators, and getting
    // here ends in the panic.
    case StrFunc::Concat:
      break;
  }
  kernel::panic("a text function outside StrFunc");
}

}  // namespace zorvial::lang
