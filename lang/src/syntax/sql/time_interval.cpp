// Time anchors (CURRENT_TIMESTAMP, NOW(), CURRENT_DATE with interval offsets), INTERVAL texts
// folded to microseconds, and the EXTRACT field. Every sum and negation of microseconds is
// checked: an overflow is an error naming the interval, never a wrapped value.
#include <cstdint>
#include <string_view>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/row_expr.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// Turns time words and quoted intervals into a clock anchor plus one signed count of microseconds.
// Control enters through the Parser methods at the end: time_anchor calls interval_value once for
// each `+` or `-`, interval_value trims the quoted text and passes it to interval_fold, and
// interval_fold cuts it into sign, digits and unit. The helpers before them are pure functions
// over string views, so the state that moves is the parser's token cursor. Failures come back as
// QlError results, and tokens consumed before a failure are not put back.
constexpr int64_t kIntervalMicrosPerSecond = 1000000;

// The length of the Unicode White_Space character at the start of `text`, 0 when there is none.
size_t interval_space_length(std::string_view text) {
  if (text.empty()) return 0;
  // The cast matters because plain char may be signed: a 0xC2 byte would then be negative and
  // never equal 0xC2.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  // The remaining cases read byte(2), so shorter text has to leave here.
  if (text.size() < 3) return 0;
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && byte(1) == 0x80) {
    // The third byte carries the low bits: 0x80 is U+2000, 0xA8 is U+2028 and 0xAF is U+202F.
    // 0x8B, U+200B, is not White_Space and stays out.
    unsigned char t = byte(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((t >= 0x80 && t <= 0x8A) || t == 0xA8 || t == 0xA9 || t == 0xAF) return 3;
  }
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The length of the White_Space character that ends `text`, 0 when there is none.
size_t interval_trailing_space_length(std::string_view text) {
  for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    std::string_view tail = text.substr(text.size() - length);
    // The match must cover the whole tail. For text ending in E2 80 83, the tails `83` and `80 83`
    // give 0 and the three-byte tail gives 3. For a tail such as ` x` the result is 1, not 2, so a
    // space before the last character does not count.
    if (interval_space_length(tail) == length) return length;
  }
  return 0;
}

// The returned view points into the caller's text. The loop ends because each pass removes at
// least one byte.
std::string_view interval_trim_start(std::string_view text) {
  while (size_t n = interval_space_length(text)) text.remove_prefix(n);
  return text;
}

