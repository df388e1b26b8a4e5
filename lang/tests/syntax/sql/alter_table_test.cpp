/*
 * Checks how ALTER TABLE statements parse by comparing text: a statement that parses is reduced to
 * its debug form and one that fails to the display text of its error. Because both outcomes are
 * strings, accepted and refused inputs can share the same kind of table. The cases cover the
 * actions with their alternative spellings, the statement around them, the refusals with their
 * exact wording and byte offsets, and the EXPLAIN variant, which has to carry the same payload as
 * the plain statement. A change of wording in the parser or the debug printer therefore shows up
 * here.
 */
#include "lang/src/syntax/sql/alter_table.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace alter_table_parse_test {

// The debug form of the statement `text` parses to, or the display text of its error.
std::string answer(const std::string& text) {
  // A failed parse is returned as text and not reported on the spot, so the caller's comparison
  // prints the error next to what was expected.
  auto statement = parse(text);
  return statement ? debug_text(*statement) : statement.error().display();
}

// The debug form of the action of ALTER TABLE t `tail`, or the display text of the error.
std::string action(const std::string& tail) {
  auto statement = parse("ALTER TABLE t " + tail);
  if (!statement) return statement.error().display();
  // Some tails make another statement: `ADD UNIQUE (a)` parses to AddUnique. Its whole debug form
  // is returned then, since std::get on the wrong alternative would throw.
  if (statement->tag() != Statement::Tag::AlterTable) return debug_text(*statement);
  // The tag doubles as the variant index, so the order of the Tag enumerators has to match the
  // order of the alternatives in `value`.
  return debug_text(
      std::get<static_cast<size_t>(Statement::Tag::AlterTable)>(statement->value).action);
}

// Both members own their text because some expected strings are joined at run time from a reason
// and kForms.
struct Case {
  std::string text;
  std::string expected;
};

// This is only the tail of a message. The rows that use it wrap their first part in std::string,
// since two C strings cannot be joined with `+`.
constexpr const char* kForms =
    "the forms are ADD COLUMN, DROP COLUMN, RENAME COLUMN, RENAME TO and ALTER COLUMN ... TYPE "
    "(QL_CONTRACT §2)";
constexpr const char* kTwoActions =
    "unsupported: two actions in one ALTER TABLE: each action is its own catalog "
    "commit, so a comma would hide a partial rewrite; write them as separate statements";

