/*
 * Runs a planned aggregate to its end and turns the finished groups into rows of cells.
 * execute_aggregate resets the run state, then pulls pages and passes their groups through
 * aggregate_row, which fills a cell per output column from the group's key or its accumulator
 * values. Integer keys may be shown as dates or timestamps by calendar arithmetic done here, with
 * no time zone involved. The run changes the plan, because the pages keep their position in it.
 */
#include "core/engine/src/query/aggregate/aggregate_executor.h"

#include <cinttypes>
#include <cstdio>

namespace zorvial::engine {

namespace {

constexpr int64_t kMicrosPerDay = 86400000000;

// Rounds towards minus infinity, where C++ division truncates towards zero. With a = -1 and b =
// kMicrosPerDay, q is 0 and the remainder is -1, so the result is -1: the microsecond before the
// epoch belongs to day -1. b must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The civil date of a day count since 1970-01-01.
struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Counts in eras of 400 years (146097 days) whose years start on 1 March, so that a leap day is
// the last day of its year. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10,
// hence day 1, month 1 and year 1969 + 1 = 1970.
CivilDate civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = floor_div(days, 146097);
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::string date_text(const CivilDate& date) {
  char out[40];
  std::snprintf(out, sizeof out, "%04" PRId64 "-%02u-%02u", date.year, date.month, date.day);
  return out;
}

AggregateCell value_cell(const AccumulatorValue& value) {
  switch (value.kind()) {
    case AccumulatorValue::Kind::Count:
      // The cell variant has no unsigned alternative, so the count is converted to int64_t.
      return {static_cast<int64_t>(std::get<uint64_t>(value.value))};
    case AccumulatorValue::Kind::Int:
      return {std::get<int64_t>(value.value)};
    case AccumulatorValue::Kind::Float:
      return {std::get<double>(value.value)};
    case AccumulatorValue::Kind::Bool:
      return {std::get<bool>(value.value)};
    case AccumulatorValue::Kind::Null:
      return {AggregateCell::Null{}};
    case AccumulatorValue::Kind::Text:
      return {std::get<std::string>(value.value)};
  }
  return {AggregateCell::Null{}};
}

// An Int key leaves the first switch and is shown as `rendering` asks; keys of the other kinds
// ignore it. A group without a key gives Null.
AggregateCell key_cell(const std::optional<GroupKey>& key, GroupKeyRendering rendering) {
  if (!key) return {AggregateCell::Null{}};
  switch (key->kind()) {
    case GroupKey::Kind::Null:
      return {AggregateCell::Null{}};
    case GroupKey::Kind::Bool:
      return {key->as_bool()};
    case GroupKey::Kind::Real:
      return {key->as_real()};
    case GroupKey::Kind::Text:
      return {key->as_text()};
    case GroupKey::Kind::Int:
      break;
  }
  switch (rendering) {
    case GroupKeyRendering::Timestamp:
      return {render_timestamp(key->as_int())};
    case GroupKeyRendering::Date:
      return {render_date(key->as_int())};
    case GroupKeyRendering::Integer:
      break;
  }
  return {key->as_int()};
}

}  // namespace

std::string render_date(int64_t micros) {
  return date_text(civil_from_days(floor_div(micros, kMicrosPerDay)));
}

std::string render_timestamp(int64_t micros) {
  const int64_t days = floor_div(micros, kMicrosPerDay);
  // The floored day keeps this between 0 and kMicrosPerDay - 1 for negative input too: micros = -1
  // gives day -1 and 86399999999, shown as 1969-12-31T23:59:59.999999.
  const int64_t within = micros - days * kMicrosPerDay;
  const int64_t seconds = within / 1000000;
  const int64_t fraction = within % 1000000;
  char time[40];
  std::snprintf(time, sizeof time, "T%02" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  std::string text = date_text(civil_from_days(days)) + time;
  if (fraction != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06" PRId64, fraction);
    text += frac;
  }
  return text;
}

AggregateRow aggregate_row(std::span<const AggregateColumn> columns, GroupKeyRendering rendering,
                           const FinishedGroup& group) {
  AggregateRow row;
  row.reserve(columns.size());
  for (const AggregateColumn& column : columns) {
    if (column.kind == AggregateColumn::Kind::GroupKey) {
      row.push_back(key_cell(group.key, rendering));
    } else if (column.accumulator < group.values.size()) {
      row.push_back(value_cell(group.values[column.accumulator]));
    } else {
      row.push_back({AggregateCell::Missing{}});
    }
  }
  return row;
}

Result<std::vector<AggregateRow>> execute_aggregate(std::span<const AggregateColumn> columns,
                                                    GroupKeyRendering rendering,
                                                    AggregatePlan& plan,
                                                    const AggregateRunLimits& limits) {
  // Clears the position a former run left in the plan, so that the same plan can be executed again
  // from its first group.
  if (auto begun = begin_aggregate_run(plan); !begun)
    return std::unexpected(begun.error().to_error());
  std::vector<AggregateRow> rows;
  while (true) {
    auto page = run_aggregate_page(plan, limits);
    if (!page) return std::unexpected(page.error().to_error());
    for (const FinishedGroup& group : page->groups)
      rows.push_back(aggregate_row(columns, rendering, group));
    if (page->last || page->groups.empty()) break;
  }
  return rows;
}

}  // namespace zorvial::engine
