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

struct TextFuncArity {
  size_t min;
  size_t max;
};

// By StrFunc; concat's limit is never checked.
constexpr TextFuncArity kTextFuncArity[] = {
    {1, 1}, {1, 1}, {1, 1}, {0, 0}, {2, 3}, {2, 2}, {2, 2}, {1, 1}, {3, 3}, {3, 3}, {2, 2}, {2, 2},
};

constexpr const char* kTextFuncNames[] = {"lower",      "upper",   "length",   "concat",
                                          "substring",  "left",    "right",    "trim",
                                          "split_part", "replace", "position", "starts_with"};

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
  std::optional<int64_t> count;
  if (arguments.size() == 3) count = ZV_TRY(int_arg_at(arguments, 2, StrFunc::Substring));
  const std::string text = ZV_TRY(text_arg_at(arguments, 0, StrFunc::Substring));
  const int64_t start = ZV_TRY(int_arg_at(arguments, 1, StrFunc::Substring));
  return text_result(substring_chars(text, start, count));
}

}  // namespace

const char* text_func_name(StrFunc func) { return kTextFuncNames[static_cast<size_t>(func)]; }

QlResult<int64_t> int_arg_at(std::span<const RowValue> arguments, size_t index, StrFunc func) {
  return row_int_arg(text_func_argument(arguments, index, func), text_func_name(func));
}

QlResult<std::string> text_arg_at(std::span<const RowValue> arguments, size_t index, StrFunc func) {
  return row_text_arg(text_func_argument(arguments, index, func), text_func_name(func));
}

QlResult<RowValue> eval_text_func(StrFunc func, std::span<const RowValue> arguments) {
  if (func == StrFunc::Concat) {
    const std::vector<std::string> texts = ZV_TRY(concat_text(arguments));
    std::string joined;
    for (const std::string& text : texts) joined.append(text);
    return RowValue::text(std::move(joined));
  }
  const TextFuncArity arity = kTextFuncArity[static_cast<size_t>(func)];
  if (arguments.size() < arity.min || arguments.size() > arity.max)
    return std::unexpected(QlError::unsupported(
        kernel::str_cat(text_func_name(func), "() takes ", arity.min, "..=", arity.max,
                        " arguments and was given ", arguments.size())));
  auto text_at = [&](size_t index) { return text_arg_at(arguments, index, func); };
  auto int_at = [&](size_t index) { return int_arg_at(arguments, index, func); };
  switch (func) {
    case StrFunc::Lower:
      return RowValue::text(engine::lowercase_text(ZV_TRY(text_at(0))));
    case StrFunc::Upper:
      return RowValue::text(engine::uppercase_text(ZV_TRY(text_at(0))));
    case StrFunc::Length:
      return RowValue::integer(count_characters(ZV_TRY(text_at(0))));
    case StrFunc::Substring:
      return substring_of(arguments);
    case StrFunc::Left: {
      const std::string text = ZV_TRY(text_at(0));
      return RowValue::text(left_chars(text, ZV_TRY(int_at(1))));
    }
    case StrFunc::Right: {
      const std::string text = ZV_TRY(text_at(0));
      return RowValue::text(right_chars(text, ZV_TRY(int_at(1))));
    }
    case StrFunc::Trim:
      return RowValue::text(trim_spaces(ZV_TRY(text_at(0))));
    case StrFunc::SplitPart: {
      const std::string text = ZV_TRY(text_at(0));
      const std::string delimiter = ZV_TRY(text_at(1));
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
    case StrFunc::Concat:
      break;
  }
  kernel::panic("a text function outside StrFunc");
}

}  // namespace zorvial::lang
