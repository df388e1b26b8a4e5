// Expand's states: no row -> scanning (a refill reads edges of the current row's near node into
// the queue) -> emitting (the queue gives candidate rows) -> scanning ... -> the scans end and
// the queue is empty -> no row.
//
// Refills: each reads edges until it has queued its size (1 or 256 first, doubling up to 256)
// or the last scan entry ends. Between refills the adjacency cursor gives up its leaf and a
// later refill seeks strictly past the last record it returned, so no edge repeats or is
// skipped while the rows of one near node leave over several calls or pages.
//
// (1) Every queued edge holds one queue entry, given back when the edge leaves the queue.
// (2) A refill belongs to the current row: the queue is empty whenever no row is current.
// (3) Under direction Either a self-loop is reported once, by the outgoing scan.
#include "core/engine/src/query/gql/ops/expand.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/adjacency.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

std::vector<LinkScan> edge_scans(HopSpec::Direction direction,
                                 const std::optional<std::vector<EdgeTypeId>>& edge_types) {
  std::vector<uint8_t> directions;
  if (direction != HopSpec::Direction::Incoming) directions.push_back(kOutgoing);
  if (direction != HopSpec::Direction::Outgoing) directions.push_back(kIncoming);
  std::vector<LinkScan> scans;
  for (uint8_t scan_direction : directions) {
    if (!edge_types) {
      scans.push_back(LinkScan{scan_direction, std::nullopt});
      continue;
    }
    for (EdgeTypeId type : *edge_types) scans.push_back(LinkScan{scan_direction, type});
  }
  return scans;
}

namespace {

constexpr uint64_t kMaxRefill = 256;

struct QueuedEdge {
  EdgeRef edge;
  EntityId far;
};

// The node a slot holds for a hop, none for Null; any other value is refused.
QResult<std::optional<EntityId>> endpoint_in(const GqlRow& row, uint16_t slot) {
  ZV_ASSERT(slot < row.size(), "an Expand slot ", slot, " lies in its row of ", row.size());
  const GqlValue& value = row[slot];
  if (value.is_null()) return std::optional<EntityId>();
  if (value.kind() != GqlValue::Kind::Node)
    return refuse("an edge pattern's endpoint must be a node, not " + kernel::debug_string(value));
  return std::optional<EntityId>(value.as_node().id);
}

class ExpandOperator final : public Operator {
 public:
  ExpandOperator(OperatorPtr input, const ExpandNode& node, bool inside_exists)
      : input_(std::move(input)),
        node_(node),
        scans_(edge_scans(node.hop.direction, node.hop.edge_types)),
        first_refill_(inside_exists ? 1 : kMaxRefill) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    ZV_TRY(carry_held(ctx, held_));
    while (true) {
      while (!queue_.empty()) {
        std::optional<GqlRow> row = ZV_TRY(candidate(ctx));
        if (row) return row;
      }
      if (!current_) {
        if (!ZV_TRY(start_row(ctx))) return std::optional<GqlRow>();
        continue;
      }
      if (scan_position_ >= scans_.size()) {
        current_.reset();
        continue;
      }
      ZV_TRY(refill(ctx));
    }
  }

 private:
  // The queue's first edge as a row of the current row, when the filters keep it.
  QResult<std::optional<GqlRow>> candidate(ExecCtx& ctx) {
    ZV_ASSERT(current_.has_value(), "a refill belongs to the current row");
    QueuedEdge entry = std::move(queue_.front());
    queue_.pop_front();
    release_memory(ctx, held_, BudgetResource::QueueEntries, 1);
    // The candidate is written into the current row, whose edge and far slots every candidate
    // overwrites, so only a kept row is copied; the last edge of the row takes the row itself.
    GqlRow& row = *current_;
    if (node_.edge_slot) {
      ZV_ASSERT(*node_.edge_slot < row.size(), "an Expand's edge slot ", *node_.edge_slot,
                " lies in its row of ", row.size());
      row[*node_.edge_slot] = GqlValue::edge(std::move(entry.edge));
    }
    if (!node_.hop.into) row[node_.to_slot] = GqlValue::node(entry.far);
    const bool last = queue_.empty() && scan_position_ >= scans_.size();
    const bool kept = ZV_TRY(passes(ctx, node_.hop.edge_filter, row)) &&
                      ZV_TRY(passes(ctx, node_.hop.far_filter, row));
    if (kept) ZV_TRY(charge_binding_row(ctx));
    std::optional<GqlRow> out;
    if (kept) out = last ? std::move(row) : row;
    if (last) current_.reset();
    return out;
  }

