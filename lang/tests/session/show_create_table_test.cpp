// The DDL text of collections created through the engine: the row table's `_key` line, columns
// in layout order with their types and rules, WITH (index: none) and one CREATE INDEX per index;
// the edge table's ends, key and no WITH clause; names quoted where they must be.
#include "lang/src/session/show_create_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/index/graph/edge_table_definition.h"
#include "lang/src/base/qualified_name.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace show_create_table_test {

using engine::Kind;

// Namespace bytes for the `Uuid5` default below. The expected DDL prints them in this same order
// as hyphenated hex.
constexpr std::array<uint8_t, 16> kDns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                          0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// Builds real collections and indexes in the fixture's database and prints them back as DDL. Each
// helper commits its own change, so a later `show` works on committed catalog state.
class ShowCreateTable : public testing::CompileFixture {
 protected:
  engine::CollectionId create(std::string schema, std::string name,
                              std::vector<engine::LayoutField> fields,
                              std::vector<engine::DeclaredType> declared = {},
                              std::vector<engine::ColumnRule> rules = {}) {
    // A schema other than `public` needs its own record before a collection can be created in it,
    // as with `app` below.
    if (schema != "public") {
      auto made = engine::write_schema_record(db(), schema);
      EXPECT_TRUE(made) << made.error().display();
    }
    auto id = db().create_collection(schema, name, std::move(fields), std::move(declared),
                                     std::move(rules));
    // `ASSERT_TRUE` cannot be used in a function that returns a value, so a failure is recorded
    // here and the default id is returned below.
    EXPECT_TRUE(id) << id.error().display();
    commit();
    return id ? *id : engine::CollectionId{};
  }
  void add_index(engine::CollectionId collection, std::string name, std::string field, Kind kind,
                 engine::IndexFamily family = engine::IndexFamily::Scalar, bool unique = false) {
    engine::IndexRequest r;
    r.collection = collection;
    r.name = std::move(name);
    r.field = std::move(field);
    r.kind = kind;
    r.family = family;
    r.unique = unique;
    // Only scalar indexes ask for a tree of their own, so the flag follows from the family and
    // callers do not pass it.
    r.per_index_tree = family == engine::IndexFamily::Scalar;
    auto id = engine::create_index(db(), r);
    EXPECT_TRUE(id) << id.error().display();
    commit();
  }
  std::string show(std::string_view qualified, size_t* columns = nullptr) {
    CompileContext c = context();
    auto text = show_create_table_text(c, qualified);
    if (!text) return text.error().display();
    // The count is written only on success. A caller that starts it at 0 therefore sees 0 if the
    // text was an error.
    if (columns != nullptr) *columns = text->columns;
    return text->text;
  }
};

TEST_F(ShowCreateTable, ARowTableWithOneIndex) {
  // The rule for `a` has no default generator and its last member set to true, which prints as
  // `NOT NULL` alone.
  const engine::CollectionId t =
      create("public", "t", {{"a", Kind{Kind::Text}}, {"b", Kind{Kind::Real}}}, {},
             {engine::ColumnRule{"a", std::nullopt, true}});
  add_index(t, "t_a_btree", "a", Kind{Kind::Text});
  size_t columns = 0;
  EXPECT_EQ(show("t", &columns),
            "CREATE TABLE t (\n  _key TEXT PRIMARY KEY,\n  a TEXT NOT NULL,\n  b DOUBLE "
            "PRECISION\n) WITH (index: none);\nCREATE INDEX t_a_btree ON t USING btree (a);");
  // The count takes in the `_key` line: `_key`, `a` and `b` make 3, although only two fields were
  // created.
  EXPECT_EQ(columns, 3u);
}

TEST_F(ShowCreateTable, TypesRulesAndNamesThatNeedQuotes) {
  // The declared types are listed in another order than the fields, and the output must follow the
  // fields. `select` prints its declared `INT`, whereas an undeclared integer would be `BIGINT`.
  // The declaration of `odd` is not a plain type name, so it is left out and the column falls back
  // to `BIGINT`.
  create("app", "Order",
         {{"select", Kind{Kind::Int}},
          {"a\"b", Kind{Kind::Text}},
          {"at", Kind{Kind::Int}},
          {"odd", Kind{Kind::Int}},
          {"p", Kind{Kind::Point}},
          {"v", Kind::vector(3)}},
         {{"at", "TIMESTAMPTZ"}, {"odd", "TEXT, evil INT"}, {"select", "INT"}},
         {engine::ColumnRule{
              "a\"b", engine::DefaultGenerator{engine::DefaultGenerator::Kind::Uuid5, kDns, "it's"},
              true},
          engine::ColumnRule{
              "at", engine::DefaultGenerator{engine::DefaultGenerator::Kind::Now, {}, ""}, false}});
  // Quoting is applied only where needed: `Order` has a capital, `select` and `at` are quoted as
  // words, and `a"b` has its quote doubled. The string `it's` doubles its apostrophe in the same
  // way.
  EXPECT_EQ(show(qualify_name("app", "Order")),
            "CREATE TABLE app.\"Order\" (\n"
            "  _key TEXT PRIMARY KEY,\n"
            "  \"select\" INT,\n"
            "  \"a\"\"b\" TEXT DEFAULT uuid5('6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'it''s') NOT "
            "NULL,\n"
            "  \"at\" TIMESTAMPTZ DEFAULT now(),\n"
            "  odd BIGINT,\n"
            "  p GEOMETRY(Point, 4326),\n"
            "  v VECTOR(3)\n"
            ") WITH (index: none);");
}

TEST_F(ShowCreateTable, AnEdgeTablePrintsItsEndsAndKey) {
  // The target collection comes first because the edge table's references are made from its id.
  const engine::CollectionId person = create("public", "person", {{"name", Kind{Kind::Text}}});
  const engine::CollectionId follows =
      create("public", "follows",
             {{"src", Kind{Kind::Text}}, {"dst", Kind{Kind::Text}}, {"since", Kind{Kind::Int}}});
  const std::vector<engine::EdgeTableBinding::Reference> references = {{"src", person},
                                                                       {"dst", person}};
  const std::vector<std::string> key = {"src", "dst"};
  // This call is what makes `follows` an edge table: `create` was given no references or key, yet
  // the DDL below prints both. It has to succeed and be committed before `show`.
  auto made = engine::validate_edge_table_definition(db(), follows, references, key);
  ASSERT_TRUE(made) << made.error().display();
  commit();
  size_t columns = 0;
  EXPECT_EQ(show("follows", &columns),
            "CREATE TABLE follows (\n  src TEXT REFERENCES person,\n  dst TEXT REFERENCES "
            "person,\n  since BIGINT,\n  PRIMARY KEY (src, dst)\n);");
  // An edge table has no `_key` line, so the count is just its three fields.
  EXPECT_EQ(columns, 3u);
}

TEST_F(ShowCreateTable, AMissingTableIsTheNoCollectionError) {
  // The error names a table in the default schema without a prefix, and one in another schema as
  // `s.missing`.
  EXPECT_EQ(show("missing"), "engine: no collection named `missing`");
  EXPECT_EQ(show(qualify_name("s", "missing")), "engine: no collection named `s.missing`");
}

}  // namespace show_create_table_test
}  // namespace zorvial::lang
