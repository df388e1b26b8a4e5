/*
 * Removes an index in bounded steps instead of deleting all entries at once. The descriptor's
 * Dropping state links the calls: begin_drop_index sets it, and finish_drop_index refuses to work
 * without it. Each step first gathers keys by reading and then deletes them. No position is saved
 * between steps, since the deleted keys are gone and a new search from the start of the prefixes
 * finds the rest. The step that sees the end of all prefixes also removes the tree root and the
 * catalog records.
 */
#include "core/engine/src/catalog/collections/index_drop.h"

#include <algorithm>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/store/page_wal_store.h"
#include "core/kernel/src/page/page.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// One key prefix of an index's entries and the tree it lives in.
struct EntryRange {
  Key prefix;
  TreeSelector tree;
};

// The family's entry prefixes in the order a drop step gathers them.
std::vector<EntryRange> entry_ranges(const IndexDescriptor& d) {
  TreeSelector own = d.tree ? TreeSelector(*d.tree) : TreeSelector(MainTree{});
  std::vector<EntryRange> ranges;
  auto main = [&](Key prefix) { ranges.push_back(EntryRange{std::move(prefix), MainTree{}}); };
  switch (d.family) {
    case IndexFamily::Scalar:
      ranges.push_back(EntryRange{index_tag_key(kScalarPostingTag, d.id), own});
      break;
    case IndexFamily::ExactVector:
      main(exact_locator_prefix(d.id));
      break;
    case IndexFamily::SpatialPoint:
      ranges.push_back(EntryRange{point_entry_prefix(d.id), own});
      break;
    case IndexFamily::Text:
      for (uint8_t tag : {kTextPostingTag, kTextDocLengthTag, kTextTermStatsTag,
                          kTextCorpusStatsTag, kTextSegmentTag, kTextNormBlockTag})
        main(index_tag_key(tag, d.id));
      break;
    case IndexFamily::QuantizedVector:
      main(quantized_entry_prefix(d.id));
      break;
    case IndexFamily::SpatialGeometry:
      main(geometry_posting_prefix(d.id));
      break;
    case IndexFamily::VamanaGraph:
      main(vamana_node_key_prefix(d.id));
      main(vamana_adjacency_key_prefix(d.id));
      break;
  }
  return ranges;
}

// The keys of one step, and whether no key remains after them.
struct GatheredKeys {
  std::vector<Key> keys;
  bool last = true;
};

// Stops only on seeing one key too many: 256 entries are gathered with last still true, while with
// 257 the extra one sets last to false and stays for the next step. The keys are owned and each
// cursor ends with its loop pass, so none is open when the deletes change the trees.
Result<GatheredKeys> gather_step_keys(Database& db, const IndexDescriptor& d) {
  GatheredKeys out;
  std::vector<EntryRange> ranges = entry_ranges(d);
  for (size_t range_index = 0; range_index < ranges.size() && out.last; ++range_index) {
    const EntryRange& range = ranges[range_index];
    // The adjacency records of a graph are left to the next step once the nodes fill this one.
    if (d.family == IndexFamily::VamanaGraph && range_index == 1 &&
        out.keys.size() == kDropStepKeys) {
      // Decided without looking: 256 nodes and no adjacency records still cost one more step,
      // which gathers nothing and completes the drop.
      out.last = false;
      break;
    }
    TxCursor cursor = ZV_TRY(tx_cursor_seek(db, range.tree, Bytes(range.prefix)));
    while (true) {
      std::optional<kernel::OwnedEntry> entry = ZV_TRY(cursor.next());
      // The tree can hold other records behind this range, so the first key with a different
      // prefix ends it.
      if (!entry || !key_has_prefix(entry->key, range.prefix)) break;
      if (out.keys.size() == kDropStepKeys) {
        out.last = false;
        break;
      }
      out.keys.push_back(std::move(entry->key));
    }
  }
  return out;
}

// Frees the root page of an emptied per-index tree: it must be an empty leaf of that tree.
Result<void> free_tree_root(Database& db, const PerIndexTree& tree) {
  PageWalStore* store = ZV_TRY(require_writer(db));
  ZV_TRY(check_store_writable(*store));
  {
    // The pin lives only in this block and is released before the page is retired.
    kernel::ReadPin pin = ZV_TRY(store->pool().read(tree.root_page));
    const uint8_t* page = pin.bytes();
    // Retiring a page that still has entries, or that belongs to another tree, would destroy live
    // data.
    if (kernel::PageHeader::kind(page) != kernel::kPageLeaf ||
        kernel::Page::tree_id(page) != tree.tree_id || kernel::Page::entry_count(page) != 0)
      return std::unexpected(Error(KernelError::corrupt(
          tree.root_page, "freeing a per-index tree root that is not an empty leaf")));
  }
  ZV_TRY(store->begin_write());
  if (auto retired = store->pool().retire_page(tree.root_page); !retired) {
    store->poison();
    return std::unexpected(Error(std::move(retired).error()));
  }
  store->forget_tree(tree.tree_id);
  return {};
}

