/*
 * Brings a collection's indexes in step with one inserted, updated or deleted row.
 * write_row_and_indexes packs the change into a RowChange, and maintain_index sends it to the code
 * for each index's family, which works out the old and new entries and writes the difference. The
 * descriptor list is taken out of a cache on the database handle and put back afterwards if the
 * index generation has not moved. The helpers may change a descriptor in that list, because
 * put_index_entry records a new tree root in it.
 */
#include "core/engine/src/writes/index_maintenance.h"

#include <algorithm>
#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/scalar/scalar_postings.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/index/text/text_row_text.h"
#include "core/engine/src/index/vector/exact_locator.h"
#include "core/engine/src/index/vector/quantized_maintenance.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vamana_maintenance.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/store/page_wal_store.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// One row change as every family sees it.
struct RowChange {
  // The two documents tell the kind of change: an insert has no old one, a delete has no new one,
  // and an update has both.
  uint64_t sequence;
  const JsonValue* old_document;
  const JsonValue* new_document;
  // May be null; the vector families then work with an empty layout.
  const Layout* new_layout;
  std::span<const VectorSidecarEntry> new_sidecars;
  // True for an insert, which lets keep_row_entry write without first reading what is stored.
  bool pure_insert;
  // Text analysis done ahead of the write, or null when the text indexes must analyze the new
  // document themselves.
  const NewRowTexts* new_texts;
};

// The collection's index list: the handle's cached one while its generation stays, else read.
Result<std::vector<IndexDescriptor>> take_write_path_indexes(Database& db, CollectionId collection,
                                                             uint64_t generation) {
  std::optional<WritePathIndexes> cached;
  {
    // The list is moved out and the slot emptied, so code that runs while it is in use cannot see
    // a half-changed copy. The inner scope ends the borrow before the catalog is read and before
    // keep_write_path_indexes sets the slot again.
    auto slot = db.write_path_indexes().borrow_mut();
    cached = std::move(*slot);
    slot->reset();
  }
  if (cached && cached->collection == collection && cached->generation == generation)
    return std::move(cached->indexes);
  // Called for its error alone; the entry it finds is not used.
  ZV_TRY(catalog_entry(db, collection));
  return collection_indexes(db, collection);
}

// A descriptor rewritten meanwhile raised the generation: the list is read afresh next time.
void keep_write_path_indexes(Database& db, CollectionId collection, uint64_t generation,
                             std::vector<IndexDescriptor> indexes) {
  if (db.index_generation() == generation)
    db.write_path_indexes().set(WritePathIndexes{collection, generation, std::move(indexes)});
}

// Writes to the store directly and does not look at a descriptor's tree, unlike put_index_entry.
// Exact vector locators and quantized entries go this way.
Result<void> writer_put_entry(Database& db, const std::vector<uint8_t>& key, Bytes value) {
  PageWalStore* store = ZV_TRY(require_writer(db));
  ZV_TRY(writer_put(*store, Bytes(key), value));
  return {};
}

Result<void> writer_delete_entry(Database& db, const std::vector<uint8_t>& key) {
  PageWalStore* store = ZV_TRY(require_writer(db));
  ZV_TRY(writer_delete(*store, Bytes(key)));
  return {};
}

Result<void> maintain_scalar(Database& db, IndexDescriptor& d, const RowChange& row) {
  ScalarPostingChange change =
      ZV_TRY(scalar_posting_change(db, d, row.sequence, row.old_document, row.new_document));
  // A scalar posting carries its value in the key and stores empty bytes, so a changed value means
  // a different key: the old posting has to be deleted, as a put would not replace it.
  if (change.removed) ZV_TRY(delete_index_entry(db, d, Bytes(*change.removed)));
  if (change.added) ZV_TRY(put_index_entry(db, d, Bytes(*change.added), Bytes()));
  return {};
}

// The exact vector locator of the new row: the layout id and the ordinal of the indexed field,
// when the row has a sidecar for it. The sidecar must hold `dimension` finite f32 lanes.
Result<std::optional<Key>> exact_vector_locator(const IndexDescriptor& d, const RowChange& row) {
  ZV_TRY(check_exact_vector_descriptor(d));
  // Static, so that the reference below can bind to it without a copy when the row has no layout.
  static const Layout kNoFields;
  const Layout& layout = row.new_layout ? *row.new_layout : kNoFields;
  const uint64_t ordinal = ZV_TRY(current_indexed_vector_ordinal(layout, d));
  auto sidecar = std::find_if(row.new_sidecars.begin(), row.new_sidecars.end(),
                              [&](const VectorSidecarEntry& s) { return s.ordinal == ordinal; });
  // No sidecar means no vector in this row; the empty answer makes keep_row_entry delete a locator
  // left by the old row.
  if (sidecar == row.new_sidecars.end()) return std::optional<Key>();
  // The layout id is part of the locator, so a row rewritten under another layout gets a new
  // locator even if its vector is the same.
  Key locator = ZV_TRY(exact_locator_value(static_cast<uint32_t>(layout.layout_id), ordinal,
                                           Bytes(sidecar->bytes), d.kind.dimension));
  return std::optional<Key>(std::move(locator));
}

