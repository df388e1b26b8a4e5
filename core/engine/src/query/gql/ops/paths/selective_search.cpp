// The selective search's terms.
//
// A state is (node, position, iteration, bindings): the bindings are the working row's values
// at the position's visible slots, the slots that tell two partial paths reaching the position
// apart (the singleton slots bound so far, and inside a repeat the current iteration's slots).
// A record is one reached state with the arc to the record it was reached from; a search keeps
// them in one list and rebuilds a path from the arcs only for the rows it yields.
//
// Work items: a settle item takes a record from the frontier and tries its step moves (or, at
// the last position, reports its end node); a scan item reads the edges of a settled record's
// edge move. Breadth first, a depth's settle items all go before its scan items, and those
// before the next depth; the frontier's levels carry this as level 2*hops for a settle item and
// 2*hops+1 for a scan item. Cheapest first, one heap holds both kinds, ordered by (cost, hops,
// kind, record), settle before scan.
//
// Invariants:
// (1) Between visits the working row equals the base row and the undo log is empty.
// (2) Every record holds one predecessor_arcs and every item in the frontier one queue_entries,
//     in the operator's held record; an edge read into the scratch buffer holds one
//     queue_entries on the page's meter alone until it is visited.
// (3) Under WALK the visited map points each state at its best record; a record it no longer
//     points at is superseded and its settle item is skipped. A settled record is final.
// (4) Each end node is reported once per input row; with the end bound by the input row the
//     search ends at its first row.
#include "core/engine/src/query/gql/ops/paths/selective_search.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/adjacency.h"
#include "core/engine/src/query/gql/ops/expand.h"
#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/engine/src/query/gql/ops/paths/link_scan_lists.h"
#include "core/engine/src/query/gql/ops/paths/path_arrival.h"
#include "core/engine/src/query/gql/ops/search_frontier.h"
#include "core/engine/src/query/gql/value/value_hash.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

namespace {

constexpr uint64_t kSelectiveReadBatch = 256;
constexpr uint8_t kSettleItem = 0;
constexpr uint8_t kScanItem = 1;

using SharedBindings = std::shared_ptr<const std::vector<GqlValue>>;

struct PathRecord {
  std::optional<uint64_t> parent;  // the predecessor arc; none for the start
  std::optional<EdgeRef> edge;     // the edge crossed into this state; none after a step move
  bool forward = false;            // the edge was crossed from its source
  EntityId node;
  uint64_t position = 0;
  SharedBindings bindings;  // the values of visible(position); null when that list is empty
  double cost = 0;
  uint32_t iteration = 0;
  uint32_t hops = 0;
  bool expanded = false;
  bool superseded = false;
};

struct VisitedKey {
  EntityId node;
  uint64_t position = 0;
  uint32_t iteration = 0;
  SharedBindings bindings;
};

struct VisitedKeyHash {
  HashKeys keys;
  size_t operator()(const VisitedKey& key) const {
    SipHasher13 hasher(keys);
    hasher.write_u32(key.node.collection.value);
    hasher.write_u64(key.node.sequence);
    hasher.write_u64(key.position);
    hasher.write_u32(key.iteration);
    if (key.bindings)
      for (const GqlValue& value : *key.bindings) value.hash(hasher);
    return static_cast<size_t>(hasher.finish());
  }
};

struct VisitedKeyEqual {
  bool operator()(const VisitedKey& a, const VisitedKey& b) const {
    if (a.node != b.node || a.position != b.position || a.iteration != b.iteration) return false;
    const size_t a_size = a.bindings ? a.bindings->size() : 0;
    const size_t b_size = b.bindings ? b.bindings->size() : 0;
    if (a_size != b_size) return false;
    for (size_t index = 0; index < a_size; ++index)
      if (GqlValue::cmp((*a.bindings)[index], (*b.bindings)[index]) != 0) return false;
    return true;
  }
};

struct EndNodeHash {
  HashKeys keys;
  size_t operator()(const EntityId& node) const {
    SipHasher13 hasher(keys);
    hasher.write_u32(node.collection.value);
    hasher.write_u64(node.sequence);
    return static_cast<size_t>(hasher.finish());
  }
};

// An edge read and not yet visited.
struct ReadEdgeMove {
  EdgeRef edge;
  EntityId far;
  bool forward = false;
};

// The search of one input row.
struct SelectiveSearch {
  SelectiveSearch(SearchFrontier::Form form, GqlRow row)
      : frontier(form),
        base_row(std::move(row)),
        working_row(base_row),
        visited(0, VisitedKeyHash{fresh_hash_keys()}),
        reported_ends(0, EndNodeHash{fresh_hash_keys()}) {}

