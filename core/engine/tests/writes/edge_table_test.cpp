// SQL edge tables: definition and declaration refusals, the bound view, reads at one end, key
// lookups, filters, property updates, and the edge table map across declarations and
// rollbacks. The ends are real rows of `people`; edges are written as their records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/catalog/graph/edge_table_binding.h"
#include "core/engine/src/index/graph/bound_edge_table.h"
#include "core/engine/src/index/graph/drop_collection_begin.h"
#include "core/engine/src/index/graph/edge_records.h"
#include "core/engine/src/index/graph/edge_table_definition.h"
#include "core/engine/src/index/graph/edge_table_key_lookup.h"
#include "core/engine/src/index/graph/edge_table_map.h"
#include "core/engine/src/index/graph/edge_table_reads.h"
#include "core/engine/src/index/graph/edge_table_updates.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine {
namespace edge_table_test {

using testing::json;
using testing::key_bytes;
using Ref = EdgeTableBinding::Reference;

// Columns built here carry a name and a kind and nothing more. The kind matters to the tests: an
// end must be a Text column, so `integer` and `real` columns also serve as columns that cannot be
// an end.
LayoutField text(const char* name) { return LayoutField{name, Kind{Kind::Text}}; }
LayoutField real(const char* name) { return LayoutField{name, Kind{Kind::Real}}; }
LayoutField integer(const char* name) { return LayoutField{name, Kind{Kind::Int}}; }

// Each test starts from the same committed state: a `people` collection with the rows ann, bob and
// cat, the graph feature admitted and a default graph header. Tests then define tables through the
// engine but plant edges as raw records, which lets them store states the write path would refuse.
class EdgeTables : public testing::RowWriteTest {
 protected:
  // The order matters: the base class opens the database first, and `people_` must be set before
  // `person` puts rows into it. The commit at the end makes this state the floor that a test's
  // `rollback()` returns to; without it a rollback would take the people away as well.
  void SetUp() override {
    RowWriteTest::SetUp();
    people_ = create("people", {text("name")});
    for (const char* key : {"ann", "bob", "cat"}) ann_bob_cat_.push_back(person(key));
    // Feature and header are written by hand here, so these tests do not depend on a first
    // declaration to bring the graph in. That route has its own test on the plain row fixture.
    ASSERT_TRUE(admit_feature(db(), feature::kGraph));
    ASSERT_TRUE(write_graph_header(db(), GraphHeader{}));
    commit();
  }

  // The key is what filters name, as in `{"src":"ann"}`, while the returned id is what edge
  // records hold. A failed put is reported without stopping the test and yields a default id.
  EntityId person(std::string_view key) {
    auto put = put_entry(db(), people_, key, json(R"({"name":"x"})"));
    EXPECT_TRUE(put) << put.error().display();
    return put ? *put : EntityId{};
  }

  // A committed table (src, dst, weight REAL, label, seq INT, n INT) referencing people twice.
  CollectionId edge_table(std::string_view name, std::vector<std::string> key,
                          std::string_view type_name = "") {
    // The collection has to exist with its columns before the definition can name them as
    // references or key. `src` and `dst` are Text because an end is named by its row's key.
    CollectionId table = create(name, {text("src"), text("dst"), real("weight"), text("label"),
                                       integer("seq"), integer("n")});
    std::vector<Ref> references = {{"src", people_}, {"dst", people_}};
    // An empty `key` defines a table without a primary key.
    auto defined = validate_edge_table_definition(db(), table, references, key);
    EXPECT_TRUE(defined) << defined.error().display();
    // With no type name the table stays defined but undeclared, a state that binding refuses.
    // Otherwise `src` becomes the source and `dst` the destination in the graph `g`.
    if (!type_name.empty()) {
      auto declared = intern_graph_name(db(), table, type_name, {"src", "dst", "g"});
      EXPECT_TRUE(declared) << declared.error().display();
    }
    // Once committed, the table survives a later `rollback()`, so a test can roll back a
    // declaration it makes itself and still have the table.
    commit();
    return table;
  }
  // Precondition: the table is declared. For an undeclared one the bind gives an error, and there
  // is no value to return.
  BoundEdgeTable bound(CollectionId table) {
    auto bound = bind_edge_table_columns(db(), table);
    EXPECT_TRUE(bound) << bound.error().display();
    return *bound;
  }
  // The key runs from source to destination whichever end is read later, so a table keyed by `dst`
  // uses the same form. Context 0 is the one the table's reads look in.
  EdgeKey edge_of(const BoundEdgeTable& table, EntityId from, EntityId to) {
    return EdgeKey{from, GraphContextId{0}, table.edge_type(), to};
  }
  // Both records of an edge with `properties`; with `primary_only` the reverse is left out.
  void put_edge(const EdgeKey& edge, uint64_t edge_id, std::string_view properties,
                bool primary_only = false) {
    // The records go straight to the store, past any check of columns or key. That is how a test
    // can give the TEXT column `label` the value 1.0, or choose edge ids freely.
    std::vector<uint8_t> value = *encode_edge_properties(json(properties));
    PageWalStore* store = *require_writer(db());
    Key primary = edge_record_key(kPrimaryEdgeTag, edge, edge_id);
    ASSERT_TRUE(writer_put(*store, kernel::Bytes(primary.data(), primary.size()),
                           kernel::Bytes(value.data(), value.size())));
    // Stopping here halves the writes for the large outgoing reads, and also gives the damaged
    // edge that an update must refuse.
    if (primary_only) return;
    // The reverse record has an empty value: properties live in the primary record alone, and an
    // update reports a nonempty reverse record as corrupt.
    Key reverse = edge_record_key(kReverseEdgeTag, edge, edge_id);
    ASSERT_TRUE(writer_put(*store, kernel::Bytes(reverse.data(), reverse.size()), {}));
  }
  // Decodes the stored primary record itself instead of going through an edge read, so update
  // tests check what was written and not what a read makes of it.
  JsonValue properties_of(const EdgeKey& edge, uint64_t edge_id) {
    auto value = raw(edge_record_key(kPrimaryEdgeTag, edge, edge_id));
    EXPECT_TRUE(value);
    return value ? *decode_edge_properties(kernel::Bytes(value->data(), value->size()))
                 : JsonValue();
  }
  // Keeps the order of the result, so comparing these ids checks the read order too.
  std::vector<uint64_t> ids(const std::vector<EdgeWithProperties>& edges) {
    std::vector<uint64_t> out;
    for (const auto& edge : edges) out.push_back(edge.edge_id);
    return out;
  }

