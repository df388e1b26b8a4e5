/*
 * The template is matched by exact comparison into two flags, date and time, and the combined
 * template sets both, so one pass over the date part and then the time part serves all six. Text
 * matching neither flag is refused before the instant is split.
 */
#include "lang/src/sql/bind/to_char.h"

#include <string>

#include "core/kernel/src/base/str.h"
#include "lang/src/functions/civil_date.h"

namespace zorvial::lang {

namespace {

// `value` in decimal, zero-padded to `width` characters, a minus sign counted among them.
void append_to_char_field(std::string& out, int64_t value, size_t width) {
  // Negating in unsigned arithmetic keeps the lowest int64_t defined, where a signed negation
  // would overflow. Example: -5 at width 4 gives digits "5" and used 2, so the result is "-005".
  std::string digits =
      std::to_string(value < 0 ? -static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
  const size_t used = digits.size() + (value < 0 ? 1 : 0);
  if (value < 0) out.push_back('-');
  if (used < width) out.append(width - used, '0');
  out.append(digits);
}

}  // namespace

QlResult<std::string> to_char(int64_t instant, std::string_view format) {
  const bool date = format == "YYYY" || format == "YYYY-MM" || format == "YYYY-MM-DD" ||
                    format == "YYYY-MM-DD HH24:MI:SS";
  const bool time =
      format == "HH24:MI" || format == "HH24:MI:SS" || format == "YYYY-MM-DD HH24:MI:SS";
  if (!date && !time)
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "to_char(t, '", format,
        "'): QL_CONTRACT §4.2 names the templates `YYYY-MM-DD`, `YYYY-MM`, `YYYY`, `HH24:MI`, "
        "`HH24:MI:SS` and `YYYY-MM-DD HH24:MI:SS`; a general Postgres template is a formatting "
        "language with no atomic here")));
  const DayAndTime split = split_instant(instant);
  std::string out;
  if (date) {
    const CivilDate civil = civil_from_days(split.day);
    append_to_char_field(out, civil.year, 4);
    if (format != "YYYY") {
      out.push_back('-');
      append_to_char_field(out, civil.month, 2);
    }
    if (format.starts_with("YYYY-MM-DD")) {
      out.push_back('-');
      append_to_char_field(out, civil.day, 2);
    }
    if (time) out.push_back(' ');
  }
  if (time) {
    append_to_char_field(out, split.time_of_day / kMicrosPerHour, 2);
    // Floor division keeps the time of day non-negative before 1970. Instant -1 falls on day -1 at
    // 86399999999 microseconds, which prints 23:59:59 with the fraction cut, not rounded.
    out.push_back(':');
    append_to_char_field(out, split.time_of_day % kMicrosPerHour / kMicrosPerMinute, 2);
    if (format.ends_with("SS")) {
      out.push_back(':');
      append_to_char_field(out, split.time_of_day % kMicrosPerMinute / kMicrosPerSecond, 2);
    }
  }
  return out;
}

}  // namespace zorvial::lang
