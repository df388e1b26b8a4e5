/*
 * Checks how UPDATE and DELETE texts are sorted into an at-key statement or a predicated one, and
 * which texts fail. At-key results and errors are compared as whole strings from parse_answer.
 * Predicated results are unpacked with payload_of, and their filters are compared with those that
 * select_filters obtains by parsing the same WHERE clause in a SELECT. That comparison shows that
 * the two grammars agree, while is_key_compare checks separately what the first filter is.
 */
#include "lang/src/syntax/sql/update_delete.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/syntax/sql/parse_answer.h"

namespace zorvial::lang {
namespace update_delete_test {

// The WHERE conjuncts the SELECT grammar reads from the same text: the second road the writes'
// filters are compared with.
std::vector<BooleanFilter> select_filters(const std::string& where) {
  // The clause is pasted in as text, so a case's `where` must repeat the condition from its write
  // exactly, including the case of _key.
  auto statement = parse("SELECT a FROM t WHERE " + where);
  if (!statement) {
    // A clause that does not parse is recorded as a test failure and yields an empty list, so the
    // caller keeps running. PredicatedWrites therefore also asserts that its filters are not
    // empty.
    ADD_FAILURE() << where << ": " << statement.error().display();
    return {};
  }
  return statement->as_select().filters;
}

// T is the statement alternative the caller expects. A parse error and a statement of another kind
// both end in nullopt with a recorded failure, so callers test the optional before reading it.
template <class T>
std::optional<T> payload_of(const std::string& text) {
  auto statement = parse(text);
  // The alternative is checked before std::get, which would throw std::bad_variant_access on a
  // mismatch and hide the text that caused it.
  if (!statement || !std::holds_alternative<T>(statement->value)) {
    // parse_answer parses the text again so that the failure message shows what came out instead,
    // be it an error or another statement.
    ADD_FAILURE() << text << ": " << parse_answer(text);
    return std::nullopt;
  }
  return std::get<T>(statement->value);
}

// True just for a single leaf whose predicate is a KeyCompare. A filter that is not a leaf, such
// as one built from an OR, gives false because get_if returns null, and the null check must come
// before the predicate is read.
bool is_key_compare(const BooleanFilter& filter) {
  const auto* leaf = filter.get_if<BooleanFilter::Leaf>();
  return leaf != nullptr && leaf->predicate.get_if<Predicate::KeyCompare>() != nullptr;
}

// The at-key form needs a lone equality on _key, with assigned values that do not read the row.
// Parameters, function calls, geometry constructors and scalar subqueries still qualify as such
// values. The DELETE rows without WHERE show the neighbouring form: a DeleteWhere with no filters,
// whose table is None for `DELETE FROM ALL`. In `all.t`, the same word is a schema name. The
// schema `public` is dropped from a table name, while other schemas stay as a prefix.
TEST(UpdateDeleteTest, WritesAtOneKey) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"UPDATE t SET a = 1, b = 'x' WHERE _key = 'k'",
       "UpdateAtKey(UpdateAtKeyStatement { table: \"t\", assignments: [(\"a\", Num(1.0)), (\"b\", "
       "Str(\"x\"))], key: Str(\"k\") })"},
      {"UPDATE s.t SET a = -5, flag = true, c = $2, d = digest('x', 'sha1') WHERE t._key = $1;",
       "UpdateAtKey(UpdateAtKeyStatement { table: \"s\\0t\", assignments: [(\"a\", Num(-5.0)), "
       "(\"flag\", Bool(true)), (\"c\", Param(2)), (\"d\", Call(CallExpr { name: \"digest\", "
       "args: [Str(\"x\"), Str(\"sha1\")] }))], key: Param(1) })"},
      // NULL is a plain value: clearing a value at one key is the at-key form.
      {"UPDATE t SET a = NULL WHERE _key = 'k'",
       "UpdateAtKey(UpdateAtKeyStatement { table: \"t\", assignments: [(\"a\", Null)], key: "
       "Str(\"k\") })"},
      {"UPDATE t SET g = ST_SetSRID(ST_MakePoint(1, 2), 4326), v = (SELECT v FROM u WHERE _key = "
       "'x') WHERE \"_key\" = 'k'",
       "UpdateAtKey(UpdateAtKeyStatement { table: \"t\", assignments: [(\"g\", Geo(Point(PointArg "
       "{ lon: Num(1.0), lat: Num(2.0) }))), (\"v\", Subquery(ScalarSubquery { column: \"v\", "
       "table: \"u\", key: Str(\"x\") }))], key: Str(\"k\") })"},
      {"DELETE FROM t WHERE _key = $1",
       "DeleteAtKey(DeleteAtKeyStatement { table: \"t\", key: Param(1) })"},
      {"DELETE FROM public.t WHERE _key = -7;",
       "DeleteAtKey(DeleteAtKeyStatement { table: \"t\", key: Num(-7.0) })"},
      {"DELETE FROM t",
       "DeleteWhere(DeleteWhereStatement { filters: [], table: Some(\"t\"), "
       "cascade: false })"},
      {"DELETE FROM t RESTRICT",
       "DeleteWhere(DeleteWhereStatement { filters: [], table: "
       "Some(\"t\"), cascade: false })"},
      {"DELETE FROM ALL",
       "DeleteWhere(DeleteWhereStatement { filters: [], table: None, cascade: "
       "false })"},
      {"DELETE FROM all.t CASCADE",
       "DeleteWhere(DeleteWhereStatement { filters: [], table: Some(\"all\\0t\"), cascade: true "
       "})"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_answer(c.text), c.expected) << c.text;
}

