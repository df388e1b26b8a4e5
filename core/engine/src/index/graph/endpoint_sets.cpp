/*
 * Settles whether edge writes keep endpoint sets, and lists the entities at one end of an edge
 * type. ensure_endpoint_sets stores its decision on the handle, so later calls need not probe the
 * tree again. list_endpoint_entities looks at the feature bit instead and reads either the
 * endpoint records or the edge records. Each listing runs under one BudgetMeter and fails rather
 * than return a partial list.
 */
#include "core/engine/src/index/graph/endpoint_sets.h"

#include <algorithm>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/keys/ord_u64.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// Whether any key of the main tree starts with the one-byte `tag`.
Result<bool> tag_in_use(Database& db, uint8_t tag) {
  // The seek stops at the first key at or after the tag, so a single peek decides.
  const uint8_t prefix[1] = {tag};
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix, 1)));
  auto entry = ZV_TRY(cursor.peek());
  return entry.has_value() && !entry->key.empty() && entry->key[0] == tag;
}

// Turns the meter's error type into Error, so that ZV_TRY can pass it up from the listings.
Result<void> metered(QResult<void> outcome) {
  if (!outcome) return std::unexpected(outcome.error().to_error());
  return {};
}

// The endpoint-set path: one record per entity under 7E ord(0) ord(type) direction ord(coll).
Result<std::vector<EntityId>> list_from_endpoint_sets(Database& db, CollectionId collection,
                                                      EdgeTypeId edge_type, uint8_t direction,
                                                      BudgetMeter& meter) {
  Key prefix = endpoint_collection_prefix(GraphContextId{0}, edge_type, direction, collection);
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, prefix));
  std::vector<EntityId> entities;
  for (;; cursor.step()) {
    ZV_TRY(metered(meter.step()));
    auto entry = ZV_TRY(cursor.peek());
    if (!entry || !key_has_prefix(entry->key, prefix)) break;
    if (!entry->value.empty())
      return std::unexpected(Error::corrupt("endpoint key carries a value"));
    // Decoding starts behind the prefix and must end exactly at the key's end; leftover bytes or
    // sequence 0 mean a damaged key.
    size_t position = prefix.size();
    uint64_t sequence = ZV_TRY(decode_ord_u64(entry->key, position));
    if (sequence == 0 || position != entry->key.size())
      return std::unexpected(Error::corrupt("endpoint key fields"));
    ZV_TRY(metered(meter.charge(BudgetResource::GraphVisited, 1)));
    // Checked before the append: the list may reach 1048576 entities, and the next one fails with
    // 1048577 attempted.
    if (entities.size() == kMaxEndpointListing)
      return std::unexpected(Error::budget_exceeded(BudgetResource::GraphVisited,
                                                    kMaxEndpointListing, kMaxEndpointListing + 1));
    entities.push_back(EntityId{collection, sequence});
  }
  return entities;
}