// Brings the one entry a row has under `key` in step: `value` put unless the stored one is
// equal byte for byte, the stored one deleted when there is no value.
Result<void> keep_row_entry(Database& db, const Key& key, const std::optional<Key>& value,
                            bool pure_insert) {
  // An insert relies on the row's sequence having no entry yet, so there is nothing to compare or
  // delete.
  if (pure_insert) {
    if (value) ZV_TRY(writer_put_entry(db, key, Bytes(*value)));
    return {};
  }
  if (db.poisoned()) return std::unexpected(Error::failed());
  // Two results are nested here: ZV_TRY handles the outer one, and the kernel's own is checked
  // next. Inside it is an optional, empty when the key is absent.
  auto stored = ZV_TRY(tx_get(db, Bytes(key)));
  if (!stored) return std::unexpected(Error::from_kernel(std::move(stored).error()));
  if (value) {
    // Equal bytes are not written again, so an update that leaves the vector alone costs a read
    // and no write.
    if (*stored && **stored == *value) return {};
    return writer_put_entry(db, key, Bytes(*value));
  }
  if (*stored) return writer_delete_entry(db, key);
  return {};
}

Result<void> maintain_exact_vector(Database& db, const IndexDescriptor& d, const RowChange& row) {
  std::optional<Key> locator;
  if (row.new_document) locator = ZV_TRY(exact_vector_locator(d, row));
  // The key is made of the index id and the sequence alone, so a row has one fixed slot: a new
  // locator overwrites the old one, and no old key has to be worked out.
  return keep_row_entry(db, exact_locator_key(d.id, row.sequence), locator, row.pure_insert);
}

Result<void> maintain_quantized_vector(Database& db, const IndexDescriptor& d,
                                       const RowChange& row) {
  ZV_TRY(check_quantized_vector_descriptor(d));
  // Stays empty when the row is deleted, and keep_row_entry then removes the stored entry.
  std::optional<Key> entry;
  if (row.new_document) {
    static const Layout kNoFields;
    entry = ZV_TRY(
        current_quantized_entry(d, row.new_layout ? *row.new_layout : kNoFields, row.new_sidecars));
  }
  return keep_row_entry(db, quantized_entry_key(d.id, row.sequence), entry, row.pure_insert);
}

// The row's graph node follows its vector: left alone when its record is unchanged, else
// removed and inserted again; removed when the row loses its vector or is deleted.
Result<void> maintain_vamana_graph(Database& db, const IndexDescriptor& d, const RowChange& row) {
  std::optional<Key> node;
  if (row.new_document) {
    static const Layout kNoFields;
    node = ZV_TRY(
        current_vamana_node(d, row.new_layout ? *row.new_layout : kNoFields, row.new_sidecars));
  }
  // The in-memory graph build feeds its rows through this same call, so both ways of adding a node
  // share one path.
  return keep_vamana_node(db, d, row.sequence, std::move(node));
}

// The posting of a document's point: its key and its value.
struct PointEntry {
  std::vector<uint8_t> key;
  std::vector<uint8_t> value;
};

Result<std::optional<PointEntry>> point_entry(const IndexDescriptor& d, const JsonValue* document,
                                              uint64_t sequence) {
  if (!document) return std::optional<PointEntry>();
  // A document without a point has no posting, which makes losing or gaining a point a plain
  // delete or put in maintain_point.
  std::optional<LonLat> point = ZV_TRY(extract_indexed_point(*document, d.field));
  if (!point) return std::optional<PointEntry>();
  PointIndexEntry entry = point_index_key(d.id, sequence, point->lon, point->lat);
  return std::optional<PointEntry>(
      PointEntry{std::move(entry.key), point_posting_value(point->lon, point->lat)});
}

Result<void> maintain_point(Database& db, IndexDescriptor& d, const RowChange& row) {
  ZV_TRY(check_point_descriptor(d));
  std::optional<PointEntry> old_entry = ZV_TRY(point_entry(d, row.old_document, row.sequence));
  std::optional<PointEntry> new_entry = ZV_TRY(point_entry(d, row.new_document, row.sequence));
  // The same key with other coordinates is possible, since the value holds the point itself. One
  // put then replaces the value; equal values write nothing.
  if (old_entry && new_entry && old_entry->key == new_entry->key) {
    if (old_entry->value == new_entry->value) return {};
    return put_index_entry(db, d, Bytes(new_entry->key), Bytes(new_entry->value));
  }
  // The keys differ here or one side is missing, so the delete cannot remove what the put writes.
  if (old_entry) ZV_TRY(delete_index_entry(db, d, Bytes(old_entry->key)));
  if (new_entry) ZV_TRY(put_index_entry(db, d, Bytes(new_entry->key), Bytes(new_entry->value)));
  return {};
}