// One of two things makes an UPDATE here predicated: a condition other than a lone `_key = ...`,
// or an assignment that is a row expression. `a = a + 1` at one key is thus an UpdateWhere. `5 +
// 1` also stays a Row expression, Add(5, 1), and is not folded to 6. `_KEY` is treated as an
// ordinary column, so its filter is not a key comparison.
TEST(UpdateDeleteTest, PredicatedWrites) {
  struct Case {
    const char* text;
    const char* assignments;  // the debug form of the assignments, for UPDATE
    const char* where;        // the WHERE clause the filters equal
    bool key_compare;         // the first filter compares _key
  } cases[] = {
      {"UPDATE t SET a = 1, b = 'x' WHERE _key = 'k' AND a > 0",
       "[Assignment { column: \"a\", value: Value(Num(1.0)) }, Assignment { column: \"b\", value: "
       "Value(Str(\"x\")) }]",
       "_key = 'k' AND a > 0", true},
      {"UPDATE t SET a = a + 1 WHERE _key = 'k'",
       "[Assignment { column: \"a\", value: Row(Add(Column(\"a\"), Lit(Num(1.0)))) }]",
       "_key = 'k'", true},
      {"UPDATE t SET a = 5 + 1 WHERE b = 2",
       "[Assignment { column: \"a\", value: Row(Add(Lit(Num(5.0)), Lit(Num(1.0)))) }]", "b = 2",
       false},
      {"UPDATE t SET a = NULL, b = c || 'x' WHERE _key = 'k'",
       "[Assignment { column: \"a\", value: Value(Null) }, Assignment { column: \"b\", value: "
       "Row(Concat(Column(\"c\"), Lit(Str(\"x\")))) }]",
       "_key = 'k'", true},
      // A quoted NULL names the column.
      {"UPDATE t SET a = \"NULL\" WHERE _key = 'k'",
       "[Assignment { column: \"a\", value: Row(Column(\"NULL\")) }]", "_key = 'k'", true},
      {"UPDATE t SET a = 1 WHERE _KEY = 'k'",
       "[Assignment { column: \"a\", value: Value(Num(1.0)) }]", "_KEY = 'k'", false},
      {"DELETE FROM t WHERE a > 1 OR b = 2", nullptr, "a > 1 OR b = 2", false},
      {"DELETE FROM t WHERE _key = 'k' AND a = 1", nullptr, "_key = 'k' AND a = 1", true},
      {"DELETE FROM t WHERE _key > 'k'", nullptr, "_key > 'k'", true},
      {"DELETE FROM t WHERE _KEY = 'k'", nullptr, "_KEY = 'k'", false},
  };
  for (const Case& c : cases) {
    std::vector<BooleanFilter> filters;
    // A null `assignments` marks a DELETE case and selects the payload type to unpack. An UPDATE
    // case must therefore always supply its assignment text.
    if (c.assignments != nullptr) {
      std::optional<UpdateWhereStatement> update = payload_of<UpdateWhereStatement>(c.text);
      // payload_of has already recorded the failure, so the loop moves on and the remaining cases
      // still run.
      if (!update) continue;
      EXPECT_EQ(update->table, "t");
      // Rebuilds the bracketed list that the expected text uses. The string starts at length 1, so
      // the first assignment gets no separator and later ones get a comma and a space.
      std::string assignments = "[";
      for (const Assignment& a : update->assignments)
        assignments += (assignments.size() > 1 ? ", " : "") + debug_text(a);
      EXPECT_EQ(assignments + "]", c.assignments) << c.text;
      filters = update->filters;
    } else {
      std::optional<DeleteWhereStatement> deletion = payload_of<DeleteWhereStatement>(c.text);
      if (!deletion) continue;
      EXPECT_EQ(deletion->table, "t");
      EXPECT_FALSE(deletion->cascade);
      filters = deletion->filters;
    }
    EXPECT_EQ(filters, select_filters(c.where)) << c.text;
    // Two empty lists would compare equal above, and filters[0] below needs an element. This
    // assertion covers both, and being fatal it ends the test before the access.
    ASSERT_FALSE(filters.empty()) << c.text;
    EXPECT_EQ(is_key_compare(filters[0]), c.key_compare) << c.text;
  }
}