  static QResult<bool> passes(ExecCtx& ctx, const std::optional<uint32_t>& filter,
                              const GqlRow& row) {
    if (!filter) return true;
    EvalEnv env = ctx.env();
    const Truth truth = ZV_TRY(ctx.host.test(*filter, row, env));
    return truth == Truth::True;
  }

  // Takes input rows until one starts a hop; false at the end of the input.
  QResult<bool> start_row(ExecCtx& ctx) {
    while (true) {
      std::optional<GqlRow> row = ZV_TRY(input_->next(ctx));
      if (!row) return false;
      std::optional<EntityId> near = ZV_TRY(endpoint_in(*row, node_.from_slot));
      if (!near) continue;
      ZV_ASSERT(node_.to_slot < row->size(), "an Expand's far slot ", node_.to_slot,
                " lies in its row of ", row->size());
      if (node_.hop.into) {
        std::optional<EntityId> far = ZV_TRY(endpoint_in(*row, node_.to_slot));
        if (!far) continue;
        required_far_ = *far;
      }
      near_ = *near;
      current_ = std::move(row);
      scan_position_ = 0;
      cursor_.reset();
      refill_size_ = first_refill_;
      return true;
    }
  }

  bool admits_far(EntityId far) const {
    const std::optional<std::vector<CollectionId>>& collections = node_.hop.far_collections;
    if (collections &&
        std::find(collections->begin(), collections->end(), far.collection) == collections->end())
      return false;
    return !node_.hop.into || far == required_far_;
  }

  // The graph header the cursors of this page open against, read at the page's first open:
  // nothing writes while a page runs, so every source node of the page sees the same one.
  QResult<const GraphHeader*> graph_header_of_page(ExecCtx& ctx) {
    if (header_page_ != ctx.page) {
      header_ = ZV_TRY(read_graph_header(ctx.db));
      header_page_ = ctx.page;
    }
    return &header_;
  }

  // Reads edges from the scan position until the refill size is queued or the scans end.
  QResult<void> refill(ExecCtx& ctx) {
    uint64_t queued = 0;
    while (queued < refill_size_ && scan_position_ < scans_.size()) {
      const LinkScan& scan = scans_[scan_position_];
      if (!cursor_) {
        const GraphHeader* header = ZV_TRY(graph_header_of_page(ctx));
        cursor_ = ZV_TRY(AdjacencyCursor::open_typed(ctx.db, *header, near_, scan.direction,
                                                     node_.hop.context, scan.edge_type));
      } else if (released_) {
        cursor_ = ZV_TRY(cursor_->seek(ctx.db));
      }
      released_ = false;
      std::optional<AdjacencyRecord> record = ZV_TRY(cursor_->next());
      if (!record) {
        cursor_.reset();
        ++scan_position_;
        continue;
      }
      ZV_TRY(ctx.work.charge(BudgetResource::GraphEdges, 1));
      EdgeView view = ZV_TRY(cursor_->current(*record));
      if (node_.hop.direction == HopSpec::Direction::Either && scan.direction == kIncoming &&
          view.far == near_)
        continue;
      if (!admits_far(view.far)) continue;
      EdgeRef edge{view.edge, view.edge_id, nullptr};
      if (node_.edge_slot && view.properties)
        edge.bag =
            std::make_shared<const JsonValue>(ZV_TRY(decode_edge_properties(*view.properties)));
      ZV_TRY(hold_memory(ctx, held_, BudgetResource::QueueEntries, 1));
      queue_.push_back(QueuedEdge{std::move(edge), view.far});
      ++queued;
    }
    if (cursor_) {
      cursor_->release();
      released_ = true;
    }
    refill_size_ = std::min(kMaxRefill, refill_size_ * 2);
    return {};
  }

  OperatorPtr input_;
  const ExpandNode& node_;
  const std::vector<LinkScan> scans_;
  const uint64_t first_refill_;

  std::optional<GqlRow> current_;
  EntityId near_;
  EntityId required_far_;  // ExpandInto
  size_t scan_position_ = 0;
  std::optional<AdjacencyCursor> cursor_;  // the current scan entry's, when opened
  bool released_ = false;                  // the cursor gave up its leaf: seek before reading
  uint64_t refill_size_ = kMaxRefill;
  GraphHeader header_;
  uint64_t header_page_ = 0;  // the page header_ was read in; 0: none yet
  std::deque<QueuedEdge> queue_;
  HeldMemory held_;
};

}  // namespace

OperatorPtr make_expand(OperatorPtr input, const ExpandNode& node, bool inside_exists) {
  return std::make_unique<ExpandOperator>(std::move(input), node, inside_exists);
}

}  // namespace zorvial::engine
