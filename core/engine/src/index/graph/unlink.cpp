/*
 * Removes all parallel edges of a tuple and answers whole-edge and existence questions from the
 * stored records. unlink resolves the type name and hands the tuple to unlink_edges, which
 * collects the ids of the primary and reverse runs, proves that they match, checks each edge and
 * only then passes the full list to delete_edges. The counting functions scan the primary records
 * alone, so an edge is not counted again through its reverse record.
 */
#include "core/engine/src/index/graph/unlink.h"

#include <algorithm>
#include <vector>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/catalog/graph/edge_lookups.h"
#include "core/engine/src/index/graph/graph_cascade.h"
#include "core/engine/src/index/graph/graph_dictionary.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// The edge ids under the tuple key `tuple` (no id segment), ascending; at most
// kMaxUnlinkParallelEdges, else InvalidInput.
Result<std::vector<uint64_t>> parallel_ids(Database& db, const Key& tuple) {
  std::vector<uint64_t> ids;
  // The key without an id segment is a prefix of the keys that carry one, so a single forward scan
  // meets id 0 first and then the rest in order.
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(tuple)));
  while (true) {
    auto entry = ZV_TRY(cursor.next());
    if (!entry || !key_has_prefix(entry->key, tuple)) break;
    uint64_t id = ZV_TRY(decode_edge_id_segment(Bytes(entry->key), tuple.size()));
    // Tested before the push: 65536 ids are accepted, and one more entry refuses the call instead
    // of returning a partial list.
    if (ids.size() == kMaxUnlinkParallelEdges)
      return std::unexpected(Error::invalid_input(
          "more than 65536 parallel edges share this tuple; delete them by id"));
    ids.push_back(id);
  }
  return ids;
}

// Primary key order is ascending id order, 0 (no segment) first.
Result<std::vector<uint64_t>> reverse_ids_checked(Database& db, const EdgeKey& edge,
                                                  const std::vector<uint64_t>& primary) {
  std::vector<uint64_t> reverse =
      ZV_TRY(parallel_ids(db, edge_record_key(kReverseEdgeTag, edge, 0)));
  // This proves only that the reverse ids are a subset of the primary ones; unlink_edges compares
  // the sizes for the other half. The binary search relies on `primary` being ascending, as
  // parallel_ids returns it.
  for (uint64_t id : reverse)
    if (!std::binary_search(primary.begin(), primary.end(), id))
      return std::unexpected(Error::corrupt("reverse edge without authoritative primary"));
  return reverse;
}

}  // namespace

Result<bool> unlink(Database& db, EntityId source, std::string_view edge_type_name,
                    EntityId destination) {
  ZV_TRY(check_writer_state(db));
  db.set_pending_writes(true);
  ZV_TRY(check_graph_name_length(kEdgeTypeName, edge_type_name));
  // Called only for its errors: a database without a usable graph header is refused here instead
  // of answering false.
  ZV_TRY(read_graph_header(db));
  auto type_id = ZV_TRY(read_graph_name(db, kEdgeTypeName, edge_type_name));
  if (!type_id) return false;
  return unlink_edges(db, EdgeKey{source, GraphContextId{0}, EdgeTypeId{*type_id}, destination});
}

Result<bool> unlink_edges(Database& db, const EdgeKey& edge) {
  ZV_TRY(check_writer_state(db));
  // The flag is set ahead of the checks, so it stays set even when the call then refuses or
  // returns false.
  db.set_pending_writes(true);
  GraphHeader header = ZV_TRY(read_graph_header(db));
  if (edge.edge_type.value == 0 || edge.edge_type.value >= header.edge_type_allocator)
    return std::unexpected(Error::invalid_input("unknown edge type identity"));
  if (edge.context.value >= header.context_allocator)
    return std::unexpected(Error::invalid_input("unknown graph context identity"));
  std::vector<uint64_t> ids = ZV_TRY(parallel_ids(db, edge_record_key(kPrimaryEdgeTag, edge, 0)));
  std::vector<uint64_t> reverse = ZV_TRY(reverse_ids_checked(db, edge, ids));
  // Ids within a run are distinct, so a subset of equal size is the same set. Primary {0, 7} with
  // reverse {7} passes the subset test and is caught here; reverse {9} has already failed above.
  if (reverse.size() != ids.size())
    return std::unexpected(Error::corrupt("missing/nonempty reverse edge marker"));
  if (ids.empty()) return false;
  // A separate pass over all the ids, so damage in the last edge is found before the first one is
  // deleted.
  for (uint64_t id : ids) ZV_TRY(check_reverse_edge(db, edge, id));
  std::vector<StoredEdge> edges;
  edges.reserve(ids.size());
  for (uint64_t id : ids) edges.emplace_back(edge, id);
  ZV_TRY(delete_edges(db, edges, "edge disappeared during delete"));
  return true;
}

Result<bool> check_reverse_edge(Database& db, const EdgeKey& edge, uint64_t edge_id) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  // Calls the overload that takes a lookup, not itself; this wrapper adds the poison test.
  return check_reverse_edge(handle_lookup(db), edge, edge_id);
}

Result<uint64_t> count_edges(Database& db) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  // The bare tag byte sorts before every longer key that begins with it, so the seek starts at the
  // first primary record.
  const uint8_t start[] = {kPrimaryEdgeTag};
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(start, 1)));
  uint64_t count = 0;
  while (true) {
    auto entry = ZV_TRY(cursor.next());
    // The first key with another tag ends the run; the empty test guards the index into the key.
    if (!entry || entry->key.empty() || entry->key[0] != kPrimaryEdgeTag) break;
    ++count;
  }
  return count;
}

Result<bool> has_edge(Database& db) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  const uint8_t start[] = {kPrimaryEdgeTag};
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(start, 1)));
  // The first entry at or after the tag decides, so the cost does not grow with the number of
  // edges.
  auto entry = ZV_TRY(cursor.next());
  return entry && !entry->key.empty() && entry->key[0] == kPrimaryEdgeTag;
}

}  // namespace zorvial::engine
