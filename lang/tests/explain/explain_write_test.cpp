// EXPLAIN of a predicated UPDATE or DELETE: the fixed lines around the driver section, which the
// engine prints from the candidate query prepared over the write's filters, the write's own
// details, and the errors of the compilers it runs. Nothing is written.
#include "lang/src/explain/explain_write.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/index/graph/edge_table_definition.h"
#include "core/engine/src/query/api.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/statement/compile_dispatch.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace explain_write_test {

using engine::Kind;

// Closes the expected text of each UPDATE and DELETE that is explained here. It is three lines,
// and the cases append it after the lines that depend on the statement.
const char kFooter[] =
    "rows written: one per candidate, bounded by the statement's budget of rows written; over "
    "it the statement is REFUSED with the count it reached, never truncated\n"
    "commits: nothing -- the pass writes into the caller's transaction, which COMMIT or ROLLBACK "
    "decides\n"
    "note:  this plan was PREPARED, not run: an EXPLAIN that executed a destructive statement "
    "would be the statement\n";
// Expected both for a DELETE that spells out RESTRICT and for one that names no mode. A CASCADE
// delete has its own mode line instead, and an UPDATE has no mode line at all.
const char kRestrict[] =
    "  mode:  RESTRICT (the default) -- a row with edges in any context refuses the statement "
    "and names the contexts (GRAPH_CONTRACT 6.1)\n";

// Gives each test the same small catalog: `t`, an ordinary table with an index on `n`, and `e`, an
// edge table whose two ends refer to `person`. The helpers compile a statement against that
// catalog and compare its text, leaving the engine's wording of the driver section open.
class ExplainWrite : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    // Apart from `_key`, `n` is the only column of `t` that the WHERE clauses here test, and it is
    // the one that gets an index.
    t_ = table("t", {{"name", Kind{Kind::Text}}, {"n", Kind{Kind::Int}}});
    scalar_index(t_, "n", Kind{Kind::Int});
    const engine::CollectionId person = table("person", {{"name", Kind{Kind::Text}}});
    const engine::CollectionId e =
        table("e", {{"src", Kind{Kind::Text}}, {"dst", Kind{Kind::Text}}});
    // An index over an end, so the row compilers alone would find a candidate walk.
    scalar_index(e, "src", Kind{Kind::Text});
    // Both ends refer to `person`. This binding is what makes `e` an edge table; with its two text
    // columns alone it would be an ordinary table.
    const std::vector<engine::EdgeTableBinding::Reference> ends = {{"src", person},
                                                                   {"dst", person}};
    // If the definition fails, the assertion ends SetUp and gtest skips the test body, so the edge
    // table cases never run against an `e` that is still an ordinary table.
    auto defined = engine::validate_edge_table_definition(db(), e, ends, {});
    ASSERT_TRUE(defined) << defined.error().display();
    commit();
  }

  // Checks `text` against `expected`, in which the line "driver: over N filter(s)\n" stands
  // for the engine's driver section: the lines around it are equal, and the section opens with
  // "driver: " and prints one line per filter ("  [i] ").
  static void expect_around_driver(const std::string& text, const std::string& expected) {
    // A text without the placeholder is an error message and is compared whole, as with "engine:
    // no collection named `missing`".
    const size_t at = expected.find("driver: over ");
    if (at == std::string::npos) {
      EXPECT_EQ(text, expected);
      return;
    }
    // One past the placeholder's newline, so the tail begins with the next fixed line. The newline
    // has to be there: without it find gives npos and the + 1 wraps round to 0.
    const size_t end = expected.find('\n', at) + 1;
    // 13 is the length of "driver: over ". stoul stops at the first character that is not a digit,
    // so "2 filter(s)" reads as 2.
    const size_t filters = std::stoul(expected.substr(at + 13));
    // The word "driver: " is put back after the cut, so the head ends exactly where the engine's
    // own words begin.
    const std::string head = expected.substr(0, at) + "driver: ";
    const std::string tail = expected.substr(end);
    ASSERT_TRUE(text.starts_with(head)) << text;
    ASSERT_TRUE(text.ends_with(tail)) << text;
    // The head and the tail could both match a short text by overlapping in it. This rules that
    // out, and it also keeps the length computed for the section from wrapping below zero.
    ASSERT_GE(text.size(), head.size() + tail.size()) << text;
    // Starts at the word "driver: ", not after the head, and ends where the tail begins.
    const std::string section = text.substr(at, text.size() - tail.size() - at);
    size_t lines = 0;
    // Looks for one index more than expected, so a surplus filter line fails too. For 2 filters it
    // looks for [0], [1] and [2] and wants two hits; for 0 filters it looks for [0] and wants
    // none.
    for (size_t i = 0; i < filters + 1; ++i)
      if (section.find(kernel::str_cat("\n  [", i, "] ")) != std::string::npos) ++lines;
    EXPECT_EQ(lines, filters) << section;
  }

  // Turns each outcome into one string: the explained text, a parse error or a compile error. That
  // lets a single table hold plans and refusals side by side. A statement that compiles to
  // something other than a text gives "not a text", which matches no expected string.
  std::string answer(CompileContext& c, const std::string& sql) {
    auto parsed = parse(sql);
    if (!parsed) return parsed.error().display();
    auto compiled = compile_dispatch(c, std::move(*parsed));
    if (!compiled) return compiled.error().display();
    const auto* text = std::get_if<CompiledStatement::Text>(&compiled->value);
    return text ? text->text : "not a text";
  }

  engine::CollectionId t_;
};