  UndoLog undo;
  std::vector<PathRecord> records;
  SearchFrontier frontier;
  GqlRow base_row;
  GqlRow working_row;
  std::unordered_map<VisitedKey, uint64_t, VisitedKeyHash, VisitedKeyEqual> visited;
  std::unordered_set<EntityId, EndNodeHash> reported_ends;
  bool end_bound = false;
};

// The slots whose values are part of the state at each position.
std::vector<std::vector<uint16_t>> build_visible_slots(const PathAutomaton& automaton) {
  const size_t count = automaton.positions.size();
  const std::optional<uint16_t> start_slot =
      count > 0 ? automaton.positions[0].slot : std::optional<uint16_t>();
  // Singleton slots with the first position at which each is bound.
  std::vector<std::pair<uint16_t, uint64_t>> singletons;
  auto add_singleton = [&](uint16_t slot, uint64_t position) {
    if (start_slot == slot) return;
    for (const auto& [listed, first] : singletons)
      if (listed == slot) return;
    singletons.emplace_back(slot, position);
  };
  for (uint64_t position = 1; position < count; ++position) {
    const AutomatonLink& link = automaton.links[position - 1];
    if (link.kind != AutomatonLink::Kind::SameNode && link.slot &&
        !link_in_repeat(automaton, position - 1))
      add_singleton(*link.slot, position);
    const AutomatonPosition& node = automaton.positions[position];
    if (node.slot && !position_in_repeat(automaton, position)) add_singleton(*node.slot, position);
  }
  std::vector<std::vector<uint16_t>> visible(count);
  for (uint64_t position = 0; position < count; ++position) {
    std::vector<uint16_t>& slots = visible[position];
    for (const auto& [slot, first] : singletons)
      if (first <= position) slots.push_back(slot);
    std::sort(slots.begin(), slots.end());
    for (const AutomatonRepeat& repeat : automaton.repeats) {
      if (position < repeat.first || position >= repeat.last) continue;
      for (uint64_t inner = repeat.first; inner <= position; ++inner)
        if (automaton.positions[inner].slot) slots.push_back(*automaton.positions[inner].slot);
      for (uint64_t inner = repeat.first; inner < position; ++inner) {
        const AutomatonLink& link = automaton.links[inner];
        if (link.kind != AutomatonLink::Kind::SameNode && link.slot) slots.push_back(*link.slot);
      }
    }
  }
  return visible;
}

Result<void> check_cheapest_pattern(const PathAutomaton& automaton) {
  std::optional<size_t> edge_link;
  for (size_t index = 0; index < automaton.links.size(); ++index) {
    if (automaton.links[index].kind == AutomatonLink::Kind::SameNode) continue;
    if (edge_link) {
      edge_link.reset();
      break;
    }
    edge_link = index;
    if (!automaton.links[index].slot) break;
  }
  if (!edge_link || !automaton.links[*edge_link].slot)
    return refuse(
        "ANY CHEAPEST takes one COST: its pattern must cross exactly one edge step, and bind that "
        "edge");
  return {};
}

std::unexpected<Error> invalid_path_cost(const GqlValue& value, const EdgeRef& edge,
                                         const char* reason) {
  return refuse(kernel::str_cat("InvalidPathCost { value: ", kernel::debug_string(value),
                                ", edge: ", kernel::debug_string(edge.key), " #", edge.id,
                                " }: an ANY CHEAPEST COST ", reason));
}

class SelectiveSearchOperator final : public Operator {
 public:
  SelectiveSearchOperator(OperatorPtr input, const PathSearchNode& node)
      : input_(std::move(input)),
        node_(node),
        automaton_(node.automaton),
        cheapest_(node.selector == static_cast<uint8_t>(PathSelector::AnyCheapest)),
        visible_(build_visible_slots(node.automaton)),
        scans_(link_scan_lists(node.automaton)) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    ZV_TRY(carry_held(ctx, held_));
    while (true) {
      if (!search_) {
        if (!ZV_TRY(start_search(ctx))) return std::optional<GqlRow>();
        continue;
      }
      std::optional<SearchFrontier::Entry> item = search_->frontier.pop();
      if (!item) {
        finish(ctx);
        continue;
      }
      release_memory(ctx, held_, BudgetResource::QueueEntries, 1);
      const bool scan = cheapest_ ? item->flag == kScanItem : (item->level & 1U) != 0;
      if (scan) {
        ZV_TRY(guard(ctx, expand(ctx, item->state, kScanItem)));
        continue;
      }
      std::optional<GqlRow> row = ZV_TRY(guard(ctx, settle(ctx, item->state)));
      if (row) return row;
    }
  }

