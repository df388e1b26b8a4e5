// The enumerating search. Terms: a frame stands on one node at one automaton position with its
// iteration count and the path up to it; the top frame is worked on. States of a frame:
// walking (trying its moves in order) -> scanning (reading one link's edges into its buffer and
// handing them out one by one) -> walking ... -> popped; a frame on the last position is
// accepting: it yields the row once, then walks (it has no moves) and is popped.
//
// Invariants:
// (1) The search holds one queue entry per frame and per buffered edge; popping a frame gives
//     back all of its own, so an empty stack holds none.
// (2) A frame's undo and group marks are the logs' lengths before its arrival; popping it
//     truncates both to them, so the working row always shows the top frame's path.
// (3) A refill reads at most 256 records; a cursor that has not ended is paused between
//     refills and resumes strictly after its last record, so no edge repeats or is skipped.
// (4) Under ACYCLIC the path's nodes, under TRAIL its edges, are kept in a set beside the
//     stack: each frame that crossed an edge (and the first frame) adds its own and takes it
//     back when popped, so testing a move costs a lookup, not a walk along the path.
#include "core/engine/src/query/gql/ops/paths/path_search.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/adjacency.h"
#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/engine/src/query/gql/ops/paths/link_scan_lists.h"
#include "core/engine/src/query/gql/ops/paths/path_arrival.h"
#include "core/engine/src/query/gql/ops/paths/selective_search.h"
#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/engine/src/query/gql/value/value_hash.h"
#include "core/engine/src/query/gql/value/value_order.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

namespace {

constexpr uint64_t kPathRefillReads = 256;

// An edge read for a scanning frame, waiting to be crossed.
struct BufferedEdgeMove {
  EdgeRef edge;
  EntityId node;  // the node the edge reaches
  bool forward = false;
};

struct SearchFrame {
  enum class State : uint8_t { Walking, Accepting, Scanning };
  StepPtr path;
  EntityId node;
  uint64_t position = 0;
  uint32_t iteration = 0;
  size_t undo_mark = 0;
  size_t group_mark = 0;
  uint64_t held_entries = 1;
  bool adds_to_path = false;  // the first frame, or one that crossed an edge: invariant (4)
  State state = State::Walking;
  // Walking: the move to try next; scanning: the move to go on with after the scan.
  uint8_t next_move = 0;
  // Scanning only.
  uint64_t link = 0;
  size_t scan_index = 0;
  std::unique_ptr<AdjacencyCursor> cursor;  // paused between refills
  std::vector<BufferedEdgeMove> buffer;
  size_t buffer_head = 0;  // the buffer's front
};

using EdgeIdentity = std::pair<EdgeKey, uint64_t>;
EdgeIdentity edge_identity(const EdgeRef& edge) { return {edge.key, edge.id}; }

// A produced row with its path, kept to drop a repeat of it.
struct ProducedKey {
  StepPtr path;
  GqlRow row;
};
struct ProducedKeyHash {
  HashKeys keys;
  size_t operator()(const ProducedKey& key) const {
    SipHasher13 hasher(keys);
    GqlValue::path(key.path).hash(hasher);
    for (const GqlValue& value : key.row) value.hash(hasher);
    return static_cast<size_t>(hasher.finish());
  }
};
struct ProducedKeyEqual {
  bool operator()(const ProducedKey& a, const ProducedKey& b) const {
    if (compare_paths(PathRef{a.path}, PathRef{b.path}) != 0) return false;
    if (a.row.size() != b.row.size()) return false;
    for (size_t slot = 0; slot < a.row.size(); ++slot)
      if (GqlValue::cmp(a.row[slot], b.row[slot]) != 0) return false;
    return true;
  }
};
using ProducedSet = std::unordered_set<ProducedKey, ProducedKeyHash, ProducedKeyEqual>;

// The search of one input row.
struct EnumeratingSearch {
  std::vector<SearchFrame> frames;
  UndoLog undo;
  GroupLog groups;
  GqlRow row;
  ProducedSet produced{0, ProducedKeyHash{fresh_hash_keys()}};
  uint64_t produced_bytes = 0;  // the sort_bytes `produced` holds
  std::set<EntityId> path_nodes;
  std::set<EdgeIdentity> path_edges;
};

// Two repeats of variable count can split one walk between them in more than one way.
bool needs_dedup(const PathAutomaton& automaton) {
  return std::count_if(automaton.repeats.begin(), automaton.repeats.end(),
                       [](const AutomatonRepeat& repeat) {
                         return !repeat.upper || *repeat.upper != repeat.lower;
                       }) >= 2;
}

class EnumeratingPathSearch final : public Operator {
 public:
  EnumeratingPathSearch(OperatorPtr input, const PathSearchNode& node)
      : input_(std::move(input)),
        start_slot_(node.start_slot),
        automaton_(node.automaton),
        scans_(link_scan_lists(node.automaton)),
        dedup_(needs_dedup(node.automaton)) {
    for (size_t index = 0; index < automaton_.group_slots.size(); ++index)
      group_lists_.emplace_back(automaton_.group_slots[index].slot, index);
  }

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    ZV_TRY(carry_held(ctx, held_));
    while (true) {
      if (!search_) {
        if (!ZV_TRY(start_search(ctx))) return std::optional<GqlRow>();
        continue;
      }
      if (search_->frames.empty()) {
        release_memory(ctx, held_, BudgetResource::SortBytes, search_->produced_bytes);
        search_.reset();
        continue;
      }
      SearchFrame& top = search_->frames.back();
      switch (top.state) {
        case SearchFrame::State::Walking:
          ZV_TRY(walk(ctx));
          break;
        case SearchFrame::State::Scanning:
          ZV_TRY(scan(ctx));
          break;
        case SearchFrame::State::Accepting: {
          top.state = SearchFrame::State::Walking;
          top.next_move = 0;
          std::optional<GqlRow> row = ZV_TRY(produce(ctx, top));
          if (row) return row;
          break;
        }
      }
    }
  }