// The same DELETE without CASCADE is a DeleteAtKey. Adding the word turns it into a DeleteWhere
// that carries the key comparison as its one filter. With `DELETE FROM ALL`, the missing table is
// nullopt, and the WHERE clause and cascade flag are kept beside it.
TEST(UpdateDeleteTest, CascadeMakesTheKeyWritePredicated) {
  auto deletion = payload_of<DeleteWhereStatement>("DELETE FROM t WHERE _key = 'k' CASCADE");
  // A fatal assertion is needed because the next lines dereference the optional. The size check
  // below plays the same part for filters[0].
  ASSERT_TRUE(deletion);
  EXPECT_TRUE(deletion->cascade);
  ASSERT_EQ(deletion->filters.size(), 1u);
  EXPECT_TRUE(is_key_compare(deletion->filters[0]));
  auto everything = payload_of<DeleteWhereStatement>("DELETE FROM ALL WHERE a = 1 CASCADE");
  ASSERT_TRUE(everything);
  EXPECT_EQ(everything->table, std::nullopt);
  EXPECT_TRUE(everything->cascade);
  EXPECT_EQ(everything->filters, select_filters("a = 1"));
}

// Errors fall into three groups by prefix: syntax errors with a byte offset, unsupported RETURNING
// clauses, and refused GRAPH forms. RETURNING gives the same message for at-key and predicated
// writes. An UPDATE must have a WHERE clause, although a DELETE may omit it: `UPDATE t SET a = 1`
// is 18 bytes long, so the missing word is reported at byte 18, the end of the text.
TEST(UpdateDeleteTest, Failures) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"UPDATE t SET a = 1", "syntax error at byte 18: expected `WHERE`, found `end of statement`"},
      {"UPDATE t SET a = 1 WHERE _key = 'k' RETURNING a",
       "unsupported: UPDATE ... RETURNING: a write reports the rows it affected, not their "
       "contents"},
      {"UPDATE t SET a = 1 WHERE b = 2 RETURNING a",
       "unsupported: UPDATE ... RETURNING: a write reports the rows it affected, not their "
       "contents"},
      {"DELETE FROM t WHERE _key = 'k' RETURNING *",
       "unsupported: DELETE ... RETURNING: a write reports the rows it affected, not their "
       "contents"},
      {"DELETE FROM t CASCADE RETURNING *",
       "unsupported: DELETE ... RETURNING: a write reports the rows it affected, not their "
       "contents"},
      {"UPDATE GRAPH g EDGE e SET w = 1",
       "refused: `UPDATE GRAPH` is Tier 2 -- QL_CONTRACT §2: `UPDATE GRAPH g EDGE type SET ...` is "
       "an edge posting rewrite; not built in this slice."},
      {"DELETE FROM GRAPH g EDGE e WHERE w = 1",
       "refused: `DELETE FROM GRAPH` is Tier 2 -- QL_CONTRACT §2: `DELETE FROM GRAPH g EDGE type "
       "WHERE ...` compiles to delete_edge; not built in this slice."},
      {"UPDATE t SET a = 1 WHERE _key = 'k' AND",
       "syntax error at byte 39: expected a name, found `end of statement`"},
      {"DELETE t WHERE _key = 'k'", "syntax error at byte 7: expected `FROM`, found `t`"},
      {"UPDATE t SET a = 1 WHERE",
       "syntax error at byte 24: expected a name, found `end of statement`"},
      {"DELETE FROM t WHERE _key = 'k' x",
       "syntax error at byte 31: one statement per call; the text continues after the first"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_answer(c.text), c.expected) << c.text;
}

}  // namespace update_delete_test
}  // namespace zorvial::lang
