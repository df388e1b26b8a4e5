/*
 * Brings a collection's index entries in line with the insert, update or delete of one row. The
 * descriptors come from a one-slot cache or the catalog, the change is packed into a RowChange,
 * and each index not being dropped is maintained in turn until one fails. Scalar, point and
 * geometry indexes derive their changes from the old and new documents, while exact vectors
 * compare the new locator with the stored one. Descriptors are mutable on this path because a put
 * can move an index tree's root, which must then be recorded.
 */
#include "engine/collections/writes/index_maintenance.h"

#include <algorithm>
#include <utility>

#include "engine/collections/collection_lookup.h"
#include "engine/collections/index_drop.h"
#include "engine/collections/index_record.h"
#include "engine/collections/index_registry.h"
#include "engine/collections/tx_cursor.h"
#include "engine/collections/writer.h"
#include "engine/index/scalar/scalar_postings.h"
#include "engine/index/spatial/geometry_index.h"
#include "engine/index/spatial/point_posting.h"
#include "engine/index/vector/exact_locator.h"
#include "engine/store/catalog/catalog_keys.h"
#include "engine/store/pagewal/page_wal_store.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

std::unexpected<Error> corrupt(const char* why) { return std::unexpected(Error::corrupt(why)); }

// One row change as every family sees it.
struct RowChange {
  uint64_t sequence;
  // Null when the row is being inserted; new_document is null when it is being deleted.
  const JsonValue* old_document;
  const JsonValue* new_document;
  const Layout* new_layout;
  std::span<const VectorSidecarEntry> new_sidecars;
  // True only with a new document and no old one; it lets the exact vector path skip reading the
  // stored locator.
  bool pure_insert;
};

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
  // The removal goes first: in the reverse order, a change whose two keys were equal would end
  // with no posting.
  if (change.removed) ZV_TRY(delete_index_entry(db, d, Bytes(*change.removed)));
  if (change.added) ZV_TRY(put_index_entry(db, d, Bytes(*change.added), Bytes()));
  return {};
}

// The exact vector locator of the new row: the layout id and the ordinal of the indexed field,
// when the row has a sidecar for it. The sidecar must hold `dimension` finite f32 lanes.
Result<std::optional<Key>> exact_vector_locator(const IndexDescriptor& d, const RowChange& row) {
  ZV_TRY(check_exact_vector_descriptor(d));
  // A null layout is treated as one without fields, so it ends in the "field is absent" error
  // below and is never dereferenced.
  static const Layout kNoFields;
  const Layout& layout = row.new_layout ? *row.new_layout : kNoFields;
  auto field = std::find_if(layout.fields.begin(), layout.fields.end(),
                            [&](const LayoutField& f) { return f.name == d.field; });
  if (field == layout.fields.end()) return corrupt("current indexed vector field is absent");
  if (field->kind.code != Kind::Vector || field->kind.dimension != d.kind.dimension)
    return corrupt("current indexed vector field changed kind");
  // The ordinal is the field's position in the layout, counted from 0: the third field has ordinal
  // 2. Sidecars are matched by this number, not by name.
  uint64_t ordinal = static_cast<uint64_t>(field - layout.fields.begin());
  auto sidecar = std::find_if(row.new_sidecars.begin(), row.new_sidecars.end(),
                              [&](const VectorSidecarEntry& s) { return s.ordinal == ordinal; });
  // No sidecar means the row has no vector in this field. That is a normal outcome, and on an
  // update it leads to the old locator being deleted.
  if (sidecar == row.new_sidecars.end()) return std::optional<Key>();
  Key locator = ZV_TRY(exact_locator_value(static_cast<uint32_t>(layout.layout_id), ordinal,
                                           Bytes(sidecar->bytes), d.kind.dimension));
  return std::optional<Key>(std::move(locator));
}