 private:
  // Pulls input rows until one starts a search; false at the end of the input.
  QResult<bool> start_search(ExecCtx& ctx) {
    while (true) {
      std::optional<GqlRow> row = ZV_TRY(input_->next(ctx));
      if (!row) return false;
      ZV_ASSERT(start_slot_ < row->size(), "a PathSearch's start slot ", start_slot_,
                " lies in its row of ", row->size());
      const GqlValue& start = (*row)[start_slot_];
      if (start.is_null()) continue;
      if (start.kind() != GqlValue::Kind::Node)
        return refuse(kernel::str_cat("a path pattern's start must be a node, not ",
                                      kernel::debug_string(start)));
      const EntityId node = start.as_node().id;
      search_.emplace();
      search_->row = std::move(*row);
      ZV_TRY(push_frame(ctx, 0, node, nullptr, 0, 0));
      return true;
    }
  }

  // Arrives at `position` with `node` (over `move`, crossing link `link`, when given) and on
  // success pushes the frame standing there.
  QResult<void> push_frame(ExecCtx& ctx, uint64_t position, EntityId node,
                           const BufferedEdgeMove* move, uint64_t link, uint32_t iteration) {
    EnumeratingSearch& search = *search_;
    const bool first = search.frames.empty();
    if (move != nullptr) {
      if (automaton_.mode == PathMode::Acyclic && search.path_nodes.contains(node)) return {};
      if (automaton_.mode == PathMode::Trail &&
          search.path_edges.contains(edge_identity(move->edge)))
        return {};
    }
    const size_t undo_mark = search.undo.size();
    const size_t group_mark = search.groups.size();
    QResult<bool> arrived = arrive(ctx, automaton_, search.row, search.undo, &search.groups,
                                   position, node, link, move != nullptr ? &move->edge : nullptr);
    if (!arrived || !*arrived) {
      undo_bindings(search.row, search.undo, undo_mark);
      search.groups.erase(search.groups.begin() + static_cast<ptrdiff_t>(group_mark),
                          search.groups.end());
      if (!arrived) return std::unexpected(std::move(arrived.error()));
      return {};
    }
    ZV_TRY(ctx.work.charge(BudgetResource::PathStates, 1));
    ZV_TRY(hold_memory(ctx, held_, BudgetResource::QueueEntries, 1));
    StepPtr path;
    if (first)
      path = Step::start(NodeRef{node});
    else if (move != nullptr)
      path = Step::extend(search.frames.back().path, move->edge, move->forward, NodeRef{node});
    else
      path = search.frames.back().path;
    SearchFrame frame;
    frame.path = std::move(path);
    frame.node = node;
    frame.position = position;
    frame.iteration = iteration;
    frame.undo_mark = undo_mark;
    frame.group_mark = group_mark;
    frame.adds_to_path = first || move != nullptr;
    frame.state = position + 1 == automaton_.positions.size() ? SearchFrame::State::Accepting
                                                              : SearchFrame::State::Walking;
    if (frame.adds_to_path) {
      if (automaton_.mode == PathMode::Acyclic) search.path_nodes.insert(node);
      if (automaton_.mode == PathMode::Trail && move != nullptr)
        search.path_edges.insert(edge_identity(move->edge));
    }
    search.frames.push_back(std::move(frame));
    return {};
  }