std::string_view interval_trim(std::string_view text) {
  text = interval_trim_start(text);
  while (size_t n = interval_trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

// ASCII ranges, so the answer does not depend on the locale and a negative char is simply not a
// digit.
bool interval_is_digit(char c) { return c >= '0' && c <= '9'; }
bool interval_is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Microseconds per unit; 0 for a month or a year, -1 for a spelling that is no unit.
int64_t interval_unit_length(std::string_view unit) {
  // Spellings are compared whole and in lower case, so the caller lowers the unit first. A lone
  // `m` is not in the table and gives -1. Neither 0 nor -1 is a length, so both must be ruled out
  // before multiplying.
  struct Unit {
    const char* spelling;
    int64_t micros;
  };
  static constexpr Unit kUnits[] = {
      {"us", 1},
      {"microsecond", 1},
      {"microseconds", 1},
      {"ms", 1000},
      {"millisecond", 1000},
      {"milliseconds", 1000},
      {"s", kIntervalMicrosPerSecond},
      {"sec", kIntervalMicrosPerSecond},
      {"secs", kIntervalMicrosPerSecond},
      {"second", kIntervalMicrosPerSecond},
      {"seconds", kIntervalMicrosPerSecond},
      {"min", 60 * kIntervalMicrosPerSecond},
      {"mins", 60 * kIntervalMicrosPerSecond},
      {"minute", 60 * kIntervalMicrosPerSecond},
      {"minutes", 60 * kIntervalMicrosPerSecond},
      {"h", 3600 * kIntervalMicrosPerSecond},
      {"hour", 3600 * kIntervalMicrosPerSecond},
      {"hours", 3600 * kIntervalMicrosPerSecond},
      {"d", 86400 * kIntervalMicrosPerSecond},
      {"day", 86400 * kIntervalMicrosPerSecond},
      {"days", 86400 * kIntervalMicrosPerSecond},
      {"w", 7 * 86400 * kIntervalMicrosPerSecond},
      {"week", 7 * 86400 * kIntervalMicrosPerSecond},
      {"weeks", 7 * 86400 * kIntervalMicrosPerSecond},
      {"y", 0},
      {"year", 0},
      {"years", 0},
      {"mon", 0},
      {"month", 0},
      {"months", 0},
  };
  for (const Unit& u : kUnits) {
    if (unit == u.spelling) return u.micros;
  }
  return -1;
}

QlError interval_error(std::string_view text, std::string_view what) {
  return QlError::unsupported(str_cat("interval '", text, "': ", what));
}

// The total of an interval text, already trimmed.
QlResult<int64_t> interval_fold(std::string_view text) {
  if (text.empty())
    return std::unexpected(QlError::unsupported("interval '': no magnitude written"));
  int64_t total = 0;
  std::string_view rest = text;
  // Each pass reads one piece and adds it to the total. Space between pieces is optional:
  // `1h30min` gives 3600000000 + 1800000000 = 5400000000.
  while (!(rest = interval_trim_start(rest)).empty()) {
    bool negative = false;
    // A sign belongs to its own piece only: `-1 day 2 hours` is -86400000000 + 7200000000 =
    // -79200000000. A digit must follow it directly, so `- 1 day` is refused below.
    if (rest[0] == '+' || rest[0] == '-') {
      negative = rest[0] == '-';
      rest.remove_prefix(1);
    }
    if (rest.empty() || !interval_is_digit(rest[0])) {
      return std::unexpected(interval_error(text, "expected a whole number before the unit"));
    }
    uint64_t magnitude = 0;
    bool too_large = false;
    while (!rest.empty() && interval_is_digit(rest[0])) {
      if (__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude) ||
          __builtin_add_overflow(magnitude, static_cast<uint64_t>(rest[0] - '0'), &magnitude)) {
        // The flag stays set while the remaining digits are consumed, so a wrapped magnitude that
        // looks small again is still refused.
        too_large = true;
      }
      rest.remove_prefix(1);
    }
    // 2^63 is the magnitude of the smallest int64_t. It is accepted with a minus sign only;
    // without one the limit is 2^63 - 1.
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    if (too_large || magnitude > (negative ? kMinMagnitude : kMinMagnitude - 1)) {
      return std::unexpected(interval_error(text, "the magnitude does not fit i64"));
    }
    // The negation is done in unsigned arithmetic, where it wraps by definition. Converting 2^63
    // first and negating afterwards would overflow int64_t.
    int64_t signed_magnitude =
        negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    rest = interval_trim_start(rest);
    size_t letters = 0;
    while (letters < rest.size() && interval_is_letter(rest[letters])) ++letters;
    // A fraction ends here too: in `1.5 hours` the digits stop at the dot, and no letter follows.
    if (letters == 0) {
      return std::unexpected(interval_error(
          text,
          "a magnitude needs a unit (microseconds, milliseconds, seconds, minutes, hours, days, "
          "weeks)"));
    }
    std::string unit(rest.substr(0, letters));
    rest.remove_prefix(letters);
    for (char& c : unit) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    int64_t unit_length = interval_unit_length(unit);
    // This test has to come before the multiplication, or `1 month` would fold to 0 without an
    // error.
    if (unit_length == 0) {
      return std::unexpected(interval_error(
          text,
          "a month and a year are NOT fixed widths (28-31 days, 365-366 days), so there is no "
          "constant to fold at prepare. QL_CONTRACT §4.2 folds an interval to microseconds; "
          "date_trunc('month'|'year', t) is the calendar-aware spelling and is accepted"));
    }
    if (unit_length < 0) {
      return std::unexpected(
          interval_error(text, str_cat("`", unit, "` is not a fixed-width unit")));
    }
    int64_t piece = 0;
    // For example, 9223372036854 seconds still fits after multiplying by 1000000, while
    // 9223372036855 seconds does not.
    if (__builtin_mul_overflow(signed_magnitude, unit_length, &piece)) {
      return std::unexpected(interval_error(text, "the magnitude overflows i64"));
    }
    // The running total is checked after each piece, so an overflow midway is refused even when a
    // later negative piece would bring the sum back into range.
    if (__builtin_add_overflow(total, piece, &total)) {
      return std::unexpected(interval_error(text, "the total overflows i64"));
    }
  }
  return total;
}

}  // namespace

