// db_contexts and db_edges over graphs written directly in the engine: names from the
// dictionary and the snapshot, the fallbacks for missing ones, row order, damaged records as
// SQL callers see them, and the refusal of a listing the descent cap would cut short.
#include "lang/src/virtual/graph_catalog_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/index/graph/edge_shapes.h"
#include "core/engine/tests/support/edge_fixture.h"

namespace zorvial::lang {
namespace graph_catalog_rows_test {

using engine::testing::edge;
using engine::testing::entity;
using Buf = std::vector<uint8_t>;

// Row count and columns stay at their defaults, since these tests need a table only to turn a
// collection id into a name.
CatalogTable table(uint32_t id, std::string name, std::string schema = "public") {
  CatalogTable t;
  t.id = engine::CollectionId{id};
  t.name = std::move(name);
  t.schema = std::move(schema);
  return t;
}

// A row of text and integer cells, for comparison.
std::vector<RowValue> cells(std::initializer_list<RowValue> values) { return values; }

// The graph of the engine's edge fixture (edge types 1..3, contexts 0..2), with the people (3)
// and places (4) tables and sales.t (5) in the snapshot.
class GraphCatalogRows : public engine::testing::EdgeFixture {
 protected:
  // kind selects the namespace of the entry, a context or an edge type. Each has its own ids, so
  // "follows" and "blue" can both be 1.
  void name(uint8_t kind, const std::string& text, uint64_t id) {
    ASSERT_TRUE(engine::write_graph_name(db(), engine::GraphName{text, id, kind}));
  }
  // Writes the edge's primary record straight under its key, one put per edge, which the cap test
  // repeats tens of thousands of times.
  void put_primary(const engine::EdgeKey& e) {
    put(engine::edge_record_key(engine::kPrimaryEdgeTag, e, 0), weight(1));
  }
  // A failed read is reported once and then becomes an empty list, so that a caller's comparison
  // fails as well instead of dereferencing an error.
  CatalogRowList edges() {
    auto rows = db_edges_rows(db(), snapshot_);
    EXPECT_TRUE(rows) << rows.error().display();
    return rows ? std::move(*rows) : CatalogRowList{};
  }
  static std::vector<RowValue> shape(const char* type, const char* from, const char* to,
                                     const char* context) {
    return cells(
        {RowValue::text(type), RowValue::text(from), RowValue::text(to), RowValue::text(context)});
  }

