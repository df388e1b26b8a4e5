/*
 * Checks take_catalog_snapshot by building a small real database through engine calls, printing
 * the snapshot as text and comparing that text whole. The fixture's helpers create schemas,
 * collections and indexes and commit after each change; dump() then flattens the result so that
 * order, names, states and optional values are all part of one comparison. Index states come from
 * how far each index is taken: created only, built, or put into dropping. A poisoned database
 * covers the failing read.
 */
#include "lang/src/virtual/catalog_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/index/graph/schemas.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/print/names.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace catalog_snapshot_test {

using engine::Kind;

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a state is added.
const char* state_word(CatalogIndex::State state) {
  switch (state) {
    case CatalogIndex::State::Building:
      return "building";
    case CatalogIndex::State::Ready:
      return "ready";
    case CatalogIndex::State::Dropping:
      return "dropping";
  }
  // Reached only by a value that matches none of the cases above.
  return "?";
}

// One line per schema, table, column and index.
std::string dump(const CatalogSnapshot& snapshot) {
  std::string out;
  for (const std::string& schema : snapshot.schemas) out += "schema " + schema + "\n";
  for (const CatalogTable& table : snapshot.tables) {
    // An absent row count prints as "none", which keeps it distinct from a known count of 0.
    out += kernel::str_cat("table ", table.schema, " ", table.name, " as ",
                           table_display_name(table), " id ", table.id.value, " rows ",
                           table.rows ? std::to_string(*table.rows) : "none", "\n");
    // Absent declared types and defaults print as "-", so each keeps its place in the line: `name
    // Text - -` has neither, `note Text - ulid()` has only a default.
    for (const CatalogTableColumn& column : table.columns)
      out += kernel::str_cat("  column ", column.name, " ", kind_name(column.kind), " ",
                             column.declared_type.value_or("-"), " ",
                             column.default_text.value_or("-"), column.not_null ? " not null" : "",
                             "\n");
    // The family is printed as its enum number, so the expected text depends on the enumerator
    // values: 0 for the scalar indexes and 2 for the spatial point one.
    for (const CatalogIndex& index : table.indexes)
      out += kernel::str_cat(
          "  index ", index.name, " on ", index.field, " key ", index.key_text, " expression ",
          index.expression.value_or("-"), " ", state_word(index.state), " ", index.build_position,
          index.unique ? " unique" : "", " family ", static_cast<int>(index.family), " descriptor ",
          index.descriptor.name, "\n");
  }
  return out;
}

// Helpers that return an id answer a default-constructed one after recording a failure, because
// gtest's ASSERT macros work only in functions returning void. A test therefore runs on after such
// a failure, and later failures may be mere consequences of the first.
class CatalogSnapshotTest : public testing::CompileFixture {
 protected:
  // A failed read records a failure and answers an empty snapshot. The message after << is
  // evaluated only when the check fails, so error() is not called on a success.
  CatalogSnapshot snapshot() {
    auto taken = take_catalog_snapshot(db());
    EXPECT_TRUE(taken) << taken.error().display();
    return taken ? *taken : CatalogSnapshot{};
  }

  // ASSERT_TRUE leaves this helper only, not the calling test, which continues without the schema.
  void schema(const std::string& name) {
    auto made = engine::create_schema(db(), name);
    ASSERT_TRUE(made) << made.error().display();
    commit();
  }

  // Ids are handed out in creation order, which the expected dump relies on: people gets 1,
  // sales.t gets 2 and aa gets 3.
  engine::CollectionId create(const std::string& schema, const std::string& name,
                              std::vector<engine::LayoutField> fields,
                              std::vector<engine::DeclaredType> declared = {},
                              std::vector<engine::ColumnRule> rules = {}) {
    auto id = db().create_collection(schema, name, std::move(fields), std::move(declared),
                                     std::move(rules));
    EXPECT_TRUE(id) << id.error().display();
    commit();
    return id ? *id : engine::CollectionId{};
  }

  engine::IndexId index(engine::CollectionId collection, const std::string& name,
                        const std::string& field, Kind kind, bool unique = false,
                        std::optional<engine::IndexExpression> expression = std::nullopt,
                        engine::IndexFamily family = engine::IndexFamily::Scalar) {
    engine::IndexRequest request;
    request.collection = collection;
    request.name = name;
    request.field = field;
    request.kind = kind;
    request.unique = unique;
    request.family = family;
    // Requested for scalar indexes only; the spatial index in the test below is created with this
    // off.
    request.per_index_tree = family == engine::IndexFamily::Scalar;
    request.expression = std::move(expression);
    // Tests request.expression, since the parameter has just been moved from. A plain field index
    // leaves admission_bits at its default; an expression index gets a mask chosen by its kind,
    // Lower or otherwise.
    if (request.expression)
      request.admission_bits =
          request.expression->kind == engine::IndexExpression::Kind::Lower ? 0x400 : 0x10400;
    auto id = engine::create_index(db(), request);
    EXPECT_TRUE(id) << name << ": " << id.error().display();
    commit();
    return id ? *id : engine::IndexId{};
  }