// A document's covering cells as (key, value) in ascending key order; empty without a geometry.
Result<std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>>> covering_of(
    const IndexDescriptor& d, const JsonValue* document, uint64_t sequence) {
  std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> cells;
  if (!document) return cells;
  std::optional<Geometry> geometry = ZV_TRY(indexed_geometry_from_value(*document, d.field));
  if (!geometry) return cells;
  std::vector<GeometryCell> covering = ZV_TRY(geometry_cell_covering(d.id, sequence, *geometry));
  cells.reserve(covering.size());
  for (GeometryCell& cell : covering) {
    std::vector<uint8_t> value = cell.value();
    cells.emplace_back(std::move(cell.key), std::move(value));
  }
  return cells;
}

Result<void> maintain_geometry(Database& db, IndexDescriptor& d, const RowChange& row) {
  // Because a descriptor with its own tree is refused, the puts below take the branch of
  // put_index_entry that writes to the shared store.
  if (d.family != IndexFamily::SpatialGeometry || d.kind.code != Kind::Geo || d.unique ||
      d.version != 1 || d.tree)
    return corrupt("spatial geometry descriptor family/options");
  auto old_cells = ZV_TRY(covering_of(d, row.old_document, row.sequence));
  auto new_cells = ZV_TRY(covering_of(d, row.new_document, row.sequence));
  // Keys and values are both compared, so a change elsewhere in the document writes nothing to
  // this index.
  if (old_cells == new_cells) return {};
  // Both lists ascend by key: one merge pass deletes, writes or rewrites each key once.
  size_t old_at = 0;
  size_t new_at = 0;
  while (old_at < old_cells.size() || new_at < new_cells.size()) {
    // With old keys A, B, D and new keys B, C, D: A is deleted, B is matched, C is put and D is
    // matched. The end tests come before the indexing, so an exhausted list is not read, and when
    // neither flag is set both positions are in range.
    bool take_old =
        new_at == new_cells.size() ||
        (old_at < old_cells.size() && old_cells[old_at].first < new_cells[new_at].first);
    bool take_new =
        old_at == old_cells.size() ||
        (new_at < new_cells.size() && new_cells[new_at].first < old_cells[old_at].first);
    if (take_old) {
      ZV_TRY(delete_index_entry(db, d, Bytes(old_cells[old_at++].first)));
    } else if (take_new) {
      const auto& [key, value] = new_cells[new_at++];
      ZV_TRY(put_index_entry(db, d, Bytes(key), Bytes(value)));
    } else {
      const auto& [key, value] = new_cells[new_at++];
      // old_at advances in the condition whether or not the value is put. If it moved only on a
      // difference, the matched old key would come up again, sort below the next new key and be
      // deleted.
      if (old_cells[old_at++].second != value)
        ZV_TRY(put_index_entry(db, d, Bytes(key), Bytes(value)));
    }
  }
  return {};
}

Result<void> maintain_text(Database& db, const IndexDescriptor& d, const RowChange& row) {
  // The old text is analyzed here in either case, because update_text_index works from the old and
  // new analysis together.
  std::optional<AnalyzedText> old_text = ZV_TRY(analyze_document_text(d.field, row.old_document));
  if (row.new_texts) {
    auto given = std::find_if(row.new_texts->texts.begin(), row.new_texts->texts.end(),
                              [&](const auto& text) { return text.first == d.id; });
    // An index that the prepared texts do not list falls through to a fresh analysis of the new
    // document.
    if (given != row.new_texts->texts.end())
      return update_text_index(db, d, row.sequence, old_text, given->second);
  }
  std::optional<AnalyzedText> new_text = ZV_TRY(analyze_document_text(d.field, row.new_document));
  return update_text_index(db, d, row.sequence, old_text, new_text);
}

// The descriptor is a reference into the caller's list, so a root page changed for one entry is
// seen by the next put.
Result<void> maintain_index(Database& db, IndexDescriptor& d, const RowChange& row) {
  switch (d.family) {
    case IndexFamily::Scalar:
      return maintain_scalar(db, d, row);
    case IndexFamily::ExactVector:
      return maintain_exact_vector(db, d, row);
    case IndexFamily::SpatialPoint:
      return maintain_point(db, d, row);
    case IndexFamily::SpatialGeometry:
      return maintain_geometry(db, d, row);
    case IndexFamily::QuantizedVector:
      return maintain_quantized_vector(db, d, row);
    case IndexFamily::VamanaGraph:
      return maintain_vamana_graph(db, d, row);
    case IndexFamily::Text:
      return maintain_text(db, d, row);
  }
  return {};
}

}  // namespace