  // Collection 7 is left out; the fallback test needs an edge from a table that the snapshot does
  // not know.
  CatalogSnapshot snapshot_{{"sales"},
                            {table(3, "people"), table(4, "places"), table(5, "t", "sales")}};
};

// Runs on a new database without the fixture, so the base graph row cannot come from a stored
// name.
TEST(GraphCatalogRowsWithoutGraph, HaveTheBaseGraphAndNoEdges) {
  engine::testing::TempDir dir;
  engine::Database db = engine::testing::open_ok(dir.path());
  EXPECT_EQ(*db_contexts_rows(db),
            CatalogRowList{cells({RowValue::text("(base graph)"), RowValue::integer(0)})});
  EXPECT_EQ(*db_edges_rows(db, CatalogSnapshot{}), CatalogRowList{});
}

TEST_F(GraphCatalogRows, ContextsFollowTheBaseGraphInNameOrder) {
  EXPECT_EQ(*db_contexts_rows(db()),
            CatalogRowList{cells({RowValue::text("(base graph)"), RowValue::integer(0)})});
  // red is written before blue, so the listing cannot simply follow the order of writing. The edge
  // type name must not turn up among the contexts.
  name(engine::kGraphContextName, "red", 2);
  name(engine::kGraphContextName, "blue", 1);
  name(engine::kEdgeTypeName, "follows", 1);
  EXPECT_EQ(*db_contexts_rows(db()),
            (CatalogRowList{cells({RowValue::text("(base graph)"), RowValue::integer(0)}),
                            cells({RowValue::text("blue"), RowValue::integer(1)}),
                            cells({RowValue::text("red"), RowValue::integer(2)})}));
}

TEST_F(GraphCatalogRows, OneRowPerShapeInDestinationOrder) {
  name(engine::kEdgeTypeName, "follows", 1);
  link(edge(entity(3, 1), 1, entity(3, 2)));
  link(edge(entity(3, 1), 1, entity(3, 3)));
  link(edge(entity(3, 2), 1, entity(3, 1)));
  link(edge(entity(3, 2), 1, entity(4, 1)));
  // Three of the four edges join people to people and collapse into one row. That row comes first
  // because its destination, collection 3, sorts before places (4).
  EXPECT_EQ(edges(), (CatalogRowList{shape("follows", "people", "people", "(base graph)"),
                                     shape("follows", "people", "places", "(base graph)")}));
}

// A missing name does not drop the row: the id stands in for it, as in "type 2", "context 1" or
// "collection 7".
TEST_F(GraphCatalogRows, MissingNamesFallBackToIdentities) {
  name(engine::kEdgeTypeName, "follows", 1);
  name(engine::kGraphContextName, "red", 2);
  link(edge(entity(4, 1), 2, entity(3, 1), 1));  // type 2, context 1: no names
  link(edge(entity(7, 1), 1, entity(5, 1), 2));  // collection 7 is not in the snapshot
  link(edge(entity(4, 1), 1, entity(3, 1)));
  link(edge(entity(3, 1), 1, entity(4, 1)));
  link(edge(entity(4, 2), 1, entity(3, 9)));  // the shape of the third edge again
  // Rows run by context, then by type and destination. The base graph comes first, with people (3)
  // before places (4), then context 1, then context 2, although the edges were written in another
  // order.
  EXPECT_EQ(edges(), (CatalogRowList{shape("follows", "places", "people", "(base graph)"),
                                     shape("follows", "people", "places", "(base graph)"),
                                     shape("type 2", "places", "people", "context 1"),
                                     shape("follows", "collection 7", "sales.t", "red")}));
}

TEST_F(GraphCatalogRows, DamagedRecordsAreEngineErrors) {
  name(engine::kEdgeTypeName, "follows", 1);
  // This sound edge stays in place throughout, so each failure below comes from the single damaged
  // record of its case.
  link(edge(entity(3, 1), 1, entity(3, 2)));
  const std::string lookup_value = "engine: Corrupt(\"graph name lookup value\")";
  const std::string lookup_key = "engine: Corrupt(\"graph name lookup key\")";
  const std::string identity = "engine: Corrupt(\"stored edge has unknown type/context identity\")";
  // A damaged name record stops both listings, and an edge type's name stops db_contexts too. The
  // last three cases store an edge with type 0, type 4 or context 3, outside the fixture's ranges;
  // only db_edges reads edges, so db_contexts still answers.
  struct Case {
    Buf key;
    Buf value;
    std::string contexts;  // db_contexts's display, or empty when it answers
    std::string edges;
  } cases[] = {
      {engine::graph_name_lookup_key(engine::kGraphContextName, "red"),
       {0x81, 0x00},
       lookup_value,
       lookup_value},
      {engine::graph_name_lookup_key(engine::kEdgeTypeName, "at"),
       {0x81, 0x02, 0x00},
       lookup_value,
       lookup_value},
      {Buf{0x12, 0x02, 'x'}, {0x81, 0x01}, lookup_key, lookup_key},
      {engine::edge_record_key(engine::kPrimaryEdgeTag, edge(entity(3, 1), 0, entity(3, 2)), 0),
       weight(1), "", identity},
      {engine::edge_record_key(engine::kPrimaryEdgeTag, edge(entity(3, 1), 4, entity(3, 2)), 0),
       weight(1), "", identity},
      {engine::edge_record_key(engine::kPrimaryEdgeTag, edge(entity(3, 1), 1, entity(3, 2), 3), 0),
       weight(1), "", identity},
  };
  for (const Case& c : cases) {
    // One damaged record at a time: it is removed at the end of the pass, or the first error would
    // hide those of later cases.
    put(c.key, c.value);
    auto contexts = db_contexts_rows(db());
    if (c.contexts.empty())
      EXPECT_TRUE(contexts) << contexts.error().display();
    else
      EXPECT_EQ(contexts ? "rows" : contexts.error().display(), c.contexts);
    auto rows = db_edges_rows(db(), snapshot_);
    // "rows" stands for a read that unexpectedly succeeded, so a failure prints the two texts side
    // by side.
    EXPECT_EQ(rows ? "rows" : rows.error().display(), c.edges);
    remove(c.key);
  }
  // With the last damaged record gone, the sound edge is listed again as the only shape.
  EXPECT_EQ(edges().size(), 1u);
}

TEST_F(GraphCatalogRows, AListingTheCapWouldCutIsRefused) {
  // One (source row, context, type, destination table) combination per people row, spread
  // over two destination tables and three types: six shapes.
  const uint32_t below = engine::kEdgeShapeDescentCap - 1;
  // Type and destination repeat with periods 3 and 2, so any six consecutive edges cover all six
  // pairs: sequence 1 is type 2 to places, sequence 2 is type 3 to people. Every edge has its own
  // source row and so counts as a separate combination.
  for (uint64_t sequence = 1; sequence <= below; ++sequence)
    put_primary(edge(entity(3, sequence), 1 + sequence % 3, entity(3 + sequence % 2, 1)));
  CatalogRowList full;
  for (const char* type : {"type 1", "type 2", "type 3"})
    for (const char* to : {"people", "places"})
      full.push_back(shape(type, "people", to, "(base graph)"));
  // One combination below the cap, the listing is still complete.
  EXPECT_EQ(edges(), full);

  // Two more source rows take the number of combinations from one below the cap to one above it.
  // They are in contexts 1 and 2, which sort after the base graph, so the walk has found the six
  // shapes and the one in context 1 when it stops: the 7 in the message.
  put_primary(edge(entity(3, below + 1), 3, entity(5, 1), 1));
  put_primary(edge(entity(3, below + 2), 3, entity(5, 1), 2));
  auto refused = db_edges_rows(db(), snapshot_);
  // An ASSERT, because the next line reads error(), which a successful result does not have.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "unsupported: db_edges stopped at 65536 descents of the edge keyspace with 7 shape(s) "
            "found: the graph shape is DERIVED from written edges (GRAPH_CONTRACT 2.5), and a "
            "listing cut at that cap is refused rather than answered short");
}

}  // namespace graph_catalog_rows_test
}  // namespace zorvial::lang
