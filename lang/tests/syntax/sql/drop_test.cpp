/*
 * Parses DROP statements and compares one string per input, the debug form on success or the
 * error's display text on refusal. Accepted and refused statements therefore share one helper and
 * one table layout, and a statement that wrongly parses fails with its debug form in the message.
 * EXPLAIN DROP TABLE is checked by comparing its payload with that of the bare statement.
 */
#include "lang/src/syntax/sql/drop.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace drop_test {

// The debug form of the statement `text` parses to, or the display text of its error.
std::string answer(const std::string& text) {
  auto statement = parse(text);
  return statement ? debug_text(*statement) : statement.error().display();
}

struct Case {
  const char* text;
  const char* expected;
};

TEST(DropTest, Statements) {
  // A schema-qualified table name becomes one string joined by a NUL byte, so `s.t` prints as
  // `s\0t`, while `public.` adds nothing. Index names lose their schema: `s.i` becomes `i`.
  // RESTRICT leaves no trace in the result, as it gives the same fields as leaving it out.
  const Case cases[] = {
      {"DROP TABLE IF EXISTS s.t CASCADE",
       "DropTable(DropTableStatement { name: \"s\\0t\", if_exists: true, cascade: true })"},
      {"drop table t restrict",
       "DropTable(DropTableStatement { name: \"t\", if_exists: false, cascade: false })"},
      {"DROP TABLE public.\"T x\";",
       "DropTable(DropTableStatement { name: \"T x\", if_exists: false, cascade: false })"},
      {"DROP INDEX IF EXISTS s.i",
       "DropIndex(DropIndexStatement { name: \"i\", if_exists: true })"},
      {"DROP SCHEMA s RESTRICT",
       "DropSchema(DropSchemaStatement { name: \"s\", if_exists: false })"},
      {"DROP SCHEMA IF EXISTS s",
       "DropSchema(DropSchemaStatement { name: \"s\", if_exists: true })"},
      {"DROP PROPERTY GRAPH IF EXISTS g RESTRICT",
       "DropPropertyGraph(DropPropertyGraphStatement { name: \"g\", if_exists: true })"},
      {"DROP PROPERTY GRAPH g",
       "DropPropertyGraph(DropPropertyGraphStatement { name: \"g\", if_exists: false })"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.text), c.expected) << c.text;
}

TEST(DropTest, Refusals) {
  // The word after DROP is shown in upper case (`view` gives `DROP VIEW`), but a quoted word is a
  // name and not a keyword, so `"TABLE"` leaves that place blank just as the end of the text does.
  // Only one of CASCADE and RESTRICT is read, so in `DROP TABLE t CASCADE RESTRICT` the second
  // word, at byte 21, counts as trailing text.
  const Case cases[] = {
      {"DROP SCHEMA s CASCADE",
       "unsupported: DROP SCHEMA ... CASCADE: each table is its own bounded, resumable drop, so "
       "drop them with DROP TABLE and then the schema; one statement would hide a partial "
       "removal"},
      {"DROP PROPERTY GRAPH g CASCADE",
       "unsupported: DROP PROPERTY GRAPH ... CASCADE: a property graph is a definition and "
       "nothing depends on it; its edge tables and edges stay (docs/core/EDGE_TABLES.md §2.3)"},
      {"DROP view v", "unsupported: DROP VIEW: DROP TABLE and DROP INDEX are the catalog's own"},
      {"DROP SEQUENCE q",
       "unsupported: DROP SEQUENCE: DROP TABLE and DROP INDEX are the catalog's own"},
      {"DROP \"TABLE\" t", "unsupported: DROP : DROP TABLE and DROP INDEX are the catalog's own"},
      {"DROP", "unsupported: DROP : DROP TABLE and DROP INDEX are the catalog's own"},
      // Nothing is read after an index name: CASCADE is text after the statement.
      {"DROP INDEX i CASCADE",
       "syntax error at byte 13: one statement per call; the text continues after the first"},
      {"DROP TABLE IF t", "syntax error at byte 14: expected `EXISTS`, found `t`"},
      {"DROP TABLE a.b.c",
       "unsupported: a three-part name: a file is one database, so a name is `table` or "
       "`schema.table`"},
      {"DROP TABLE t CASCADE RESTRICT",
       "syntax error at byte 21: one statement per call; the text continues after the first"},
      {"DROP PROPERTY g", "syntax error at byte 14: expected `GRAPH`, found `g`"},
      {"DROP TABLE", "syntax error at byte 10: expected a name, found `end of statement`"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.text), c.expected) << c.text;
  using namespace std::string_literals;
  // The `s` suffix keeps the embedded NUL, where a conversion from `const char*` would cut the
  // text there. NUL must be refused in names because it separates schema from table: a quoted name
  // holding one could spell the same string as a qualified name. For `s."\0"` the reported byte 11
  // is the start of the whole name, not of the quoted part at 13.
  EXPECT_EQ(answer("DROP INDEX \"i\0\""s), "syntax error at byte 11: a name cannot contain NUL");
  EXPECT_EQ(answer("DROP TABLE s.\"\0\""s), "syntax error at byte 11: a name cannot contain NUL");
}

// EXPLAIN DROP TABLE carries the payload of DROP TABLE; the other DROP statements have no plan.
TEST(DropTest, ExplainDropTable) {
  auto drop = parse("DROP TABLE IF EXISTS s.t CASCADE");
  auto explain = parse("EXPLAIN DROP TABLE IF EXISTS s.t CASCADE");
  ASSERT_TRUE(drop && explain);
  EXPECT_EQ(explain->tag(), Statement::Tag::ExplainDropTable);
  // The tag's number serves as the variant index, so the enumerators must stay in the order of the
  // variant's alternatives.
  EXPECT_EQ(std::get<static_cast<size_t>(Statement::Tag::ExplainDropTable)>(explain->value),
            std::get<static_cast<size_t>(Statement::Tag::DropTable)>(drop->value));
  EXPECT_EQ(answer("EXPLAIN DROP INDEX i"),
            "unsupported: EXPLAIN DROP is written for DROP TABLE; DROP INDEX has one bounded phase "
            "and nothing to print");
  // The inner statement is parsed first, so its own CASCADE refusal wins over the one for EXPLAIN
  // DROP.
  EXPECT_EQ(answer("EXPLAIN DROP SCHEMA s CASCADE"), answer("DROP SCHEMA s CASCADE"));
}

}  // namespace drop_test
}  // namespace zorvial::lang