 private:
  // Ends the search when `done` failed, so that what it holds is given back.
  template <class T>
  QResult<T> guard(ExecCtx& ctx, QResult<T> done) {
    if (!done) finish(ctx);
    return done;
  }

  // Takes input rows until one starts a search; false at the end of the input.
  QResult<bool> start_search(ExecCtx& ctx) {
    while (true) {
      std::optional<GqlRow> row = ZV_TRY(input_->next(ctx));
      if (!row) return false;
      ZV_ASSERT(node_.start_slot < row->size(), "a PathSearch's start slot ", node_.start_slot,
                " lies in its row of ", row->size());
      const GqlValue& start = (*row)[node_.start_slot];
      if (start.is_null()) continue;
      if (start.kind() != GqlValue::Kind::Node)
        return refuse("a path pattern's start must be a node, not " + kernel::debug_string(start));
      const EntityId start_node = start.as_node().id;
      const std::optional<uint16_t>& end_slot = automaton_.positions.back().slot;
      const bool end_bound = end_slot && !(*row)[*end_slot].is_null();
      search_.emplace(cheapest_ ? SearchFrontier::Form::Heap : SearchFrontier::Form::Level,
                      std::move(*row));
      search_->end_bound = end_bound;
      ZV_TRY(guard(ctx, visit(ctx, std::nullopt, 0, start_node, nullptr, 0)));
      return true;
    }
  }

  void push_item(uint64_t record, uint32_t hops, double cost, uint8_t kind) {
    if (cheapest_) {
      search_->frontier.push_entry(SearchFrontier::Entry{cost, hops, kind, record});
    } else {
      search_->frontier.push(record, 2 * hops + kind, 0);
    }
  }

