/*
 * Pins what the parser answers for property graph statements by turning each result into one
 * string, the statement's debug text or the error's display text, and comparing it whole. Each
 * test loops over a table of cases through answer(), directly for ALTER or by way of create(),
 * which puts a 22-byte prefix in front. Expected edge tables come from small builders, so the
 * debug layout of an edge is spelled in few places. A change to that layout, to an error's wording
 * or to a byte offset shows up as a failure.
 */
#include "lang/src/syntax/sql/property_graph.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace property_graph_test {

// The debug form of the statement `text` parses to, or the display text of its error.
std::string answer(const std::string& text) {
  auto statement = parse(text);
  return statement ? debug_text(*statement) : statement.error().display();
}

// The answer to CREATE PROPERTY GRAPH `tail`.
std::string create(const std::string& tail) { return answer("CREATE PROPERTY GRAPH " + tail); }

// Both arguments go between the quotes unescaped, so a caller passes them as debug text shows
// them: `s.p` is passed with a backslash and a zero between schema and table.
std::string end(const char* key_column, const char* table) {
  return std::string("EdgeEnd { key_column: \"") + key_column + "\", table: \"" + table + "\" }";
}

// Stops after the last table name, with no label and no closing parenthesis, so that a case can
// append `)`, ` LABEL knows)` or ` (id))` and vary only the end of the clause.
constexpr const char* kLivesIn =
    "lives_in SOURCE KEY (person_id) REFERENCES person DESTINATION KEY (city_id) REFERENCES city";

// `label` is inserted as it stands, so it must already be in debug form: `None` or
// `Some("knows")`.
std::string lives_in(const char* label) {
  return "EdgeTableDef { table: \"lives_in\", source: " + end("person_id", "person") +
         ", destination: " + end("city_id", "city") + ", label: " + label + " }";
}

// `text` is only the tail after CREATE PROPERTY GRAPH where the loop calls create(), and the whole
// statement where it calls answer().
struct Case {
  std::string text;
  std::string expected;
};

// A schema on the graph name leaves no trace (`s.g` gives `g`). On a table it is kept, except
// `public`: `public.city` gives `city`. An end may write `(_key)` or leave it out with the same
// result, and a graph with edge tables alone is accepted with an empty vertex list.
TEST(PropertyGraphTest, CreateReadsVertexAndEdgeTables) {
  const Case cases[] = {
      {std::string("g VERTEX TABLES (person, city) EDGE TABLES (") + kLivesIn + ")",
       "CreatePropertyGraph(CreatePropertyGraphStatement { name: \"g\", vertex_tables: "
       "[\"person\", \"city\"], edge_tables: [" +
           lives_in("None") + "], alter: false })"},
      // NODE and RELATIONSHIP spell VERTEX and EDGE; clauses repeat and alternate in order.
      {std::string("s.g RELATIONSHIP TABLES (") + kLivesIn +
           " LABEL knows) NODE TABLES (s.person) VERTEX TABLES (public.city)",
       "CreatePropertyGraph(CreatePropertyGraphStatement { name: \"g\", vertex_tables: "
       "[\"s\\0person\", \"city\"], edge_tables: [" +
           lives_in("Some(\"knows\")") + "], alter: false })"},
      {"g EDGE TABLES (e SOURCE KEY (a) REFERENCES s.p (_key) DESTINATION KEY (b) REFERENCES q "
       "(_key) LABEL \"Has Part\", f SOURCE KEY (c) REFERENCES q DESTINATION KEY (d) REFERENCES "
       "q)",
       "CreatePropertyGraph(CreatePropertyGraphStatement { name: \"g\", vertex_tables: [], "
       "edge_tables: [EdgeTableDef { table: \"e\", source: " +
           end("a", "s\\0p") + ", destination: " + end("b", "q") +
           ", label: Some(\"Has Part\") }, EdgeTableDef { table: \"f\", source: " + end("c", "q") +
           ", destination: " + end("d", "q") + ", label: None }], alter: false })"},
  };
  for (const Case& c : cases) EXPECT_EQ(create(c.text), c.expected) << c.text;
}

