// The brute-force reference of the row differential: what a SELECT over the random table
// answers, read from the SQL's meaning over the rows as the test wrote them, never from what
// the compiler made of it.
//
// Three-valued logic: a comparison, BETWEEN, IN, LIKE or function form over a NULL or missing
// value is Unknown; NOT keeps Unknown; AND is the least and OR the greatest of
// False < Unknown < True; a row is answered when every WHERE conjunct is True. IS NULL holds
// for a stored NULL and fails for a value; over a missing member it is Unknown, since the
// dialect keeps IS MISSING for that case and neither IS NULL nor IS NOT NULL admits it.
//
// Order: ORDER BY a column sorts NULL and missing values first ascending and last descending
// (the engine's one fixed order of nullish keys); equal values, and all nullish ones, come by
// entity ascending in both directions. Text compares byte for byte, reals as numbers (-0.0
// equals 0.0), false before true.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lang/src/base/param_value.h"
#include "lang/tests/sql/plan/select/random_table.h"

namespace zorvial::lang::testing {

enum class Truth : uint8_t { False, Unknown, True };

inline Truth truth(bool value) { return value ? Truth::True : Truth::False; }
inline Truth negate(Truth t) {
  return t == Truth::Unknown ? t : t == Truth::True ? Truth::False : Truth::True;
}

using RowTest = std::function<Truth(const RowModel&)>;

// The value of a present, non-null cell or literal against another of the same column type.
inline int compare_values(ColumnType type, const engine::JsonValue& a, const engine::JsonValue& b) {
  switch (type) {
    case ColumnType::Text:
    case ColumnType::Json: {
      const int c = a.as_string().compare(b.as_string());
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case ColumnType::Real: {
      const double x = *a.to_f64(), y = *b.to_f64();
      return x < y ? -1 : y < x ? 1 : 0;
    }
    case ColumnType::Bool:
      return int(a.as_bool()) - int(b.as_bool());
    default: {
      const int64_t x = *a.to_i64(), y = *b.to_i64();
      return x < y ? -1 : y < x ? 1 : 0;
    }
  }
}

// The six comparison operators in the parser's order: =, <>, <, <=, >, >=.
inline bool holds(int op, int comparison) {
  switch (op) {
    case 0:
      return comparison == 0;
    case 1:
      return comparison != 0;
    case 2:
      return comparison < 0;
    case 3:
      return comparison <= 0;
    case 4:
      return comparison > 0;
    default:
      return comparison >= 0;
  }
}

inline bool nullish(const engine::JsonValue* cell) { return cell == nullptr || cell->is_null(); }

// ---- Calendar arithmetic over microseconds from 1970, UTC, floor division before 1970.

enum class TimeUnit : uint8_t { Year, Month, Day, Hour, Minute, Second };

inline std::chrono::sys_time<std::chrono::microseconds> instant_of(int64_t micros) {
  return std::chrono::sys_time<std::chrono::microseconds>(std::chrono::microseconds(micros));
}

inline int64_t micros_of(std::chrono::sys_time<std::chrono::microseconds> t) {
  return t.time_since_epoch().count();
}

inline int64_t truncate_instant(TimeUnit unit, int64_t micros) {
  using namespace std::chrono;
  const auto t = instant_of(micros);
  const sys_days day = floor<days>(t);
  const year_month_day date(day);
  switch (unit) {
    case TimeUnit::Year:
      return micros_of(sys_days(date.year() / January / 1));
    case TimeUnit::Month:
      return micros_of(sys_days(date.year() / date.month() / 1));
    case TimeUnit::Day:
      return micros_of(day);
    case TimeUnit::Hour:
      return micros_of(floor<hours>(t));
    case TimeUnit::Minute:
      return micros_of(floor<minutes>(t));
    case TimeUnit::Second:
      break;
  }
  return micros_of(floor<seconds>(t));
}

inline int64_t civil_year(int64_t micros) {
  using namespace std::chrono;
  return int(year_month_day(floor<days>(instant_of(micros))).year());
}

inline int64_t epoch_seconds(int64_t micros) {
  return micros / 1'000'000 - (micros % 1'000'000 < 0 ? 1 : 0);
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or with ".ffffff", shifted to the given UTC offset in
// hours and written with it ("+02:00") when the offset is not zero.
inline std::string timestamp_literal(int64_t micros, bool date_only, int offset_hours = 0) {
  using namespace std::chrono;
  const auto t = instant_of(micros) + hours(offset_hours);
  const sys_days day = floor<days>(t);
  const year_month_day date(day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                unsigned(date.day()));
  std::string out = text;
  if (date_only) return out;
  const hh_mm_ss<microseconds> clock(t - day);
  std::snprintf(text, sizeof text, " %02d:%02d:%02d", int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()));
  out += text;
  if (const auto fraction = clock.subseconds().count(); fraction != 0) {
    std::snprintf(text, sizeof text, ".%06d", int(fraction));
    out += text;
  }
  if (offset_hours != 0) {
    std::snprintf(text, sizeof text, "%c%02d:00", offset_hours < 0 ? '-' : '+',
                  std::abs(offset_hours));
    out += text;
  }
  return out;
}

// ---- One SELECT as the generator wrote it, and its answer.

struct OrderModel {
  enum class Kind : uint8_t { None, EntityId, Column } kind = Kind::None;
  std::string column;
  ColumnType type = ColumnType::Int;
  bool descending = false;
};

struct SelectCase {
  std::string sql;
  std::vector<ParamValue> params;
  std::vector<RowTest> conjuncts;  // a row is answered when each is True
  OrderModel order;
  std::optional<uint64_t> limit;
};

// The sequences of the rows the statement answers: in its order (by sequence without ORDER
// BY), cut at its limit.
inline std::vector<uint64_t> reference_rows(const TableModel& model, const SelectCase& select) {
  std::vector<const RowModel*> answered;
  for (const RowModel& row : model.rows) {
    bool admitted = true;
    for (const RowTest& conjunct : select.conjuncts)
      admitted = admitted && conjunct(row) == Truth::True;
    if (admitted) answered.push_back(&row);
  }
  if (select.order.kind == OrderModel::Kind::Column) {
    const OrderModel& order = select.order;
    std::stable_sort(answered.begin(), answered.end(), [&](const RowModel* a, const RowModel* b) {
      const engine::JsonValue *x = a->cell(order.column), *y = b->cell(order.column);
      if (nullish(x) || nullish(y)) {
        if (nullish(x) == nullish(y)) return false;
        return nullish(x) != order.descending;
      }
      const int c = compare_values(order.type, *x, *y);
      return order.descending ? c > 0 : c < 0;
    });
  }
  std::vector<uint64_t> sequences;
  for (const RowModel* row : answered) {
    if (select.limit && sequences.size() >= *select.limit) break;
    sequences.push_back(row->sequence);
  }
  return sequences;
}

}  // namespace zorvial::lang::testing