QlResult<IntervalValue> Parser::interval_value() {
  ZV_TRY(expect_keyword("INTERVAL"));
  if (!at(TokenKind::StringLit)) {
    return std::unexpected(
        syntax_here(str_cat("interval takes a quoted magnitude, found `", peek().to_text(), "`")));
  }
  const Token& quoted = next_token();
  IntervalValue value;
  // The trimmed copy is both what gets folded and what errors quote. A literal of spaces only
  // becomes empty and fails as having no magnitude.
  value.text = std::string(interval_trim(quoted.text));
  value.micros = ZV_TRY(interval_fold(value.text));
  return value;
}

QlResult<int64_t> Parser::interval_literal() {
  IntervalValue value = ZV_TRY(interval_value());
  return value.micros;
}

// Has three outcomes: an anchor, an error, or an empty optional with no token consumed, which lets
// the caller try another rule.
QlResult<std::optional<TimeAnchor>> Parser::time_anchor() {
  TimeAnchor anchor;
  if (at_keyword("CURRENT_TIMESTAMP")) {
    advance();
    // The parentheses are optional here and required after NOW. After CURRENT_DATE they are not
    // read at all.
    if (eat(TokenKind::LParen)) ZV_TRY(expect(TokenKind::RParen));
  } else if (at_keyword("CURRENT_DATE")) {
    advance();
    anchor.date_only = true;
  } else if (at_keyword("NOW")) {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    ZV_TRY(expect(TokenKind::RParen));
  } else {
    return std::optional<TimeAnchor>();
  }
  // Any `+` or `-` after the anchor commits to an interval, so `NOW() - 5` is an error. Offsets
  // add up: `NOW() - INTERVAL '1 day' + INTERVAL '2 hours'` gives -79200000000.
  while (at(TokenKind::Minus) || at(TokenKind::Plus)) {
    bool subtract = at(TokenKind::Minus);
    advance();
    IntervalValue interval = ZV_TRY(interval_value());
    int64_t step = interval.micros;
    // Subtracting INT64_MIN is the one negation that cannot be represented. For a plus sign the
    // test stops at `subtract`, and step keeps the interval as read.
    if (subtract && __builtin_sub_overflow(int64_t{0}, interval.micros, &step)) {
      return std::unexpected(interval_error(interval.text, "the total overflows i64"));
    }
    if (__builtin_add_overflow(anchor.offset, step, &anchor.offset)) {
      return std::unexpected(interval_error(interval.text, "the total overflows i64"));
    }
  }
  return std::optional<TimeAnchor>(anchor);
}

// Reads just the field word, bare or quoted, and leaves the cursor after it; FROM and the
// parentheses are not handled here.
QlResult<DatePart> Parser::extract_field() {
  if (!at(TokenKind::Ident) && !at(TokenKind::StringLit)) {
    return std::unexpected(
        syntax_here(str_cat("expected an EXTRACT field, found `", peek().to_text(), "`")));
  }
  const Token& field = next_token();
  std::optional<DatePart> part = date_part_named(field.text);
  if (!part) {
    return std::unexpected(QlError::unsupported(
        str_cat("EXTRACT(", field.text,
                " FROM t): QL_CONTRACT §4.2 names YEAR, MONTH, DAY, DOW, HOUR, MINUTE, SECOND "
                "and EPOCH")));
  }
  return *part;
}

}  // namespace zorvial::lang