  CollectionId people_;
  std::vector<EntityId> ann_bob_cat_;
};

TEST_F(EdgeTables, DefinitionStoresTheBindingAndSetsTheFeature) {
  CollectionId table = create("likes", {text("src"), text("dst"), real("weight")});
  // Creating the collection leaves the bit clear; it is the definition below that sets it.
  ASSERT_EQ(db().feature_word() & feature::kEdgeTables, 0u);
  std::vector<Ref> references = {{"src", people_}, {"dst", people_}};
  ASSERT_TRUE(validate_edge_table_definition(db(), table, references, {}));
  EXPECT_NE(db().feature_word() & feature::kEdgeTables, 0u);
  commit();
  // After the reopen the descriptor comes from the stored catalog, which shows that the binding
  // was persisted and not just held in memory.
  reopen();
  CatalogDescriptor descriptor = *catalog_entry(db(), table);
  ASSERT_TRUE(descriptor.binding);
  EXPECT_EQ(*descriptor.binding, (EdgeTableBinding{references, {}, std::nullopt}));
  std::vector<uint8_t> section;
  ASSERT_TRUE(encode_edge_table_binding(*descriptor.binding, section));
  // Version 1, two references, no key column, no declaration.
  EXPECT_EQ(section[0], 1);
  EXPECT_EQ(section[1], 2);
  // Counting from the end keeps these two checks independent of how many bytes the encoded
  // references take.
  EXPECT_EQ(section[section.size() - 2], 0);
  EXPECT_EQ(section.back(), 0);
}

TEST_F(EdgeTables, DefinitionRefusalsChangeNothing) {
  // The columns serve the cases below: `n` is an Int and so cannot be an end, `weight` is a
  // property that cannot be a key alone, and there is no column `when` or `to`.
  CollectionId likes = create("likes", {text("src"), text("dst"), real("weight"), integer("n")});
  CollectionId other = edge_table("other", {});
  // No collection with this id is created here. Referencing it comes back as Corrupt, unlike the
  // other cases, which are InvalidInput.
  CollectionId missing{900};
  struct Case {
    std::vector<Ref> references;
    std::vector<std::string> key;
    std::string error;
  } cases[] = {
      {{}, {}, "InvalidInput(\"an edge table has at least one REFERENCES column\")"},
      {{{"to", people_}},
       {},
       "InvalidInput(\"REFERENCES names `to`, a column the table has not got\")"},
      {{{"__z7_key", people_}},
       {},
       "InvalidInput(\"REFERENCES names `__z7_key`, a column the table has not got\")"},
      {{{"src", people_}, {"n", people_}},
       {},
       "InvalidInput(\"REFERENCES column `n` is Int: an end is named by its row's key, which is "
       "TEXT\")"},
      {{{"src", people_}, {"src", people_}},
       {},
       "InvalidInput(\"`src` carries REFERENCES twice\")"},
      {{{"src", missing}}, {}, "Corrupt(\"all metadata copies missing or damaged\")"},
      {{{"src", people_}, {"dst", other}},
       {},
       "InvalidInput(\"`dst` references `other`, an edge table: an edge joins two rows\")"},
      {{{"src", people_}, {"dst", people_}},
       {"src", "when"},
       "InvalidInput(\"PRIMARY KEY names `when`, a column the table has not got\")"},
      {{{"src", people_}, {"dst", people_}},
       {"src", "src"},
       "InvalidInput(\"PRIMARY KEY names `src` twice\")"},
      {{{"src", people_}, {"dst", people_}},
       {"weight"},
       "InvalidInput(\"an edge table's PRIMARY KEY must name an end: a key over properties alone "
       "needs an index over edge properties, which does not exist (docs/core/EDGE_TABLES.md "
       "§3)\")"},
  };
  // The cases share one table, so a refusal must leave no binding behind. If one did, the next
  // case would fail with "already an edge table" instead of its own message.
  for (const Case& c : cases) {
    auto refused = validate_edge_table_definition(db(), likes, c.references, c.key);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error().display(), c.error);
    // A refusal must come without poisoning the handle, since the next case goes on with no
    // rollback in between.
    EXPECT_FALSE(db().poisoned()) << c.error;
    EXPECT_FALSE(catalog_entry(db(), likes)->binding) << c.error;
  }

