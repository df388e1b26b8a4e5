#include "engine/index/graph/graph_dictionary.h"

#include "engine/collections/catalog.h"
#include "engine/collections/writer.h"
#include "engine/store/catalog/catalog_keys.h"
#include "engine/store/catalog/replica_read.h"

namespace zorvial::engine {

using kernel::Bytes;

Result<GraphHeader> read_graph_header(Database& db) {
  if ((db.feature_word() & feature::kGraph) == 0)
    return std::unexpected(Error::invalid_input("graph feature is not enabled"));
  if (auto cached = *db.graph_header_cache().borrow()) return *cached;
  if (db.poisoned()) return std::unexpected(Error::failed());
  GraphHeader header = ZV_TRY(
      read_replicated<GraphHeader>(handle_lookup(db), graph_header_key, decode_graph_header));
  db.graph_header_cache().set(header);
  return header;
}

Result<void> write_graph_header(Database& db, const GraphHeader& header) {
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
  ZV_TRY(writer_put(*store, Bytes(key.data(), key.size()), Bytes(id.data(), id.size())));
  return {};
}

}  // namespace zorvial::engine