// Covers constant and computed SET items, the delete modes, a DELETE without a WHERE, which has
// zero filters, and the refusals that replace the whole text.
TEST_F(ExplainWrite, TextsAroundTheDriverSection) {
  const std::pair<const char*, std::string> cases[] = {
      {"EXPLAIN UPDATE t SET n = 1, name = upper(name) WHERE n > 3",
       std::string("UPDATE t\n"
                   "driver: over 1 filter(s)\n"
                   "set:\n"
                   "  n = 1 (constant, checked at compile)\n"
                   "  name = <row function over the same row> (QL_CONTRACT §4.1/§4.2; one "
                   "evaluation per row WRITTEN)\n") +
           kFooter},
      {"EXPLAIN UPDATE t SET name = 'x' WHERE n > 3 AND _key = 'a'",
       std::string("UPDATE t\n"
                   "driver: over 2 filter(s)\n"
                   "set:\n"
                   "  name = \"x\" (constant, checked at compile)\n") +
           kFooter},
      {"EXPLAIN DELETE FROM t WHERE n > 3 CASCADE",
       std::string("DELETE FROM t\n"
                   "driver: over 1 filter(s)\n"
                   "  mode:  CASCADE -- each row's incident edges are removed in every context "
                   "(GRAPH_CONTRACT 6.1)\n") +
           kFooter},
      {"EXPLAIN DELETE FROM t WHERE n > 3",
       std::string("DELETE FROM t\ndriver: over 1 filter(s)\n") + kRestrict + kFooter},
      {"EXPLAIN DELETE FROM t RESTRICT",
       std::string("DELETE FROM t\ndriver: over 0 filter(s)\n") + kRestrict + kFooter},
      // The compilers' errors, unchanged.
      {"EXPLAIN DELETE FROM ALL WHERE n > 3",
       "refused: `DELETE FROM ALL` is Tier 2 -- QL_CONTRACT §2: `FROM ALL` is a concatenation "
       "driver -- every collection of the catalog "
       "in id order, each an ordinary bounded driver walk, with the resume key `(collection id, "
       "inner rank key)` and the collection id on every returned row. The driver is NOT built in "
       "this slice. What it needs and this slice does not have: a prepared query compiles its "
       "predicates against ONE collection (a predicate names an index, and an "
       "index belongs to a collection), so `FROM ALL` is one compiled plan per collection "
       "plus a refusal naming the collection whose index is missing -- not one plan over a wider "
       "driver. Refused rather than emulated as a loop of per-collection statements: that is N "
       "statements with N budgets and N cursors, which is neither one bounded walk nor one "
       "resumable one."},
      {"EXPLAIN UPDATE t SET _key = 'b' WHERE n > 3",
       "unsupported: UPDATE ... SET _key = ...: the external key is the row's identity; a new "
       "key is a new row (INSERT) and the old one is a DELETE"},
      {"EXPLAIN UPDATE missing SET n = 1 WHERE n > 3", "engine: no collection named `missing`"},
      // An edge table's writes prepare no candidate query: nothing the row compilers could
      // print is what runs.
      {"EXPLAIN DELETE FROM e WHERE src = 'a'",
       "unsupported: EXPLAIN DELETE FROM e: `e` is an edge table, whose UPDATE and DELETE read "
       "the edges of the end the WHERE names and prepare no candidate query, so there is no plan "
       "to print"},
      {"EXPLAIN UPDATE e SET dst = 'b' WHERE src = 'a'",
       "unsupported: EXPLAIN UPDATE e: `e` is an edge table, whose UPDATE and DELETE read the "
       "edges of the end the WHERE names and prepare no candidate query, so there is no plan to "
       "print"},
  };
  for (const auto& [sql, text] : cases) {
    SCOPED_TRACE(sql);
    // Each case compiles in a context of its own, so nothing an earlier statement left there can
    // reach the next one.
    CompileContext c = context();
    expect_around_driver(answer(c, sql), text);
  }
}