  void pop_frame(ExecCtx& ctx) {
    EnumeratingSearch& search = *search_;
    SearchFrame& top = search.frames.back();
    release_memory(ctx, held_, BudgetResource::QueueEntries, top.held_entries);
    undo_bindings(search.row, search.undo, top.undo_mark);
    search.groups.erase(search.groups.begin() + static_cast<ptrdiff_t>(top.group_mark),
                        search.groups.end());
    if (top.adds_to_path) {
      if (automaton_.mode == PathMode::Acyclic) search.path_nodes.erase(top.node);
      if (automaton_.mode == PathMode::Trail && !top.path->is_start())
        search.path_edges.erase(edge_identity(top.path->edge()));
    }
    search.frames.pop_back();
  }

  QResult<void> walk(ExecCtx& ctx) {
    SearchFrame& top = search_->frames.back();
    const std::pair<Move, Move> moves = automaton_.moves_from(top.position, top.iteration);
    const uint8_t index = top.next_move;
    const Move move = index == 0 ? moves.first : index == 1 ? moves.second : Move{};
    switch (move.kind) {
      case Move::Kind::None:
        pop_frame(ctx);
        return {};
      case Move::Kind::Step: {
        top.next_move = static_cast<uint8_t>(index + 1);
        const EntityId node = top.node;
        return push_frame(ctx, move.target, node, nullptr, 0, move.iteration);
      }
      case Move::Kind::Edge:
        top.state = SearchFrame::State::Scanning;
        top.next_move = static_cast<uint8_t>(index + 1);
        top.link = move.link;
        top.scan_index = 0;
        top.cursor.reset();
        top.buffer.clear();
        top.buffer_head = 0;
        return {};
    }
    kernel::panic("a move of no known kind");
  }

  QResult<void> scan(ExecCtx& ctx) {
    SearchFrame& top = search_->frames.back();
    if (top.buffer_head < top.buffer.size()) {
      BufferedEdgeMove move = std::move(top.buffer[top.buffer_head++]);
      if (top.buffer_head == top.buffer.size()) {
        top.buffer.clear();
        top.buffer_head = 0;
      }
      --top.held_entries;
      release_memory(ctx, held_, BudgetResource::QueueEntries, 1);
      const uint64_t link = top.link;
      const uint32_t iteration = top.iteration;
      return push_frame(ctx, link + 1, move.node, &move, link, iteration);
    }
    if (top.scan_index >= scans_[top.link].size()) {
      top.state = SearchFrame::State::Walking;
      return {};
    }
    return refill(ctx, top);
  }

