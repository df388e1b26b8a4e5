// The two-phase index drop: bounded steps over every family's entry prefixes, the freeing of a
// per-index tree's root, the removal of the catalog records, and single-entry deletion.
#include "core/engine/src/catalog/collections/index_drop.h"

#include <gtest/gtest.h>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/writes/index_maintenance.h"
#include "core/engine/tests/support/index_fixture.h"

namespace zorvial::engine {
namespace index_drop_test {

using testing::Buf;
using testing::family_request;
using testing::scalar_request;

// Only the low two bytes of n enter the key, high byte first, so keys stay distinct and sort by n
// from 0 to 65535. For example, n = 600 ends in 0x02, 0x58.
Buf int_key(int64_t n) {
  return Buf{0x05, 0x80, 0, 0, 0, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

class IndexDropTest : public testing::IndexFixture {
 protected:
  // Writes `count` scalar postings (value n, sequence n) into the index.
  void put_postings(IndexId id, int count, int first = 1) {
    // The descriptor is read once for the whole run, although a put may give the tree its first
    // page or split its root. A caller that holds its own copy has to read it again afterwards, as
    // DeleteIndexEntry does.
    IndexDescriptor d = descriptor(id);
    for (int n = first; n < first + count; ++n) {
      Key key = posting_key(id, int_key(n), static_cast<uint64_t>(n));
      auto put = put_index_entry(db(), d, kernel::Bytes(key.data(), key.size()), {});
      ASSERT_TRUE(put) << put.error().display();
    }
  }

  void put_main(const Key& key) {
    ASSERT_TRUE(db().store().main_put(kernel::Bytes(key.data(), key.size()), {}));
  }

  // Registers a descriptor of any family as registration writes one, without the family check:
  // the drop removes the keys of families whose registration is not offered yet.
  IndexId register_raw(IndexFamily family, Kind kind, uint64_t bits, const std::string& name) {
    // The two collection counters are read so that they can be written back unchanged below; only
    // the index fields of the header move. The descriptor gets no tree, so its entries belong in
    // the main tree.
    auto [next_collection, next_layout] = *read_collection_header(db());
    CollectionHeader header = *db().header();
    IndexDescriptor d;
    d.id = IndexId{header.index->index_allocator};
    d.collection = docs_;
    d.family = family;
    d.kind = kind;
    d.name = name;
    d.field = kind.code == Kind::Vector ? "emb" : "nick";
    header.index->index_allocator += 1;
    header.index->index_count += 1;
    header.index->feature_word |= bits;
    // The header goes into the database first because the write below is handed just the two
    // collection counters, not the changed index fields.
    db().set_header(header);
    EXPECT_TRUE(write_collection_header(db(), next_collection, next_layout));
    EXPECT_TRUE(encode_index_descriptor(db(), d));
    uint8_t owner[4];
    kernel::store_be<uint32_t>(owner, docs_.value);
    // The registry entry maps the index id to its owning collection as four big-endian bytes.
    // read_index_descriptor needs it: without it the index counts as not found even when its
    // descriptor copies exist.
    Key registry = index_tag_key(kIndexRegistryTag, d.id);
    EXPECT_TRUE(db().store().main_put(kernel::Bytes(registry.data(), registry.size()),
                                      kernel::Bytes(owner, 4)));
    put_main(collection_index_key(docs_, d.id));
    Key name_key = index_name_key(docs_, name);
    Key ord = ord_u64(d.id.value);
    EXPECT_TRUE(db().store().main_put(kernel::Bytes(name_key.data(), name_key.size()),
                                      kernel::Bytes(ord.data(), ord.size())));
    return d.id;
  }

  // Steps until done; answers each step's result.
  std::vector<bool> drop(IndexId id) {
    std::vector<bool> steps;
    EXPECT_TRUE(begin_drop_index(db(), id));
    // The cap of ten steps ends the loop if a drop keeps answering false. A finished drop yields
    // some number of false values and one final true, so comparing the vector checks both the step
    // count and the ending.
    while (steps.size() < 10) {
      auto step = finish_drop_index(db(), id);
      EXPECT_TRUE(step) << step.error().display();
      if (!step) break;
      steps.push_back(*step);
      if (*step) break;
    }
    return steps;
  }

  // Checks the catalog records under main-tree keys: three descriptor copies, the registry entry,
  // the collection's listing and the name. Entries of the index are not looked at here, so each
  // test checks those itself.
  void expect_gone(IndexId id, const std::string& name) {
    EXPECT_EQ(read_index_descriptor(db(), id).error().display(), R"(NotFound("index"))");
    for (uint8_t copy = 0; copy < 3; ++copy) EXPECT_FALSE(main_has(index_descriptor_key(id, copy)));
    EXPECT_FALSE(main_has(index_tag_key(kIndexRegistryTag, id)));
    EXPECT_FALSE(main_has(collection_index_key(docs_, id)));
    EXPECT_FALSE(main_has(index_name_key(docs_, name)));
  }
};

// A step removes up to 256 entries and answers true once nothing is left. 600 entries take steps
// of 256, 256 and 88, giving false, false, true. Exactly 256 finish in one step, and the results
// do not depend on whether the index owns a tree.
TEST_F(IndexDropTest, StepsRemoveAtMost256Keys) {
  struct Case {
    int entries;
    bool own_tree;
    std::vector<bool> steps;
  } cases[] = {
      {0, true, {true}},          {256, true, {true}},
      {257, true, {false, true}}, {600, true, {false, false, true}},
      {256, false, {true}},       {257, false, {false, true}},
  };
  int round = 0;
  for (const Case& c : cases) {
    std::string name = "by_n" + std::to_string(round++);
    IndexRequest request = scalar_request(docs_, name, "n", Kind{Kind::Int});
    request.per_index_tree = c.own_tree;
    IndexId id = create(request);
    put_postings(id, c.entries);
    // The neighbour has the next index id, so a drop that ran past its own prefix would take some
    // of these three postings.
    IndexId neighbour = create(scalar_request(docs_, name + "_next", "n", Kind{Kind::Int}));
    put_postings(neighbour, 3);
    // Taken after the neighbour exists, so the drop alone explains the difference: the count falls
    // by one, while the allocator and the feature word stay as they were.
    const IndexFields before = *db().header()->index;
    // The tree has to be remembered now, since the descriptor is gone after the drop.
    std::optional<PerIndexTree> tree = descriptor(id).tree;

    EXPECT_EQ(drop(id), c.steps) << c.entries;
    expect_gone(id, name);
    EXPECT_EQ(*db().header()->index,
              (IndexFields{before.feature_word, before.index_allocator, before.index_count - 1}));
    EXPECT_EQ(entries(neighbour, index_tag_key(kScalarPostingTag, neighbour)).size(), 3u);
    // An index without entries still has root page 0 and so no page to check; an index in the main
    // tree has no tree at all.
    if (tree && tree->root_page != 0) {
      EXPECT_FALSE(db().store().pool().is_cached(tree->root_page));
      for (const auto& slot : db().store().tree_slots()) EXPECT_NE(slot.tree_id, tree->tree_id);
    }
    EXPECT_FALSE(db().poisoned());
  }
  reopen();
  // Each of the six rounds leaves its neighbour behind, and the reopened database lists exactly
  // those.
  EXPECT_EQ(collection_indexes(db(), docs_)->size(), 6u);
}

// A step on an index that is not Dropping is refused as invalid input. The refusal deletes nothing
// and does not poison the database, so the caller can still begin the drop and go on.
TEST_F(IndexDropTest, StepNeedsBeginFirst) {
  IndexId id = create(scalar_request(docs_, "by_n", "n", Kind{Kind::Int}));
  put_postings(id, 5);
  EXPECT_EQ(finish_drop_index(db(), id).error().display(),
            R"(InvalidInput("call begin_drop_index first"))");
  EXPECT_EQ(entries(id, index_tag_key(kScalarPostingTag, id)).size(), 5u);
  EXPECT_FALSE(db().poisoned());

  ASSERT_TRUE(begin_drop_index(db(), id));
  IndexDescriptor first = descriptor(id);
  EXPECT_EQ(first.state, IndexState::Dropping);
  // Beginning twice is allowed and leaves the descriptor unchanged, so an interrupted drop can be
  // taken up again from the start.
  ASSERT_TRUE(begin_drop_index(db(), id));
  EXPECT_TRUE(same_index_descriptor(descriptor(id), first));
  // Until the drop finishes the name stays taken and the index stays listed.
  EXPECT_EQ(create_index(db(), scalar_request(docs_, "by_n", "n", Kind{Kind::Int})).error().kind(),
            Error::Kind::AlreadyExists);
  EXPECT_EQ(collection_indexes(db(), docs_)->size(), 1u);
  EXPECT_EQ(begin_drop_index(db(), IndexId{77}).error().display(), R"(NotFound("index"))");
  EXPECT_EQ(finish_drop_index(db(), IndexId{77}).error().display(), R"(NotFound("index"))");
}

TEST_F(IndexDropTest, TextKeysUnderAllSixTagsCountTogether) {
  // Six tags with 50 keys each make 300 keys. The limit of 256 is shared by all tags, so the first
  // step leaves 44 keys and the second finishes; a limit per tag would finish in one step.
  IndexId text = register_raw(IndexFamily::Text, Kind{Kind::Text}, 0x10 | 0x40, "words");
  for (uint8_t tag : {'u', 'v', 'w', 'x', 'z', '{'})
    for (int i = 0; i < 50; ++i) {
      Key key = index_tag_key(tag, text);
      push_ord_u64(key, static_cast<uint64_t>(i));
      put_main(key);
    }
  // This key has the same tag but the next index id, and must outlive the drop.
  Key other = index_tag_key('u', IndexId{text.value + 1});
  put_main(other);
  EXPECT_EQ(drop(text), (std::vector<bool>{false, true}));
  expect_gone(text, "words");
  for (uint8_t tag : {'u', 'v', 'w', 'x', 'z', '{'}) {
    // The seek lands on the first key at or after the prefix. The prefix is empty if there is no
    // such key or if that key starts differently.
    auto cursor = tx_cursor_seek(db(), index_tag_key(tag, text));
    auto entry = cursor->next();
    Key prefix = index_tag_key(tag, text);
    EXPECT_TRUE(!*entry || !std::equal(prefix.begin(), prefix.end(), (*entry)->key.begin())) << tag;
  }
  EXPECT_TRUE(main_has(other));
}

TEST_F(IndexDropTest, VamanaNodesComeBeforeAdjacency) {
  IndexId full = register_raw(IndexFamily::VamanaGraph, Kind::vector(3), 0x8000, "graph");
  for (int i = 0; i < 256; ++i) {
    Key key = vamana_node_key_prefix(full);
    push_ord_u64(key, static_cast<uint64_t>(i));
    put_main(key);
  }
  // A full list of nodes leaves the adjacency prefix to the next step, even when it is empty.
  EXPECT_EQ(drop(full), (std::vector<bool>{false, true}));
  expect_gone(full, "graph");

  IndexId small = register_raw(IndexFamily::VamanaGraph, Kind::vector(3), 0x8000, "small");
  IndexId quantized =
      register_raw(IndexFamily::QuantizedVector, Kind::vector(3), 0x20, "quantized");
  // Ten nodes and ten adjacency keys fit together under the limit, so one step clears both
  // prefixes.
  for (int i = 0; i < 10; ++i) {
    for (Key key : {vamana_node_key_prefix(small), vamana_adjacency_key_prefix(small),
                    quantized_entry_prefix(quantized)}) {
      push_ord_u64(key, static_cast<uint64_t>(i));
      put_main(key);
    }
  }
  EXPECT_EQ(drop(small), (std::vector<bool>{true}));
  EXPECT_EQ(drop(quantized), (std::vector<bool>{true}));
  Key adjacency = vamana_adjacency_key_prefix(small);
  push_ord_u64(adjacency, 3);
  EXPECT_FALSE(main_has(adjacency));
  Key entry = quantized_entry_key(quantized, 3);
  EXPECT_FALSE(main_has(entry));
}

// The step deletes the three postings, then finds 'q' still in the root and fails. The root is
// freed before the catalog records are removed, so the failure leaves the descriptor copies and
// the name in place, with the database poisoned.
TEST_F(IndexDropTest, RootThatStillHoldsAnEntryIsNotFreed) {
  IndexId id = create(scalar_request(docs_, "by_n", "n", Kind{Kind::Int}));
  put_postings(id, 3);
  // A key outside the postings' prefix survives the steps and stays in the root.
  IndexDescriptor d = descriptor(id);
  ASSERT_TRUE(put_index_entry(db(), d, Buf{'q'}, {}));
  ASSERT_TRUE(begin_drop_index(db(), id));
  auto step = finish_drop_index(db(), id);
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error().display(),
            "Kernel(Corrupt { page_no: " + std::to_string(d.tree->root_page) +
                ", why: \"freeing a per-index tree root that is not an empty leaf\" })");
  EXPECT_TRUE(db().poisoned());
  for (uint8_t copy = 0; copy < 3; ++copy) EXPECT_TRUE(main_has(index_descriptor_key(id, copy)));
  EXPECT_TRUE(main_has(index_name_key(docs_, "by_n")));
}

// Ids are not handed out again. Indexes 1 and 2 are both dropped, yet the next index gets id 3,
// with tree id 4 and no page yet, although it takes the old name.
TEST_F(IndexDropTest, NameIsReusableWithALargerId) {
  IndexId first = create(family_request(docs_, "near", IndexFamily::SpatialPoint));
  create(family_request(docs_, "box", IndexFamily::SpatialGeometry));
  // A geometry posting is written by hand straight into the main tree, so that the drop has an
  // entry of this family to remove.
  Key cell = geometry_posting_prefix(IndexId{2});
  push_ord_u64(cell, 1);
  put_main(cell);
  EXPECT_EQ(drop(IndexId{2}), (std::vector<bool>{true}));
  EXPECT_FALSE(main_has(cell));
  EXPECT_EQ(drop(first), (std::vector<bool>{true}));
  IndexId again = create(family_request(docs_, "near", IndexFamily::SpatialPoint));
  EXPECT_EQ(again.value, 3u);
  EXPECT_EQ(descriptor(again).tree, (PerIndexTree{4, 0}));
  reopen();
  ASSERT_EQ(collection_indexes(db(), docs_)->size(), 1u);
  EXPECT_EQ(collection_indexes(db(), docs_)->front().id, again);
}

TEST_F(IndexDropTest, DeleteIndexEntry) {
  IndexId id = create(scalar_request(docs_, "by_n", "n", Kind{Kind::Int}));
  IndexDescriptor d = descriptor(id);
  // No page yet: nothing to read.
  EXPECT_FALSE(*delete_index_entry(db(), d, Buf{'p'}));
  put_postings(id, 1);
  d = descriptor(id);
  const uint32_t leaf_root = d.tree->root_page;
  EXPECT_NE(leaf_root, 0u);
  // Now a page exists but the key does not, and the answer is again false rather than an error.
  EXPECT_FALSE(*delete_index_entry(db(), d, Buf{'p'}));

  // Enough postings to split the root; then, while Dropping, deletions lower the tree again and
  // every new root reaches the stored descriptor.
  put_postings(id, 2000, 2);
  d = descriptor(id);
  EXPECT_NE(d.tree->root_page, leaf_root);
  ASSERT_TRUE(begin_drop_index(db(), id));
  // Read again so that d carries the Dropping state and the split root. Each deletion works on
  // this copy and stores a new root when it changes, and the check below confirms that doing so
  // keeps the state Dropping.
  d = descriptor(id);
  const uint32_t split_root = d.tree->root_page;
  for (int n = 1; n <= 2001; ++n) {
    Key key = posting_key(id, int_key(n), static_cast<uint64_t>(n));
    auto existed = delete_index_entry(db(), d, kernel::Bytes(key.data(), key.size()));
    ASSERT_TRUE(existed && *existed) << n;
  }
  EXPECT_NE(d.tree->root_page, split_root);
  IndexDescriptor stored = descriptor(id);
  EXPECT_EQ(stored.tree, d.tree);
  EXPECT_EQ(stored.state, IndexState::Dropping);
  EXPECT_EQ(drop(id), (std::vector<bool>{true}));

  // The poison check comes before the lookup: the index is already gone, yet beginning its drop
  // answers Failed, not NotFound.
  db().set_poisoned();
  EXPECT_EQ(delete_index_entry(db(), d, Buf{'p'}).error().display(), "Failed");
  EXPECT_EQ(begin_drop_index(db(), id).error().display(), "Failed");
}

}  // namespace index_drop_test
}  // namespace zorvial::engine