// Checks which driver the engine picks when the WHERE has both a key test and a test on an indexed
// column.
TEST_F(ExplainWrite, TheCandidateQueryIsTheWritesFiltersWithNoLimit) {
  CompileContext c = context();
  const std::string text = answer(c, "EXPLAIN DELETE FROM t WHERE _key = 'a' AND n > 3");
  expect_around_driver(
      text, std::string("DELETE FROM t\ndriver: over 2 filter(s)\n") + kRestrict + kFooter);
  // The key equality drives the walk although `n` has an index. The check above still wants two
  // filter lines, so `n > 3` has to be listed as well.
  EXPECT_TRUE(text.starts_with("DELETE FROM t\ndriver: Keys\n")) << text;
}

// A DELETE by one key alone is not a predicated write, unlike `_key = 'a' AND n > 3` in the test
// above, and so has no candidate query to print.
TEST_F(ExplainWrite, OnlyThePredicatedWritesAreExplained) {
  auto keyed = parse("DELETE FROM t WHERE _key = 'a'");
  ASSERT_TRUE(keyed) << keyed.error().display();
  CompileContext c = context();
  // The ExplainWrite node is built by hand around the parsed DELETE, so the refusal checked here
  // comes from compile_dispatch and not from the parser.
  auto explained = compile_dispatch(
      c, Statement::of<Statement::Tag::ExplainWrite>(Box<Statement>(std::move(*keyed))));
  ASSERT_FALSE(explained);
  EXPECT_EQ(explained.error().display(),
            "unsupported: EXPLAIN takes a SELECT, a DROP TABLE or a predicated UPDATE/DELETE");
}

// The driver section of the engine itself: the candidate query prepared over the write's
// filters and printed in the compact form.
TEST_F(ExplainWrite, TheEnginesDriverSection) {
  CompileContext c = context();
  const std::string text = answer(c, "EXPLAIN DELETE FROM t WHERE n > 3");
  EXPECT_TRUE(text.starts_with("DELETE FROM t\ndriver: ")) << text;
  // The statement has one filter, which is printed under index 0 on a line of its own.
  EXPECT_NE(text.find("\n  [0] "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(std::string(kRestrict) + kFooter)) << text;
}

}  // namespace explain_write_test
}  // namespace zorvial::lang
