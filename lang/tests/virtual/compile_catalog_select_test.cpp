// SELECT over a catalog relation: output columns and their names, the refusals, ORDER BY with
// its DESC reversal, DISTINCT, LIMIT, EXPLAIN, and the row read's errors.
#include "lang/src/virtual/compile_catalog_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/syntax/print/sql_text.h"
#include "lang/tests/sql/parsed_where.h"
#include "lang/tests/virtual/catalog_select_fixture.h"

namespace zorvial::lang {
namespace compile_catalog_select_test {

using Names = std::vector<std::string>;
using Rows = std::vector<std::vector<RowValue>>;

// Adds one projection to the fixture, whose listing() gives the compiled listing of a statement
// and error() the text of its refusal. Tests that are only about row order compare a single column
// through first_texts() instead of whole rows.
class CatalogSelectTest : public testing::CatalogSelectFixture {
 protected:
  // The first column of every row, as text.
  static Names first_texts(const CatalogListing& shown) {
    // row[0] needs a row with at least one output column. A first cell that is not text goes
    // through describe(), since as_text() is asked for only after the kind check.
    Names texts;
    for (const std::vector<RowValue>& row : shown.rows)
      texts.push_back(row[0].kind() == RowValue::Kind::Text ? row[0].as_text() : row[0].describe());
    return texts;
  }
};

// The expected listing is written out as one value and compared whole, so columns, rows, driver
// note and statement text are checked together.
TEST_F(CatalogSelectTest, StarListsEveryColumnOfTheRelation) {
  const CatalogListing shown = listing("SELECT * FROM db_tables");
  CatalogListing expected;
  expected.columns = {"name", "id", "rows", "fields"};
  // A row count can be absent. orders answers NULL where sales.t answers a real 0, and later tests
  // rely on the difference when they sort by rows or concatenate it.
  expected.rows = {{V::text("users"), V::integer(1), V::integer(3), V::integer(3)},
                   {V::text("orders"), V::integer(2), V::null(), V::integer(3)},
                   {V::text("sales.t"), V::integer(3), V::integer(0), V::integer(1)}};
  expected.driver_note = "rows(db_tables): 3 row(s) built from the catalog at prepare";
  expected.statement = "SELECT * FROM db_tables";
  EXPECT_EQ(shown, expected);
  // Asserted before the EXPLAIN below, so the list holds only this statement's reads: the relation
  // was read exactly once, under its display name.
  EXPECT_EQ(catalog_.reads(), Names{"db_tables"});
  // EXPLAIN compiles the same listing, marked.
  CatalogListing explained = listing("EXPLAIN SELECT * FROM db_tables");
  EXPECT_TRUE(explained.explain);
  // Clearing the one flag that should differ lets the whole-value comparison show that nothing
  // else did.
  explained.explain = false;
  EXPECT_EQ(explained, expected);
}

// Output names keep the spelling of the statement (`Name`, `ID`), while the statement text prints
// the relation by its display name: DB_TABLES becomes db_tables and pg_class becomes
// pg_catalog.pg_class. In that text an expression shrinks to `?` and a condition to `WHERE ...`,
// so neither carries its literals along.
TEST_F(CatalogSelectTest, OutputNamesAndStatementTexts) {
  struct Case {
    std::string sql;
    Names columns;
    std::string statement;
  };
  // `*, id` yields id twice, since a repeated column is not merged. The db_tables cases with name
  // = 'none' keep no row, which shows that column names come from the select list and not from the
  // rows.
  const Case cases[] = {
      {"SELECT Name FROM db_tables", {"Name"}, "SELECT Name FROM db_tables"},
      {"SELECT name AS n, ID FROM DB_TABLES", {"n", "ID"}, "SELECT name AS n, ID FROM db_tables"},
      {"SELECT *, id FROM db_tables LIMIT 2",
       {"name", "id", "rows", "fields", "id"},
       "SELECT *, id FROM db_tables LIMIT 2"},
      {"SELECT DISTINCT kind FROM db_columns", {"kind"}, "SELECT DISTINCT kind FROM db_columns"},
      {"SELECT upper(name) FROM db_tables WHERE name = 'none'",
       {"upper(name)"},
       "SELECT ? FROM db_tables WHERE ..."},
      {"SELECT name || '!' AS x FROM db_tables WHERE name = 'none'",
       {"x"},
       "SELECT ? FROM db_tables WHERE ..."},
      {"SELECT relname FROM pg_class WHERE relname = 'x'",
       {"relname"},
       "SELECT relname FROM pg_catalog.pg_class WHERE ..."},
      {"SELECT TABLE_NAME FROM information_schema.tables",
       {"TABLE_NAME"},
       "SELECT TABLE_NAME FROM information_schema.tables"},
  };
  for (const Case& c : cases) {
    const CatalogListing shown = listing(c.sql);
    EXPECT_EQ(shown.columns, c.columns) << c.sql;
    EXPECT_EQ(shown.statement, c.statement) << c.sql;
  }
}

// The prefix tells two kinds of refusal apart: a column the relation lacks is an `engine:` error,
// a construct the catalog cannot answer is `unsupported:`. Texts are compared in full, so a change
// of wording has to be made here as well.
TEST_F(CatalogSelectTest, Refusals) {
  struct Case {
    std::string sql;
    std::string error;
  };
  // Both fragments begin with the backtick that closes a quoted name. A case puts "unsupported: `"
  // and the name in front, and for this one adds the ending, as in "Id is none of those".
  const std::string select_list =
      "` answers columns of the catalog, so its select list is `*`, its own column names, or a "
      "QL_CONTRACT §4.1 string function over one of them; ";
  const std::string row_function =
      "` over a catalog view: its columns are text, names and small integers, so the row "
      "functions over them are the QL_CONTRACT §4.1 STRING set, `||` and `::text`. A §4.2 "
      "date/time "
      "function, a cast to date and arithmetic have nothing here to act on";
  // An alias is not a sort key: `n` is looked up among the relation's own columns and gets the
  // same message as `nosuch`. Inside a function an unknown column gets a shorter message without
  // the column list. An aggregate is refused both alone and beside a plain column.
  const Case cases[] = {
      {"SELECT name AS n FROM db_tables ORDER BY n",
       "engine: `db_tables` has no column `n`; it has name, id, rows, fields"},
      {"SELECT count(*) FROM pg_class",
       "unsupported: an aggregate over `pg_catalog.pg_class`: the catalog views are a bounded "
       "in-memory row list with no aggregate driver. Read the rows and fold them in the caller"},
      {"SELECT relname, count(*) FROM pg_class",
       "unsupported: an aggregate over `pg_catalog.pg_class`: the catalog views are a bounded "
       "in-memory row list with no aggregate driver. Read the rows and fold them in the caller"},
      {"SELECT relname FROM pg_class GROUP BY relname",
       "unsupported: GROUP BY / HAVING over `pg_catalog.pg_class`: the catalog views are a "
       "bounded in-memory row list with no aggregate driver, so a folded answer over them has no "
       "atomic. Read the rows and fold them in the caller"},
      {"SELECT _id FROM db_tables",
       "unsupported: `db_tables" + select_list + "Id is none of those"},
      {"SELECT _key FROM db_tables",
       "unsupported: `db_tables" + select_list + "Key is none of those"},
      {"SELECT nosuch FROM db_tables",
       "engine: `db_tables` has no column `nosuch`; it has name, id, rows, fields"},
      {"SELECT upper(nosuch) FROM db_tables", "engine: `db_tables` has no column `nosuch`"},
      {"SELECT now() FROM db_tables", "unsupported: `now()" + row_function},
      {"SELECT name FROM db_tables ORDER BY nosuch DESC",
       "engine: `db_tables` has no column `nosuch`; it has name, id, rows, fields"},
  };
  for (const Case& c : cases) EXPECT_EQ(error(c.sql), c.error) << c.sql;

  // Arithmetic and date/time functions, whatever their texts (a column named like a function,
  // with no `(` after it, is a column).
  for (const char* sql :
       {"SELECT position + 1 FROM db_columns", "SELECT name + interval '1 day' FROM db_columns",
        "SELECT date_trunc('day', name) FROM db_columns", "SELECT name::date FROM db_columns"}) {
    // The message quotes the expression as render_row_expr() prints it, which need not match the
    // spelling in the statement, so the expected text is rendered from a parse of the same SQL.
    const SelectStatement select = testing::parsed_select(sql);
    ASSERT_FALSE(select.columns.empty()) << sql;
    const auto* function = std::get_if<SelectItem::Function>(&select.columns[0].item.value);
    // A null pointer means the parser made the item something other than a function. The ASSERT
    // ends the test before the next line dereferences it.
    ASSERT_NE(function, nullptr) << sql;
    EXPECT_EQ(error(sql), "unsupported: `" + render_row_expr(function->expression) + row_function);
  }
  // A parameter inside a row function.
  const std::string lowered = error("SELECT lower($1) FROM db_tables");
  // Only the fixed part of the message is searched for, which leaves open how the parameter is
  // printed inside the quoted expression.
  EXPECT_NE(lowered.find(row_function), std::string::npos) << lowered;
}

// Column names are resolved at compile time into positions of the relation's row, not of the
// select list: `id` is the third output but the second column of db_tables, so it compiles to
// Column(1).
TEST_F(CatalogSelectTest, RowFunctionsCompileOverPositionsOfTheRow) {
  const std::optional<CatalogRelation> tables = testing::fake_catalog_view("db_tables");
  ASSERT_TRUE(tables);
  auto outputs = compile_catalog_outputs(
      *tables, testing::parsed_select("SELECT upper(NAME), name || '!' AS x, id::text, 'a' || 2.5 "
                                      "|| 7 || true || NULL FROM db_tables"));
  ASSERT_TRUE(outputs) << outputs.error().display();
  // An ASSERT, because the lines below index outputs 0 to 3.
  ASSERT_EQ(outputs->size(), 4u);
  EXPECT_EQ((*outputs)[0].name, "upper(NAME)");
  // std::get throws if the output holds another alternative, so these lines also check that the
  // item was compiled as a row expression. NAME finds column 0 despite its case, although the
  // output name above keeps it.
  EXPECT_EQ(debug_text(std::get<CompiledRowExpr>((*outputs)[0].source)), "Str(Upper, [Column(0)])");
  EXPECT_EQ((*outputs)[1].name, "x");
  EXPECT_EQ(debug_text(std::get<CompiledRowExpr>((*outputs)[1].source)),
            "Concat(Column(0), Lit(Text(\"!\")))");
  EXPECT_EQ(debug_text(std::get<CompiledRowExpr>((*outputs)[2].source)), "CastText(Column(1))");
  // `||` groups from the left, so the last operand ends up in the outermost Concat. Literals keep
  // their own kinds, and NULL stays a literal here; the concatenation is not folded at compile
  // time.
  EXPECT_EQ(debug_text(std::get<CompiledRowExpr>((*outputs)[3].source)),
            "Concat(Concat(Concat(Concat(Lit(Text(\"a\")), Lit(Float(2.5))), Lit(Int(7))), "
            "Lit(Bool(true))), Lit(Null))");
}

TEST_F(CatalogSelectTest, ExpressionColumnsAreEvaluatedOverEachKeptRow) {
  // id <> 2 drops orders, the row whose count is NULL, so the expressions below see only the
  // counts 3 and 0.
  CatalogListing shown = listing(
      "SELECT upper(name), name || '!' AS x, rows::text, 'a' || rows, id FROM db_tables "
      "WHERE id <> 2");
  // Without an alias an expression is named by its printed form, and there `||` gains parentheses:
  // 'a' || rows is named ('a' || rows).
  EXPECT_EQ(shown.columns, (Names{"upper(name)", "x", "rows::text", "('a' || rows)", "id"}));
  using V = RowValue;
  EXPECT_EQ(
      shown.rows,
      (std::vector<std::vector<RowValue>>{
          {V::text("USERS"), V::text("users!"), V::text("3"), V::text("a3"), V::integer(1)},
          {V::text("SALES.T"), V::text("sales.t!"), V::text("0"), V::text("a0"), V::integer(3)}}));
  // A NULL column makes the expression NULL.
  shown = listing("SELECT 'a' || rows FROM db_tables WHERE id = 2");
  EXPECT_EQ(shown.rows, (std::vector<std::vector<RowValue>>{{V::null()}}));
  // The evaluator's error over a row ends the compilation; with no row kept there is none.
  EXPECT_EQ(error("SELECT left(name) FROM db_tables"),
            "unsupported: left() takes 2..=2 arguments and was given 1");
  // No table has id 9, so left() with its missing argument is never evaluated. The argument count
  // is checked per evaluated row and not when the statement is compiled.
  EXPECT_TRUE(listing("SELECT left(name) FROM db_tables WHERE id = 9").rows.empty());
}

TEST_F(CatalogSelectTest, OrderByAnyColumnOfTheRelationAndDescReversesTheBuiltOrder) {
  // The relation's column, not the alias; the sorted column need not be selected.
  CatalogListing shown = listing("SELECT name AS n FROM db_tables ORDER BY name DESC");
  // The select list renames the column to n, yet the sort still finds `name`, because it works on
  // the relation's row and not on the output row.
  EXPECT_EQ(first_texts(shown), (Names{"users", "sales.t", "orders"}));
  EXPECT_EQ(shown.order, "name DESC");
  shown = listing("SELECT name FROM db_tables ORDER BY ROWS");
  // 0, 3 and NULL: NULL sorts after every number.
  EXPECT_EQ(first_texts(shown), (Names{"sales.t", "users", "orders"}));
  // The order text repeats the column as the statement spells it and adds the direction even when
  // none was written.
  EXPECT_EQ(shown.order, "ROWS ASC");
  // Rows whose keys are equal: ascending keeps the built order, DESC reverses it whole.
  shown = listing("SELECT name, table FROM db_columns ORDER BY table");
  EXPECT_EQ(first_texts(shown), (Names{"_key", "total", "note", "_key", "name", "age"}));
  shown = listing("SELECT name, table FROM db_columns ORDER BY table DESC");
  // This is the ascending list read backwards, ties included. A stable descending sort would keep
  // each table's columns in built order and give _key, name, age, _key, total, note instead.
  EXPECT_EQ(first_texts(shown), (Names{"age", "name", "_key", "note", "total", "_key"}));
  EXPECT_EQ(shown.order, "table DESC");
  // A float column with an integer: by value.
  shown = listing("SELECT name FROM db_columns ORDER BY declared_type");
  EXPECT_EQ(first_texts(shown), (Names{"age", "total", "_key", "name", "_key", "note"}));
}

// A distance in ORDER BY is not a column name, so it gets a refusal of its own and not the
// unknown-column message, even though `name` inside it does exist.
TEST_F(CatalogSelectTest, OrderByARankingKeyIsRefused) {
  EXPECT_EQ(error("SELECT name FROM db_tables ORDER BY name <-> ST_MakePoint(1, 2)::geography"),
            "unsupported: `db_tables` is ordered by one of its own columns: a distance, a vector "
            "or a ranking key names an index, and a catalog view has none");
}

// The steps run in a fixed order: sort, remove duplicates, then cut. Each part below would give a
// different answer if two of them were swapped.
TEST_F(CatalogSelectTest, DistinctKeepsFirstAppearancesAndLimitCutsAfterIt) {
  CatalogListing shown = listing("SELECT DISTINCT kind FROM db_columns");
  EXPECT_EQ(first_texts(shown), (Names{"Text", "Int", "Real"}));
  EXPECT_TRUE(shown.distinct);
  shown = listing("SELECT DISTINCT kind FROM db_columns LIMIT 2");
  // users begins with two Text columns, so cutting to two rows before removing duplicates would
  // have left Text alone.
  EXPECT_EQ(first_texts(shown), (Names{"Text", "Int"}));
  EXPECT_EQ(shown.limit, 2u);
  // Sorted first, then de-duplicated: the first of each pair in the DESC order stays.
  shown = listing("SELECT DISTINCT kind, table FROM db_columns ORDER BY kind DESC");
  // Duplicates are judged on the whole output row, so Text stays once per table. Its orders row
  // comes first because DESC runs the built order backwards, and orders was built after users.
  EXPECT_EQ(shown.rows, (Rows{{V::text("Text"), V::text("orders")},
                              {V::text("Text"), V::text("users")},
                              {V::text("Real"), V::text("orders")},
                              {V::text("Int"), V::text("users")}}));
  shown = listing("SELECT * FROM db_tables LIMIT 0");
  EXPECT_TRUE(shown.rows.empty());
  // LIMIT 0 does not skip the read: the note counts the 3 rows built, not the 0 rows shown.
  EXPECT_EQ(shown.driver_note, "rows(db_tables): 3 row(s) built from the catalog at prepare");
  EXPECT_EQ(shown.statement, "SELECT * FROM db_tables LIMIT 0");
  // This is the largest unsigned 64-bit value. The cut must neither narrow it to a signed type nor
  // add to it, or the three rows would be lost.
  shown = listing("SELECT * FROM db_tables LIMIT 18446744073709551615");
  EXPECT_EQ(shown.rows.size(), 3u);
}

TEST_F(CatalogSelectTest, TheRowReadsErrorsAndRowsCutAtACap) {
  // The seam answers this error in place of rows, and its text has to reach the caller unchanged.
  catalog_.set_error("db_edges",
                     QlError::engine("db_edges stopped at 65536 descents of the edge keyspace"));
  EXPECT_EQ(error("SELECT * FROM db_edges"),
            "engine: db_edges stopped at 65536 descents of the edge keyspace");
  // The rows of a walk stopped at its cap are refused, whatever the statement asks of them.
  catalog_.set_rows("db_contexts", {{V::text("(base graph)"), V::integer(0)}},
                    "stopped at 65536 descents");
  // The third argument above is the notice that marks the rows as partial. The filter would drop
  // the only row anyway, so the refusal depends on the read itself and not on what the statement
  // keeps of it.
  EXPECT_EQ(error("SELECT name FROM db_contexts WHERE name = 'x' LIMIT 1"),
            "unsupported: `db_contexts` answered only part of its rows: stopped at 65536 "
            "descents. Refused rather than answered short");
  // The notice turns into the refusal and is not passed on as a side message too.
  EXPECT_TRUE(notices_.empty());
  // Setting the rows again without a notice replaces the partial answer, and the same single row
  // is now listed.
  catalog_.set_rows("db_contexts", {{V::text("(base graph)"), V::integer(0)}});
  EXPECT_EQ(listing("SELECT * FROM db_contexts").rows.size(), 1u);
}

// FakeCatalog builds these rows from type descriptors through collect_catalog_rows(), so the
// values checked here are derived by the library's own row builder and not set by the test.
TEST_F(CatalogSelectTest, PgTypeRowsThroughTheCatalog) {
  const CatalogListing shown = listing(
      "SELECT typname, typlen, typbyval, typtype, typdelim, typtypmod FROM pg_type WHERE "
      "typname IN ('text', 'int8')");
  // Rows follow the relation's order by OID, int8 (20) before text (25), and not the order of the
  // IN list. int8 has a fixed length of 8 and is passed by value; text has -1 for a variable
  // length and is not.
  EXPECT_EQ(shown.rows, (Rows{{V::text("int8"), V::integer(8), V::boolean(true), V::text("b"),
                               V::text(","), V::integer(-1)},
                              {V::text("text"), V::integer(-1), V::boolean(false), V::text("b"),
                               V::text(","), V::integer(-1)}}));
  // 17 is the size of the whole relation, counted before WHERE keeps two rows.
  EXPECT_EQ(shown.driver_note,
            "rows(pg_catalog.pg_type): 17 row(s) built from the catalog at prepare");
}

}  // namespace compile_catalog_select_test
}  // namespace zorvial::lang
