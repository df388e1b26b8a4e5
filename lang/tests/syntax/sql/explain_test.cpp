/*
 * Checks EXPLAIN by parsing each statement twice, bare and with the prefix, and requiring both
 * results to carry equal payloads under different tags. SELECT, DROP TABLE and ALTER TABLE keep
 * their payload directly, while a predicated UPDATE or DELETE is kept as a whole boxed statement.
 * Refusals are compared as text, and that same text is printed when a statement that should parse
 * does not.
 */
#include <gtest/gtest.h>

#include <string>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/syntax/sql/parse_answer.h"

namespace zorvial::lang {
namespace explain_test {

// Shared by the bare `ANALYZE` and the parenthesised option list, which must give the same answer.
constexpr const char* kOptions =
    "unsupported: EXPLAIN takes no options here: it always runs the statement and always prints "
    "the plan, the filters, the order and the QueryWork counters";
// Expected when the inner UPDATE or DELETE parses but addresses a single key. An inner statement
// that fails to parse reports its own error instead.
constexpr const char* kPredicated =
    "unsupported: EXPLAIN is written for the PREDICATED write: `UPDATE t SET ... WHERE "
    "<predicate>` and `DELETE FROM t WHERE <predicate>` prepare a candidate query and have a plan; "
    "a write at one key is one point-get and one put";

TEST(ExplainTest, ASelectKeepsItsPayload) {
  for (const char* text :
       {"SELECT a FROM t WHERE a > 1 ORDER BY a LIMIT 3", "SELECT count(*) FROM ALL GROUP BY c"}) {
    auto plain = parse(text);
    auto explained = parse(std::string("EXPLAIN ") + text);
    ASSERT_TRUE(plain && explained) << text << ": " << parse_answer(std::string("EXPLAIN ") + text);
    EXPECT_EQ(explained->tag(), Statement::Tag::ExplainSelect);
    // `as_select` has to serve both tags, or the two sides could not be compared through the same
    // call.
    EXPECT_EQ(explained->as_select(), plain->as_select());
  }
}

TEST(ExplainTest, APredicatedWriteIsBoxedWhole) {
  // A `_key` equality alone does not make a write a point write. `SET a = a + 1 WHERE _key = 'k'`
  // reads the old value and is explained here, whereas `SET a = 1` with the same WHERE is refused
  // in the Refusals test.
  for (const char* text :
       {"DELETE FROM t WHERE a > 1", "DELETE FROM ALL WHERE a = 1 CASCADE",
        "UPDATE t SET a = a + 1 WHERE _key = 'k'", "UPDATE s.t SET a = 1 WHERE b = 2 OR c = 3"}) {
    auto plain = parse(text);
    auto explained = parse(std::string("explain ") + text);
    ASSERT_TRUE(plain && explained) << text << ": " << parse_answer(std::string("explain ") + text);
    // Stops the test before the `std::get` below, which throws when the variant holds another
    // alternative.
    ASSERT_EQ(explained->tag(), Statement::Tag::ExplainWrite);
    // A statement cannot contain itself by value, hence the box. Both sides are dereferenced so
    // that the statements are compared and not the box. Access by type compiles only while
    // `Box<Statement>` occurs once in the variant.
    EXPECT_EQ(*std::get<Box<Statement>>(explained->value), *plain) << text;
  }
}

TEST(ExplainTest, DropTableAndAlterTableKeepTheirPayloads) {
  for (const char* text : {"DROP TABLE t", "DROP TABLE IF EXISTS s.t CASCADE"}) {
    auto plain = parse(text);
    auto explained = parse(std::string("EXPLAIN ") + text);
    ASSERT_TRUE(plain && explained) << text << ": " << parse_answer(std::string("EXPLAIN ") + text);
    ASSERT_EQ(explained->tag(), Statement::Tag::ExplainDropTable);
    // Reads both payloads by tag number, as the plain and the explained form are separate
    // alternatives with comparable contents.
    EXPECT_EQ(std::get<static_cast<size_t>(Statement::Tag::ExplainDropTable)>(explained->value),
              std::get<static_cast<size_t>(Statement::Tag::DropTable)>(plain->value));
  }
  for (const char* text : {"ALTER TABLE t RENAME TO u", "ALTER TABLE s.t ADD COLUMN c INT"}) {
    auto plain = parse(text);
    auto explained = parse(std::string("EXPLAIN ") + text);
    ASSERT_TRUE(plain && explained) << text << ": " << parse_answer(std::string("EXPLAIN ") + text);
    ASSERT_EQ(explained->tag(), Statement::Tag::ExplainAlterTable);
    EXPECT_EQ(std::get<static_cast<size_t>(Statement::Tag::ExplainAlterTable)>(explained->value),
              std::get<static_cast<size_t>(Statement::Tag::AlterTable)>(plain->value));
  }
}

TEST(ExplainTest, Refusals) {
  // Byte positions count from the start of the whole text, EXPLAIN included: `EXPLAIN UPDATE t SET
  // a = 1` is 8 + 18 bytes long, so the missing WHERE is reported at 26. A statement kind that
  // EXPLAIN does not know falls through to the SELECT parser, which is why INSERT at byte 8 gives
  // "expected `SELECT`".
  const std::pair<const char*, const char*> cases[] = {
      {"EXPLAIN ANALYZE SELECT 1", kOptions},
      {"EXPLAIN (ANALYZE) SELECT a FROM t", kOptions},
      {"EXPLAIN UPDATE t SET a = 1 WHERE _key = 'k'", kPredicated},
      {"EXPLAIN DELETE FROM t WHERE _key = $1", kPredicated},
      // The inner statement's failure is returned unchanged.
      {"EXPLAIN UPDATE t SET a = 1",
       "syntax error at byte 26: expected `WHERE`, found `end of "
       "statement`"},
      {"EXPLAIN INSERT INTO t VALUES (1)",
       "syntax error at byte 8: expected `SELECT`, found "
       "`INSERT`"},
      {"EXPLAIN", "syntax error at byte 7: expected `SELECT`, found `end of statement`"},
      {"EXPLAIN DROP INDEX i",
       "unsupported: EXPLAIN DROP is written for DROP TABLE; DROP INDEX "
       "has one bounded phase and nothing to print"},
      {"EXPLAIN DROP SCHEMA s",
       "unsupported: EXPLAIN DROP is written for DROP TABLE; DROP INDEX "
       "has one bounded phase and nothing to print"},
      {"EXPLAIN ALTER TABLE t ADD UNIQUE (a)",
       "unsupported: EXPLAIN ALTER is written for ALTER TABLE; ADD UNIQUE and ALTER PROPERTY GRAPH "
       "have no plan to print"},
      {"EXPLAIN ALTER PROPERTY GRAPH g ADD VERTEX TABLES (a)",
       "unsupported: EXPLAIN ALTER is written for ALTER TABLE; ADD UNIQUE and ALTER PROPERTY GRAPH "
       "have no plan to print"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_answer(text), expected) << text;
}

}  // namespace explain_test
}  // namespace zorvial::lang
