// Aggregate calls, the GROUP BY key and HAVING comparisons of a SELECT.
//
// The dialect groups by exactly one key, a column or a column divided by a positive whole
// number, because groups stream only in the order of one index; HAVING is a conjunction of
// comparisons between one aggregate call and a value, because it is applied to finished
// accumulator values only.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// Codes 0 to 4.
enum class AggregateFn : uint8_t { Count, Sum, Min, Max, Avg };

void debug_aggregate_fn(DebugFmt& f, AggregateFn function);
// "count", "sum", "min", "max", "avg": the names messages use.
const char* aggregate_fn_lower_name(AggregateFn function);

struct AggregateArg {
  struct Column {
    std::string name;
    bool operator==(const Column&) const = default;
  };
  struct Star {
    bool operator==(const Star&) const = default;
  };
  std::variant<Column, Star> value;

  void debug(DebugFmt& f) const;
  bool operator==(const AggregateArg&) const = default;
};

// COUNT(*), SUM(col) and the like.
struct AggregateCall {
  AggregateFn function;
  AggregateArg argument;

  void debug(DebugFmt& f) const;
  bool operator==(const AggregateCall&) const = default;
};

struct GroupByKey {
  struct Column {
    std::string column;  // the last part of the dotted name, as written
    bool operator==(const Column&) const = default;
  };
  struct Divided {
    std::string column;
    int64_t divisor;  // at least 1
    bool operator==(const Divided&) const = default;
  };
  std::variant<Column, Divided> value;

  void debug(DebugFmt& f) const;
  bool operator==(const GroupByKey&) const = default;
};

// One HAVING comparison: `function(argument) op value`.
struct HavingComparison {
  AggregateArg argument;
  ValueExpr value;
  AggregateFn function;
  uint8_t op;  // 0 =, 1 <>, 2 <, 3 <=, 4 >, 5 >=

  void debug(DebugFmt& f) const;
  bool operator==(const HavingComparison&) const = default;
};

}  // namespace zorvial::lang