  // Reads up to 256 records of the frame's current scan into its buffer.
  QResult<void> refill(ExecCtx& ctx, SearchFrame& frame) {
    const LinkScan& scan = scans_[frame.link][frame.scan_index];
    const AutomatonLink& link = automaton_.links[frame.link];
    const AutomatonPosition& reached = automaton_.positions[frame.link + 1];
    if (!frame.cursor) {
      frame.cursor = std::make_unique<AdjacencyCursor>(ZV_TRY(AdjacencyCursor::open_typed(
          ctx.db, frame.node, scan.direction, link.context, scan.edge_type)));
    } else {
      *frame.cursor = ZV_TRY(frame.cursor->seek(ctx.db));
    }
    for (uint64_t reads = 0; reads < kPathRefillReads; ++reads) {
      std::optional<AdjacencyRecord> record = ZV_TRY(frame.cursor->next());
      ZV_TRY(ctx.work.charge(BudgetResource::GraphEdges, 1));
      if (!record) {
        ++frame.scan_index;
        frame.cursor.reset();
        return {};
      }
      EdgeView view = ZV_TRY(frame.cursor->current(*record));
      if (link.direction == 2 && scan.direction == kIncoming &&
          view.edge.source == view.edge.destination)
        continue;
      if (reached.collections && std::find(reached.collections->begin(), reached.collections->end(),
                                           view.far.collection) == reached.collections->end())
        continue;
      EdgeRef edge{view.edge, view.edge_id, nullptr};
      if (link.slot && view.properties)
        edge.bag =
            std::make_shared<const JsonValue>(ZV_TRY(decode_edge_properties(*view.properties)));
      ZV_TRY(hold_memory(ctx, held_, BudgetResource::QueueEntries, 1));
      ++frame.held_entries;
      frame.buffer.push_back(
          BufferedEdgeMove{std::move(edge), view.far, scan.direction == kOutgoing});
    }
    frame.cursor->release();
    return {};
  }

  // The row of the path the accepting frame `top` completes; none when it repeats one already
  // produced.
  QResult<std::optional<GqlRow>> produce(ExecCtx& ctx, const SearchFrame& top) {
    EnumeratingSearch& search = *search_;
    GqlRow row = search.row;
    std::vector<std::vector<GqlValue>> lists(group_lists_.size());
    for (const GroupEntry& entry : search.groups) {
      auto found = std::find_if(
          group_lists_.begin(), group_lists_.end(),
          [&entry](const std::pair<uint64_t, size_t>& group) { return group.first == entry.slot; });
      ZV_ASSERT(found != group_lists_.end(), "a grouped write's slot ", entry.slot,
                " is a group slot");
      lists[found->second].push_back(entry.value);
    }
    ZV_TRY(finish_path_row(ctx.work, automaton_, row, std::move(lists), top.path));
    if (dedup_) {
      ProducedKey key{top.path, row};
      if (search.produced.contains(key)) return std::optional<GqlRow>();
      const uint64_t bytes = row_bytes(row) + value_total_bytes(GqlValue::path(top.path));
      ZV_TRY(hold_memory(ctx, held_, BudgetResource::SortBytes, bytes));
      search.produced_bytes += bytes;
      search.produced.insert(std::move(key));
    }
    ZV_TRY(charge_binding_row(ctx));
    return std::optional<GqlRow>(std::move(row));
  }

  OperatorPtr input_;
  const uint16_t start_slot_;
  const PathAutomaton& automaton_;
  const std::vector<std::vector<LinkScan>> scans_;
  const bool dedup_;
  std::vector<std::pair<uint64_t, size_t>> group_lists_;  // group slot, its list's index
  HeldMemory held_;
  std::optional<EnumeratingSearch> search_;
};

}  // namespace

Result<OperatorPtr> make_path_search(OperatorPtr input, const PathSearchNode& node) {
  if (node.selector != static_cast<uint8_t>(PathSelector::Every))
    return make_selective_search(std::move(input), node);
  return OperatorPtr(std::make_unique<EnumeratingPathSearch>(std::move(input), node));
}

}  // namespace zorvial::engine
