/*
 * Cuts, counts and gathers text for the SQL functions. left_chars turns a character count into a
 * byte offset through after_characters, which decodes from the front, so its cost grows with the
 * characters passed; split_part works on byte matches and decodes nothing.
 */
#include "lang/src/functions/text_functions.h"

#include <algorithm>

#include "core/engine/src/unicode/unicode_utf8.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/row_arg.h"

namespace zorvial::lang {

namespace {

// The byte offset after the first `count` characters of `s` (its size when it has fewer), and
// how many characters were passed.
std::pair<size_t, int64_t> after_characters(std::string_view s, int64_t count) {
  size_t at = 0;
  int64_t passed = 0;
  while (at < s.size() && passed < count) {
    (void)engine::next_code_point(s, at);
    ++passed;
  }
  return {at, passed};
}

int64_t character_count(std::string_view s) {
  // A character takes at least one byte, so the count cannot exceed the byte size and the walk
  // reaches the end.
  return after_characters(s, static_cast<int64_t>(s.size())).second;
}

}  // namespace

QlResult<std::string> split_part(std::string_view s, std::string_view delimiter, int64_t n) {
  if (delimiter.empty())
    return std::unexpected(
        QlError::unsupported("split_part(s, '', n): an empty delimiter splits nothing"));
  if (n == 0)
    return std::unexpected(
        QlError::unsupported("split_part(s, d, 0): the field number is one-based"));
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t cut = s.find(delimiter); cut != std::string_view::npos;
       cut = s.find(delimiter, start)) {
    fields.push_back(s.substr(start, cut - start));
    // Resuming behind the delimiter keeps matches from overlapping: "aaa" cut at "aa" gives "" and
    // "a".
    start = cut + delimiter.size();
  }
  fields.push_back(s.substr(start));
  // The magnitude in unsigned arithmetic, so the smallest n has one too.
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (magnitude > fields.size()) return std::string();
  // With three fields, n = 3 and n = -1 both pick index 2.
  return std::string(n > 0 ? fields[magnitude - 1] : fields[fields.size() - magnitude]);
}

std::string left_chars(std::string_view s, int64_t n) {
  int64_t keep = n;
  // For "abcd" and n = -1 this keeps 3. A negative n added to a count cannot overflow, even for
  // the smallest n.
  if (n < 0) keep = std::max<int64_t>(0, character_count(s) + n);
  return std::string(s.substr(0, after_characters(s, keep).first));
}

QlResult<std::vector<std::string>> concat_text(std::span<const RowValue> arguments) {
  std::vector<std::string> texts;
  for (size_t at = 0; at < arguments.size(); ++at) {
    // `at` counts skipped nulls too, so the error names the position in the call as written.
    if (arguments[at].is_null()) continue;
    QlResult<std::string> text = row_text_arg(arguments[at], "concat");
    if (!text)
      return std::unexpected(
          QlError::parameter(kernel::str_cat("concat() argument ", at + 1, " is not text")));
    texts.push_back(std::move(*text));
  }
  return texts;
}

}  // namespace zorvial::lang
