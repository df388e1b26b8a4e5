// Reach's states: no row -> (an input row with a node start: walk, hold its ends) current ->
// emitting its ends one by one -> the ends used up -> no row ... -> the input's end.
//
// (1) The queue entries held equal the ends of the current row not yet taken.
// (2) A failed walk drops its input row; an error while emitting leaves the current row and
//     the ends after the one taken in place.
#include "core/engine/src/query/gql/ops/reach/reach.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/engine/src/query/gql/ops/reach/reach_walk.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

class ReachOperator final : public Operator {
 public:
  ReachOperator(OperatorPtr input, const ReachNode& node) : input_(std::move(input)), node_(node) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    ZV_TRY(carry_held(ctx, held_));
    while (true) {
      if (current_) {
        std::optional<GqlRow> row = ZV_TRY(next_end_row(ctx));
        if (row) return row;
        continue;
      }
      std::optional<GqlRow> row = ZV_TRY(input_->next(ctx));
      if (!row) return std::optional<GqlRow>();
      ZV_ASSERT(node_.from_slot < row->size(), "a Reach's from slot ", node_.from_slot,
                " lies in its row of ", row->size());
      const GqlValue& from = (*row)[node_.from_slot];
      if (from.is_null()) continue;
      if (from.kind() != GqlValue::Kind::Node)
        return refuse("a path pattern's start must be a node, not " + kernel::debug_string(from));
      std::vector<EntityId> ends = ZV_TRY(ends_of(ctx, from.as_node().id));
      ZV_TRY(hold_memory(ctx, held_, BudgetResource::QueueEntries, ends.size()));
      current_ = std::move(row);
      ends_ = std::move(ends);
      taken_ = 0;
    }
  }

 private:
  // The current row with its next end that passes the end predicate; none once the ends are
  // used up, and then no row is current.
  QResult<std::optional<GqlRow>> next_end_row(ExecCtx& ctx) {
    while (taken_ < ends_.size()) {
      const EntityId end = ends_[taken_++];
      release_memory(ctx, held_, BudgetResource::QueueEntries, 1);
      GqlRow& row = *current_;
      if (node_.end_slot) {
        ZV_ASSERT(*node_.end_slot < row.size(), "a Reach's end slot ", *node_.end_slot,
                  " lies in its row of ", row.size());
        row[*node_.end_slot] = GqlValue::node(end);
      }
      if (node_.spec.end_predicate) {
        EvalEnv env = ctx.env();
        if (ZV_TRY(ctx.host.test(*node_.spec.end_predicate, row, env)) != Truth::True) continue;
      }
      ZV_TRY(charge_binding_row(ctx));
      if (taken_ < ends_.size()) return std::optional<GqlRow>(row);
      std::optional<GqlRow> last(std::move(row));
      drop_current();
      return last;
    }
    drop_current();
    return std::optional<GqlRow>();
  }

  void drop_current() {
    current_.reset();
    ends_.clear();
    taken_ = 0;
  }

  bool passes_labels(EntityId node) const {
    const std::optional<std::vector<CollectionId>>& labels = node_.spec.labels;
    return !labels || std::find(labels->begin(), labels->end(), node.collection) != labels->end();
  }

  // The ends of `start` that pass the labels, ascending by (collection, sequence). An empty
  // edge-type list walks nothing: the start alone at 0 hops, read from nowhere.
  QResult<std::vector<EntityId>> ends_of(ExecCtx& ctx, EntityId start) const {
    const ReachSpec& spec = node_.spec;
    std::vector<EntityId> ends;
    if (spec.edge_types && spec.edge_types->size() != 1) {
      ZV_ASSERT(spec.edge_types->empty(), "a Reach walks one edge type, not ",
                spec.edge_types->size());
      if (spec.min_hops == 0 && passes_labels(start)) ends.push_back(start);
      return ends;
    }
    ReachWalk walk;
    walk.start = start;
    walk.context = spec.context;
    if (spec.edge_types) walk.edge_type = spec.edge_types->front();
    walk.direction = spec.direction;
    walk.min_hops = spec.min_hops;
    walk.max_hops = spec.max_hops;
    ends = ZV_TRY(walk_reach(ctx.db, walk, ctx.work.meter()));
    if (spec.labels) std::erase_if(ends, [this](EntityId end) { return !passes_labels(end); });
    return ends;
  }

  OperatorPtr input_;
  const ReachNode& node_;
  std::optional<GqlRow> current_;
  std::vector<EntityId> ends_;
  size_t taken_ = 0;
  HeldMemory held_;
};

}  // namespace

OperatorPtr make_reach(OperatorPtr input, const ReachNode& node) {
  return std::make_unique<ReachOperator>(std::move(input), node);
}

}  // namespace zorvial::engine
