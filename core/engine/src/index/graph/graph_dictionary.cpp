/*
 * Keeps the graph header and the interned names readable through the handle, with a cache for
 * each. A name resolves in two hops, from its lookup record to an id and from that id to a
 * replicated descriptor, which must carry the same name back. The lookup calls read the header
 * first because that read refuses a handle without the graph feature. admit_graph_feature sets up
 * the feature bit and the first header.
 */
#include "core/engine/src/index/graph/graph_dictionary.h"

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/engine/src/keys/ord_u64.h"

namespace zorvial::engine {

using kernel::Bytes;

Result<GraphHeader> read_graph_header(Database& db) {
  if ((db.feature_word() & feature::kGraph) == 0)
    return std::unexpected(Error::invalid_input("graph feature is not enabled"));
  // The cache is consulted before the poison test, so a poisoned handle still answers from it;
  // only a store read is refused.
  if (auto cached = *db.graph_header_cache().borrow()) return *cached;
  if (db.poisoned()) return std::unexpected(Error::failed());
  GraphHeader header = ZV_TRY(
      read_replicated<GraphHeader>(handle_lookup(db), graph_header_key, decode_graph_header));
  db.graph_header_cache().set(header);
  return header;
}

Result<void> write_graph_header(Database& db, const GraphHeader& header) {
  // Encoded before the cache is emptied, so a header that cannot be encoded leaves the cached one
  // in place.
  auto record = ZV_TRY(encode_graph_header(header));
  db.graph_header_cache().set(std::nullopt);
  ZV_TRY(write_replicated(db, graph_header_key, Bytes(record.data(), record.size())));
  db.graph_header_cache().set(header);
  return {};
}

Result<void> write_graph_name(Database& db, const GraphName& name) {
  auto record = ZV_TRY(encode_graph_name(name));
  ZV_TRY(write_replicated(
      db, [&name](uint8_t copy) { return graph_name_descriptor_key(name.kind, copy, name.id); },
      Bytes(record.data(), record.size())));
  PageWalStore* store = ZV_TRY(require_writer(db));
  Key key = graph_name_lookup_key(name.kind, name.name);
  Key id = ord_u64(name.id);
  // Written last, because name reads start at the lookup record: until it exists the name counts
  // as absent, and once it exists its descriptors are already there.
  ZV_TRY(writer_put(*store, Bytes(key.data(), key.size()), Bytes(id.data(), id.size())));
  return {};
}

Result<void> check_graph_name_length(uint8_t kind, std::string_view name) {
  // The limit counts bytes, not characters: 64 two-byte characters just fit.
  if (!name.empty() && name.size() <= kMaxGraphNameBytes) return {};
  return std::unexpected(Error::invalid_input(
      kind == kEdgeTypeName ? "edge type name requires 1..128 UTF-8 bytes"
                            : "graph context name requires 1..128 UTF-8 bytes"));
}

bool is_base_name(std::string_view name) {
  // The exact length keeps the loop below inside both strings; "BaSe" matches and "based" fails
  // here.
  if (name.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "base"[i]) return false;
  }
  return true;
}

Result<std::optional<uint64_t>> read_graph_name(Database& db, uint8_t kind, std::string_view name) {
  // Here the poison test comes before the cache, so even a remembered name is refused on a
  // poisoned handle.
  if (db.poisoned()) return std::unexpected(Error::failed());
  MainTreeLookup lookup = handle_lookup(db);
  Key key = graph_name_lookup_key(kind, name);
  auto cached = db.graph_name_cache().find(key);
  // The key includes the kind, so a type and a context of the same name stay apart. Only names
  // found are remembered; an absent one is read again each time and is seen once it has been
  // interned.
  if (cached != db.graph_name_cache().end()) return std::optional<uint64_t>(cached->second);
  auto found = ZV_TRY(lookup(Bytes(key.data(), key.size())));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  if (!*found) return std::optional<uint64_t>();
  const std::vector<uint8_t>& value = **found;
  size_t position = 0;
  uint64_t id = ZV_TRY(decode_ord_u64(Bytes(value.data(), value.size()), position));
  if (id == 0 || position != value.size())
    return std::unexpected(Error::corrupt("graph name lookup value"));
  // Ties each copy to the kind and id it was asked for, which is why the agreement test below need
  // only compare names.
  auto decode = [kind, id](Bytes record) -> Result<GraphName> {
    GraphName stored = ZV_TRY(decode_graph_name(record));
    if (stored.kind != kind || stored.id != id)
      return std::unexpected(Error::corrupt("graph descriptor key/value identity"));
    return stored;
  };
  GraphName agreed = ZV_TRY(read_replicated<GraphName>(
      lookup, [&](uint8_t copy) { return graph_name_descriptor_key(kind, copy, id); }, decode,
      [](const GraphName& a, const GraphName& b) { return a.name == b.name; }));
  if (agreed.name != name)
    return std::unexpected(Error::corrupt("graph name lookup descriptor mismatch"));
  // Remembered only after both hops agreed, so a hit needs no further checks.
  db.graph_name_cache().emplace(std::move(key), id);
  return id;
}

Result<std::optional<EdgeTypeId>> lookup_edge_type(Database& db, std::string_view name) {
  ZV_TRY(check_graph_name_length(kEdgeTypeName, name));
  // Called for its errors alone; the header value is not needed.
  ZV_TRY(read_graph_header(db));
  auto id = ZV_TRY(read_graph_name(db, kEdgeTypeName, name));
  if (!id) return std::optional<EdgeTypeId>();
  return EdgeTypeId{*id};
}

// Goes from id to name directly through the descriptors, with no lookup record, name cache or
// feature test involved.
Result<std::string> read_edge_type_name(Database& db, EdgeTypeId id) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  MainTreeLookup lookup = handle_lookup(db);
  auto decode = [id](Bytes record) -> Result<GraphName> {
    GraphName stored = ZV_TRY(decode_graph_name(record));
    if (stored.kind != kEdgeTypeName || stored.id != id.value)
      return std::unexpected(Error::corrupt("graph descriptor key/value identity"));
    return stored;
  };
  GraphName agreed = ZV_TRY(read_replicated<GraphName>(
      lookup,
      [&](uint8_t copy) { return graph_name_descriptor_key(kEdgeTypeName, copy, id.value); },
      decode, [](const GraphName& a, const GraphName& b) { return a.name == b.name; }));
  return std::move(agreed.name);
}

Result<std::optional<GraphContextId>> lookup_graph_context(Database& db, std::string_view name) {
  // Handled before the length check, which would refuse an empty name.
  if (name.empty()) {
    ZV_TRY(read_graph_header(db));
    return GraphContextId{0};
  }
  ZV_TRY(check_graph_name_length(kGraphContextName, name));
  ZV_TRY(read_graph_header(db));
  auto id = ZV_TRY(read_graph_name(db, kGraphContextName, name));
  if (!id) return std::optional<GraphContextId>();
  return GraphContextId{*id};
}

Result<void> admit_graph_feature(Database& db) {
  ZV_TRY(check_writer_state(db));
  db.set_pending_writes(true);
  if ((db.feature_word() & feature::kGraph) != 0) {
    ZV_TRY(read_graph_header(db));
    return {};
  }
  // Both writes share one result so that a failure of either poisons the handle; a feature bit
  // stored without its header would make later header reads fail.
  auto admitted = [&]() -> Result<void> {
    ZV_TRY(admit_feature(db, feature::kGraph));
    return write_graph_header(db, GraphHeader{});
  }();
  if (!admitted) db.set_poisoned();
  return admitted;
}

}  // namespace zorvial::engine
