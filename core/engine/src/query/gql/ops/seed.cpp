// Seed's states: Idle (take the next input row) -> one start of the row's kind -> Idle. A start
// is a node ready to emit (Bound, or a Key hit), Key probing over the listed collections, an
// Index stream, or a Scan of the listed collections one engine query at a time. Streams fetch
// their nodes in batches through the seed's member of candidate driving; the prepared query
// keeps its page state between batches, so a stream resumes where its last batch stopped,
// across pages of the run.
//
// (1) An output row is only built while the row it starts from is current.
// (2) Key probing and Scan read only the listed collections; the planner always lists them.
#include "core/engine/src/query/gql/ops/seed.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/query/exec/run/drive_candidates.h"
#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/engine/src/query/plan/prepare_query.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

// The nodes of one engine query, fetched batch by batch.
struct SeedStream {
  PreparedQuery query;
  std::vector<EntityId> batch;
  size_t next = 0;
  bool done = false;
};

class SeedOperator final : public Operator {
 public:
  SeedOperator(OperatorPtr input, const SeedSource& source, uint16_t slot)
      : input_(std::move(input)), source_(source), slot_(slot) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    while (true) {
      if (ready_) return emit(ctx);
      switch (state_) {
        case State::Idle: {
          std::optional<GqlRow> row = ZV_TRY(input_->next(ctx));
          if (!row) {
            current_.reset();
            stream_.reset();
            return std::optional<GqlRow>();
          }
          current_ = std::move(row);
          ZV_TRY(begin_start(ctx));
          break;
        }
        case State::KeyProbing:
          ZV_TRY(probe_key(ctx));
          break;
        case State::Stream:
          ZV_TRY(take_from_stream(ctx));
          break;
        case State::Scan:
          ZV_TRY(scan(ctx));
          break;
      }
    }
  }

 private:
  enum class State : uint8_t { Idle, KeyProbing, Stream, Scan };

  const std::vector<CollectionId>& listed(const char* kind) const {
    if (!source_.collections)
      kernel::panic(std::string("a ") + kind + " seed lists the collections it reads");
    return *source_.collections;
  }

  // A start for the current row by the seed's kind, or none (Idle).
  QResult<void> begin_start(ExecCtx& ctx) {
    const GqlRow& row = *current_;
    EvalEnv env = ctx.env();
    switch (source_.kind) {
      case SeedSource::Kind::Key: {
        listed("key");
        GqlValue key = ZV_TRY(ctx.host.eval(source_.argument, row, env));
        if (key.is_null()) return {};
        if (key.kind() != GqlValue::Kind::Text)
          return refuse("a key seed needs a text key, not " + kernel::debug_string(key));
        key_ = std::move(key);
        position_ = 0;
        state_ = State::KeyProbing;
        return {};
      }
      case SeedSource::Kind::Index: {
        std::optional<PreparedQuery> query =
            ZV_TRY(ctx.host.seed_arguments(source_.argument, row, env));
        if (!query) return {};
        // The host may hand a kept query that an earlier row paged through.
        ZV_TRY(begin_query_run(*query));
        stream_.emplace(SeedStream{std::move(*query), {}, 0, false});
        state_ = State::Stream;
        return {};
      }
      case SeedSource::Kind::Bound: {
        ZV_ASSERT(source_.source_slot < row.size(), "a bound seed's slot ", source_.source_slot,
                  " lies in its row of ", row.size());
        const GqlValue& bound = row[source_.source_slot];
        if (bound.is_null()) return {};
        if (bound.kind() != GqlValue::Kind::Node)
          return refuse("a bound seed needs a node, not " + kernel::debug_string(bound));
        const EntityId node = bound.as_node().id;
        if (source_.collections &&
            std::find(source_.collections->begin(), source_.collections->end(), node.collection) ==
                source_.collections->end())
          return {};
        ready_ = node;
        return {};
      }
      case SeedSource::Kind::Scan:
        listed("scan");
        position_ = 0;
        stream_.reset();
        state_ = State::Scan;
        return {};
    }
    kernel::panic("a seed kind is Key, Index, Bound or Scan");
  }

  // The next listed collection's probe: a hit makes the node ready; past the last, Idle.
  QResult<void> probe_key(ExecCtx& ctx) {
    const std::vector<CollectionId>& collections = *source_.collections;
    if (position_ >= collections.size()) {
      key_ = GqlValue();
      state_ = State::Idle;
      return {};
    }
    const CollectionId collection = collections[position_++];
    ZV_TRY(ctx.work.charge(BudgetResource::KeyPostings, 1));
    const std::string_view text = key_.as_text();
    auto found = ZV_TRY(resolve_external_key(
        ctx.db, collection,
        kernel::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()), false, false));
    if (found) ready_ = found->entity;
    return {};
  }

  // The stream's next node; an ended Index stream ends the start.
  QResult<void> take_from_stream(ExecCtx& ctx) {
    if (ZV_TRY(stream_node(ctx))) return {};
    stream_.reset();
    state_ = State::Idle;
    return {};
  }

  // The current collection's next node; an ended stream moves to the next listed collection,
  // and past the last the start ends.
  QResult<void> scan(ExecCtx& ctx) {
    const std::vector<CollectionId>& collections = *source_.collections;
    if (!stream_) {
      if (position_ >= collections.size()) {
        state_ = State::Idle;
        return {};
      }
      QuerySpec spec;
      spec.driver = DriverRequest::entities();
      spec.order = OrderSpec{OrderSpec::EntityId{}};
      spec.collection = collections[position_++];
      PreparedQuery query = ZV_TRY(prepare_query(ctx.db, spec));
      stream_.emplace(SeedStream{std::move(query), {}, 0, false});
    }
    if (!ZV_TRY(stream_node(ctx))) stream_.reset();
    return {};
  }

  // Makes the stream's next node ready, fetching a batch when the last is used up; false once
  // the engine query has delivered its last node.
  QResult<bool> stream_node(ExecCtx& ctx) {
    SeedStream& stream = *stream_;
    while (stream.next >= stream.batch.size()) {
      if (stream.done) return false;
      QueryPage page = ZV_TRY(drive_seed_candidates(stream.query, ctx.work.meter()));
      stream.batch.clear();
      stream.next = 0;
      for (const PageRow& row : page.rows)
        stream.batch.push_back(EntityId{row.collection, row.sequence});
      stream.done = page.done;
    }
    ready_ = stream.batch[stream.next++];
    return true;
  }

  // The current row with the ready node in the seed's slot; the row moves out when no node of
  // its start can follow.
  QResult<std::optional<GqlRow>> emit(ExecCtx& ctx) {
    ZV_ASSERT(current_.has_value(), "a start came from the current row");
    ZV_ASSERT(slot_ < current_->size(), "a seed's slot ", slot_, " lies in its row of ",
              current_->size());
    const EntityId node = *ready_;
    ready_.reset();
    // A Bound start, or a key hit in the last listed collection, has no node after this one.
    const bool last = state_ == State::Idle ||
                      (state_ == State::KeyProbing && position_ >= source_.collections->size());
    GqlRow row = last ? std::move(*current_) : *current_;
    if (last) {
      current_.reset();
      key_ = GqlValue();
      state_ = State::Idle;
    }
    row[slot_] = GqlValue::node(node);
    ZV_TRY(charge_binding_row(ctx));
    return std::optional<GqlRow>(std::move(row));
  }

  OperatorPtr input_;
  const SeedSource& source_;
  uint16_t slot_;
  std::optional<GqlRow> current_;
  State state_ = State::Idle;
  std::optional<EntityId> ready_;
  GqlValue key_;         // Key probing: the text key
  size_t position_ = 0;  // Key probing and Scan: the next listed collection
  std::optional<SeedStream> stream_;
};

}  // namespace

OperatorPtr make_seed(OperatorPtr input, const SeedSource& source, uint16_t slot) {
  return std::make_unique<SeedOperator>(std::move(input), source, slot);
}

}  // namespace zorvial::engine
