// Aggregate's states: unfolded (the input held) -> the first next() folds the whole input into
// groups -> draining (one row per group, in the order of each group's first row) -> exhausted.
//
// Holdings: each live group counts one in groups and holds sort_bytes for its key values
// (value_total_bytes each) plus kGqlAccumulatorBytes per accumulator; its accumulators hold what
// they keep. A group gives back its whole share when it leaves.
#include "core/engine/src/query/gql/ops/aggregate.h"

#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/engine/src/query/gql/ops/accumulators.h"
#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/engine/src/query/gql/value/value_hash.h"

namespace zorvial::engine {

namespace {

class AggregateOperator final : public Operator {
 public:
  AggregateOperator(OperatorPtr input, const AggregateNode& node)
      : input_(std::move(input)), node_(node) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    ZV_TRY(carry_held(ctx, held_));
    if (input_) {
      OperatorPtr input = std::move(input_);
      ZV_TRY(fold(ctx, *input));
    }
    if (groups_.empty()) return std::optional<GqlRow>();
    ZV_TRY(charge_binding_row(ctx));
    Group group = std::move(groups_.front());
    groups_.pop_front();
    release_memory(ctx, held_, BudgetResource::SortBytes, group.held.sort_bytes);
    release_memory(ctx, held_, BudgetResource::ListBytes, group.held.list_bytes);
    release_memory(ctx, held_, BudgetResource::Groups, 1);
    GqlRow row(node_.width);
    size_t slot = 0;
    for (GqlValue& key : group.keys) row[slot++] = std::move(key);
    for (size_t item = 0; item < node_.aggregates.size(); ++item)
      row[slot++] = ZV_TRY(group.accumulators[item].finish(node_.aggregates[item], ctx));
    return std::optional<GqlRow>(std::move(row));
  }

 private:
  struct Group {
    GqlRow keys;
    std::vector<GqlAccumulator> accumulators;
    GqlAccumulatorHeld held;
  };

  QResult<void> fold(ExecCtx& ctx, Operator& input) {
    // Group keys hash under the map's own keys; candidates with the hash compare by cmp.
    const HashKeys hash_keys = fresh_hash_keys();
    std::unordered_multimap<uint64_t, size_t> index;
    std::vector<Group*> by_number;
    GqlRow keys;
    keys.reserve(node_.keys.size());
    if (node_.keys.empty()) {
      ZV_TRY(new_group(ctx, {}));
      by_number.push_back(&groups_.back());
    }
    while (true) {
      std::optional<GqlRow> row = ZV_TRY(input.next(ctx));
      if (!row) break;
      EvalEnv env = ctx.env();
      // The key values go to a reused buffer; only a new group takes them.
      keys.clear();
      for (uint32_t key : node_.keys) keys.push_back(ZV_TRY(ctx.host.eval(key, *row, env)));
      Group* group = nullptr;
      if (node_.keys.empty()) {
        group = by_number.front();
      } else {
        const uint64_t hash = hash_row(keys, hash_keys);
        auto [first, last] = index.equal_range(hash);
        for (auto candidate = first; candidate != last && group == nullptr; ++candidate)
          if (same_keys(by_number[candidate->second]->keys, keys))
            group = by_number[candidate->second];
        if (group == nullptr) {
          ZV_TRY(new_group(ctx, std::exchange(keys, GqlRow())));
          keys.reserve(node_.keys.size());
          index.emplace(hash, by_number.size());
          group = &groups_.back();
          by_number.push_back(group);
        }
      }
      for (size_t item = 0; item < node_.aggregates.size(); ++item) {
        const AggregateItem& aggregate = node_.aggregates[item];
        GqlValue value;
        if (aggregate.function != AggregateItem::Function::CountAll)
          value = ZV_TRY(ctx.host.eval(aggregate.argument, *row, env));
        ZV_TRY(group->accumulators[item].add(aggregate, value, ctx, held_, group->held));
      }
    }
    return {};
  }

  static bool same_keys(const GqlRow& a, const GqlRow& b) {
    for (size_t position = 0; position < a.size(); ++position)
      if (GqlValue::cmp(a[position], b[position]) != 0) return false;
    return true;
  }

  // A group of `keys`, counted and held before it joins the groups.
  QResult<void> new_group(ExecCtx& ctx, GqlRow keys) {
    ZV_TRY(hold_memory(ctx, held_, BudgetResource::Groups, 1));
    uint64_t bytes = kGqlAccumulatorBytes * node_.aggregates.size();
    for (const GqlValue& key : keys) bytes += value_total_bytes(key);
    ZV_TRY(hold_memory(ctx, held_, BudgetResource::SortBytes, bytes));
    Group group{std::move(keys), GqlAccumulator::make(node_.aggregates),
                GqlAccumulatorHeld{bytes, 0}};
    groups_.push_back(std::move(group));
    return {};
  }

  OperatorPtr input_;  // until the fold
  const AggregateNode& node_;
  std::deque<Group> groups_;  // in creation order; the front leaves next
  HeldMemory held_;
};

}  // namespace

OperatorPtr make_aggregate(OperatorPtr input, const AggregateNode& node) {
  return std::make_unique<AggregateOperator>(std::move(input), node);
}

}  // namespace zorvial::engine