// Byte offsets count from the start of the whole statement, so a position in the tail is raised by
// 22: in `g VERTEX TABLES (a) LABEL x` the word LABEL is at 20 and is reported at byte 42.
TEST(PropertyGraphTest, CreateRefusals) {
  // Starts with the closing backtick. The case supplies the opening one and the keyword, which the
  // message gives in capitals even where the text has `properties` or `default`.
  const std::string element_rule =
      "` on a property graph element: the label of an edge table is its own name or one LABEL, "
      "the label of a vertex table is its name, and the properties are the table's columns "
      "(docs/core/EDGE_TABLES.md §6)";
  const std::string alias =
      "unsupported: an element table's alias: a table is its own element here, named by its own "
      "name";
  const std::string key =
      "unsupported: KEY (...) on an element table: the table's PRIMARY KEY is the element key "
      "(docs/core/EDGE_TABLES.md §3)";
  // Leaves off after the source end so that cases can vary the destination. `edge` completes it
  // but leaves the parenthesis open: used alone it is 77 bytes long, which puts the missing `)` at
  // 22 + 77 = byte 99.
  const std::string edge_head = "g EDGE TABLES (e SOURCE KEY (a) REFERENCES p ";
  const std::string edge = edge_head + "DESTINATION KEY (b) REFERENCES q";
  // The earliest problem in the text decides the answer: some edge tables here also lack a
  // DESTINATION, yet the alias, the KEY or the second source column before it is what gets
  // reported. The quoted `_KEY` case shows that the key's name is compared with its letter case
  // kept.
  const Case cases[] = {
      {"g",
       "syntax error at byte 23: expected VERTEX TABLES or EDGE TABLES, found `end of "
       "statement`"},
      {"g ADD VERTEX TABLES (a)",
       "syntax error at byte 24: expected VERTEX TABLES or EDGE TABLES, found `ADD`"},
      {"g VERTEX TABLES (a) LABEL x",
       "syntax error at byte 42: one statement per call; the text continues after the first"},
      {"g VERTEX TABLES (a LABEL x)", "unsupported: `LABEL" + element_rule},
      {"g VERTEX TABLES (a NO PROPERTIES)", "unsupported: `NO" + element_rule},
      {"g VERTEX TABLES (a properties (x, y))", "unsupported: `PROPERTIES" + element_rule},
      {edge + " default LABEL)", "unsupported: `DEFAULT" + element_rule},
      {edge + " LABEL x LABEL y)", "unsupported: `LABEL" + element_rule},
      {"g VERTEX TABLES (a AS p)", alias},
      {"g VERTEX TABLES (a KEY (id))", key},
      {"g EDGE TABLES (e AS x SOURCE KEY (a) REFERENCES p)", alias},
      {"g EDGE TABLES (e KEY (id) SOURCE KEY (a) REFERENCES p)", key},
      {std::string("g VERTEX TABLES (person, city) EDGE TABLES (") + kLivesIn + " (id))",
       "unsupported: DESTINATION KEY ... REFERENCES city (id): an end names a row by its key, "
       "`_key`"},
      {"g VERTEX TABLES (person, city) EDGE TABLES (lives_in SOURCE KEY (person_id) REFERENCES "
       "person (id) DESTINATION KEY (city_id) REFERENCES city)",
       "unsupported: SOURCE KEY ... REFERENCES person (id): an end names a row by its key, "
       "`_key`"},
      {"g EDGE TABLES (e SOURCE KEY (a) REFERENCES s.p (\"_KEY\"))",
       "unsupported: SOURCE KEY ... REFERENCES s.p (_KEY): an end names a row by its key, "
       "`_key`"},
      {"g EDGE TABLES (e SOURCE KEY (a, b) REFERENCES p)",
       "unsupported: SOURCE KEY with two columns: an end names one row, by its key"},
      {edge_head + "DESTINATION KEY (b, c) REFERENCES q)",
       "unsupported: DESTINATION KEY with two columns: an end names one row, by its key"},
      {"g EDGE TABLES (e DESTINATION KEY (b) REFERENCES q)",
       "syntax error at byte 39: expected `SOURCE`, found `DESTINATION`"},
      {"g EDGE TABLES (e SOURCE (a) REFERENCES p)",
       "syntax error at byte 46: expected `KEY`, found `(`"},
      {"g EDGE TABLES (e SOURCE KEY (a) p)",
       "syntax error at byte 54: expected `REFERENCES`, found `p`"},
      {"g VERTEX (a)", "syntax error at byte 31: expected `TABLES`, found `(`"},
      {"g VERTEX TABLES a", "syntax error at byte 38: expected `(`, found `a`"},
      {"g VERTEX TABLES (a b)", "syntax error at byte 41: expected `)`, found `b`"},
      {"g VERTEX TABLES ()", "syntax error at byte 39: expected a name, found `)`"},
      {edge, "syntax error at byte 99: expected `)`, found `end of statement`"},
  };
  for (const Case& c : cases) EXPECT_EQ(create(c.text), c.expected) << c.text;
}

TEST(PropertyGraphTest, AlterAddsClauses) {
  const std::string edge_tables = std::string("EDGE TABLES (") + kLivesIn + ")";
  const std::string alter_rule =
      ": an edge table stays bound to its label once declared (docs/core/EDGE_TABLES.md §2.3); "
      "ADD is the form";
  // These texts go to answer() without a prefix. Once one ADD clause is read, a further ADD with
  // no tables behind it is reported at the word after it: `foo` at byte 49, not ADD at byte 45.
  const Case cases[] = {
      {"ALTER PROPERTY GRAPH g ADD " + edge_tables,
       "CreatePropertyGraph(CreatePropertyGraphStatement { name: \"g\", vertex_tables: [], "
       "edge_tables: [" +
           lives_in("None") + "], alter: true })"},
      {"alter property graph s.g add vertex tables (a) ADD " + edge_tables + ";",
       "CreatePropertyGraph(CreatePropertyGraphStatement { name: \"g\", vertex_tables: [\"a\"], "
       "edge_tables: [" +
           lives_in("None") + "], alter: true })"},
      {"ALTER PROPERTY GRAPH g DROP EDGE TABLES (e)",
       "unsupported: ALTER PROPERTY GRAPH ... DROP" + alter_rule},
      {"ALTER PROPERTY GRAPH g ADD VERTEX TABLES (a) alter VERTEX TABLES (a)",
       "unsupported: ALTER PROPERTY GRAPH ... ALTER" + alter_rule},
      {"ALTER PROPERTY GRAPH g ADD foo",
       "syntax error at byte 27: expected VERTEX TABLES or EDGE TABLES, found `foo`"},
      {"ALTER PROPERTY GRAPH g VERTEX TABLES (a)",
       "syntax error at byte 23: expected VERTEX TABLES or EDGE TABLES, found `VERTEX`"},
      {"ALTER PROPERTY GRAPH g ADD VERTEX TABLES (a) ADD foo",
       "syntax error at byte 49: one statement per call; the text continues after the first"},
      {"ALTER PROPERTY g ADD VERTEX TABLES (a)",
       "syntax error at byte 15: expected `GRAPH`, found `g`"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.text), c.expected) << c.text;
}

}  // namespace property_graph_test
}  // namespace zorvial::lang