  // A table that holds a row is refused until the row is gone; a key over an end and a
  // property passes, and the table may reference itself.
  ASSERT_TRUE(put_entry(db(), likes, "r1", json(R"({"src":"ann"})")));
  // `dst` references `likes` itself, which has no binding at this point, unlike `other` in the
  // refused case above.
  std::vector<Ref> self = {{"src", people_}, {"dst", likes}};
  std::vector<std::string> key = {"src", "weight"};
  auto refused = validate_edge_table_definition(db(), likes, self, key);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "`likes` holds rows: a table that is declared an edge table must be empty, because "
            "its rows are not edges");
  // Neither the put nor the delete is committed, so the emptiness check has to follow the pending
  // state of the table, not the last commit.
  ASSERT_TRUE(delete_row(db(), likes, key_bytes("r1")));
  auto accepted = validate_edge_table_definition(db(), likes, self, key);
  ASSERT_TRUE(accepted) << accepted.error().display();
  // Repeating the very definition that was just accepted is refused as well: a binding is set once
  // and is not idempotent.
  auto again = validate_edge_table_definition(db(), likes, self, key);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "`likes` is already an edge table");
}

TEST_F(EdgeTables, DeclarationRefusalsWriteNothing) {
  CollectionId three =
      create("three", {text("a"), text("b"), text("c"), text("label"), integer("n")});
  // Three references leave a choice of ends, so a declaration can pick a pair that the key does
  // not touch.
  std::vector<Ref> references = {{"a", people_}, {"b", people_}, {"c", people_}};
  // Because of this key, a declaration must take `c` as source or destination: (a, b) is refused
  // below, while (a, c) is accepted.
  std::vector<std::string> key = {"c", "label"};
  ASSERT_TRUE(validate_edge_table_definition(db(), three, references, key));
  CollectionId plain = create("plain", {text("a")});
  commit();
  // This table covers two refusals: declaring it a second time, and reusing its type name
  // `declared_type` for another table.
  CollectionId declared = edge_table("declared", {}, "declared_type");
  // Taken after `declared` has its type, so a refused attempt that used up an edge type or raised
  // the count would show as a difference.
  GraphHeader before = *read_graph_header(db());
  struct Case {
    CollectionId table;
    std::string type_name;
    EdgeTableDeclarationInput declaration;
    std::string error;
  } cases[] = {
      {plain, "t", {"a", "a", "g"}, "InvalidInput(\"`plain` is not an edge table\")"},
      {declared,
       "t",
       {"src", "dst", "g"},
       "InvalidInput(\"`declared` is already declared by a property graph\")"},
      {three,
       "t",
       {"a", "label", "g"},
       "InvalidInput(\"`three` has no REFERENCES column `label`\")"},
      // The key (c, label) fixes neither the source a nor the destination b.
      {three,
       "t",
       {"a", "b", "g"},
       "InvalidInput(\"`three`'s PRIMARY KEY names neither `a` nor `b`: a key is checked at one "
       "end of an edge, so it must name the source or the destination\")"},
      {three, "", {"a", "c", "g"}, "InvalidInput(\"edge type name requires 1..128 UTF-8 bytes\")"},
      {three,
       std::string(129, 't'),
       {"a", "c", "g"},
       "InvalidInput(\"edge type name requires 1..128 UTF-8 bytes\")"},
      {three, "declared_type", {"a", "c", "g"}, "AlreadyExists"},
      {three,
       "t",
       {"a", "c", std::string(256, 'g')},
       "InvalidInput(\"a property graph name is at most 255 bytes\")"},
  };
  for (const Case& c : cases) {
    // A planted entry makes the clearing visible. With an already empty slot, the check after the
    // refusal would pass even if the attempt never touched the map.
    db().edge_table_map().set(EdgeTableMap{{EdgeTypeId{77}, people_}});
    auto refused = intern_graph_name(db(), c.table, c.type_name, c.declaration);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error().display(), c.error);
    EXPECT_FALSE(db().poisoned()) << c.error;
    EXPECT_FALSE(db().edge_table_map().get()) << "every attempt empties the map: " << c.error;
    EXPECT_EQ(*read_graph_header(db()), before) << c.error;
    // The binding from the definition must still be there, hence the direct access; what must be
    // missing is its declaration.
    EXPECT_FALSE(catalog_entry(db(), three)->binding->declaration) << c.error;
  }
  // The key names the destination c: accepted, with the next edge type.
  auto accepted = intern_graph_name(db(), three, "t", {"a", "c", "g"});
  ASSERT_TRUE(accepted) << accepted.error().display();
  // The type equals the allocator value read before the refusals, so none of the eight failed
  // attempts consumed a number.
  EXPECT_EQ(*accepted, EdgeTypeId{before.edge_type_allocator});
  EXPECT_EQ(read_graph_header(db())->edge_type_count, before.edge_type_count + 1);
}