// Compares the wanted locator with the stored one and writes only a difference. A deleted row has
// no wanted locator, so it takes the same path as a row that lost its vector.
Result<void> maintain_exact_vector(Database& db, const IndexDescriptor& d, const RowChange& row) {
  Key key = exact_locator_key(d.id, row.sequence);
  std::optional<Key> locator;
  if (row.new_document) locator = ZV_TRY(exact_vector_locator(d, row));
  if (row.pure_insert) {
    if (locator) ZV_TRY(writer_put_entry(db, key, Bytes(*locator)));
    return {};
  }
  if (db.poisoned()) return std::unexpected(Error::failed());
  auto stored = ZV_TRY(tx_get(db, Bytes(key)));
  // tx_get answers in two layers: ZV_TRY above handled a refused handle or store, and this handles
  // the lookup's own kernel error.
  if (!stored) return std::unexpected(Error::from_kernel(std::move(stored).error()));
  if (locator) {
    if (*stored && **stored == *locator) return {};
    return writer_put_entry(db, key, Bytes(*locator));
  }
  // Deletes only what the lookup found, so a row that never had a locator causes no write.
  if (*stored) return writer_delete_entry(db, key);
  return {};
}

// The posting of a document's point: its key and its value.
struct PointEntry {
  std::vector<uint8_t> key;
  std::vector<uint8_t> value;
};

// Answers none both for a null document and for a document without a point, so the caller handles
// insert, delete and update alike.
Result<std::optional<PointEntry>> point_entry(const IndexDescriptor& d, const JsonValue* document,
                                              uint64_t sequence) {
  if (!document) return std::optional<PointEntry>();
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
  // Under an unchanged key, a changed value needs just one put, which replaces the old one, and an
  // unchanged value needs no write. With differing keys, or an entry on one side only, the old
  // entry is deleted and the new one put.
  if (old_entry && new_entry && old_entry->key == new_entry->key) {
    if (old_entry->value == new_entry->value) return {};
    return put_index_entry(db, d, Bytes(new_entry->key), Bytes(new_entry->value));
  }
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
    // Taken before the key is moved out below, so value() still sees a complete cell.
    std::vector<uint8_t> value = cell.value();
    cells.emplace_back(std::move(cell.key), std::move(value));
  }
  return cells;
}

Result<void> maintain_geometry(Database& db, IndexDescriptor& d, const RowChange& row) {
  // Only version 1, non-unique Geo descriptors without a tree of their own pass; this is checked
  // before any covering is computed.
  if (d.family != IndexFamily::SpatialGeometry || d.kind.code != Kind::Geo || d.unique ||
      d.version != 1 || d.tree)
    return corrupt("spatial geometry descriptor family/options");
  auto old_cells = ZV_TRY(covering_of(d, row.old_document, row.sequence));
  auto new_cells = ZV_TRY(covering_of(d, row.new_document, row.sequence));
  if (old_cells == new_cells) return {};
  // Both lists ascend by key: one merge pass deletes, writes or rewrites each key once.
  size_t old_at = 0;
  size_t new_at = 0;
  while (old_at < old_cells.size() || new_at < new_cells.size()) {
    // The smaller key is handled first, and a list that has run out yields to the other. With old
    // keys A, C and new keys B, C: A is deleted, B is put, and C, present in both, is rewritten
    // only if its value differs. If either list were out of order, a shared key could be taken for
    // two separate ones.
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
      if (old_cells[old_at++].second != value)
        ZV_TRY(put_index_entry(db, d, Bytes(key), Bytes(value)));
    }
  }
  return {};
}

// Building indexes come through here as well as Ready ones, since the caller skips only Dropping.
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
    case IndexFamily::Text:
    case IndexFamily::QuantizedVector:
    case IndexFamily::VamanaGraph:
      return check_family_available(d.family);
  }
  return {};
}

}  // namespace