  // Tries to reach (position, node, iteration) from `parent` (none for the start), over `edge`
  // when an edge move crossed one; a state reached makes a record and a settle item.
  QResult<void> visit(ExecCtx& ctx, std::optional<uint64_t> parent, uint64_t position,
                      EntityId node, const ReadEdgeMove* edge, uint32_t iteration) {
    SelectiveSearch& search = *search_;
    const uint64_t link = position == 0 ? 0 : position - 1;
    if (parent && edge && rejected_by_mode(*parent, *edge, node)) return {};
    double cost = 0;
    uint32_t hops = 0;
    if (parent) {
      const PathRecord& from = search.records[*parent];
      if (from.bindings) {
        const std::vector<uint16_t>& slots = visible_[from.position];
        const size_t count = std::min(slots.size(), from.bindings->size());
        for (size_t index = 0; index < count; ++index) {
          GqlValue& target = search.working_row[slots[index]];
          search.undo.push_back(UndoEntry{slots[index], std::move(target)});
          target = (*from.bindings)[index];
        }
      }
      cost = from.cost;
      hops = from.hops;
    }
    const QResult<bool> arrived = arrive(ctx, automaton_, search.working_row, search.undo, nullptr,
                                         position, node, link, edge ? &edge->edge : nullptr);
    if (!arrived || !*arrived) {
      undo_bindings(search.working_row, search.undo, 0);
      if (!arrived) return std::unexpected(arrived.error());
      return {};
    }
    if (cheapest_ && edge) {
      const QResult<double> total = add_edge_cost(ctx, cost, edge->edge);
      if (!total) {
        undo_bindings(search.working_row, search.undo, 0);
        return std::unexpected(total.error());
      }
      cost = *total;
    }
    SharedBindings bindings;
    if (!visible_[position].empty()) {
      std::vector<GqlValue> values;
      values.reserve(visible_[position].size());
      for (uint16_t slot : visible_[position]) values.push_back(search.working_row[slot]);
      bindings = std::make_shared<const std::vector<GqlValue>>(std::move(values));
    }
    if (parent) {
      undo_bindings(search.working_row, search.undo, 0);
    } else {
      // The start's bindings stand in every row of this search.
      search.base_row = search.working_row;
      search.undo.clear();
    }
    if (edge) ++hops;
    const uint64_t index = search.records.size();
    if (automaton_.mode == PathMode::Walk) {
      VisitedKey key{node, position, iteration, bindings};
      auto found = search.visited.find(key);
      if (found != search.visited.end()) {
        PathRecord& kept = search.records[found->second];
        const bool better = cost < kept.cost || (cost == kept.cost && hops < kept.hops);
        if (kept.expanded || !better) return {};
        kept.superseded = true;
        found->second = index;
      } else {
        ZV_TRY(ctx.work.charge(BudgetResource::PathStates, 1));
        search.visited.emplace(std::move(key), index);
      }
    } else {
      ZV_TRY(ctx.work.charge(BudgetResource::PathStates, 1));
    }
    ZV_TRY(hold_memory(ctx, held_, BudgetResource::PredecessorArcs, 1));
    ZV_TRY(hold_memory(ctx, held_, BudgetResource::QueueEntries, 1));
    PathRecord record;
    record.parent = parent;
    if (edge) {
      record.edge = edge->edge;
      record.forward = edge->forward;
    }
    record.node = node;
    record.position = position;
    record.bindings = std::move(bindings);
    record.cost = cost;
    record.iteration = iteration;
    record.hops = hops;
    search.records.push_back(std::move(record));
    push_item(index, hops, cost, kSettleItem);
    return {};
  }

  // TRAIL: the edge was crossed before on this path; ACYCLIC: the node was reached before.
  bool rejected_by_mode(uint64_t parent, const ReadEdgeMove& edge, EntityId node) const {
    if (automaton_.mode == PathMode::Walk) return false;
    const std::vector<PathRecord>& records = search_->records;
    for (std::optional<uint64_t> at = parent; at; at = records[*at].parent) {
      const PathRecord& record = records[*at];
      if (automaton_.mode == PathMode::Trail) {
        if (record.edge && record.edge->key == edge.edge.key && record.edge->id == edge.edge.id)
          return true;
      } else if (record.node == node) {
        return true;
      }
    }
    return false;
  }

  // The path's total once the COST of `edge`, evaluated on the working row, is added to
  // `total`.
  QResult<double> add_edge_cost(ExecCtx& ctx, double total, const EdgeRef& edge) {
    EvalEnv env = ctx.env();
    const GqlValue value = ZV_TRY(ctx.host.eval(node_.cost, search_->working_row, env));
    double cost = 0;
    if (value.kind() == GqlValue::Kind::Int) {
      cost = static_cast<double>(value.as_int());
    } else if (value.kind() == GqlValue::Kind::Float) {
      cost = value.as_float();
    } else {
      return invalid_path_cost(value, edge, "is not a positive, finite number");
    }
    if (!(cost > 0) || !std::isfinite(cost))
      return invalid_path_cost(value, edge, "is not a positive, finite number");
    const double sum = total + cost;
    if (!std::isfinite(sum))
      return invalid_path_cost(GqlValue::real(cost), edge, "makes the path's total cost overflow");
    return sum;
  }

  // A settle item: a superseded record is skipped; at the last position the record's end node
  // gives its row unless that end was reported; elsewhere the record is expanded.
  QResult<std::optional<GqlRow>> settle(ExecCtx& ctx, uint64_t index) {
    SelectiveSearch& search = *search_;
    PathRecord& record = search.records[index];
    if (record.superseded) return std::optional<GqlRow>();
    record.expanded = true;
    if (record.position + 1 < automaton_.positions.size()) {
      ZV_TRY(expand(ctx, index, kSettleItem));
      return std::optional<GqlRow>();
    }
    if (!search.reported_ends.insert(record.node).second) return std::optional<GqlRow>();
    GqlRow row = ZV_TRY(result_row(ctx, index));
    if (search.end_bound) finish(ctx);
    return std::optional<GqlRow>(std::move(row));
  }