TEST_F(EdgeTables, BindingRefusalsAndTheBoundView) {
  CollectionId undeclared = edge_table("undeclared", {});
  CollectionId plain = create("plain", {text("a")});
  auto not_table = bind_edge_table_columns(db(), plain);
  ASSERT_FALSE(not_table);
  EXPECT_EQ(not_table.error().message(), "`plain` is not an edge table");
  // Defined but undeclared is an error of its own: both references are known, but not which one is
  // the source.
  auto not_declared = bind_edge_table_columns(db(), undeclared);
  ASSERT_FALSE(not_declared);
  EXPECT_EQ(not_declared.error().message(),
            "`undeclared` is an edge table no property graph has declared yet, so neither end is "
            "the source: declare it with CREATE PROPERTY GRAPH ... EDGE TABLES (undeclared SOURCE "
            "KEY (...) ... DESTINATION KEY (...) ...)");

  CatalogDescriptor damaged = *catalog_entry(db(), undeclared);
  // `weight` is a real column of the table but not one of its references. Writing the descriptor
  // directly gets past the declaration checks, so the bind itself has to notice the mismatch.
  damaged.binding->declaration = EdgeTableBinding::Declaration{"src", "weight", EdgeTypeId{5}, ""};
  ASSERT_TRUE(write_catalog_descriptor(db(), damaged));
  auto corrupt = bind_edge_table_columns(db(), undeclared);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().display(),
            "Corrupt(\"edge table binding names a column it does not reference\")");

  // A separate table is needed for the good case, since the descriptor of `undeclared` is now
  // damaged.
  CollectionId knows = edge_table("knows", {"src", "dst"}, "knows");
  BoundEdgeTable table = bound(knows);
  EXPECT_EQ(table.name, "knows");
  EXPECT_EQ(table.source_collection, people_);
  EXPECT_EQ(table.destination_collection, people_);
  EXPECT_TRUE(table.has_column("weight"));
  // `__z7_key` counts as unknown here, just as it does in a definition and in a filter.
  EXPECT_FALSE(table.has_column("__z7_key"));
  // A row may leave columns out: `seq` and `n` are missing here and the row still fits. A value of
  // the wrong kind, as in the next row, does not.
  EXPECT_TRUE(edge_table_row_to_edge(table, json(R"({"weight":1.5,"label":"x"})")));
  auto misfit = edge_table_row_to_edge(table, json(R"({"weight":"heavy"})"));
  ASSERT_FALSE(misfit);
  EXPECT_EQ(misfit.error().display(),
            "InvalidInput(\"an edge of `knows` does not fit its columns: expected finite real\")");
}

TEST_F(EdgeTables, ReadsAtOneEndInOrderWithTheirProperties) {
  BoundEdgeTable table = bound(edge_table("knows", {"src", "label"}, "knows"));
  auto [ann, bob, cat] = std::tuple(ann_bob_cat_[0], ann_bob_cat_[1], ann_bob_cat_[2]);
  // The edges are written out of order on purpose, so the order of the result must come from the
  // records and not from insertion.
  put_edge(edge_of(table, ann, cat), 2, R"({"label":"c2"})");
  put_edge(edge_of(table, ann, bob), 9, R"({"label":"b9"})");
  put_edge(edge_of(table, ann, bob), 4, R"({"label":"b4"})");
  put_edge(edge_of(table, cat, bob), 1, R"({"label":"from cat"})");
  // Another type and another context are not the table's.
  put_edge(EdgeKey{ann, GraphContextId{0}, EdgeTypeId{table.edge_type().value + 1}, bob}, 0, "{}");

  auto out = read_edges_at_end(db(), table, ann, kSourceEnd);
  ASSERT_TRUE(out) << out.error().display();
  // Order is by the far end first, then by edge id: bob was created before cat, so his edges 4 and
  // 9 come ahead of cat's edge 2 although 2 is the smallest id.
  EXPECT_EQ(ids(*out), (std::vector<uint64_t>{4, 9, 2}));
  EXPECT_EQ((*out)[0].far, bob);
  EXPECT_EQ((*out)[0].properties, json(R"({"label":"b4"})"));

  auto in = read_edges_at_end(db(), table, bob, kDestinationEnd);
  ASSERT_TRUE(in) << in.error().display();
  // The same order at the destination: ann's edges 4 and 9, then cat's edge 1. The planted ann to
  // bob edge of the other type, with id 0, must not appear.
  EXPECT_EQ(ids(*in), (std::vector<uint64_t>{4, 9, 1}));
  EXPECT_EQ((*in)[2].far, cat);
  // Reverse records are empty, so an incoming read has to fetch the properties from the primary
  // record of each edge it finds.
  EXPECT_EQ((*in)[2].properties, json(R"({"label":"from cat"})"));

  // An incoming edge whose primary record is gone is damage.
  Key primary = edge_record_key(kPrimaryEdgeTag, edge_of(table, cat, bob), 1);
  PageWalStore* store = *require_writer(db());
  // The reverse record stays, so the read still finds the edge at bob but can no longer get its
  // properties. It must fail rather than skip the edge.
  ASSERT_TRUE(writer_delete(*store, kernel::Bytes(primary.data(), primary.size())));
  auto damaged = read_edges_at_end(db(), table, bob, kDestinationEnd);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().display(), "Corrupt(\"an edge's primary posting is missing\")");
}

