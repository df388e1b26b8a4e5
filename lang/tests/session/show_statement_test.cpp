// SHOW compiled from SQL text over a stand-in of the catalog relations: the listings of the
// db_* relations with their filters and columns, the client settings answered from constants,
// a collection shadowing a setting of its name, and SHOW CREATE TABLE over collections created
// through the engine. Every answer is a Catalog listing that is never served twice.
#include "lang/src/session/show_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "lang/src/statement/compile_statement.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/virtual/fake_catalog.h"

namespace zorvial::lang {
namespace show_statement_test {

using engine::Kind;

RowValue text(std::string value) { return RowValue::text(std::move(value)); }

// A db_columns row: table, name, kind, declared_type, position, not_null, has_default.
std::vector<RowValue> column_row(std::string table, std::string name, int64_t position) {
  // Kind, declared type and the two flags are the same for each row made here, so tests can tell
  // rows apart only by table, name and position.
  return {text(std::move(table)),
          text(std::move(name)),
          text("text"),
          text("TEXT"),
          RowValue::integer(position),
          RowValue::boolean(false),
          RowValue::boolean(false)};
}

// A db_indexes row: table, name, family, field, expression, state.
std::vector<RowValue> index_row(std::string table, std::string name, std::string field) {
  // The first cell is the table the index belongs to. `SHOW INDEXES ON` filters by it, and it is
  // absent from the listing's own columns.
  return {text(std::move(table)), text(std::move(name)), text("btree"),
          text(std::move(field)), RowValue::null(),      text("ready")};
}

// Builds the expected answer in full, so a comparison covers the note, the statement text and the
// filters as well as the rows. Filters default to none, which fits the listings without an `ON`
// and the client settings.
CatalogListing listing(std::vector<std::string> columns, std::vector<std::vector<RowValue>> rows,
                       std::string note, std::string statement,
                       std::vector<std::string> filters = {}) {
  CatalogListing out;
  out.columns = std::move(columns);
  out.rows = std::move(rows);
  out.driver_note = std::move(note);
  out.statement = std::move(statement);
  out.filters = std::move(filters);
  return out;
}

// These lists omit the relation's leading `table` column: it serves as a filter and is not shown.
const std::vector<std::string> kIndexColumns = {"name", "family", "field", "expression", "state"};
const std::vector<std::string> kColumnColumns = {"name",     "kind",     "declared_type",
                                                 "position", "not_null", "has_default"};
constexpr const char* kSession = "rows(session): one client setting, answered from a constant";

// Listings are answered from rows the test supplies, while `SHOW CREATE TABLE` and the check for a
// collection of a given name go to the fixture's real database. A collection can thus exist in one
// and not in the other.
class ShowStatement : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    // The row of `other` sits between the two of `timezone`, so a listing that ignored its filter
    // or simply took the first rows would be caught.
    catalog_.set_rows("db_columns", {column_row("timezone", "zone", 1), column_row("other", "x", 1),
                                     column_row("timezone", "offset", 2)});
    // `t` and `app.t` differ only by schema. Asking for one must not bring in the index of the
    // other.
    catalog_.set_rows("db_indexes",
                      {index_row("t", "t_a_btree", "a"), index_row("app.t", "app_t_b_btree", "b")});
    // Nothing is supplied for `db_edges`, and `SHOW EDGES` is expected to give an empty listing
    // with a count of 0.
    catalog_.set_rows("db_tables", {{text("t"), RowValue::integer(1), RowValue::integer(0),
                                     RowValue::integer(2)}});
  }

  // The listing `sql` compiles to, or the display form of its error.
  std::variant<CatalogListing, std::string> show(const std::string& sql) {
    auto parsed = parse(sql);
    if (!parsed) return parsed.error().display();
    CompileCall call;
    // The catalog has to be installed before `call` is moved into the compiler, and a new
    // `CompileCall` is needed for each statement for that same reason.
    catalog_.install(call.seams);
    std::vector<std::string> notices;
    auto outcome = compile_statement(db(), std::move(*parsed), {}, notices, std::move(call));
    if (!outcome) return outcome.error().display();
    // Checked here and not in the tests, so each statement that compiles is also checked to be
    // barred from reuse: its rows were read at prepare and would go stale.
    EXPECT_FALSE(outcome->statement.reusable) << sql;
    const auto* catalog = std::get_if<CompiledStatement::Catalog>(&outcome->statement.value);
    if (catalog == nullptr) return std::string("not a catalog listing");
    return catalog->listing;
  }

  // Filled once in `SetUp` and installed anew by each `show` call, so the statements of one test
  // see the same rows.
  testing::FakeCatalog catalog_;
};