// The edge walk of a file without endpoint sets: the collection's records in one direction,
// one seek past every matched entity's remaining edges.
Result<std::vector<EntityId>> list_from_edges(Database& db, CollectionId collection,
                                              EdgeTypeId edge_type, uint8_t direction,
                                              BudgetMeter& meter) {
  Key prefix =
      collection_key_prefix(direction == 0 ? kPrimaryEdgeTag : kReverseEdgeTag, collection);
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, prefix));
  std::vector<EntityId> entities;
  // This cap is separate from the caller's budget and counts each key the walk reads, matching or
  // not.
  uint64_t allowance = kEndpointScanAllowance;
  for (;;) {
    ZV_TRY(metered(meter.step()));
    auto entry = ZV_TRY(cursor.peek());
    if (!entry || !key_has_prefix(entry->key, prefix)) break;
    if (allowance == 0)
      return std::unexpected(Error::budget_exceeded(
          BudgetResource::GraphEdges, kEndpointScanAllowance, kEndpointScanAllowance + 1));
    --allowance;
    Bytes key = entry->key;
    // Position 1 skips the tag byte; the entity, context and type follow in that order.
    size_t position = 1;
    EntityId end = ZV_TRY(decode_edge_entity(key, position));
    size_t entity_end = position;
    uint64_t context = ZV_TRY(decode_ord_u64(key, position));
    uint64_t type = ZV_TRY(decode_ord_u64(key, position));
    // Only this one key is passed over, because the same entity may have a matching edge further
    // on. If two edges of other types precede the match, the entity costs three graph_edges and
    // one graph_visited.
    if (context != 0 || type != edge_type.value) {
      ZV_TRY(metered(meter.charge(BudgetResource::GraphEdges, 1)));
      cursor.step();
      continue;
    }
    // The bound covers the tag and entity only, so the next seek skips the entity's other edges of
    // every type and context. It is computed before the cursor closes, because `key` is a view of
    // the current entry.
    std::optional<Key> bound = prefix_upper_bound(key.first(entity_end));
    ZV_TRY(metered(meter.charge(BudgetResource::GraphEdges, 1)));
    ZV_TRY(metered(meter.charge(BudgetResource::GraphVisited, 1)));
    entities.push_back(end);
    if (entities.size() > kMaxEndpointListing)
      return std::unexpected(Error::budget_exceeded(BudgetResource::GraphVisited,
                                                    kMaxEndpointListing, entities.size()));
    if (!bound) break;
    cursor.close();
    cursor = ZV_TRY(tx_cursor_seek(db, *bound));
  }
  std::sort(entities.begin(), entities.end());
  entities.erase(std::unique(entities.begin(), entities.end()), entities.end());
  return entities;
}

}  // namespace

Result<bool> ensure_endpoint_sets(Database& db) {
  if ((db.feature_word() & feature::kEndpointSets) != 0) return true;
  switch (db.endpoint_decision()) {
    case EndpointDecision::Maintained:
      return true;
    case EndpointDecision::NotMaintained:
      return false;
    case EndpointDecision::Undecided:
      break;
  }
  if (db.poisoned()) return std::unexpected(Error::failed());
  // Edges already present have no endpoint records. Switching the feature on now would make
  // listings trust sets that lack those edges' ends.
  if (ZV_TRY(tag_in_use(db, kPrimaryEdgeTag)) || ZV_TRY(tag_in_use(db, kReverseEdgeTag))) {
    db.set_endpoint_decision(EndpointDecision::NotMaintained);
    return false;
  }
  // Needed only on the path that changes the header. A refusal here leaves the decision undecided,
  // so the next call probes again.
  ZV_TRY(check_writer_state(db));
  if (auto admitted = admit_feature(db, feature::kEndpointSets); !admitted) {
    db.set_poisoned();
    return std::unexpected(std::move(admitted).error());
  }
  // Recorded only after the feature is admitted, so a failed admission never leaves the handle
  // marked as maintaining sets.
  db.set_endpoint_decision(EndpointDecision::Maintained);
  return true;
}

Result<std::vector<EntityId>> list_endpoint_entities(Database& db, CollectionId collection,
                                                     EdgeTypeId edge_type, uint8_t direction,
                                                     const QueryBudget& budget,
                                                     const Interrupt* interrupt) {
  // Checked here because the edge walk would take any nonzero direction as arriving edges.
  if (direction > 1)
    return std::unexpected(Error::invalid_input("an endpoint listing walks one direction"));
  BudgetMeter meter(budget, interrupt);
  ZV_TRY(read_graph_header(db));
  // The bit alone chooses the path; a listing neither makes the handle's decision nor admits the
  // feature.
  if ((db.feature_word() & feature::kEndpointSets) != 0)
    return list_from_endpoint_sets(db, collection, edge_type, direction, meter);
  return list_from_edges(db, collection, edge_type, direction, meter);
}

}  // namespace zorvial::engine