TEST_F(EdgeTables, ReadsAreCompleteOrRefused) {
  BoundEdgeTable table = bound(edge_table("knows", {"src", "label"}, "knows"));
  EntityId ann = ann_bob_cat_[0], bob = ann_bob_cat_[1];
  // An outgoing read walks the primary records only.
  for (uint64_t id = 1; id <= kMaxEdgeTableRead; ++id) {
    // The edges run parallel between one pair and differ in id alone, which is enough to count
    // separately towards the bound at ann.
    put_edge(edge_of(table, ann, bob), id, "{}", true);
    // Committing in groups keeps the pending writes small: 65536 edges make 16 commits.
    if (id % 4096 == 0) commit();
  }
  auto all = read_edges_at_end(db(), table, ann, kSourceEnd);
  ASSERT_TRUE(all) << all.error().display();
  // The bound is inclusive: exactly 65536 edges are still returned in full.
  EXPECT_EQ(all->size(), kMaxEdgeTableRead);
  // A filter on `src` reads at the same end, so it has to accept and refuse at the same counts as
  // the direct read.
  auto matched = parse_edge_filter(db(), table, json(R"({"src":"ann"})"));
  ASSERT_TRUE(matched) << matched.error().display();
  EXPECT_EQ(matched->size(), kMaxEdgeTableRead);

  // Edge 65537 tips the read over. The result is an error and not the first 65536 edges, so a
  // caller cannot mistake a cut list for a whole one.
  put_edge(edge_of(table, ann, bob), kMaxEdgeTableRead + 1, "{}", true);
  const std::string refusal =
      "InvalidInput(\"more than 65536 edges of `knows` at one end: the read is complete or it is "
      "an error\")";
  auto over = read_edges_at_end(db(), table, ann, kSourceEnd);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), refusal);
  auto filtered = parse_edge_filter(db(), table, json(R"({"src":"ann"})"));
  ASSERT_FALSE(filtered);
  EXPECT_EQ(filtered.error().display(), refusal);
}

TEST_F(EdgeTables, KeyLookupsCompareEndsAndKeyProperties) {
  auto [ann, bob, cat] = std::tuple(ann_bob_cat_[0], ann_bob_cat_[1], ann_bob_cat_[2]);
  BoundEdgeTable by_ends = bound(edge_table("by_ends", {"src", "dst"}, "by_ends"));
  BoundEdgeTable by_label = bound(edge_table("by_label", {"src", "label"}, "by_label"));
  BoundEdgeTable by_seq = bound(edge_table("by_seq", {"dst", "seq"}, "by_seq"));
  BoundEdgeTable unkeyed = bound(edge_table("unkeyed", {}, "unkeyed"));
  put_edge(edge_of(by_ends, ann, bob), 0, R"({"weight":1.0})");
  put_edge(edge_of(by_label, ann, bob), 1, R"({"label":"x"})");
  // A number in a TEXT column, possible because the record is planted directly; it lets the
  // lookups below tell 1 from 1.0.
  put_edge(edge_of(by_label, ann, cat), 2, R"({"label":1.0})");
  put_edge(edge_of(by_seq, cat, bob), 3, R"({"seq":7})");
  put_edge(edge_of(unkeyed, ann, bob), 4, "{}");

  // A failed lookup fails the test, whereas a lookup that finds nothing gives nullopt, so the
  // expectations below distinguish "no such edge" from an error.
  auto found_id = [&](const BoundEdgeTable& table, EdgeKey row,
                      std::string_view values) -> std::optional<uint64_t> {
    auto found = find_edge_by_key_columns(db(), table, row, json(values));
    EXPECT_TRUE(found) << found.error().display();
    if (!found || !*found) return std::nullopt;
    return (*found)->edge_id;
  };
  // The key is the two ends, so the differing weight (5.0 asked, 1.0 stored) does not matter.
  EXPECT_EQ(found_id(by_ends, edge_of(by_ends, ann, bob), R"({"weight":5.0})"), 0u);
  // An ann to cat edge does exist, but under the type of `by_label`; a lookup stays within its own
  // table's type.
  EXPECT_EQ(found_id(by_ends, edge_of(by_ends, ann, cat), "{}"), std::nullopt);
  // (source, label): any destination, the label under JSON equality.
  EXPECT_EQ(found_id(by_label, edge_of(by_label, ann, cat), R"({"label":"x"})"), 1u);
  EXPECT_EQ(found_id(by_label, edge_of(by_label, ann, bob), R"({"label":"y"})"), std::nullopt);
  // The stored label is the real 1.0. The integer 1 is not equal to it, so this finds nothing,
  // while 1.0 in the next line finds edge 2 even though the row names bob and the edge leads to
  // cat.
  EXPECT_EQ(found_id(by_label, edge_of(by_label, ann, bob), R"({"label":1})"), std::nullopt);
  EXPECT_EQ(found_id(by_label, edge_of(by_label, ann, bob), R"({"label":1.0})"), 2u);
  // The label matches edge 1, but that edge starts at ann; the source is part of the key and must
  // match too.
  EXPECT_EQ(found_id(by_label, edge_of(by_label, bob, bob), R"({"label":"x"})"), std::nullopt);
  // (destination, seq): read at the destination, properties from the primary record.
  EXPECT_EQ(found_id(by_seq, edge_of(by_seq, ann, bob), R"({"seq":7})"), 3u);
  EXPECT_EQ(found_id(by_seq, edge_of(by_seq, ann, bob), R"({"seq":8})"), std::nullopt);
  // An array has no member `seq`, so no key value can match. The lookup answers "none" and not an
  // error.
  EXPECT_EQ(found_id(by_seq, edge_of(by_seq, ann, bob), "[]"), std::nullopt);
  // Without a key there is nothing to collide with, even though an edge between the same two rows
  // is stored.
  EXPECT_EQ(found_id(unkeyed, edge_of(unkeyed, ann, bob), "{}"), std::nullopt);
}