Result<NewRowTexts> analyze_new_row_texts(Database& db, CollectionId collection,
                                          const JsonValue& document) {
  const uint64_t generation = db.index_generation();
  std::vector<IndexDescriptor> indexes =
      ZV_TRY(take_write_path_indexes(db, collection, generation));
  // Run as a lambda so that a failed analysis still reaches the line that gives the list back to
  // the cache.
  auto analyzed = [&]() -> Result<NewRowTexts> {
    NewRowTexts texts;
    for (const IndexDescriptor& d : indexes) {
      // Dropping indexes are skipped here as in write_row_and_indexes, so no text is analyzed for
      // an index that will not be updated.
      if (d.family != IndexFamily::Text || d.state == IndexState::Dropping) continue;
      texts.texts.emplace_back(d.id, ZV_TRY(analyze_document_text(d.field, &document)));
    }
    return texts;
  }();
  keep_write_path_indexes(db, collection, generation, std::move(indexes));
  return analyzed;
}

Result<void> write_row_and_indexes(Database& db, EntityId entity, const JsonValue* old_document,
                                   const JsonValue* new_document, const Layout* new_layout,
                                   std::span<const VectorSidecarEntry> new_sidecars,
                                   const NewRowTexts* new_texts) {
  // Read before the indexes are touched: if the work below raises the generation,
  // keep_write_path_indexes sees the difference and drops the list.
  const uint64_t generation = db.index_generation();
  std::vector<IndexDescriptor> indexes =
      ZV_TRY(take_write_path_indexes(db, entity.collection, generation));
  RowChange row{entity.sequence, old_document, new_document,
                new_layout,      new_sidecars, old_document == nullptr && new_document != nullptr,
                new_texts};
  // Starts as success, which is the answer for a collection without indexes or with nothing but
  // dropping ones.
  Result<void> outcome;
  for (IndexDescriptor& d : indexes) {
    if (d.state == IndexState::Dropping) continue;
    outcome = maintain_index(db, d, row);
    // Stops at the first failure. Entries already written for earlier indexes are not undone here,
    // so the caller has to treat the whole change as failed.
    if (!outcome) break;
  }
  keep_write_path_indexes(db, entity.collection, generation, std::move(indexes));
  return outcome;
}

Result<void> put_index_entry(Database& db, IndexDescriptor& d, Bytes key, Bytes value) {
  PageWalStore* store = ZV_TRY(require_writer(db));
  // Without its own tree, the index keeps its entries in the store's shared key space.
  if (!d.tree) {
    ZV_TRY(writer_put(*store, key, value));
    return {};
  }
  ZV_TRY(check_store_writable(*store));
  // Any checkpoint that is due runs before begin_write, so it does not fall inside this write.
  ZV_TRY(store->maybe_checkpoint());
  // Refused before a tree is created or a page changes, so the store stays usable.
  ZV_TRY(kernel::BTree::check_put_size(key, value));
  ZV_TRY(store->begin_write());
  uint32_t root = d.tree->root_page;
  // The tree is created by the first entry put into it; until then the descriptor holds root page
  // 0.
  if (root == 0) {
    kernel::AppendHint hint;
    uint64_t hits = 0;
    uint64_t attempts = 0;
    auto created = kernel::BTree::create(store->pool(), d.tree->tree_id, hint, hits, attempts);
    if (!created) {
      store->poison();
      return std::unexpected(Error(std::move(created).error()));
    }
    root = created->root;
  }
  store->claim_tree_slot(d.tree->tree_id);
  kernel::BTree tree = store->index_tree(d.tree->tree_id, root);
  if (auto put = tree.put(key, value); !put) {
    // A put that fails may have changed some pages already, so the store is poisoned and not used
    // further.
    store->poison();
    return std::unexpected(Error(std::move(put).error()));
  }
  // Compared with the descriptor's page and not with the local root, so a new tree is recorded
  // even if the put leaves its root in place: 0 in the descriptor, 12 after creation and still 12
  // after the put is a change.
  if (tree.root != d.tree->root_page) {
    // Updated in memory before it is encoded, so the stored descriptor and the caller's list name
    // the same root. With a stale root, the next put would start from the wrong page or create a
    // second tree.
    d.tree->root_page = tree.root;
    ZV_TRY(encode_index_descriptor(db, d));
  }
  return {};
}

}  // namespace zorvial::engine