Result<void> delete_record(Database& db, const Key& key) {
  PageWalStore* store = ZV_TRY(require_writer(db));
  ZV_TRY(writer_delete(*store, Bytes(key)));
  return {};
}

// The last step's completion: the tree, the catalog records of the index and the header count.
Result<void> remove_index_records(Database& db, IndexDescriptor& d) {
  // The deletes of this same step keep the root page in d current, so the page freed here is the
  // tree's present root; 0 means the tree has no page.
  if (d.tree && d.tree->root_page != 0) ZV_TRY(free_tree_root(db, *d.tree));
  note_catalog_change(db);
  for (uint8_t copy = 0; copy < 3; ++copy)
    ZV_TRY(delete_record(db, index_descriptor_key(d.id, copy)));
  ZV_TRY(delete_record(db, index_tag_key(kIndexRegistryTag, d.id)));
  ZV_TRY(delete_record(db, collection_index_key(d.collection, d.id)));
  ZV_TRY(delete_record(db, index_name_key(d.collection, d.name)));

  if (!db.header() || !db.header()->index)
    return std::unexpected(Error::corrupt("missing index header"));
  if (db.header()->index->index_count == 0)
    return std::unexpected(Error::corrupt("index count underflow"));
  // The two next values are read only to be written back unchanged, because the header write takes
  // them along with the new count.
  auto [next_collection, next_layout] = ZV_TRY(read_collection_header(db));
  CollectionHeader header = *db.header();
  header.index->index_count -= 1;
  db.set_header(std::move(header));
  return write_collection_header(db, next_collection, next_layout);
}

}  // namespace

Result<void> begin_drop_index(Database& db, IndexId index) {
  ZV_TRY(check_writer_state(db));
  IndexDescriptor d = ZV_TRY(read_index_descriptor(db, index));
  d.state = IndexState::Dropping;
  // A cursor belongs to Building alone; the decoder refuses any other state whose cursor is not 0.
  d.build_cursor = 0;
  db.set_pending_writes(true);
  if (auto written = encode_index_descriptor(db, d); !written) {
    db.set_poisoned();
    return std::unexpected(std::move(written).error());
  }
  return {};
}

Result<bool> finish_drop_index(Database& db, IndexId index) {
  ZV_TRY(check_writer_state(db));
  IndexDescriptor d = ZV_TRY(read_index_descriptor(db, index));
  if (d.state != IndexState::Dropping)
    return std::unexpected(Error::invalid_input("call begin_drop_index first"));
  // Reading comes before the pending flag and the deletes, so a failure here has changed nothing
  // and needs no poisoning.
  GatheredKeys step = ZV_TRY(gather_step_keys(db, d));

  db.set_pending_writes(true);
  // ZV_TRY inside the lambda leaves only the lambda, so all failures of the removal meet the one
  // poisoning test below. With 600 scalar entries the steps remove 256, 256 and 88 keys and answer
  // false, false, true.
  auto removal = [&]() -> Result<bool> {
    for (const Key& key : step.keys) ZV_TRY(delete_index_entry(db, d, Bytes(key)));
    if (!step.last) return false;
    ZV_TRY(remove_index_records(db, d));
    return true;
  };
  auto done = removal();
  if (!done) db.set_poisoned();
  return done;
}

Result<bool> delete_index_entry(Database& db, IndexDescriptor& d, Bytes key) {
  PageWalStore* store = ZV_TRY(require_writer(db));
  ZV_TRY(check_store_writable(*store));
  if (d.tree && d.tree->root_page == 0) return false;
  ZV_TRY(store->maybe_checkpoint());
  ZV_TRY(store->begin_write());
  if (!d.tree) return ZV_TRY(store->main_remove(key));

  store->claim_tree_slot(d.tree->tree_id);
  kernel::BTree tree = store->index_tree(d.tree->tree_id, d.tree->root_page);
  auto existed = tree.remove(key);
  if (!existed) {
    store->poison();
    return std::unexpected(Error(std::move(existed).error()));
  }
  // Removing a key can move the root; without the rewrite the stored descriptor would still name
  // the old page, and later reads would start there.
  if (tree.root != d.tree->root_page) {
    d.tree->root_page = tree.root;
    ZV_TRY(encode_index_descriptor(db, d));
  }
  return *existed;
}

}  // namespace zorvial::engine