  // A settle item's expansion visits the record's step moves in order, then queues its edge
  // move as a scan item; a scan item's reads the edges of that move and visits each.
  QResult<void> expand(ExecCtx& ctx, uint64_t index, uint8_t kind) {
    if (kind == kScanItem) return expand_scan(ctx, index);
    const PathRecord& record = search_->records[index];
    const EntityId node = record.node;
    const uint32_t hops = record.hops;
    const double cost = record.cost;
    const auto [first, second] = automaton_.moves_from(record.position, record.iteration);
    bool edge_move = false;
    for (const Move& move : {first, second}) {
      if (move.kind == Move::Kind::Step) {
        ZV_TRY(visit(ctx, index, move.target, node, nullptr, move.iteration));
      } else if (move.kind == Move::Kind::Edge) {
        edge_move = true;
      }
    }
    if (edge_move) {
      ZV_TRY(hold_memory(ctx, held_, BudgetResource::QueueEntries, 1));
      push_item(index, hops, cost, kScanItem);
    }
    return {};
  }

  // The edges of the record's edge move, scan by scan in batches of reads, each visited.
  QResult<void> expand_scan(ExecCtx& ctx, uint64_t index) {
    const PathRecord& record = search_->records[index];
    const EntityId near = record.node;
    const uint32_t iteration = record.iteration;
    const auto [first, second] = automaton_.moves_from(record.position, record.iteration);
    const Move& move = first.kind == Move::Kind::Edge ? first : second;
    ZV_ASSERT(move.kind == Move::Kind::Edge, "a scan item belongs to a record with an edge move");
    const uint64_t link_index = move.link;
    const AutomatonLink& link = automaton_.links[link_index];
    const std::optional<std::vector<CollectionId>>& far_collections =
        automaton_.positions[link_index + 1].collections;
    for (const LinkScan& scan : scans_[link_index]) {
      std::optional<AdjacencyCursor> cursor = ZV_TRY(
          AdjacencyCursor::open_typed(ctx.db, near, scan.direction, link.context, scan.edge_type));
      bool ended = false;
      while (!ended) {
        scratch_.clear();
        for (uint64_t reads = 0; reads < kSelectiveReadBatch && !ended; ++reads) {
          const QResult<std::optional<AdjacencyRecord>> read = read_edge(ctx, *cursor);
          if (!read) return release_scratch(ctx, read.error());
          if (!*read) {
            ended = true;
            break;
          }
          const Result<EdgeView> decoded = cursor->current(**read);
          if (!decoded) return release_scratch(ctx, QueryError(decoded.error()));
          const EdgeView& view = *decoded;
          if (link.direction == 2 && scan.direction == kIncoming && view.far == near) continue;
          if (far_collections && std::find(far_collections->begin(), far_collections->end(),
                                           view.far.collection) == far_collections->end())
            continue;
          EdgeRef edge{view.edge, view.edge_id, nullptr};
          if (link.slot && view.properties) {
            Result<JsonValue> bag = decode_edge_properties(*view.properties);
            if (!bag) return release_scratch(ctx, QueryError(bag.error()));
            edge.bag = std::make_shared<const JsonValue>(std::move(*bag));
          }
          const QResult<void> held = ctx.work.charge(BudgetResource::QueueEntries, 1);
          if (!held) return release_scratch(ctx, held.error());
          scratch_.push_back(ReadEdgeMove{std::move(edge), view.far, scan.direction == kOutgoing});
        }
        if (!ended) cursor->release();
        for (size_t at = 0; at < scratch_.size(); ++at) {
          ctx.work.release(BudgetResource::QueueEntries, 1);
          const QResult<void> visited =
              visit(ctx, index, link_index + 1, scratch_[at].far, &scratch_[at], iteration);
          if (!visited) {
            ctx.work.release(BudgetResource::QueueEntries, scratch_.size() - at - 1);
            scratch_.clear();
            return visited;
          }
        }
        scratch_.clear();
        if (!ended) cursor = ZV_TRY(cursor->seek(ctx.db));
      }
    }
    return {};
  }