// A key of exactly the two ends names one edge without id per pair: the lookup reads that
// pair's record, however many edges the source has, and hands back its properties.
TEST_F(EdgeTables, AKeyOfBothEndsReadsThePairAlone) {
  auto [ann, bob, cat] = std::tuple(ann_bob_cat_[0], ann_bob_cat_[1], ann_bob_cat_[2]);
  BoundEdgeTable table = bound(edge_table("by_ends", {"src", "dst"}, "by_ends"));
  put_edge(edge_of(table, ann, bob), 0, R"({"weight":1.5,"label":"x"})");
  // Ids start at 1, leaving id 0 to the ann to bob edge. Together ann has 65536 + 1 edges, one
  // past the bound, so a lookup that scanned her end would fail.
  for (uint64_t id = 1; id <= kMaxEdgeTableRead; ++id) {
    put_edge(edge_of(table, ann, cat), id, "{}", true);
    if (id % 4096 == 0) commit();
  }
  ASSERT_FALSE(read_edges_at_end(db(), table, ann, kSourceEnd));  // past the read's bound
  struct Case {
    EntityId from, to;
    const char* properties;  // none: no edge
  };
  // ann to cat has 65536 edges but none with id 0, the id the lookup reads, so it finds none. bob
  // to ann checks the direction: the stored edge runs the other way and must not match.
  for (const Case& c : {Case{ann, bob, R"({"label":"x","weight":1.5})"}, Case{ann, cat, nullptr},
                        Case{bob, ann, nullptr}}) {
    auto found = find_edge_by_key_columns(db(), table, edge_of(table, c.from, c.to), json("{}"));
    ASSERT_TRUE(found) << found.error().display();
    ASSERT_EQ(found->has_value(), c.properties != nullptr);
    if (!c.properties) continue;
    EXPECT_EQ((*found)->edge, edge_of(table, c.from, c.to));
    EXPECT_EQ((*found)->far, c.to);
    EXPECT_EQ((*found)->edge_id, 0u);
    EXPECT_EQ((*found)->properties, json(c.properties));
  }
}

TEST_F(EdgeTables, FiltersStartAtAnEnd) {
  BoundEdgeTable table = bound(edge_table("knows", {"src", "label"}, "knows"));
  auto [ann, bob, cat] = std::tuple(ann_bob_cat_[0], ann_bob_cat_[1], ann_bob_cat_[2]);
  // Weights 2 and 2.0 are stored on purpose as an integer and a real: a filter compares them as
  // JSON values, which differ.
  put_edge(edge_of(table, ann, bob), 1, R"({"weight":2})");
  put_edge(edge_of(table, ann, cat), 2, R"({"weight":2.0})");
  put_edge(edge_of(table, cat, bob), 3, R"({"weight":2})");
  put_edge(edge_of(table, bob, bob), 4, R"({})");

  // `zed` is no row of `people`, and a filter naming it selects nothing without an error. With
  // `dst` bob, weight 2 selects edges 1 and 3, as edge 4 has no weight; weight 2.0 selects none,
  // because edge 2, which holds it, ends at cat.
  struct Case {
    const char* filter;
    std::vector<uint64_t> ids;
  } selections[] = {
      {R"({"src":"ann"})", {1, 2}},
      {R"({"src":"zed"})", {}},
      {R"({"src":"ann","dst":"zed"})", {}},
      {R"({"src":"ann","dst":"cat"})", {2}},
      {R"({"dst":"bob","weight":2})", {1, 3}},
      {R"({"dst":"bob","weight":2.0})", {}},
  };
  for (const Case& c : selections) {
    auto selected = parse_edge_filter(db(), table, json(c.filter));
    ASSERT_TRUE(selected) << c.filter << ": " << selected.error().display();
    EXPECT_EQ(ids(*selected), c.ids) << c.filter;
  }

  // These filters are refused outright instead of giving an empty result: they have the wrong
  // shape, name an unknown column, give an end that is not text, or name no end to start from.
  struct Refusal {
    const char* filter;
    std::string message;
  } refusals[] = {
      {"[1]", "an edge filter is an object"},
      {R"({"src":"ann","colour":1})", "`knows` has no column `colour`"},
      {R"({"__z7_key":"k","src":"ann"})", "`knows` has no column `__z7_key`"},
      {R"({"src":42})", "`src` names a row by its TEXT key, not 42"},
      {R"({"weight":2})",
       "a WHERE on `knows` must name `src` or `dst`: without an end the read is every edge of the "
       "type, and there is no index over edge properties (docs/core/EDGE_TABLES.md §4.5)"},
  };
  for (const Refusal& r : refusals) {
    auto refused = parse_edge_filter(db(), table, json(r.filter));
    ASSERT_FALSE(refused) << r.filter;
    EXPECT_EQ(refused.error().message(), r.message);
  }
}