TEST_F(ShowStatement, ListingsSettingsAndRefusals) {
  using Expected = std::variant<CatalogListing, std::string>;
  // The row count in a note is that of the whole relation before filtering: `SHOW INDEXES ON
  // missing` returns no rows and still says 2. Setting names are folded to lower case in both the
  // column and the statement, and `time zone` becomes `timezone`. `SHOW CREATE TABLE missing` gets
  // the engine's own error, while an unknown plain name gets the one that points to `SHOW TABLES`.
  const std::pair<const char*, Expected> cases[] = {
      {"SHOW TimeZone", listing({"timezone"}, {{text("UTC")}}, kSession, "SHOW timezone")},
      {"SHOW time zone", listing({"timezone"}, {{text("UTC")}}, kSession, "SHOW timezone")},
      {"SHOW application_name",
       listing({"application_name"}, {{text("")}}, kSession, "SHOW application_name")},
      {"SHOW search_path",
       listing({"search_path"}, {{text("\"$user\", public")}}, kSession, "SHOW search_path")},
      {"SHOW INDEXES ON missing",
       listing(kIndexColumns, {}, "rows(db_indexes): 2 row(s) built from the catalog at prepare",
               "SHOW INDEXES ON missing", {"table = 'missing'"})},
      {"SHOW INDEXES ON app.t",
       listing(kIndexColumns,
               {{text("app_t_b_btree"), text("btree"), text("b"), RowValue::null(), text("ready")}},
               "rows(db_indexes): 2 row(s) built from the catalog at prepare",
               "SHOW INDEXES ON app.t", {"table = 'app.t'"})},
      {"SHOW INDEXES",
       listing(kIndexColumns,
               {{text("t_a_btree"), text("btree"), text("a"), RowValue::null(), text("ready")},
                {text("app_t_b_btree"), text("btree"), text("b"), RowValue::null(), text("ready")}},
               "rows(db_indexes): 2 row(s) built from the catalog at prepare", "SHOW INDEXES")},
      {"SHOW TABLES",
       listing({"name", "id", "rows", "fields"},
               {{text("t"), RowValue::integer(1), RowValue::integer(0), RowValue::integer(2)}},
               "rows(db_tables): 1 row(s) built from the catalog at prepare", "SHOW TABLES")},
      {"SHOW EDGES",
       listing({"edge_type", "from_table", "to_table", "context"}, {},
               "rows(db_edges): 0 row(s) built from the catalog at prepare", "SHOW EDGES")},
      {"SHOW nosuch",
       "unsupported: SHOW nosuch: there is no collection of that name and no client setting of "
       "that name. `SHOW TABLES` lists the collections"},
      {"SHOW CREATE TABLE missing", "engine: no collection named `missing`"},
      {"SHOW CREATE TABLE s.missing", "engine: no collection named `s.missing`"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(show(sql), expected) << sql;
}

TEST_F(ShowStatement, ACollectionShadowsAClientSettingOfItsName) {
  // Creating this collection is the only difference from the test above, where the same statement
  // answered `UTC`. Its presence in the database switches the answer, while the rows come from the
  // supplied `db_columns`.
  table("timezone", {{"zone", Kind{Kind::Text}}, {"offset", Kind{Kind::Text}}});
  // Three rows were built and two pass the filter, so the note says 3 and the listing holds `zone`
  // and `offset`.
  auto expected = listing(kColumnColumns,
                          {{text("zone"), text("text"), text("TEXT"), RowValue::integer(1),
                            RowValue::boolean(false), RowValue::boolean(false)},
                           {text("offset"), text("text"), text("TEXT"), RowValue::integer(2),
                            RowValue::boolean(false), RowValue::boolean(false)}},
                          "rows(db_columns): 3 row(s) built from the catalog at prepare",
                          "SHOW timezone", {"table = 'timezone'"});
  EXPECT_EQ(show("SHOW timezone"), (std::variant<CatalogListing, std::string>(expected)));
  // The mixed-case spelling folds to the collection's name, so it is shadowed too and does not
  // reach the setting.
  EXPECT_EQ(show("SHOW TimeZone"), (std::variant<CatalogListing, std::string>(expected)));
}

TEST_F(ShowStatement, ShowCreateTableOfACollectionMadeThroughTheEngine) {
  // The supplied `db_columns` has no rows for `t`, so the columns printed below can only come from
  // this collection.
  auto t = db().create_collection("public", "t", {{"a", Kind{Kind::Text}}, {"b", Kind{Kind::Real}}},
                                  {}, {engine::ColumnRule{"a", std::nullopt, true}});
  // Fatal, because `*t` is read right after and would be invalid if creation had failed.
  ASSERT_TRUE(t) << t.error().display();
  commit();
  engine::IndexRequest r;
  r.collection = *t;
  r.name = "t_a_btree";
  r.field = "a";
  r.kind = Kind{Kind::Text};
  r.per_index_tree = true;
  auto index = engine::create_index(db(), r);
  ASSERT_TRUE(index) << index.error().display();
  commit();
  // The whole DDL, with its line breaks and the `CREATE INDEX`, is one cell of one row. The note's
  // 3 columns include `_key`.
  EXPECT_EQ(show("SHOW CREATE TABLE t"),
            (std::variant<CatalogListing, std::string>(listing(
                {"create_table"},
                {{text("CREATE TABLE t (\n  _key TEXT PRIMARY KEY,\n  a TEXT NOT NULL,\n  b DOUBLE "
                       "PRECISION\n) WITH (index: none);\nCREATE INDEX t_a_btree ON t USING btree "
                       "(a);")}},
                "rows(db_columns + db_indexes): one collection's descriptor, 3 column(s)",
                "SHOW CREATE TABLE t"))));
}

}  // namespace show_statement_test
}  // namespace zorvial::lang
