/*
 * Reads timestamp text into microseconds since 1970-01-01 UTC and writes such instants back.
 * Reading walks fixed byte positions for the date and an optional time, then gives whatever is
 * left to zone_offset, which is where trailing text is refused. A malformed part travels up as an
 * empty optional until parse_timestamp turns it into the one error message. Writing splits the
 * instant into a day and a time of day and pads the fields.
 */
#include "lang/src/functions/timestamp_text.h"

#include <optional>

#include "core/engine/src/unicode/white_space.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/functions/civil_date.h"
#include "lang/src/functions/signed_integer_text.h"

namespace zorvial::lang {

namespace {

// A field of the date or time: parse_sign over exactly `length` bytes at `at`.
std::optional<int64_t> timestamp_field(std::string_view text, size_t at, size_t length) {
  if (text.size() < at + length) return std::nullopt;
  return parse_sign(text.substr(at, length));
}

// A field that holds no minus sign: its value, or nothing.
std::optional<int64_t> unsigned_field(std::string_view text, size_t at, size_t length) {
  std::optional<int64_t> value = timestamp_field(text, at, length);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

// The microseconds of the zone part (to subtract), or nothing when it is malformed.
std::optional<int64_t> zone_offset(std::string_view zone) {
  if (zone.empty() || zone == "Z" || zone == "z") return 0;
  if (zone.front() != '+' && zone.front() != '-') return std::nullopt;
  const int64_t sign = zone.front() == '-' ? -1 : 1;
  const std::string_view offset = zone.substr(1);
  std::optional<int64_t> hours = timestamp_field(offset, 0, 2);
  std::optional<int64_t> minutes = 0;
  size_t used = 2;
  // The length picks the form: "05:30" uses 5 bytes, "0530" uses 4, and "05" uses 2 with minutes
  // 0. "053" also keeps `used` at 2 and is refused below because its size is 3.
  if (offset.size() >= 5 && offset[2] == ':') {
    minutes = timestamp_field(offset, 3, 2);
    used = 5;
  } else if (offset.size() >= 4) {
    minutes = timestamp_field(offset, 2, 2);
    used = 4;
  }
  if (!hours || !minutes || offset.size() != used) return std::nullopt;
  // "+05:30" gives 19,800,000,000, which the caller subtracts because local time east of UTC is
  // ahead of it.
  return sign * (*hours * kMicrosPerHour + *minutes * kMicrosPerMinute);
}

std::optional<int64_t> read_timestamp(std::string_view text) {
  // The size test comes first so that the reads of bytes 4 and 7 stay inside the text.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const std::optional<int64_t> year = timestamp_field(text, 0, 4);
  const std::optional<int64_t> month = timestamp_field(text, 5, 2);
  const std::optional<int64_t> day = timestamp_field(text, 8, 2);
  // Day 31 passes here for any month; the round trip through the day count further down refuses
  // days the month lacks.
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
    return std::nullopt;
  int64_t time_of_day = 0;
  size_t zone_at = 10;
  // Another byte at 10 is left for zone_offset, so "2024-01-01Z" is midnight UTC.
  if (text.size() > 10 && (text[10] == ' ' || text[10] == 'T' || text[10] == 't')) {
    const std::optional<int64_t> hour = unsigned_field(text, 11, 2);
    const std::optional<int64_t> minute = unsigned_field(text, 14, 2);
    if (text.size() < 16 || text[13] != ':' || !hour || !minute || *hour >= 24 || *minute >= 60)
      return std::nullopt;
    time_of_day = *hour * kMicrosPerHour + *minute * kMicrosPerMinute;
    zone_at = 16;
    if (text.size() > 16 && text[16] == ':') {
      const std::optional<int64_t> second = unsigned_field(text, 17, 2);
      if (!second || *second >= 61) return std::nullopt;
      time_of_day += *second * kMicrosPerSecond;
      zone_at = 19;
      if (text.size() > 19 && text[19] == '.') {
        size_t at = 20;
        int64_t fraction = 0;
        int digits = 0;
        while (at < text.size() && digits < 9 && text[at] >= '0' && text[at] <= '9') {
          fraction = fraction * 10 + (text[at] - '0');
          ++digits, ++at;
        }
        if (digits == 0) return std::nullopt;
        // At most one of these two loops runs: "5" grows to 500000, "123456789" shrinks to 123456.
        for (int scale = digits; scale < 6; ++scale) fraction *= 10;
        for (int scale = digits; scale > 6; --scale) fraction /= 10;
        time_of_day += fraction;
        zone_at = at;
      }
    }
  }
  // zone_at never exceeds the text's size on the paths that get here, as substr requires; at the
  // very end it yields an empty zone, meaning UTC.
  const std::optional<int64_t> offset = zone_offset(text.substr(zone_at));
  if (!offset) return std::nullopt;
  const auto m = static_cast<uint32_t>(*month);
  const auto d = static_cast<uint32_t>(*day);
  const int64_t days = days_from_civil(*year, m, d);
  // A date that does not exist comes back from its day number as a different one, so the
  // comparison catches 2023-02-29.
  if (civil_from_days(days) != CivilDate{*year, m, d}) return std::nullopt;
  return days * kMicrosPerDay + time_of_day - *offset;
}

// Appends `value` zero-padded to `width` characters, a minus sign counted among them.
void append_padded(std::string& out, int64_t value, size_t width) {
  std::string digits = kernel::str_cat(value < 0 ? -value : value);
  const size_t sign = value < 0 ? 1 : 0;
  if (sign) out.push_back('-');
  // For -1 at width 4 the sign and one digit leave two zeros to add, giving -001. A longer value
  // is not cut.
  if (digits.size() + sign < width) out.append(width - digits.size() - sign, '0');
  out.append(digits);
}

void append_date(std::string& out, int64_t day) {
  const CivilDate date = civil_from_days(day);
  append_padded(out, date.year, 4);
  out.push_back('-');
  append_padded(out, date.month, 2);
  out.push_back('-');
  append_padded(out, date.day, 2);
}

}  // namespace

QlResult<int64_t> parse_timestamp(std::string_view text) {
  if (std::optional<int64_t> instant = read_timestamp(engine::trim_unicode_white_space(text)))
    return *instant;
  return std::unexpected(QlError::parameter(kernel::str_cat(
      "`", text,
      "` is not an ISO-8601 or Postgres date/time literal: write YYYY-MM-DD, or YYYY-MM-DD "
      "HH:MM:SS[.ffffff] with an optional Z or +HH:MM offset")));
}

std::string format_timestamp(int64_t instant) {
  const DayAndTime split = split_instant(instant);
  std::string out;
  append_date(out, split.day);
  out.push_back('T');
  append_padded(out, split.time_of_day / kMicrosPerHour, 2);
  out.push_back(':');
  // The division gives whole minutes since midnight and the remainder drops the full hours: 3,723
  // seconds into the day is 62 minutes, written as the 02 of 01:02:03.
  append_padded(out, split.time_of_day / kMicrosPerMinute % 60, 2);
  out.push_back(':');
  append_padded(out, split.time_of_day / kMicrosPerSecond % 60, 2);
  if (const int64_t micros = split.time_of_day % kMicrosPerSecond; micros != 0) {
    out.push_back('.');
    // 1,500 microseconds become .001500; without the padding they would read as .1500.
    append_padded(out, micros, 6);
  }
  out.push_back('Z');
  return out;
}

std::string format_date_text(int64_t instant) {
  std::string out;
  append_date(out, split_instant(instant).day);
  return out;
}

}  // namespace zorvial::lang
