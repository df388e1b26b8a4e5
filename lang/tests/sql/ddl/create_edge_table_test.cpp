// CREATE TABLE of an edge table, and the routing that sends a CREATE TABLE to the row-table or
// the edge-table compiler: ends and keys, the refusals in their order, IF NOT EXISTS, UNIQUE on
// an edge table refused before the edge compiler runs, and a table named like a catalog
// relation refused for row and edge tables alike.
#include "lang/src/sql/ddl/create_edge_table.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/src/sql/ddl/table_ddl_routing.h"
#include "lang/tests/sql/ddl/table_ddl_fixture.h"

namespace zorvial::lang {
namespace create_edge_table_test {

using engine::Kind;
using engine::LayoutField;

// Compiles CREATE TABLE statements and compares the resulting plan, notice or error with the
// expected text. A REFERENCES column is what sends a statement to the edge-table compiler; without
// one it goes to the row-table compiler. The fixture creates only `knows`, and the last test calls
// the dispatcher directly to compile without the service that supplies the catalog relations'
// names.
class CreateEdgeTable : public testing::TableDdlFixture {
 protected:
  void SetUp() override {
    TableDdlFixture::SetUp();
    // `knows` exists so that IF NOT EXISTS has something to find. `person` and `app.person` are
    // not created here, yet statements that refer to them compile: the plan carries the ends as
    // names, as in `src -> person`.
    table("knows", {LayoutField{"src", Kind{Kind::Text}}, LayoutField{"dst", Kind{Kind::Text}}});
  }
};

// Both members are plain literals, so `expected` cannot hold a NUL that survives comparison. The
// loop in the test below writes each NUL of the answer in visible form for that reason.
struct Case {
  const char* sql;
  const char* expected;
};

TEST_F(CreateEdgeTable, CompilesEndsFieldsAndKeyOrRefuses) {
  // The cases also fix the order of the checks. PRIMARY KEY (since) is refused on `follows`, but
  // the same mistake on the existing `knows` under IF NOT EXISTS gives the notice, so existence is
  // checked before the key. UNIQUE on `knows` is refused despite IF NOT EXISTS, so that check
  // comes earlier still. Catalog relation names match in either letter case, bare or under
  // pg_catalog, while crm.pg_class is free.
  const Case cases[] = {
      {"CREATE TABLE follows (src TEXT REFERENCES person, dst TEXT REFERENCES person, since INT)",
       "CreateEdgeTable follows fields [src Text, dst Text, since Int] types [] rules [] ends "
       "[src -> person, dst -> person] key []"},
      {"CREATE TABLE follows (src TEXT REFERENCES person, dst TEXT REFERENCES person, since "
       "TIMESTAMPTZ NOT NULL, PRIMARY KEY (src, dst))",
       "CreateEdgeTable follows fields [src Text, dst Text, since Int] types [since TIMESTAMPTZ] "
       "rules [since NOT NULL] ends [src -> person, dst -> person] key [src, dst]"},
      {"CREATE TABLE follows (src TEXT PRIMARY KEY REFERENCES person (_key), dst TEXT REFERENCES "
       "app.person)",
       "CreateEdgeTable follows fields [src Text, dst Text] types [] rules [] ends [src -> "
       "person, dst -> app\\0person] key [src]"},
      {"CREATE TABLE follows (src TEXT REFERENCES person, dst TEXT REFERENCES person, since INT, "
       "PRIMARY KEY (since))",
       "unsupported: PRIMARY KEY (since) of edge table `follows` must name an end: a key over "
       "properties alone needs an index over edge properties, which does not exist "
       "(docs/core/EDGE_TABLES.md §3)"},
      {"CREATE TABLE follows (src TEXT REFERENCES person, dst TEXT REFERENCES person, since INT "
       "PRIMARY KEY, PRIMARY KEY (src))",
       "unsupported: `follows` names its PRIMARY KEY twice: a table has one key"},
      {"CREATE TABLE follows (src TEXT PRIMARY KEY REFERENCES person, dst TEXT PRIMARY KEY "
       "REFERENCES person)",
       "unsupported: `follows` names its PRIMARY KEY twice: a table has one key"},
      {"CREATE TABLE follows (src INT REFERENCES person)",
       "unsupported: `src` REFERENCES a table: an end names a row by its key, which is TEXT"},
      {"CREATE TABLE follows (src TEXT REFERENCES person (id))",
       "unsupported: `src` REFERENCES person (id): an edge's end names a row by its key, `_key`"},
      {"CREATE TABLE follows (src TEXT REFERENCES app.person (id))",
       "unsupported: `src` REFERENCES app.person (id): an edge's end names a row by its key, "
       "`_key`"},
      {"CREATE TABLE follows (src TEXT REFERENCES person, _key TEXT)",
       "unsupported: column `_key` of edge table `follows`: an edge table has no `_key` -- its "
       "ends name the rows it joins, and names beginning with `_` are reserved"},
      {"CREATE TABLE follows (_from TEXT REFERENCES person)",
       "unsupported: column `_from` of edge table `follows`: an edge table has no `_key` -- its "
       "ends name the rows it joins, and names beginning with `_` are reserved"},
      {"CREATE TABLE t (a TEXT, b TEXT, PRIMARY KEY (a, b))",
       "unsupported: PRIMARY KEY (a, b) on `t`: a row has one external key, `_key`; a key of "
       "several columns is an edge table's -- a table whose REFERENCES columns name the rows its "
       "edges join (docs/core/EDGE_TABLES.md)"},
      {"CREATE TABLE follows (src TEXT REFERENCES person, since INT) WITH (hash: [since])",
       "unsupported: CREATE TABLE follows ... WITH (...): `follows` is an edge table, and there "
       "is no index over edge properties"},
      {"CREATE TABLE follows (src TEXT REFERENCES person, since INT) WITH (index: none)",
       "CreateEdgeTable follows fields [src Text, since Int] types [] rules [] ends [src -> "
       "person] key []"},
      {"CREATE TABLE IF NOT EXISTS knows (src TEXT REFERENCES person, since INT PRIMARY KEY)",
       "Notice: CREATE TABLE IF NOT EXISTS knows: the table is already in the catalog, so "
       "nothing was created"},
      // UNIQUE is refused by the routing, before the edge compiler's own checks.
      {"CREATE TABLE follows (src TEXT REFERENCES person, dst INT REFERENCES person, w INT "
       "UNIQUE)",
       "unsupported: UNIQUE on edge table `follows`: an edge table's uniqueness is its PRIMARY "
       "KEY (docs/core/EDGE_TABLES.md §3)"},
      {"CREATE TABLE IF NOT EXISTS knows (src TEXT REFERENCES person, UNIQUE (src))",
       "unsupported: UNIQUE on edge table `knows`: an edge table's uniqueness is its PRIMARY KEY "
       "(docs/core/EDGE_TABLES.md §3)"},
      {"CREATE TABLE follows (src TEXT REFERENCES person, w INT)",
       "CreateEdgeTable follows fields [src Text, w Int] types [] rules [] ends [src -> person] "
       "key []"},
      // A name the catalog relations answer is refused for every table.
      {"CREATE TABLE db_tables (a TEXT)",
       "unsupported: CREATE TABLE db_tables: `db_tables` is the name of a catalog relation, "
       "which a SELECT reads instead of the table; choose another name"},
      {"CREATE TABLE PG_Class (src TEXT REFERENCES person)",
       "unsupported: CREATE TABLE PG_Class: `PG_Class` is the name of a catalog relation, which "
       "a SELECT reads instead of the table; choose another name"},
      {"CREATE TABLE IF NOT EXISTS pg_catalog.pg_class (a TEXT)",
       "unsupported: CREATE TABLE pg_catalog.pg_class: `pg_catalog.pg_class` is the name of a "
       "catalog relation, which a SELECT reads instead of the table; choose another name"},
      {"CREATE TABLE crm.pg_class (a JSONB)",
       "CreateTable crm\\0pg_class fields [a Json] types [] rules [] indexes []"},
  };
  for (const auto& c : cases) {
    // The qualifier `this->` is needed because the local variable is already in scope within its
    // own initializer and hides the member function of the same name.
    std::string answer = this->answer(c.sql);
    // Comparing a std::string with a C string stops reading the latter at its first NUL, so each
    // NUL becomes a backslash and a zero. `crm`, NUL, `pg_class` grows from 12 to 13 characters.
    // The replacement holds no NUL, so searching again from the start comes to an end.
    for (size_t at = answer.find('\0'); at != std::string::npos; at = answer.find('\0'))
      answer.replace(at, 1, "\\0");
    EXPECT_EQ(answer, c.expected) << c.sql;
  }
}

// Without the catalog_view service no name is a catalog relation's.
TEST_F(CreateEdgeTable, WithoutTheCatalogRelationsEveryNameIsFree) {
  // The same name is refused in the cases above, where answer() compiles with the catalog
  // relations known. Here the statement is parsed and dispatched by hand.
  auto statement = parse("CREATE TABLE db_tables (a JSONB)");
  ASSERT_TRUE(statement);
  CompileContext c = context();
  // The dispatcher takes the statement over, so `statement` must not be used after this call. The
  // test then asks only that compilation succeeds and does not look at the plan.
  auto compiled = compile_dispatch(c, std::move(*statement));
  ASSERT_TRUE(compiled) << compiled.error().display();
}

}  // namespace create_edge_table_test
}  // namespace zorvial::lang
