/*
 * Replaces the property records of existing edges in two phases: check_edge_update validates and
 * encodes a value, then write_edge_record stores it. A single update runs the phases back to back,
 * while a batch finishes the first for every entry before it starts the second. An empty optional
 * handed from one to the other stands for an edge that does not exist.
 */
#include "core/engine/src/index/graph/edge_table_updates.h"

#include <optional>
#include <vector>

#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/catalog/graph/edge_lookups.h"
#include "core/engine/src/index/graph/edge_records.h"
#include "core/engine/src/index/graph/graph_dictionary.h"

namespace zorvial::engine {

namespace {

// What a primary record costs beyond its value, for the configured record limit.
constexpr uint64_t kEdgeRecordOverhead = 64;

// Every check of a property update, none of which writes: the encoded value to write, or none
// when the edge does not exist.
Result<std::optional<std::vector<uint8_t>>> check_edge_update(Database& db, const EdgeIdentity& ref,
                                                              const JsonValue& properties) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (db.read_only()) return std::unexpected(Error::read_only());
  db.set_pending_writes(true);
  GraphHeader header = ZV_TRY(read_graph_header(db));
  const EdgeKey& edge = ref.edge;
  // The allocator is an exclusive upper bound and 0 is no type: with an allocator of 5, types 1 to
  // 4 pass.
  if (edge.edge_type.value == 0 || edge.edge_type.value >= header.edge_type_allocator)
    return std::unexpected(Error::invalid_input("unknown edge type identity"));
  if (edge.context.value >= header.context_allocator)
    return std::unexpected(Error::invalid_input("unknown graph context identity"));
  std::vector<uint8_t> encoded = ZV_TRY(encode_edge_properties(properties));
  const auto& collection_header = db.header();
  // The limit applies only when the header has a policy block. With a limit of 1024, 960 encoded
  // bytes pass (960 + 64) and 961 are refused.
  if (collection_header && collection_header->policy_block &&
      encoded.size() + kEdgeRecordOverhead > collection_header->policy_block->record_limit)
    return std::unexpected(Error::invalid_input("encoded edge exceeds configured record limit"));
  // Existence is tested last, so an invalid or oversized value is refused even when the edge does
  // not exist.
  if (!ZV_TRY(check_reverse_edge(handle_lookup(db), edge, ref.edge_id))) return std::nullopt;
  return encoded;
}

}  // namespace

Result<bool> update_edge_properties(Database& db, const EdgeIdentity& edge,
                                    const JsonValue& properties) {
  auto encoded = ZV_TRY(check_edge_update(db, edge, properties));
  if (!encoded) return false;
  // write_edge_record poisons the handle when its put fails.
  return write_edge_record(db, edge.edge, edge.edge_id, *encoded);
}

Result<EdgeIdentity> edge_key_for_row(Database& db, const EdgeIdentity& edge,
                                      const JsonValue& properties) {
  ZV_TRY(update_edge_properties(db, edge, properties));
  return edge;
}

Result<uint64_t> update_edge_table_rows(Database& db, std::span<const EdgeUpdate> updates) {
  // Parallel to `updates`: encoded[i] is the value for updates[i], and an empty one marks an entry
  // to skip.
  std::vector<std::optional<std::vector<uint8_t>>> encoded;
  encoded.reserve(updates.size());
  for (const EdgeUpdate& update : updates)
    encoded.push_back(ZV_TRY(check_edge_update(db, update.edge, update.properties)));
  // Writes follow the order of the entries, so if an edge is named twice the later value stays.
  for (size_t entry = 0; entry < updates.size(); ++entry) {
    if (!encoded[entry]) continue;
    const EdgeIdentity& edge = updates[entry].edge;
    ZV_TRY(write_edge_record(db, edge.edge, edge.edge_id, *encoded[entry]));
  }
  // Skipped entries count too: three entries, one of them for a missing edge, answer 3.
  return updates.size();
}

}  // namespace zorvial::engine
