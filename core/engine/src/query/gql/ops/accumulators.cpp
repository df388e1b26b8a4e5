/*
 * Folds argument values into one state per aggregate item and turns each state into its output
 * value. make() picks the variant alternative from the item's function, and add() and finish()
 * then branch on that alternative, so both must be given the item the state was made for. Bytes
 * are held on the budget before a value is stored, and the same bytes go into the group's tally,
 * which its owner releases when the group leaves. finish() empties the state, so it comes once,
 * after the last add().
 */
#include "core/engine/src/query/gql/ops/accumulators.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/engine/src/query/gql/value/value_bytes.h"

namespace zorvial::engine {

namespace {

using Function = AggregateItem::Function;

GqlValue count_value(uint64_t count) {
  // A count above 9223372036854775807 is capped there, since the cast to int64_t would otherwise
  // turn it negative.
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  return GqlValue::integer(static_cast<int64_t>(count > kMax ? kMax : count));
}

// Strict comparison keeps the earlier of two equal values: with 3 kept, a second 3 replaces
// nothing, while 2 replaces it under Min and 4 under Max.
bool extreme_replaces(Function function, const GqlValue& candidate, const GqlValue& kept) {
  const std::weak_ordering order = GqlValue::cmp(candidate, kept);
  return function == Function::Min ? order < 0 : order > 0;
}

}  // namespace

// Must agree with ValueEqual: values for which cmp gives 0 need the same hash, or the set could
// keep both and COUNT(DISTINCT) would count one value twice.
size_t GqlAccumulator::ValueHash::operator()(const GqlValue& value) const {
  SipHasher13 hasher(keys);
  value.hash(hasher);
  return static_cast<size_t>(hasher.finish());
}

bool GqlAccumulator::ValueEqual::operator()(const GqlValue& a, const GqlValue& b) const {
  return GqlValue::cmp(a, b) == 0;
}

// GCC 12 warns (wrongly) that moving a new state into the list reads the other alternatives'
// members uninitialized; which files a unity build joins decides whether it warns at all.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::vector<GqlAccumulator> GqlAccumulator::make(std::span<const AggregateItem> items) {
  std::vector<GqlAccumulator> states;
  states.reserve(items.size());
  for (const AggregateItem& item : items) {
    switch (item.function) {
      case Function::CountAll:
        states.push_back(GqlAccumulator(Count{}));
        break;
      case Function::Count:
        if (item.distinct) {
          Distinct distinct{decltype(Distinct::values)(0, ValueHash{fresh_hash_keys()})};
          states.push_back(GqlAccumulator(std::move(distinct)));
        } else {
          states.push_back(GqlAccumulator(Count{}));
        }
        break;
      case Function::Sum:
      case Function::Avg:
        states.push_back(GqlAccumulator(Sum{}));
        break;
      case Function::Min:
      case Function::Max:
        states.push_back(GqlAccumulator(Extreme{}));
        break;
      case Function::ArrayAgg:
        states.push_back(GqlAccumulator(Array{}));
        break;
    }
  }
  return states;
}
#pragma GCC diagnostic pop

QResult<void> GqlAccumulator::add(const AggregateItem& item, const GqlValue& value, ExecCtx& ctx,
                                  HeldMemory& held, GqlAccumulatorHeld& group) {
  if (Count* count = std::get_if<Count>(&state_)) {
    if (item.function == Function::CountAll || !value.is_null()) ++count->count;
    return {};
  }
  if (Distinct* distinct = std::get_if<Distinct>(&state_)) {
    // The lookup comes before the hold, so a repeated value costs no budget: 5, 5, Null, 7 holds
    // two values and finishes as 2.
    if (value.is_null() || distinct->values.contains(value)) return {};
    const uint64_t bytes = value_total_bytes(value);
    ZV_TRY(hold_memory(ctx, held, BudgetResource::SortBytes, bytes));
    group.sort_bytes += bytes;
    distinct->values.insert(value);
    return {};
  }
  if (Sum* sum = std::get_if<Sum>(&state_)) {
    switch (value.kind()) {
      case GqlValue::Kind::Null:
        return {};
      case GqlValue::Kind::Int:
        // Integers add up in 128 bits, so a running total may leave the int64_t range and come
        // back; only the final sum is range-checked, in finish().
        sum->integer_sum += value.as_int();
        break;
      case GqlValue::Kind::Float:
        sum->float_sum += value.as_float();
        sum->float_seen = true;
        break;
      default:
        return refuse("SUM and AVG take numbers");
    }
    ++sum->count;
    return {};
  }
  if (Extreme* extreme = std::get_if<Extreme>(&state_)) {
    if (value.is_null()) return {};
    if (extreme->has_kept && !extreme_replaces(item.function, value, extreme->kept)) return {};
    const uint64_t bytes = value_total_bytes(value);
    // The new value is held before the old one is released, so a refused hold leaves the kept
    // value and its bytes as they were; for a moment both count against the budget.
    ZV_TRY(hold_memory(ctx, held, BudgetResource::SortBytes, bytes));
    release_memory(ctx, held, BudgetResource::SortBytes, extreme->kept_bytes);
    group.sort_bytes += bytes;
    // Clamped so that the unsigned tally cannot wrap below zero.
    group.sort_bytes -= std::min(group.sort_bytes, extreme->kept_bytes);
    extreme->kept = value;
    extreme->has_kept = true;
    extreme->kept_bytes = bytes;
    return {};
  }
  Array& array = std::get<Array>(state_);
  const uint64_t bytes = value_total_bytes(value);
  ZV_TRY(hold_memory(ctx, held, BudgetResource::ListBytes, bytes));
  group.list_bytes += bytes;
  array.values.push_back(value);
  return {};
}

QResult<GqlValue> GqlAccumulator::finish(const AggregateItem& item, ExecCtx& ctx) {
  State state = std::exchange(state_, State(Count{}));
  if (const Count* count = std::get_if<Count>(&state)) return count_value(count->count);
  if (const Distinct* distinct = std::get_if<Distinct>(&state))
    return count_value(distinct->values.size());
  if (const Sum* sum = std::get_if<Sum>(&state)) {
    if (sum->count == 0) return GqlValue::null();
    // Mixed input is joined only here: 1, 2 and 0.5 leave an integer sum of 3 and a float sum of
    // 0.5, giving a SUM of 3.5 and an AVG of 3.5 / 3.
    const double total = sum->float_sum + static_cast<double>(sum->integer_sum);
    if (item.function == Function::Avg)
      return GqlValue::real(total / static_cast<double>(sum->count));
    if (sum->float_seen) return GqlValue::real(total);
    if (sum->integer_sum < std::numeric_limits<int64_t>::min() ||
        sum->integer_sum > std::numeric_limits<int64_t>::max())
      return std::unexpected(ctx.host.overflow_error());
    return GqlValue::integer(static_cast<int64_t>(sum->integer_sum));
  }
  if (Extreme* extreme = std::get_if<Extreme>(&state))
    return extreme->has_kept ? std::move(extreme->kept) : GqlValue::null();
  Array& array = std::get<Array>(state);
  if (array.values.empty()) return GqlValue::null();
  return ZV_TRY(GqlValue::list(std::move(array.values), item.element));
}

}  // namespace zorvial::engine