// Changes index entries only; the row's own record is not touched here. On failure, entries
// already written for earlier indexes stay in the open transaction, and undoing them is left to
// the caller.
Result<void> write_row_and_indexes(Database& db, EntityId entity, const JsonValue* old_document,
                                   const JsonValue* new_document, const Layout* new_layout,
                                   std::span<const VectorSidecarEntry> new_sidecars) {
  const uint64_t generation = db.index_generation();
  std::optional<WritePathIndexes> cached;
  {
    auto slot = db.write_path_indexes().borrow_mut();
    // The list is moved out and the slot emptied, so during maintenance this call holds the only
    // copy and may edit its descriptors. The block ends the borrow before any index is touched.
    cached = std::move(*slot);
    slot->reset();
  }
  std::vector<IndexDescriptor> indexes;
  // A cached list counts only for the same collection and an unchanged index generation; otherwise
  // it is discarded and read again.
  if (cached && cached->collection == entity.collection && cached->generation == generation) {
    indexes = std::move(cached->indexes);
  } else {
    // The entry itself is not used; the call is made so that its error is returned before the
    // indexes are read.
    ZV_TRY(catalog_entry(db, entity.collection));
    indexes = ZV_TRY(collection_indexes(db, entity.collection));
  }

  RowChange row{entity.sequence, old_document, new_document,
                new_layout,      new_sidecars, old_document == nullptr && new_document != nullptr};
  Result<void> outcome;
  for (IndexDescriptor& d : indexes) {
    if (d.state == IndexState::Dropping) continue;
    outcome = maintain_index(db, d, row);
    // Leaves the loop instead of returning, so the descriptor list can still go back into the
    // cache below.
    if (!outcome) break;
  }

  // A descriptor rewritten meanwhile raised the generation: the list is read afresh next time.
  if (db.index_generation() == generation)
    db.write_path_indexes().set(
        WritePathIndexes{entity.collection, generation, std::move(indexes)});
  return outcome;
}

// Puts one entry into the index's own tree when the descriptor has one, else into the main tree.
// In the first case d may be changed and rewritten, so the caller must go on with this same
// descriptor and not an earlier copy.
Result<void> put_index_entry(Database& db, IndexDescriptor& d, Bytes key, Bytes value) {
  PageWalStore* store = ZV_TRY(require_writer(db));
  if (!d.tree) {
    ZV_TRY(writer_put(*store, key, value));
    return {};
  }
  ZV_TRY(check_store_writable(*store));
  ZV_TRY(store->maybe_checkpoint());
  // Refused before a tree is created or a page changes, so the store stays usable.
  ZV_TRY(kernel::BTree::check_put_size(key, value));
  ZV_TRY(store->begin_write());
  uint32_t root = d.tree->root_page;
  // Root page 0 means that the tree does not exist yet: the first entry put creates it.
  if (root == 0) {
    kernel::AppendHint hint;
    uint64_t hits = 0;
    uint64_t attempts = 0;
    auto created = kernel::BTree::create(store->pool(), d.tree->tree_id, hint, hits, attempts);
    if (!created) {
      // From begin_write on, a failed create or put may have left pages half changed, so the store
      // is poisoned and refuses further use. The size check above returns without doing this.
      store->poison();
      return std::unexpected(Error(std::move(created).error()));
    }
    root = created->root;
  }
  store->claim_tree_slot(d.tree->tree_id);
  kernel::BTree tree = store->index_tree(d.tree->tree_id, root);
  if (auto put = tree.put(key, value); !put) {
    store->poison();
    return std::unexpected(Error(std::move(put).error()));
  }
  // Compared with the descriptor's root, not the local one, so that creation counts too: a root
  // going from 0 to 57 is recorded here just like one moved by the put. Without this step, later
  // calls would start from the outdated root.
  if (tree.root != d.tree->root_page) {
    d.tree->root_page = tree.root;
    ZV_TRY(encode_index_descriptor(db, d));
  }
  return {};
}

}  // namespace zorvial::engine
