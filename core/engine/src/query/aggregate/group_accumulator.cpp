/*
 * Folds the inputs of a group's rows into running states and turns those states into the values
 * that HAVING tests. A group is opened by new_accumulator_set, grows by calls to
 * Accumulator::fold, and is consumed by finish_accumulator_set. Plan order links these steps: one
 * position picks the planned accumulator, its state, its finished value and the value a predicate
 * tests, so reordering any of these lists alone would mismatch them. Bad input types surface as
 * errors while folding, an integer sum out of range only at the finish.
 */
#include "core/engine/src/query/aggregate/group_accumulator.h"

#include <limits>

#include "core/engine/src/index/vector/vector_metric.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/saturating.h"

namespace zorvial::engine {

namespace {

// Sticks at the maximum instead of wrapping: a wrapped count of 0 would make an avg finish as
// Null.
uint64_t saturating_increment(uint64_t count) {
  return count == kernel::kU64Max ? count : count + 1;
}

bool numeric_input(const GroupKey& input) {
  return input.kind() == GroupKey::Kind::Int || input.kind() == GroupKey::Kind::Real;
}

// Counts bytes, not characters, and gives 0 for no value as for a non-text one, so fold can
// subtract lengths without looking at kinds.
uint64_t text_length(const std::optional<GroupKey>& value) {
  return value && value->kind() == GroupKey::Kind::Text ? value->as_text().size() : 0;
}

AccumulatorValue finish_sum(const SumState& sum) {
  if (!sum.saw_value) return AccumulatorValue::null();
  return AccumulatorValue::of_float(static_cast<double>(sum.int_sum) + sum.real_sum);
}

AccumulatorValue best_value(const std::optional<GroupKey>& best) {
  if (!best) return AccumulatorValue::null();
  switch (best->kind()) {
    case GroupKey::Kind::Null:
      return AccumulatorValue::null();
    case GroupKey::Kind::Bool:
      return AccumulatorValue::of_bool(best->as_bool());
    case GroupKey::Kind::Int:
      return AccumulatorValue::of_int(best->as_int());
    case GroupKey::Kind::Real:
      return AccumulatorValue::of_float(best->as_real());
    case GroupKey::Kind::Text:
      return AccumulatorValue::of_text(best->as_text());
  }
  return AccumulatorValue::null();
}

Result<AccumulatorValue> finish_state(const Accumulator& accumulator) {
  switch (accumulator.kind()) {
    case Accumulator::Kind::Count:
      return AccumulatorValue::count(std::get<CountState>(accumulator.state).count);
    case Accumulator::Kind::Sum: {
      const SumState& sum = std::get<SumState>(accumulator.state);
      // Leaves before the range check, so the i64 limit binds only sums of Int inputs alone; an
      // integer part of 2^63 beside a Real still finishes as a Float.
      if (!sum.saw_value || sum.saw_real) return finish_sum(sum);
      // Tests the final total only, before the narrowing cast could change its value. The i64
      // maximum, then 1, then -1 finishes at the i64 maximum, whatever the order of the inputs.
      if (sum.int_sum < std::numeric_limits<int64_t>::min() ||
          sum.int_sum > std::numeric_limits<int64_t>::max()) {
        return std::unexpected(Error::invalid_input("sum exceeds the range of a 64-bit integer"));
      }
      return AccumulatorValue::of_int(static_cast<int64_t>(sum.int_sum));
    }
    case Accumulator::Kind::MinMax:
      return best_value(std::get<MinMaxState>(accumulator.state).best);
    case Accumulator::Kind::Avg: {
      const AvgState& avg = std::get<AvgState>(accumulator.state);
      // Keeps an average without inputs from dividing 0.0 by 0.0, which would give a NaN instead
      // of Null.
      if (avg.count == 0) return AccumulatorValue::null();
      // Int 1, Int 2 and Real 1.5 give 3.0 + 1.5 = 4.5, then 4.5 / 3 = 1.5.
      double total = static_cast<double>(avg.int_sum) + (avg.saw_real ? avg.real_sum : 0.0);
      return AccumulatorValue::of_float(total / static_cast<double>(avg.count));
    }
  }
  return AccumulatorValue::null();
}

}  // namespace

Accumulator Accumulator::for_kind(AccumulatorKind kind) {
  switch (kind) {
    case AccumulatorKind::CountStar:
    case AccumulatorKind::Count:
      return {CountState{}};
    case AccumulatorKind::Sum:
      return {SumState{}};
    case AccumulatorKind::Min:
      // Min and Max share one state type, so is_max is what later tells fold which direction is
      // better.
      return {MinMaxState{false, std::nullopt}};
    case AccumulatorKind::Max:
      return {MinMaxState{true, std::nullopt}};
    case AccumulatorKind::Avg:
      return {AvgState{}};
  }
  return {CountState{}};
}

Result<uint64_t> Accumulator::fold(const GroupKey* input) {
  if (input == nullptr) {
    // A CountState does not record whether it serves CountStar or Count. The caller's argument
    // makes the difference: nullptr counts the row here, while a Null key is skipped below.
    if (CountState* count = std::get_if<CountState>(&state)) {
      count->count = saturating_increment(count->count);
    }
    return 0;
  }
  // Must precede the switch: a Null would otherwise be counted, be refused by sum and avg as
  // non-numeric, and win every min, since GroupKey::cmp ranks it lowest.
  if (input->kind() == GroupKey::Kind::Null) return 0;
  switch (kind()) {
    case Kind::Count: {
      CountState& count = std::get<CountState>(state);
      count.count = saturating_increment(count.count);
      return 0;
    }
    case Kind::Sum: {
      SumState& sum = std::get<SumState>(state);
      sum.saw_value = true;
      if (!numeric_input(*input)) {
        return std::unexpected(Error::invalid_input("sum requires a numeric input"));
      }
      if (input->kind() == GroupKey::Kind::Int) {
        sum.int_sum += input->as_int();
      } else {
        sum.saw_real = true;
        sum.real_sum += input->as_real();
      }
      return 0;
    }
    case Kind::Avg: {
      AvgState& avg = std::get<AvgState>(state);
      // Checked before any field changes, so a refused input leaves the total and the count in
      // step.
      if (!numeric_input(*input)) {
        return std::unexpected(Error::invalid_input("avg requires a numeric input"));
      }
      if (input->kind() == GroupKey::Kind::Int) {
        avg.int_sum += input->as_int();
      } else {
        avg.saw_real = true;
        avg.real_sum += input->as_real();
      }
      avg.count = saturating_increment(avg.count);
      return 0;
    }
    case Kind::MinMax: {
      MinMaxState& best = std::get<MinMaxState>(state);
      if (best.best) {
        std::weak_ordering order = GroupKey::cmp(*input, *best.best);
        // Strict in both directions, so an equivalent input does not replace the held value: with
        // Int 2 held, Real 2.0 is dropped and the result stays an Int.
        bool better = best.is_max ? order > 0 : order < 0;
        if (!better) return 0;
      }
      // Has to be read before the assignment below overwrites the old value.
      uint64_t old_length = text_length(best.best);
      best.best = *input;
      uint64_t new_length = text_length(best.best);
      // The test keeps the unsigned difference from wrapping. For a max, "ab" to "abcde" answers
      // 3, and "abcde" to "z" answers 0; shrinkage is not given back, so the added answers never
      // fall below the length kept.
      return new_length > old_length ? new_length - old_length : 0;
    }
  }
  return 0;
}

std::optional<double> AccumulatorValue::as_number() const {
  switch (kind()) {
    case Kind::Count:
      return static_cast<double>(std::get<uint64_t>(value));
    case Kind::Int:
      return static_cast<double>(std::get<int64_t>(value));
    case Kind::Float:
      return std::get<double>(value);
    case Kind::Bool:
      return std::get<bool>(value) ? 1.0 : 0.0;
    case Kind::Null:
    case Kind::Text:
      return std::nullopt;
  }
  return std::nullopt;
}

OpenGroup new_accumulator_set(std::span<const PlannedAccumulator> accumulators,
                              std::optional<GroupKey> key) {
  OpenGroup group;
  group.states.reserve(accumulators.size());
  for (const PlannedAccumulator& accumulator : accumulators) {
    group.states.push_back(Accumulator::for_kind(accumulator.kind));
  }
  group.key = std::move(key);
  return group;
}

bool having_admits(const HavingPredicate& predicate, const AccumulatorValue& value) {
  std::optional<double> number = value.as_number();
  if (!number) return false;
  int64_t left = total_order_key(*number), right = total_order_key(predicate.value);
  switch (predicate.op) {
    case HavingOp::Eq:
      return left == right;
    case HavingOp::Ne:
      return left != right;
    case HavingOp::Lt:
      return left < right;
    case HavingOp::Le:
      return left <= right;
    case HavingOp::Gt:
      return left > right;
    case HavingOp::Ge:
      return left >= right;
  }
  return false;
}

Result<std::optional<FinishedGroup>> finish_accumulator_set(std::span<const HavingPredicate> having,
                                                            OpenGroup group) {
  FinishedGroup finished;
  finished.values.reserve(group.states.size());
  for (const Accumulator& state : group.states) {
    // Every state is finished before any predicate runs, so a sum out of range is an error even
    // for a group that HAVING would have dropped.
    finished.values.push_back(ZV_TRY(finish_state(state)));
  }
  for (const HavingPredicate& predicate : having) {
    ZV_ASSERT(predicate.accumulator < finished.values.size(),
              "a HAVING predicate names an accumulator of the group");
    // The predicates are joined by AND, and the first failure ends the test. The empty optional is
    // a success that drops the group, distinct from an error.
    if (!having_admits(predicate, finished.values[predicate.accumulator])) return std::nullopt;
  }
  finished.key = std::move(group.key);
  return finished;
}

}  // namespace zorvial::engine
