/*
 * Checks a store's typed catalog and finds the collection whose drop was left in flight. The
 * checks run from the collection header to the index catalog to the graph catalog, because the
 * header supplies the feature word that later steps depend on. The drop search reads descriptors
 * only when that word announces a drop, and load_catalog records its answer in the database.
 */
#include "core/engine/src/catalog/collections/catalog_load.h"

#include <set>

#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/index_verify.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/engine/src/catalog/graph/graph_verify.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/store/page_wal_store.h"
#include "core/kernel/src/btree/btree.h"

namespace zorvial::engine {

Result<CollectionHeader> check_typed_catalog(PageWalStore& store) {
  CollectionHeader header = ZV_TRY(load_collection_header(store));
  ZV_TRY(verify_index_catalog(store, header.index));
  // A header without an index has no feature word; 0 then tells the graph check that none of its
  // three features is enabled.
  uint64_t features = header.index ? header.index->feature_word : 0;
  ZV_TRY(verify_graph_catalog(store, (features & feature::kGraph) != 0,
                              (features & feature::kEndpointSets) != 0,
                              (features & feature::kEdgeIdentity) != 0));
  return header;
}

kernel::KResult<CollectionHeader> verify_typed_catalog(PageWalStore& store,
                                                       std::optional<Error>& detail) {
  auto header = check_typed_catalog(store);
  if (!header) {
    // The kernel error can carry only a fixed text, so the engine error leaves through `detail`,
    // which is not touched on success.
    detail = std::move(header).error();
    return std::unexpected(KernelError::corrupt(0, "typed-collection catalog refused before open"));
  }
  return std::move(*header);
}

namespace {

// The collection ids named by the keys of one descriptor copy range (01 copy ...).
Result<void> collect_descriptor_ids(PageWalStore& store, uint8_t copy, std::set<uint32_t>& ids) {
  if (store.poisoned()) return std::unexpected(Error(KernelError::store_poisoned()));
  // The tag and copy number form the key prefix; keys are sorted, so the scan starts at the prefix
  // and stops at the first key without it.
  const uint8_t start[] = {kCatalogDescriptorTag, copy};
  kernel::BTreeCursor cursor = ZV_TRY(store.main_tree().seek(kernel::Bytes(start, 2)));
  while (true) {
    auto entry = ZV_TRY(cursor.next_entry());
    if (!entry) return {};
    const std::vector<uint8_t>& key = entry->key;
    if (key.size() < 2 || key[0] != kCatalogDescriptorTag || key[1] != copy) return {};
    size_t at = 2;
    uint64_t raw = ZV_TRY(decode_ord_u64(kernel::Bytes(key.data(), key.size()), at));
    // The key holds a 64-bit number; the conversion refuses one that does not fit a collection id.
    CollectionId id = ZV_TRY(collection_id_from(raw));
    // Id 0 is not a valid collection, and `at` must have reached the key's end, so bytes after the
    // id count as damage.
    if (id.value == 0 || at != key.size())
      return std::unexpected(Error::corrupt("catalog replica key"));
    ids.insert(id.value);
  }
}

}  // namespace

Result<std::optional<CollectionId>> find_dropping_collection(PageWalStore& store,
                                                             bool has_feature_word,
                                                             uint64_t feature_word) {
  // The usual case: no drop is announced, and no descriptor is read.
  if (!has_feature_word || (feature_word & feature::kDropInFlight) == 0)
    return std::optional<CollectionId>();
  // A copy missing from one range must not hide a dropping collection: the ids of all three
  // copy ranges are taken.
  std::set<uint32_t> ids;
  for (uint8_t copy = 0; copy < 3; ++copy) ZV_TRY(collect_descriptor_ids(store, copy, ids));
  MainTreeLookup lookup = store_lookup(store);
  // The set merges duplicates and iterates in ascending order. An id whose copies cannot be agreed
  // on ends the search with that error, even if a later one is dropping.
  for (uint32_t raw : ids) {
    CollectionId id{raw};
    CatalogDescriptor descriptor = ZV_TRY(read_replicated<CatalogDescriptor>(
        lookup,
        [id](uint8_t copy) { return collection_replica_key(kCatalogDescriptorTag, id, copy); },
        decode_catalog_descriptor));
    if (descriptor.drop) return std::optional<CollectionId>(id);
  }
  return std::unexpected(
      Error::corrupt("collection header declares a drop in flight and no collection is DROPPING"));
}

Result<void> load_catalog(Database& db) {
  uint64_t features = db.feature_word();
  bool has_word = db.header() && db.header()->index;
  // Also stores an empty answer, which replaces any dropping collection set before.
  db.set_dropping(ZV_TRY(find_dropping_collection(db.store(), has_word, features)));
  return {};
}

}  // namespace zorvial::engine