  // Runs a single build step with a limit of 256. The tests call it while the collection is still
  // empty, and one step is then enough to bring the index to ready.
  void build(engine::IndexId id) {
    auto built = engine::build_index_step(db(), id, 256);
    ASSERT_TRUE(built) << built.error().display();
    commit();
  }
};

TEST_F(CatalogSnapshotTest, AnEmptyDatabaseHasNoSchemaAndNoTable) {
  const CatalogSnapshot taken = snapshot();
  EXPECT_TRUE(taken.schemas.empty());
  EXPECT_TRUE(taken.tables.empty());
}

TEST_F(CatalogSnapshotTest, SchemasTablesColumnsAndIndexesInCatalogOrder) {
  // Created in reverse name order, so the expected a, b, sales shows that schemas are listed by
  // name and not by creation.
  schema("sales");
  schema("b");
  schema("a");
  // `born` gets both a rule against nulls and a generator, `note` below only a generator; the dump
  // shows them as "now() not null" and "ulid()".
  engine::ColumnRule born_rule;
  born_rule.field = "born";
  born_rule.not_null = true;
  born_rule.generator = engine::DefaultGenerator{};  // now()
  engine::ColumnRule note_rule;
  note_rule.field = "note";
  note_rule.generator = engine::DefaultGenerator{engine::DefaultGenerator::Kind::Ulid, {}, ""};
  // Only born and doc have declared types, so the other fields print "-" in that place. The _key
  // column in the expected text is not in this list: the snapshot adds it, first and not null.
  const engine::CollectionId people =
      create("public", "people",
             {{"name", Kind{Kind::Text}},
              {"born", Kind{Kind::Int}},
              {"doc", Kind{Kind::Json}},
              {"v", Kind::vector(3)},
              {"note", Kind{Kind::Text}}},
             {{"born", "TIMESTAMP WITH TIME ZONE"}, {"doc", "JSONB"}}, {born_rule, note_rule});
  const engine::CollectionId sales = create("sales", "t", {{"place", Kind{Kind::Point}}});
  create("public", "aa", {});

  build(index(people, "by_name", "name", Kind{Kind::Text}, /*unique=*/true));
  build(index(people, "by_lower", "name", Kind{Kind::Text}, false,
              engine::IndexExpression{engine::IndexExpression::Kind::Lower, ""}));
  // The quote in the member name checks escaping: it's has to appear as 'it''s' in both the key
  // text and the expression.
  build(index(people, "by_member", "doc", Kind{Kind::Text}, false,
              engine::IndexExpression{engine::IndexExpression::Kind::JsonMember, "it's"}));
  // Never built, and the drop is begun but not carried further, so the index is still in the
  // catalog and is listed as dropping.
  const engine::IndexId dropped = index(people, "by_born", "born", Kind{Kind::Int});
  ASSERT_TRUE(engine::begin_drop_index(db(), dropped));
  commit();
  // No build() call here, which is what leaves this index in the building state at position 0.
  index(sales, "by_place", "place", Kind{Kind::Point}, false, std::nullopt,
        engine::IndexFamily::SpatialPoint);
  // Written after the index builds, so those ran over an empty collection. The two documents
  // account for "rows 2" on people; the other tables stay at 0.
  put(people, "k1", R"({"name": "x", "born": 1})");
  put(people, "k2", R"({"name": "y", "born": 2})");

  // Tables: the public ones first, in name order; "public" itself is no schema record.
  EXPECT_EQ(dump(snapshot()),
            "schema a\n"
            "schema b\n"
            "schema sales\n"
            "table public aa as aa id 3 rows 0\n"
            "  column _key Text TEXT - not null\n"
            "table public people as people id 1 rows 2\n"
            "  column _key Text TEXT - not null\n"
            "  column name Text - -\n"
            "  column born Int TIMESTAMP WITH TIME ZONE now() not null\n"
            "  column doc Json JSONB -\n"
            "  column v Vector(3) - -\n"
            "  column note Text - ulid()\n"
            "  index by_name on name key name expression - ready 0 unique family 0 descriptor "
            "by_name\n"
            "  index by_lower on name key lower(name) expression lower ready 0 family 0 "
            "descriptor by_lower\n"
            "  index by_member on doc key (doc->>'it''s') expression ->>'it''s' ready 0 family 0 "
            "descriptor by_member\n"
            "  index by_born on born key born expression - dropping 0 family 0 descriptor "
            "by_born\n"
            "table sales t as sales.t id 2 rows 0\n"
            "  column _key Text TEXT - not null\n"
            "  column place Point - -\n"
            "  index by_place on place key place expression - building 0 family 2 descriptor "
            "by_place\n");
}

// The table is created before poisoning, so the failure comes from reading an existing catalog.
// The snapshot has to answer the error instead of a partial or empty result.
TEST_F(CatalogSnapshotTest, ReadErrorsEndTheSnapshotWithTheirSqlError) {
  table("t", {{"name", Kind{Kind::Text}}});
  db().set_poisoned();
  auto taken = take_catalog_snapshot(db());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().display(), "engine: Failed");
  // Taking a snapshot again after clearing shows that the failed one left nothing behind that
  // blocks the next.
  db().clear_poisoned();
  EXPECT_TRUE(take_catalog_snapshot(db()));
}

}  // namespace catalog_snapshot_test
}  // namespace zorvial::lang
