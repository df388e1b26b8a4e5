/*
 * Builds the map from edge type to declaring collection out of the catalog, keeps it in the
 * handle's slot, and answers from it which tables a property graph declared. A scan walks the
 * collection names first and reads the descriptors afterwards. The cached map stays in use until
 * the slot is emptied, so whoever changes a declaration must clear it.
 */
#include "core/engine/src/index/graph/edge_table_map.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"

namespace zorvial::engine {

using kernel::Bytes;

Result<EdgeTableMap> scan_edge_table(Database& db) {
  if (auto cached = db.edge_table_map().get()) return std::move(*cached);
  EdgeTableMap map;
  if ((db.feature_word() & feature::kEdgeTables) != 0) {
    // Every collection by its name mapping, read as its descriptor is: a collection being
    // dropped still holds its binding, and name resolution refuses it.
    std::vector<CollectionId> collections;
    const uint8_t start[] = {kCollectionNameTag};
    TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(start, 1)));
    while (true) {
      auto entry = cursor.next();
      if (!entry) return std::unexpected(std::move(entry).error());
      // The seek starts at the bare tag byte and keys come in order, so the first key with another
      // tag ends the names.
      if (!*entry || (*entry)->key.empty() || (*entry)->key[0] != kCollectionNameTag) break;
      auto name =
          ZV_TRY(decode_collection_name_key(Bytes((*entry)->key.data(), (*entry)->key.size())));
      if (!std::holds_alternative<CollectionNameKey>(name)) continue;
      // The value is a big-endian 32-bit collection id: bytes 00 00 01 02 give 258. Any other
      // length is corruption.
      if ((*entry)->value.size() != 4)
        return std::unexpected(Error::corrupt("collection-name mapping"));
      collections.push_back(CollectionId{kernel::load_be<uint32_t>((*entry)->value.data())});
    }
    // Descriptors are read only after the name cursor is closed.
    cursor.close();
    for (CollectionId collection : collections) {
      CatalogDescriptor descriptor = ZV_TRY(load_catalog_descriptor(db, collection));
      // A bound but undeclared table has no edge type and stays out of the map, so
      // validate_edge_table_definition need not clear the cache.
      if (descriptor.binding && descriptor.binding->declaration)
        map.insert_or_assign(descriptor.binding->declaration->edge_type, collection);
    }
  }
  // An empty map is kept as well, which spares databases without edge tables a repeated scan.
  db.edge_table_map().set(map);
  return map;
}

Result<std::vector<CollectionId>> edge_table_lookup(Database& db, std::string_view graph) {
  EdgeTableMap map = ZV_TRY(scan_edge_table(db));
  std::vector<CollectionId> tables;
  for (const auto& [edge_type, collection] : map) {
    // The map doesn't carry the graph name, so it is read from each table's descriptor.
    CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, collection));
    if (descriptor.binding && descriptor.binding->declaration &&
        descriptor.binding->declaration->graph == graph)
      tables.push_back(collection);
  }
  // The map is keyed by edge type, so its order isn't that of the collection ids.
  std::sort(tables.begin(), tables.end());
  return tables;
}

}  // namespace zorvial::engine