TEST_F(EdgeTables, PropertyUpdates) {
  BoundEdgeTable table = bound(edge_table("knows", {"src", "label"}, "knows"));
  EntityId ann = ann_bob_cat_[0], bob = ann_bob_cat_[1], cat = ann_bob_cat_[2];
  // An identity is the edge key together with the edge id, since one pair of rows may have several
  // edges of the same type.
  EdgeIdentity one{edge_of(table, ann, bob), 1};
  put_edge(one.edge, 1, R"({"weight":1.0})");
  ASSERT_EQ(update_edge_properties(db(), one, json(R"({"weight":3.0})")), true);
  EXPECT_EQ(properties_of(one.edge, 1), json(R"({"weight":3.0})"));
  // Changing a property leaves the ends alone, so the new row maps to the same identity.
  EXPECT_EQ(edge_key_for_row(db(), one, json(R"({"weight":4.0})")), one);

  // A removed edge answers false and writes nothing; a missing reverse record is damage.
  EdgeIdentity gone{edge_of(table, ann, cat), 7};
  EXPECT_EQ(update_edge_properties(db(), gone, json("{}")), false);
  EXPECT_FALSE(raw(edge_record_key(kPrimaryEdgeTag, gone.edge, 7)));
  // With the reverse record left out, the primary exists and the edge is not simply gone; the
  // update must report damage where the case above answers false.
  EdgeIdentity half{edge_of(table, bob, cat), 8};
  put_edge(half.edge, 8, "{}", true);
  auto damaged = update_edge_properties(db(), half, json("{}"));
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().display(), "Corrupt(\"missing/nonempty reverse edge marker\")");

  // Type 99 is never declared and context 5 never created. Such identities are errors, in contrast
  // to a missing edge under a known type and context.
  EdgeIdentity unknown{EdgeKey{ann, GraphContextId{0}, EdgeTypeId{99}, bob}, 1};
  EXPECT_EQ(update_edge_properties(db(), unknown, json("{}")).error().message(),
            "unknown edge type identity");
  EdgeIdentity context{EdgeKey{ann, GraphContextId{5}, table.edge_type(), bob}, 1};
  EXPECT_EQ(update_edge_properties(db(), context, json("{}")).error().message(),
            "unknown graph context identity");
  // Even the Corrupt answer above leaves the handle usable, as these refusals come before anything
  // is written.
  EXPECT_FALSE(db().poisoned());
}

TEST_F(EdgeTables, AFailedUpdateBatchChangesNothing) {
  BoundEdgeTable table = bound(edge_table("knows", {"src", "label"}, "knows"));
  EntityId ann = ann_bob_cat_[0], bob = ann_bob_cat_[1], cat = ann_bob_cat_[2];
  EdgeIdentity first{edge_of(table, ann, bob), 1}, second{edge_of(table, ann, cat), 2};
  put_edge(first.edge, 1, R"({"weight":1.0})");
  put_edge(second.edge, 2, R"({"weight":2.0})");
  commit();

  // The label alone is as long as the whole limit, so the encoded object, which also holds the
  // member name, must exceed it.
  std::string too_long(kMaxEdgePropertiesBytes, 'x');
  JsonValue oversized = JsonValue::object({{"label", JsonValue(too_long)}});
  struct Case {
    JsonValue second_value;
    std::string error;
  } cases[] = {
      {json("[1]"), "InvalidInput(\"edge properties must be an object\")"},
      {oversized, "InvalidInput(\"encoded edge properties exceed 64 KiB\")"},
  };
  for (const Case& c : cases) {
    // The bad value comes second, so an update that wrote while it checked would already have
    // changed `first`. Reading its weight as 1.0 afterwards shows that the batch is checked in
    // full before any write.
    std::vector<EdgeUpdate> updates = {{first, json(R"({"weight":10.0})")},
                                       {second, c.second_value}};
    auto refused = update_edge_table_rows(db(), updates);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error().display(), c.error);
    EXPECT_FALSE(db().poisoned());
    EXPECT_EQ(properties_of(first.edge, 1), json(R"({"weight":1.0})")) << c.error;
  }
  // The middle update names an edge that was never stored. It does not fail the batch or stop the
  // one after it, and the result 3 counts the updates given, not the records changed.
  std::vector<EdgeUpdate> updates = {{first, json(R"({"weight":10.0})")},
                                     {EdgeIdentity{edge_of(table, cat, ann), 3}, json("{}")},
                                     {second, json(R"({"weight":20.0})")}};
  ASSERT_EQ(update_edge_table_rows(db(), updates), 3u);
  EXPECT_EQ(properties_of(first.edge, 1), json(R"({"weight":10.0})"));
  EXPECT_EQ(properties_of(second.edge, 2), json(R"({"weight":20.0})"));
}

TEST_F(EdgeTables, TheEdgeTableMapAndLookupsByGraph) {
  // Collection ids grow with creation; declarations in another order give other edge types.
  CollectionId first = edge_table("t_first", {});
  CollectionId second = edge_table("t_second", {});
  CollectionId third = edge_table("t_third", {});
  auto declare = [&](CollectionId table, const char* type, const char* graph) {
    auto declared = intern_graph_name(db(), table, type, {"src", "dst", graph});
    EXPECT_TRUE(declared) << declared.error().display();
    return *declared;
  };
  // Declared in reverse of creation, so edge types and collection ids rise in opposite directions
  // and a mix-up of the two orders would show.
  EdgeTypeId third_type = declare(third, "c", "Social");
  EdgeTypeId second_type = declare(second, "b", "Work");
  EdgeTypeId first_type = declare(first, "a", "Social");
  auto map = scan_edge_table(db());
  ASSERT_TRUE(map) << map.error().display();
  EXPECT_EQ(*map, (EdgeTableMap{{third_type, third}, {second_type, second}, {first_type, first}}));
  // The scan leaves its result in the slot, where later callers find it until something clears it.
  EXPECT_EQ(db().edge_table_map().get(), *map);
  // The tables come in order of collection id: `first` leads although `third` was declared before
  // it.
  EXPECT_EQ(edge_table_lookup(db(), "Social"), (std::vector<CollectionId>{first, third}));
  EXPECT_EQ(edge_table_lookup(db(), "Work"), (std::vector<CollectionId>{second}));
  // Graph names are compared by case, and an unknown graph gives an empty list, not an error.
  EXPECT_EQ(edge_table_lookup(db(), "social"), std::vector<CollectionId>{});
}