  // One read of the cursor, the one that reports the end included: a step and graph_edges + 1.
  static QResult<std::optional<AdjacencyRecord>> read_edge(ExecCtx& ctx, AdjacencyCursor& cursor) {
    std::optional<AdjacencyRecord> record = ZV_TRY(cursor.next());
    ZV_TRY(ctx.work.charge(BudgetResource::GraphEdges, 1));
    return record;
  }

  // Gives back the queue entries of the edges read and not visited, and answers `error`.
  QResult<void> release_scratch(ExecCtx& ctx, QueryError error) {
    ctx.work.release(BudgetResource::QueueEntries, scratch_.size());
    scratch_.clear();
    return std::unexpected(std::move(error));
  }

  // The row of accepting record `index`: the base row with the record's bindings, the group
  // lists and the path rebuilt along the predecessor arcs.
  QResult<GqlRow> result_row(ExecCtx& ctx, uint64_t index) {
    const std::vector<PathRecord>& records = search_->records;
    std::vector<uint64_t> chain;
    for (std::optional<uint64_t> at = index; at; at = records[*at].parent) chain.push_back(*at);
    std::reverse(chain.begin(), chain.end());

    GqlRow row = search_->base_row;
    const PathRecord& end = records[index];
    if (end.bindings) {
      const std::vector<uint16_t>& slots = visible_[end.position];
      const size_t count = std::min(slots.size(), end.bindings->size());
      for (size_t at = 0; at < count; ++at) row[slots[at]] = (*end.bindings)[at];
    }

    std::vector<std::vector<GqlValue>> lists(automaton_.group_slots.size());
    auto append_to_group = [&](uint16_t slot, GqlValue value) {
      for (size_t group = 0; group < automaton_.group_slots.size(); ++group) {
        if (automaton_.group_slots[group].slot != slot) continue;
        lists[group].push_back(std::move(value));
        return;
      }
    };
    const bool with_path = automaton_.path_slot.has_value();
    StepPtr path = with_path ? Step::start(NodeRef{records[chain.front()].node}) : nullptr;
    for (size_t at = 0; at < chain.size(); ++at) {
      const PathRecord& record = records[chain[at]];
      if (record.edge) {
        const uint64_t link_index = records[chain[at - 1]].position;
        const AutomatonLink& link = automaton_.links[link_index];
        if (link.slot && link_in_repeat(automaton_, link_index))
          append_to_group(*link.slot, GqlValue::edge(*record.edge));
        if (with_path)
          path = Step::extend(path, *record.edge, record.forward, NodeRef{record.node});
      }
      const AutomatonPosition& position = automaton_.positions[record.position];
      if (position.slot && position_in_repeat(automaton_, record.position))
        append_to_group(*position.slot, GqlValue::node(record.node));
    }
    ZV_TRY(finish_path_row(ctx.work, automaton_, row, std::move(lists), std::move(path)));
    ZV_TRY(charge_binding_row(ctx));
    return row;
  }

  // Ends the current search and gives back all the operator holds: the search's records and
  // queued items, and the arc held for a record whose queue entry was then refused.
  void finish(ExecCtx& ctx) {
    if (!search_) return;
    release_all_memory(ctx, held_);
    search_.reset();
  }

  OperatorPtr input_;
  const PathSearchNode& node_;
  const PathAutomaton& automaton_;
  const bool cheapest_;
  const std::vector<std::vector<uint16_t>> visible_;
  const std::vector<std::vector<LinkScan>> scans_;
  std::vector<ReadEdgeMove> scratch_;
  std::optional<SelectiveSearch> search_;
  HeldMemory held_;
};

}  // namespace

Result<OperatorPtr> make_selective_search(OperatorPtr input, const PathSearchNode& node) {
  ZV_ASSERT(node.selector >= 1 && node.selector <= 3, "a selective PathSearch has selector ",
            node.selector);
  if (node.selector == static_cast<uint8_t>(PathSelector::AnyCheapest))
    ZV_TRY(check_cheapest_pattern(node.automaton));
  return OperatorPtr(std::make_unique<SelectiveSearchOperator>(std::move(input), node));
}

}  // namespace zorvial::engine