TEST(AlterTableTest, Actions) {
  // Two spellings share this expected text: COLUMN may be left out, NOT NULL and DEFAULT may come
  // in either order, and `ulid` works with or without parentheses. `integer` is displayed as INT.
  const std::string add_c =
      "AddColumn(ColumnDef { name: \"c\", column_type: ColumnType { kind: Int, display: "
      "\"INT\" }, references: None, rule: Some(ColumnRule { default: Some(Ulid), not_null: true "
      "}), primary_key: false, unique: false })";
  // BIGINT and int8 have the same kind as INT, namely Int; only the display name keeps them apart.
  const std::string bigint =
      "AlterColumnType { column: \"c\", column_type: ColumnType { kind: Int, display: "
      "\"BIGINT\" } }";
  // A qualifier on a column is dropped, so `s.c` gives `c`, and RESTRICT leaves no trace in the
  // result. The quoted name `"D""y"` holds one quote character, which the debug form escapes with
  // a backslash.
  const Case cases[] = {
      {"ADD COLUMN c INT NOT NULL DEFAULT ulid()", add_c},
      {"ADD c integer DEFAULT ulid NOT NULL", add_c},
      {"ALTER COLUMN c TYPE BIGINT", bigint},
      {"alter s.c set data type int8", bigint},
      {"ALTER c TYPE VECTOR(3)",
       "AlterColumnType { column: \"c\", column_type: ColumnType { kind: Vector(3), display: "
       "\"VECTOR(3)\" } }"},
      {"DROP c", "DropColumn { name: \"c\", if_exists: false }"},
      {"DROP COLUMN IF EXISTS s.c RESTRICT", "DropColumn { name: \"c\", if_exists: true }"},
      {"RENAME TO u", "RenameTo { name: \"u\" }"},
      {"RENAME c TO d", "RenameColumn { from: \"c\", to: \"d\" }"},
      {"rename column \"C x\" to \"D\"\"y\"", "RenameColumn { from: \"C x\", to: \"D\\\"y\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(action(c.text), c.expected) << c.text;
}

TEST(AlterTableTest, TheStatement) {
  // A schema and its table are held as one name joined by `\0`, so `s.t` prints as `s\0t`. The
  // schema `public` is left out, as the `public.t` case below shows.
  EXPECT_EQ(
      answer("ALTER TABLE s.t RENAME TO u;"),
      "AlterTable(AlterTableStatement { table: \"s\\0t\", action: RenameTo { name: \"u\" } })");
  EXPECT_EQ(answer("ALTER TABLE t ADD UNIQUE (a, b)"),
            "AddUnique(AddUniqueStatement { table: \"t\", columns: [\"a\", \"b\"], constraint: "
            "None })");
  EXPECT_EQ(answer("ALTER TABLE public.t ADD CONSTRAINT u1 UNIQUE (a)"),
            "AddUnique(AddUniqueStatement { table: \"t\", columns: [\"a\"], constraint: "
            "Some(\"u1\") })");
}

TEST(AlterTableTest, Refusals) {
  // Offsets count bytes from the start of the statement, from zero. In `ALTER TABLE t ADD COLUMN
  // IF EXISTS c INT` the words before EXISTS take 28 bytes, hence byte 28. An error at the end of
  // the text reports its length, so a bare `ALTER` gives 5. A quoted `"TABLE"` is a name and does
  // not count as the keyword.
  const Case cases[] = {
      {"ALTER TABLE t ADD COLUMN c INT, ADD COLUMN d INT", kTwoActions},
      {"ALTER TABLE t DROP COLUMN c, DROP COLUMN d", kTwoActions},
      {"ALTER TABLE t ADD CONSTRAINT pk PRIMARY KEY (a)",
       std::string("unsupported: ALTER TABLE ... ADD CONSTRAINT: the descriptor's per-field slot "
                   "holds a DEFAULT generator and a NOT NULL flag; ") +
           kForms},
      {"ALTER TABLE t ADD check (a > 0)",
       std::string("unsupported: ALTER TABLE ... ADD CHECK: the descriptor's per-field slot "
                   "holds a DEFAULT generator and a NOT NULL flag; ") +
           kForms},
      {"ALTER TABLE t ADD COLUMN IF NOT EXISTS c INT",
       "unsupported: ADD COLUMN IF NOT EXISTS: the rewrite is refused for a duplicate name and "
       "there is no probe that makes it conditional"},
      {"ALTER TABLE t ADD COLUMN IF EXISTS c INT",
       "syntax error at byte 28: expected `NOT`, found `EXISTS`"},
      {"ALTER TABLE IF EXISTS t ADD c INT",
       "unsupported: ALTER TABLE IF EXISTS: an ALTER TABLE names a table that exists and there is "
       "no catalog probe that makes the rewrite conditional; write ALTER TABLE without IF "
       "EXISTS"},
      {"ALTER TABLE ONLY t ADD c INT",
       "unsupported: ALTER TABLE ONLY: there is no inheritance here, so ONLY names a distinction "
       "the catalog has not got"},
      {"ALTER TABLE IF t ADD c INT", "syntax error at byte 15: expected `EXISTS`, found `t`"},
      {"ALTER TABLE t DROP COLUMN c CASCADE",
       "unsupported: DROP COLUMN ... CASCADE: a dependent object here is an INDEX over the "
       "column, and dropping it silently is what CASCADE would do; DROP INDEX first"},
      {"ALTER TABLE t ALTER COLUMN c SET NOT NULL",
       "unsupported: ALTER COLUMN c SET ...: the descriptor slot is written whole by ADD COLUMN "
       "and ALTER COLUMN ... TYPE; there is no per-clause SET"},
      {"ALTER TABLE t ALTER COLUMN c TYPE BIGINT USING c::bigint",
       "unsupported: ALTER COLUMN c TYPE ... USING <expr>: a USING clause rewrites every row "
       "through an expression, and no bounded resumable rewrite exists (QL_CONTRACT §2)"},
      {"ALTER TABLE t ALTER c SET DATA BIGINT",
       "syntax error at byte 31: expected `TYPE`, found `BIGINT`"},
      {"ALTER TABLE t ALTER c BIGINT", "syntax error at byte 22: expected `TYPE`, found `BIGINT`"},
      {"ALTER TABLE t OWNER TO x", std::string("unsupported: ALTER TABLE ... OWNER: ") + kForms},
      {"ALTER TABLE t owner TO x", std::string("unsupported: ALTER TABLE ... owner: ") + kForms},
      {"ALTER TABLE t", std::string("unsupported: ALTER TABLE ... end of statement: ") + kForms},
      {"ALTER TABLE t ADD COLUMN c",
       "syntax error at byte 26: expected a column type, found `end "
       "of statement`"},
      {"ALTER TABLE t ADD c INT CHECK (c > 0)",
       "unsupported: column constraint `CHECK`: the descriptor's per-field slot holds a DEFAULT "
       "generator and a NOT NULL flag, and nothing else"},
      {"ALTER TABLE t ALTER COLUMN c TYPE HALFVEC(3)",
       "refused: `HALFVEC` is Tier 3 -- QL_CONTRACT §4.5: halfvec, sparsevec and binary "
       "quantization have no atomic."},
      {"ALTER TABLE t RENAME c d", "syntax error at byte 23: expected `TO`, found `d`"},
      {"ALTER VIEW v RENAME TO w",
       "unsupported: ALTER VIEW: ALTER TABLE is the catalog's own; there is no other alterable "
       "object"},
      {"ALTER 5", "syntax error at byte 6: expected TABLE after ALTER, found `5`"},
      {"ALTER", "syntax error at byte 5: expected TABLE after ALTER, found `end of statement`"},
      {"ALTER \"TABLE\" t",
       "syntax error at byte 6: expected TABLE after ALTER, found `\"TABLE\"`"},
      // Nothing is read after a complete statement.
      {"ALTER TABLE t ADD UNIQUE (a) b",
       "syntax error at byte 29: one statement per call; the text continues after the first"},
      {"ALTER TABLE t ADD UNIQUE ()", "syntax error at byte 26: expected a name, found `)`"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.text), c.expected) << c.text;
}

// EXPLAIN ALTER TABLE carries the payload of ALTER TABLE; ADD UNIQUE and ALTER PROPERTY GRAPH
// have no plan.
TEST(AlterTableTest, ExplainAlterTable) {
  const std::string text = "ALTER TABLE s.t ADD COLUMN c INT NOT NULL DEFAULT ulid()";
  auto alter = parse(text);
  auto explain = parse("EXPLAIN " + text);
  // Both results are dereferenced below, so the test has to stop here if either parse failed.
  ASSERT_TRUE(alter && explain);
  EXPECT_EQ(explain->tag(), Statement::Tag::ExplainAlterTable);
  // Comparing the payloads directly, without their debug texts, also covers fields that a debug
  // form might leave out.
  EXPECT_EQ(std::get<static_cast<size_t>(Statement::Tag::ExplainAlterTable)>(explain->value),
            std::get<static_cast<size_t>(Statement::Tag::AlterTable)>(alter->value));
  for (const char* other :
       {"ALTER TABLE t ADD UNIQUE (a)", "ALTER PROPERTY GRAPH g ADD VERTEX TABLES (a)"})
    EXPECT_EQ(parse(std::string("EXPLAIN ") + other).error().kind(), QlError::Kind::Unsupported)
        << other;
  // The two-action refusal reads the same under EXPLAIN, with no prefix added.
  EXPECT_EQ(answer("EXPLAIN ALTER TABLE t ADD c INT, DROP d"), kTwoActions);
}

}  // namespace alter_table_parse_test
}  // namespace zorvial::lang
