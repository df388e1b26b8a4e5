// The accumulators of an aggregate: the running state of one aggregate function over one
// group, the fold of one input into it, and the finish of a group's states into result values
// with the HAVING test.
//
// States by kind (every kind one fixed size, which the groups budget counts as 48 bytes):
//   count:   a u64 count, saturating at the u64 maximum (CountStar and Count);
//   sum:     saw_value, saw_real, an f64 sum of the Real inputs, an exact i128 sum of the Int
//            inputs (it cannot overflow: that would take more than 2^64 inputs);
//   min/max: is_max and the best value so far (none until the first non-null input);
//   avg:     saw_real, an f64 sum of the Real inputs, a u64 count of the numeric inputs
//            (saturating) and an exact i128 sum of the Int inputs.
// States never move backwards: a count only grows, a sum only accumulates, a best value is
// replaced only by a strictly better one (the first of equal values stays).
//
// Results (AccumulatorValue): a count gives Count; a sum Null without a value, Float once it
// saw a Real (the integer sum converted to f64 plus the real sum), else Int (refused when it
// leaves the i64 range); an avg Null without a value, else Float (integer sum as f64 plus the
// real sum, divided by the count as f64); a min or max Null without a value, else the best value
// as its own variant (a Real as Float).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/aggregate/aggregate_spec.h"
#include "core/engine/src/query/aggregate/group_key.h"
#include "core/engine/src/query/aggregate/planned_inputs.h"

namespace zorvial::engine {

using Int128 = __int128;

struct CountState {
  uint64_t count = 0;
};
struct SumState {
  bool saw_real = false;
  bool saw_value = false;
  double real_sum = 0;
  Int128 int_sum = 0;
};
struct MinMaxState {
  bool is_max = false;
  std::optional<GroupKey> best;
};
struct AvgState {
  bool saw_real = false;
  double real_sum = 0;
  uint64_t count = 0;
  Int128 int_sum = 0;
};

struct Accumulator {
  enum class Kind : uint8_t { Count = 0, Sum = 1, MinMax = 2, Avg = 3 };

  std::variant<CountState, SumState, MinMaxState, AvgState> state;

  // The initial state of a function: CountStar and Count a count, Sum a sum, Min and Max a
  // min/max (is_max for Max), Avg an avg.
  static Accumulator for_kind(AccumulatorKind kind);

  Kind kind() const { return static_cast<Kind>(state.index()); }

  // Folds one input into the state; `input` is nullptr for the CountStar call, which a count
  // counts and every other state ignores. A Null input changes nothing. Answers the bytes by
  // which the state's kept text grew: when a min or max takes a Text that is longer than the
  // value it replaces (a non-text or no value counting as length 0), the difference, else 0.
  // Errors (InvalidInput): "sum requires a numeric input" and "avg requires a numeric input"
  // for a Bool or Text input; the state keeps what it held, except that a sum has already set
  // saw_value.
  [[nodiscard]] Result<uint64_t> fold(const GroupKey* input);
};

// The finished value of one accumulator, variants in their fixed order.
struct AccumulatorValue {
  struct Null {
    bool operator==(const Null&) const = default;
  };
  enum class Kind : uint8_t { Count, Int, Float, Bool, Null, Text };

  using Payload = std::variant<uint64_t, int64_t, double, bool, Null, std::string>;
  Payload value;

  static AccumulatorValue count(uint64_t v) { return {Payload(std::in_place_index<0>, v)}; }
  static AccumulatorValue of_int(int64_t v) { return {Payload(std::in_place_index<1>, v)}; }
  static AccumulatorValue of_float(double v) { return {Payload(std::in_place_index<2>, v)}; }
  static AccumulatorValue of_bool(bool v) { return {Payload(std::in_place_index<3>, v)}; }
  static AccumulatorValue null() { return {Payload(std::in_place_index<4>)}; }
  static AccumulatorValue of_text(std::string v) {
    return {Payload(std::in_place_index<5>, std::move(v))};
  }

  Kind kind() const { return static_cast<Kind>(value.index()); }
  bool operator==(const AccumulatorValue&) const = default;

  // The value as a number, as HAVING and the group order read it: a Count or an Int converted
  // to f64, a Float as it is, a Bool as 1.0 or 0.0; none for Text and Null.
  std::optional<double> as_number() const;
};

// A group being folded: one state per planned accumulator, in plan order, and its key (none
// when the aggregate has no group key).
struct OpenGroup {
  std::vector<Accumulator> states;
  std::optional<GroupKey> key;
};

// A folded group after the finish: one value per accumulator, in plan order, and its key.
struct FinishedGroup {
  std::vector<AccumulatorValue> values;
  std::optional<GroupKey> key;
};

// A group with every state at its initial value.
OpenGroup new_accumulator_set(std::span<const PlannedAccumulator> accumulators,
                              std::optional<GroupKey> key);

// Whether a finished value passes one HAVING predicate: its number (as_number) against the
// constant in IEEE 754 total order; a Text or Null value never passes.
bool having_admits(const HavingPredicate& predicate, const AccumulatorValue& value);

// The group's values in plan order, then the HAVING predicates in list order: none when one
// rejects the group. Errors (InvalidInput): "sum exceeds the range of a 64-bit integer".
// REQUIRES: every predicate's position lies below the number of states (planning checks it).
[[nodiscard]] Result<std::optional<FinishedGroup>> finish_accumulator_set(
    std::span<const HavingPredicate> having, OpenGroup group);

}  // namespace zorvial::engine
