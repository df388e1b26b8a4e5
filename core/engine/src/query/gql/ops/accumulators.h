// The aggregate accumulators: one per aggregate item per group of an Aggregate.
//
// States by function: COUNT(*) and COUNT count rows or non-Null values; COUNT(DISTINCT) keeps
// a hash set of the distinct non-Null values (equal under GqlValue::cmp) under its own fresh
// hash keys; SUM and AVG keep an i128 integer sum, an f64 float sum, whether a float was seen
// and the count of numbers; MIN and MAX keep the first of the least (greatest) values; ARRAY_AGG
// keeps every value, Null included, in arrival order.
//
// Holdings: what an accumulator keeps is held on the page's budget through the operator's
// HeldMemory and tallied in the group's GqlAccumulatorHeld, so that the group's share is given
// back when the group leaves: each distinct value and each kept MIN/MAX value its
// value_total_bytes of sort_bytes (a replaced MIN/MAX value is released), each ARRAY_AGG value
// its value_total_bytes of list_bytes.
//
// Finishing: counts as Int (capped at the i64 maximum); SUM Null over no numbers, a Float when
// a float was seen, else the integer sum, which outside the i64 range fails with the host's
// overflow error; AVG Null over no numbers, else the Float mean; MIN and MAX the kept value or
// Null; ARRAY_AGG Null when empty, else a List of the item's element type (which refuses a
// list nested deeper than 64 levels).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"
#include "core/engine/src/query/gql/value/gql_value.h"
#include "core/engine/src/query/gql/value/value_hash.h"

namespace zorvial::engine {

// What one group's accumulators hold.
struct GqlAccumulatorHeld {
  uint64_t sort_bytes = 0;
  uint64_t list_bytes = 0;
};

class GqlAccumulator {
 public:
  // The initial states of `items`, in order.
  static std::vector<GqlAccumulator> make(std::span<const AggregateItem> items);

  // Adds the argument's value (ignored by COUNT(*)). `item` is the aggregate this state was
  // made for. Errors: InvalidInput "SUM and AVG take numbers"; the holding's Cancelled and
  // BudgetExceeded (SortBytes, ListBytes; the state unchanged).
  [[nodiscard]] QResult<void> add(const AggregateItem& item, const GqlValue& value, ExecCtx& ctx,
                                  HeldMemory& held, GqlAccumulatorHeld& group);

  // The output value, leaving the state spent. Errors: the host's overflow error (an integer
  // SUM outside the i64 range); InvalidInput "a GQL list nests deeper than 64 levels".
  [[nodiscard]] QResult<GqlValue> finish(const AggregateItem& item, ExecCtx& ctx);

 private:
  struct ValueHash {
    HashKeys keys;
    size_t operator()(const GqlValue& value) const;
  };
  struct ValueEqual {
    bool operator()(const GqlValue& a, const GqlValue& b) const;
  };

  struct Count {
    uint64_t count = 0;
  };
  struct Distinct {
    std::unordered_set<GqlValue, ValueHash, ValueEqual> values;
  };
  struct Sum {
    __int128 integer_sum = 0;
    double float_sum = 0;
    bool float_seen = false;
    uint64_t count = 0;
  };
  // A flag beside the value, not an optional: moving an empty optional inside the state's
  // variant draws a false -Wmaybe-uninitialized from GCC 12 in some release unity batches.
  struct Extreme {
    bool has_kept = false;
    GqlValue kept = GqlValue::null();
    uint64_t kept_bytes = 0;
  };
  struct Array {
    std::vector<GqlValue> values;
  };
  using State = std::variant<Count, Distinct, Sum, Extreme, Array>;

  explicit GqlAccumulator(State state) : state_(std::move(state)) {}

  State state_;
};

// The sort_bytes a group holds for each of its accumulators.
inline constexpr uint64_t kGqlAccumulatorBytes = sizeof(GqlAccumulator);

}  // namespace zorvial::engine
