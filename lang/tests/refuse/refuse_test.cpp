/*
 * Pins how a construct's name becomes a refusal, through two tables with different lookup rules.
 * The SQL side ignores ASCII letter case and still answers when no row matches, with a default
 * reason at Tier 3. The GQL side matches the text exactly and panics without a row. In both,
 * sql_row and gql_row give an empty optional for a miss, while sql and gql build the QlError whose
 * display text joins construct, tier and reason. Many texts are compared word for word, so
 * rewording a row means changing it here as well.
 */
#include "lang/src/refuse/refuse.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "core/kernel/src/base/panic.h"

namespace zorvial::lang {
namespace refuse_test {

// The refusal carries the upper-cased construct, not the spelling it was asked with, so all three
// spellings give one and the same display text.
TEST(RefuseTest, SqlFindsARowInAnyLetterCaseAndUpperCasesTheConstruct) {
  for (const char* written : {"like", "Like", "LIKE"}) {
    QlError refusal = refuse::sql(written);
    EXPECT_EQ(refusal.kind(), QlError::Kind::Refused);
    EXPECT_EQ(refusal.construct(), "LIKE");
    EXPECT_EQ(refusal.display(),
              "refused: `LIKE` is Tier 2 -- QL_CONTRACT §3: LIKE 'abc%' is a text-key prefix "
              "range; LIKE '%abc%' needs the trigram index family (pg_trgm-compatible) under a "
              "new feature bit. Neither is built.");
  }
  EXPECT_EQ(refuse::sql("Create View").display(),
            "refused: `CREATE VIEW` is Tier 3 -- QL_CONTRACT §2: a user view has no atomic.");
}

// The row lookup reports the miss, yet sql() still returns a refusal, so a caller needs no check
// of its own before asking for one.
TEST(RefuseTest, SqlOfAWordWithNoRowIsTier3WithTheDefaultReason) {
  EXPECT_FALSE(refuse::sql_row("merge"));
  EXPECT_EQ(refuse::sql("merge").display(),
            "refused: `MERGE` is Tier 3 -- QL_CONTRACT: not a Tier-1 construct and not in the "
            "Tier-2/3 table; no atomic is named for it.");
  // `||` has no row; only ASCII letters are upper-cased.
  EXPECT_EQ(refuse::sql("||"), QlError::refused("||", refuse::kNoRowReason, refuse::kTier3));
  // The two bytes after "caf" are one UTF-8 letter outside ASCII. They must pass through unchanged
  // while the three letters before them become "CAF".
  EXPECT_EQ(refuse::sql("caf\xc3\xa9").construct(), "CAF\xc3\xa9");
  // A row's construct must match whole, not as a prefix or with blanks around it.
  for (const char* near : {"LIK", "LIKES", " LIKE", "SIMILAR  TO", "SIMILAR_TO", ""})
    EXPECT_FALSE(refuse::sql_row(near)) << near;
}

// The reasons other parts of the system rely on, word for word.
TEST(RefuseTest, TheRowsTheParserReliesOnKeepTheirTexts) {
  struct Case {
    const char* construct;
    uint8_t tier;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"JOIN", refuse::kTier2,
       "QL_CONTRACT §4.8: INNER/LEFT JOIN on key equality is a key lookup per driving row, "
       "scheduled after GROUP BY; a join on a non-key column and FULL OUTER JOIN are Tier 3 (they "
       "need a hash join with spill). A pattern is never compiled to a join."},
      {"OVER", refuse::kTier3, "QL_CONTRACT §2 and §4.7: window functions have no atomic."},
      {"OFFSET", refuse::kTier2,
       "QL_CONTRACT §5 deviation 4: OFFSET is a keyset continuation, never a skip count. The "
       "continuation is the prepared query's own next page; a skip count would read and discard "
       "rows, which is work proportional to the skip."},
      {"CREATE VIEW", refuse::kTier3, "QL_CONTRACT §2: a user view has no atomic."},
      {"CREATE TRIGGER", refuse::kTier3, "QL_CONTRACT §2: triggers have no atomic."},
      {"CLOSE", refuse::kTier2,
       "QL_CONTRACT §2: CLOSE ends a cursor declared by DECLARE (p3-wire)."},
      {"ST_PERIMETER", refuse::kTier2,
       "QL_CONTRACT §4.4: ST_Perimeter is a pure function over the geometry the row already "
       "decodes; what is missing is the PROJECTION-EXPRESSION surface over it (§7 item 5), not "
       "the computation."},
  };
  for (const Case& c : cases) {
    std::optional<refuse::RefusalRow> row = refuse::sql_row(c.construct);
    // Stops the test on a missing row, because the next lines dereference the optional.
    ASSERT_TRUE(row) << c.construct;
    EXPECT_EQ(row->tier, c.tier) << c.construct;
    EXPECT_STREQ(row->reason, c.reason) << c.construct;
  }
  // COLUMNS stands in the GQL table, so it is asked for through gql() and not with the SQL cases
  // above.
  EXPECT_EQ(refuse::gql("COLUMNS").display(),
            "refused: `COLUMNS` is Tier 3 -- GQL profile, not adopted: the SQL/PGQ GRAPH_TABLE ... "
            "COLUMNS (...) body is removed, with no compatibility alias (owner decision, "
            "docs/lang/GQL_PROFILE_DESIGN.md). GRAPH_TABLE takes a GQL body: write RETURN ... "
            "instead of COLUMNS (...).");
}

// Adding or removing a row changes a count here. A new Tier 2 SQL row or a new Tier 3 GQL row must
// also be entered in its set below, or the tier check fails.
TEST(RefuseTest, TheTablesHoldTheirRowsInOrderWithTheirTiers) {
  ASSERT_EQ(refuse::SQL_TABLE.size(), 81u);
  ASSERT_EQ(refuse::GQL_TABLE.size(), 23u);
  EXPECT_STREQ(refuse::SQL_TABLE.front().construct, "LIKE");
  EXPECT_STREQ(refuse::SQL_TABLE.back().construct, "PG_STAT_ACTIVITY");
  EXPECT_STREQ(refuse::GQL_TABLE.front().construct, "ANY CHEAPEST over several edge steps");
  EXPECT_STREQ(refuse::GQL_TABLE.back().construct, "COLUMNS");
  // Lists the Tier 2 rows; an SQL row whose construct is not in the set is expected to be Tier 3.
  const std::set<std::string> sql_tier2 = {"LIKE",
                                           "ILIKE",
                                           "&&",
                                           "@>",
                                           "->",
                                           "->>",
                                           "#>",
                                           "#>>",
                                           "JOIN",
                                           "OFFSET",
                                           "WITH",
                                           "DECLARE",
                                           "FETCH",
                                           "CLOSE",
                                           "VALUES",
                                           "CASE",
                                           "JSON_ARRAY_LENGTH",
                                           "COALESCE",
                                           "ALL SHORTEST",
                                           "SIMPLE",
                                           "ST_TRANSFORM",
                                           "ST_SIMPLIFY",
                                           "ST_AREA",
                                           "ST_LENGTH",
                                           "ST_PERIMETER",
                                           "ST_CENTROID",
                                           "VECTOR_DIMS",
                                           "VECTOR_NORM",
                                           "L2_NORMALIZE",
                                           "WEBSEARCH_TO_TSQUERY",
                                           "PLAINTO_TSQUERY",
                                           "TS_HEADLINE",
                                           "HIGHLIGHT",
                                           "ARRAY_AGG",
                                           "STRING_AGG",
                                           "JSON_AGG"};
  // The other way round from the SQL set: this one lists the Tier 3 rows, and a GQL row not named
  // here is expected to be Tier 2.
  const std::set<std::string> gql_tier3 = {"PATH_SUM", "PATH_PRODUCT", "PATH_MIN", "PATH_MAX",
                                           "PATH_AVG", "VERTEX_ID",    "EDGE_ID",  "COLUMNS"};
  std::set<std::string> seen;
  for (const refuse::RefusalRow& row : refuse::SQL_TABLE) {
    std::string construct = row.construct;
    // insert() reports false in second when the construct is already in the set, which is how a
    // repeated row shows up.
    EXPECT_TRUE(seen.insert(construct).second) << "two rows of " << construct;
    // Stored upper-cased, so the lower-cased spelling finds this very row.
    std::string lower = construct;
    // The inner cast matters because std::tolower is undefined for a negative char value other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Compares construct, reason and tier with the row at hand: "like" must lead back to the LIKE
    // row. An operator such as "->" has no letters, so it is looked up as it stands.
    EXPECT_EQ(refuse::sql(lower), QlError::refused(construct, row.reason, row.tier));
    EXPECT_EQ(row.tier, sql_tier2.count(construct) ? refuse::kTier2 : refuse::kTier3) << construct;
    // rfind with position 0 can match only at the start of the string, so a result of 0 means the
    // reason begins with this prefix.
    EXPECT_EQ(std::string(row.reason).rfind("QL_CONTRACT", 0), 0u) << construct;
  }
  // The tables may share a construct, as they do with ALL SHORTEST, so uniqueness is judged within
  // each table and the set starts empty again.
  seen.clear();
  for (const refuse::RefusalRow& row : refuse::GQL_TABLE) {
    EXPECT_TRUE(seen.insert(row.construct).second) << "two rows of " << row.construct;
    EXPECT_EQ(row.tier, gql_tier3.count(row.construct) ? refuse::kTier3 : refuse::kTier2)
        << row.construct;
    EXPECT_EQ(std::string(row.reason).rfind("GQL profile", 0), 0u) << row.construct;
  }
}

TEST(RefuseTest, TheFiveGeosRowsShareTheOverlayReason) {
  const char* prefix = "QL_CONTRACT §4.4: GEOS overlay; ";
  std::string shared;
  // The mixed spellings go through the same case-blind lookup as any other SQL construct.
  for (const char* construct : {"ST_BUFFER", "st_union", "ST_Intersection", "ST_DIFFERENCE",
                                "ST_SIMPLIFYPRESERVETOPOLOGY"}) {
    QlError refusal = refuse::sql(construct);
    EXPECT_EQ(refusal.tier(), refuse::kTier3) << construct;
    std::string reason = refusal.reason();
    EXPECT_EQ(reason.rfind(prefix, 0), 0u) << construct;
    // Requires some text after the prefix, so a reason that is the bare prefix fails.
    EXPECT_GT(reason.size(), std::string(prefix).size()) << construct;
    // The first construct, ST_BUFFER, supplies the text that the remaining four are compared with.
    if (shared.empty()) shared = reason;
    EXPECT_EQ(reason, shared) << construct;
  }
}

TEST(RefuseTest, AllShortestIsTwoRowsWithTwoReasons) {
  QlError in_sql = refuse::sql("all shortest");
  QlError in_gql = refuse::gql("ALL SHORTEST");
  EXPECT_EQ(in_sql.construct(), "ALL SHORTEST");
  EXPECT_EQ(in_gql.construct(), "ALL SHORTEST");
  EXPECT_EQ(in_sql.display(),
            "refused: `ALL SHORTEST` is Tier 2 -- QL_CONTRACT §4.3: a path selector stands inside "
            "a GQL body, `GRAPH_TABLE (g MATCH ... RETURN ...)`, where ANY SHORTEST is built and "
            "ALL SHORTEST is a P1 construct.");
  EXPECT_EQ(in_gql.display(),
            "refused: `ALL SHORTEST` is Tier 2 -- GQL profile P1: ALL SHORTEST is a P1 construct, "
            "after the P0 release.");
  // Construct and tier are equal on both sides, so the refusals differ by their reasons alone.
  EXPECT_NE(in_sql, in_gql);
}

// GQL constructs can hold mixed case, as "OPTIONAL block" does, so the text is neither folded for
// the lookup nor upper-cased in the display.
TEST(RefuseTest, GqlLookupIsCaseSensitiveAndKeepsTheRowsText) {
  std::optional<QlError> block = refuse::gql_row("OPTIONAL block");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->display(),
            "refused: `OPTIONAL block` is Tier 2 -- GQL profile P1: ISO's block form OPTIONAL { "
            "MATCH ...; MATCH ... } is a P1 construct (design Q17). OPTIONAL MATCH p1, p2 [WHERE "
            "...] already matches every pattern optional together.");
  EXPECT_EQ(refuse::gql("OPTIONAL block"), *block);
  // Near misses: three differ from a row only in letter case before "OPTIONAL", which is just the
  // start of one; "columns" misses COLUMNS by case, and LIKE has a row only on the SQL side.
  for (const char* other :
       {"optional block", "OPTIONAL BLOCK", "Optional Block", "OPTIONAL", "columns", "LIKE"})
    EXPECT_FALSE(refuse::gql_row(other)) << other;
}

TEST(RefuseTest, GqlOfAConstructWithNoRowPanics) {
  // The lower-case "o" is enough to miss the row. The panic arrives as a C++ exception, so the
  // test can catch it and read its message, which quotes the construct as it was given.
  try {
    (void)refuse::gql("optional block");
    // Reached only if gql() returned normally.
    FAIL() << "no panic";
  } catch (const kernel::Panic& panic) {
    EXPECT_EQ(panic.message(), "`optional block` is not a row of refuse::GQL_TABLE");
  }
}

}  // namespace refuse_test
}  // namespace zorvial::lang
