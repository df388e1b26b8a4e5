#include "core/engine/src/query/access/vector_walk.h"

#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/ord_u64.h"

namespace zorvial::engine {

namespace {

using Step = QResult<std::optional<Candidate>>;
using kernel::Bytes;
using kernel::EntryView;

Step walk_ended() { return std::optional<Candidate>(); }

// The entry at `cursor` when its key lies under `prefix`; none at the end of the tree or past
// the prefix.
QResult<std::optional<EntryView>> entry_under(TxCursor& cursor,
                                              const std::vector<uint8_t>& prefix) {
  std::optional<EntryView> entry = ZV_TRY(cursor.peek());
  if (entry && !key_has_prefix(entry->key, Bytes(prefix))) entry.reset();
  return entry;
}

// The integer that follows a prefix of `prefix_size` bytes and must end the key, nonzero
// unless `zero_allowed`; otherwise Corrupt `message`. The decoder's own errors pass through.
QResult<uint64_t> key_integer(Bytes key, size_t prefix_size, const char* message,
                              bool zero_allowed = false) {
  size_t position = prefix_size;
  const uint64_t value = ZV_TRY(decode_ord_u64(key, position));
  if ((value == 0 && !zero_allowed) || position != key.size())
    return std::unexpected(QueryError(Error::corrupt(message)));
  return value;
}

// A record that failed its checks has been read: the cursor moves past it before the error is
// answered.
Step refuse_read(TxCursor& cursor, QueryError error) {
  cursor.step();
  return std::unexpected(std::move(error));
}

// The answer of a step that yields a row. Built in place and returned by one statement, so that
// it is not moved on the way out: a candidate is large, and a move copies it whole.
Step row_candidate(CollectionId collection, uint64_t sequence) {
  Step out(std::in_place, std::in_place);
  (*out)->entity = EntityId{collection, sequence};
  return out;
}

// The same for the record at `cursor` under `index`, carrying `value` (the record's value or
// its first bytes) as `Data` (ExactLocator or QuantizedRecord); the cursor then moves past the
// record.
template <class Data>
Step record_candidate(const IndexDescriptor& index, uint64_t sequence, TxCursor& cursor,
                      Bytes value) {
  Step out(std::in_place, std::in_place);
  Candidate& candidate = **out;
  candidate.entity = EntityId{index.collection, sequence};
  candidate.walk_data.emplace(
      WalkData{Data{index.id, std::vector<uint8_t>(value.begin(), value.end())}});
  cursor.step();
  return out;
}

// The sequence of the next locator of the second pass, none past the locators. It checks
// neither zero nor trailing bytes: the merge only compares it with row sequences.
QResult<std::optional<uint64_t>> next_locator(VectorlessRows& rows) {
  std::optional<EntryView> entry = ZV_TRY(entry_under(rows.locators, rows.locator_prefix));
  if (!entry) return std::optional<uint64_t>();
  size_t position = rows.locator_prefix.size();
  auto sequence = decode_ord_u64(entry->key, position);
  rows.locators.step();
  if (!sequence) return std::unexpected(QueryError(std::move(sequence).error()));
  return std::optional<uint64_t>(*sequence);
}

// The next row of the collection that has no locator: the row keys merged with the pending
// locator, which only ever moves forward.
Step vectorless_step(VectorlessRows& rows, CollectionId collection, BudgetMeter& meter) {
  if (!rows.primed) {
    rows.current_locator = ZV_TRY(next_locator(rows));
    rows.primed = true;
  }
  while (true) {
    ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
    std::optional<EntryView> entry = ZV_TRY(entry_under(rows.rows, rows.row_prefix));
    if (!entry) return walk_ended();
    auto sequence = key_integer(entry->key, rows.row_prefix.size(), "entity identity");
    if (!sequence) return refuse_read(rows.rows, std::move(sequence).error());
    rows.rows.step();
    while (rows.current_locator && *rows.current_locator < *sequence) {
      ZV_TRY(meter.charge(BudgetResource::VectorLocators, 1));
      rows.current_locator = ZV_TRY(next_locator(rows));
    }
    if (rows.current_locator != *sequence) return row_candidate(collection, *sequence);
  }
}

}  // namespace

QResult<std::optional<Candidate>> exact_vector_step(ExactVectorWalk& walk, BudgetMeter& meter) {
  if (!walk.in_vectorless_rows) {
    ZV_TRY(meter.charge(BudgetResource::VectorLocators, 1));
    std::optional<EntryView> entry = ZV_TRY(entry_under(walk.locators, walk.locator_prefix));
    if (entry) {
      auto sequence =
          key_integer(entry->key, walk.locator_prefix.size(), "exact vector locator key");
      if (!sequence) return refuse_read(walk.locators, std::move(sequence).error());
      return record_candidate<WalkData::ExactLocator>(walk.index, *sequence, walk.locators,
                                                      entry->value);
    }
    walk.in_vectorless_rows = true;
  }
  if (!walk.vectorless) return walk_ended();
  return vectorless_step(*walk.vectorless, walk.index.collection, meter);
}

QResult<std::optional<Candidate>> quantized_vector_step(QuantizedVectorWalk& walk,
                                                        BudgetMeter& meter) {
  if (walk.done) return walk_ended();
  ZV_TRY(meter.charge(BudgetResource::VectorLocators, 1));
  std::optional<EntryView> entry = ZV_TRY(entry_under(walk.entries, walk.entry_prefix));
  if (!entry) {
    walk.done = true;
    return walk_ended();
  }
  auto sequence = key_integer(entry->key, walk.entry_prefix.size(), "quantized vector entry key");
  if (!sequence) return refuse_read(walk.entries, std::move(sequence).error());
  return record_candidate<WalkData::QuantizedRecord>(walk.index, *sequence, walk.entries,
                                                     entry->value);
}

QResult<std::optional<Candidate>> vamana_vector_step(VamanaVectorWalk& walk, BudgetMeter& meter) {
  while (!walk.done) {
    ZV_TRY(meter.charge(BudgetResource::VectorLocators, 1));
    std::optional<EntryView> entry = ZV_TRY(entry_under(walk.nodes, walk.node_prefix));
    if (!entry) {
      walk.done = true;
      break;
    }
    auto node = key_integer(entry->key, walk.node_prefix.size(), "vamana node key", true);
    if (!node) return refuse_read(walk.nodes, std::move(node).error());
    if (*node == 0) {  // the graph header
      walk.nodes.step();
      continue;
    }
    if (entry->value.size() < walk.record_len)
      return refuse_read(walk.nodes, QueryError(Error::corrupt("vamana node record length")));
    return record_candidate<WalkData::QuantizedRecord>(walk.index, *node, walk.nodes,
                                                       entry->value.first(walk.record_len));
  }
  return walk_ended();
}

}  // namespace zorvial::engine
