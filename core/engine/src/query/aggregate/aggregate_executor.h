// execute_aggregate: one planned aggregate statement run page by page (aggregate_page.h) to its
// answer rows, one row per finished group, the cells in the order of the statement's output
// columns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/aggregate/aggregate_page.h"
#include "core/engine/src/query/aggregate/aggregate_plan.h"

namespace zorvial::engine {

// One output column: the group key, or the value of the accumulator at `accumulator`.
struct AggregateColumn {
  enum class Kind : uint8_t { GroupKey, Accumulator };
  Kind kind = Kind::GroupKey;
  uint64_t accumulator = 0;
};

// How an Int group key is shown: as microseconds since 1970-01-01 UTC written as an ISO-8601
// instant (Timestamp) or as the UTC calendar day holding it (Date), or as the integer.
enum class GroupKeyRendering : uint8_t { Timestamp = 0, Date = 1, Integer = 2 };

// One result cell; Missing for an accumulator position past the group's values.
struct AggregateCell {
  struct Missing {
    bool operator==(const Missing&) const = default;
  };
  struct Null {
    bool operator==(const Null&) const = default;
  };
  std::variant<Missing, Null, bool, int64_t, double, std::string> value;
  bool operator==(const AggregateCell&) const = default;
};

using AggregateRow = std::vector<AggregateCell>;

// The cells of one finished group.
AggregateRow aggregate_row(std::span<const AggregateColumn> columns, GroupKeyRendering rendering,
                           const FinishedGroup& group);

// "1970-01-01T00:00:00" with ".ffffff" when the fraction is not zero, and "1969-12-31" for a
// Date: the instant or day of `micros` since 1970-01-01 UTC, proleptic Gregorian calendar.
std::string render_timestamp(int64_t micros);
std::string render_date(int64_t micros);

// Every page of one execution (begin_aggregate_run first), until a page is last or empty. The rows
// of earlier pages are dropped when a page fails. Errors: the pages'.
[[nodiscard]] Result<std::vector<AggregateRow>> execute_aggregate(
    std::span<const AggregateColumn> columns, GroupKeyRendering rendering, AggregatePlan& plan,
    const AggregateRunLimits& limits = {});

}  // namespace zorvial::engine