TEST_F(EdgeTables, ARolledBackDeclarationLeavesNoMapEntry) {
  CollectionId table = edge_table("knows", {});
  // This scan caches an empty map before the declaration. If declaring did not drop it, the scan
  // after it would still miss the new table.
  EXPECT_EQ(scan_edge_table(db()), EdgeTableMap{});
  auto declared = intern_graph_name(db(), table, "knows", {"src", "dst", "g"});
  ASSERT_TRUE(declared);
  EXPECT_EQ(scan_edge_table(db()), (EdgeTableMap{{*declared, table}}));
  // The rollback must empty the slot along with undoing the catalog. A cached map left behind
  // would go on giving the type to a table that no longer has it.
  rollback();
  EXPECT_FALSE(db().edge_table_map().get());
  EXPECT_EQ(scan_edge_table(db()), EdgeTableMap{});
  // The table itself was committed earlier and remains; only its declaration is gone, so binding
  // is refused again.
  auto bound = bind_edge_table_columns(db(), table);
  ASSERT_FALSE(bound);
}

TEST_F(EdgeTables, LinksFollowTheMapThroughRollbacksAndDrops) {
  CollectionId table = edge_table("knows", {});
  auto [ann, bob, cat] = std::tuple(ann_bob_cat_[0], ann_bob_cat_[1], ann_bob_cat_[2]);
  auto declared = intern_graph_name(db(), table, "knows", {"src", "dst", "g"});
  ASSERT_TRUE(declared) << declared.error().display();
  // The refusal already applies to the pending declaration: link must consult the map that
  // includes it, not just committed state.
  auto refused = link(db(), ann, "knows", bob, json("{}"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "InvalidInput(\"edge type " + std::to_string(declared->value) +
                " belongs to edge table `knows`: its edges carry typed properties and a key, so "
                "they are written with INSERT INTO knows\")");
  // The declaration was never committed: once rolled back, the type is free again.
  rollback();
  auto linked = link(db(), ann, "knows", bob, json("{}"));
  ASSERT_TRUE(linked) << linked.error().display();
  commit();

  // A collection in the middle of its drop keeps its descriptor readable for the map.
  CollectionId doomed = create("doomed", {text("name")});
  // The drop has begun but not finished, so the next map read meets a collection in that state and
  // must not fail on it.
  ASSERT_TRUE(begin_drop_collection(db(), doomed, DropMode::Restrict));
  db().edge_table_map().clear();  // as a freshly opened handle has it: the map is read again
  auto during = link(db(), bob, "knows", cat, json("{}"));
  ASSERT_TRUE(during) << during.error().display();
  commit();
}

using EdgeTablesWithoutGraph = testing::RowWriteTest;

// Runs on the plain row fixture, with no graph header or feature set up, so the declaration has to
// create both the graph state and its first type.
TEST_F(EdgeTablesWithoutGraph, TheFirstDeclarationBringsTheGraphIn) {
  CollectionId people = create("people", {text("name")});
  CollectionId table = create("knows", {text("src"), text("dst")});
  std::vector<Ref> references = {{"src", people}, {"dst", people}};
  ASSERT_TRUE(validate_edge_table_definition(db(), table, references, {}));
  // Defining an edge table does not bring the graph feature in; that waits for the declaration.
  ASSERT_EQ(db().feature_word() & feature::kGraph, 0u);
  auto declared = intern_graph_name(db(), table, "knows", {"src", "dst", "g"});
  ASSERT_TRUE(declared) << declared.error().display();
  EXPECT_EQ(declared->value, 1u);
  EXPECT_NE(db().feature_word() & feature::kGraph, 0u);
  commit();
  auto found = lookup_edge_type(db(), "knows");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::optional<EdgeTypeId>(*declared));
}

// One thread alternates between storing a two-entry map and clearing the slot while three others
// read it. A reader may find the slot empty or holding the whole map, but nothing in between.
TEST_F(EdgeTables, TheMapSlotServesConcurrentReaders) {
  EdgeTableMapSlot slot;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    // The slot is captured by reference, which is valid because it outlives the threads, joined
    // below. The thread number is copied, since the loop variable goes on changing.
    threads.emplace_back([&slot, thread] {
      for (uint64_t round = 0; round < 2000; ++round) {
        if (thread == 0) {
          if (round % 2 == 0) {
            slot.set(
                EdgeTableMap{{EdgeTypeId{1}, CollectionId{1}}, {EdgeTypeId{2}, CollectionId{2}}});
          } else {
            slot.clear();
          }
        } else if (auto map = slot.get()) {
          // The map obtained from `get` must stay intact while it is in use, even if the writer
          // clears or replaces the slot at the same moment.
          EXPECT_EQ(map->size(), 2u);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace edge_table_test
}  // namespace zorvial::engine
