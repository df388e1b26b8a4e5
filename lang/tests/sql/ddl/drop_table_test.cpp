// DROP TABLE and EXPLAIN DROP TABLE over tables made through the engine: the plan or the notice
// of DROP TABLE, and the whole EXPLAIN text in both modes, with and without indexes.
#include "lang/src/sql/ddl/drop_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lang/src/statement/compile_dispatch.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace drop_table_test {

using engine::Kind;
using engine::LayoutField;

// Checks what DROP TABLE and EXPLAIN DROP TABLE compile to, without running any plan. SetUp makes
// one table with two indexes and one with none, and the tests compare either the whole plan value,
// through compile(), or the text that answer() draws from the result. The long EXPLAIN texts are
// put together from the shared pieces kNote and kTail, with with_rows() filling in the one line of
// the tail that differs between the cases.
class DropTable : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    t_ = table("t", {LayoutField{"a", Kind{Kind::Int}}, LayoutField{"b", Kind{Kind::Text}}});
    // The EXPLAIN test expects these two indexes by count, name and order ("2 index(es): by_a_1,
    // by_b_2"), so a change here must be carried over to that text.
    scalar_index(t_, "a", Kind{Kind::Int});
    scalar_index(t_, "b", Kind{Kind::Text});
    bare_ = table("bare", {LayoutField{"a", Kind{Kind::Int}}});
  }

  QlResult<CompiledStatement> compile(const std::string& sql) {
    auto parsed = parse(sql);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // successful parse.
    EXPECT_TRUE(parsed) << sql << ": " << parsed.error().display();
    if (!parsed) return std::unexpected(parsed.error());
    CompileContext c = context();
    return compile_dispatch(c, std::move(*parsed));
  }
  // The display text of the answer: the Notice's or Text's text, else "plan", or the error.
  std::string answer(const std::string& sql) {
    auto compiled = compile(sql);
    if (!compiled) return compiled.error().display();
    // An EXPLAIN arrives as Text and an IF EXISTS miss as a Notice inside a Write. Whatever else
    // compiles becomes "plan", which does not tell one plan from another; PlansAndNotices
    // therefore compares plan values directly.
    if (auto* text = std::get_if<CompiledStatement::Text>(&compiled->value)) return text->text;
    if (auto* write = std::get_if<CompiledStatement::Write>(&compiled->value))
      if (auto* notice = std::get_if<WritePlan::Notice>(&write->plan.value)) return notice->text;
    return "plan";
  }

  engine::CollectionId t_;
  engine::CollectionId bare_;
};

const char kNote[] =
    "note:  this EXPLAIN does not run its statement. Every other EXPLAIN here runs, because a "
    "plan printed without running says nothing about the counters; running a DROP would be the "
    "drop.\n";
// `{rows}` marks the line for the rows phase, which is longer in the CASCADE case than in the
// RESTRICT one.
const char kTail[] =
    "  vector sidecars -- prefix 0x60 | collection -- vector cells\n"
    "  {rows}\n"
    "  external-key mappings -- prefix 0x20 | collection -- the external-key mapping\n"
    "  descriptor -- name, catalog replicas, sequence replicas, layout replicas -- after a range "
    "probe proves every keyspace above is empty\n"
    "bound: drop_collection_step(id, budget) removes at most `budget` entries per step, budget in "
    "1..=256; the committed cursor is the phase byte in the descriptor plus the surviving keys, "
    "so a crash resumes without a scan\n";

// The tail is taken by value, so the shared constant stays unchanged. The 6 is the length of
// "{rows}"; a tail without that marker makes find() return npos and replace() throw
// std::out_of_range.
std::string with_rows(std::string tail, const std::string& rows) {
  tail.replace(tail.find("{rows}"), 6, rows);
  return tail;
}

TEST_F(DropTable, PlansAndNotices) {
  // The last member is true just for the CASCADE statement, so a bare DROP TABLE and RESTRICT must
  // give equal plans. `public.bare` must yield the name `bare`, without its schema.
  const std::pair<const char*, WritePlan::Variant> plans[] = {
      {"DROP TABLE t", WritePlan::DropTable{"t", t_, false}},
      {"DROP TABLE t RESTRICT", WritePlan::DropTable{"t", t_, false}},
      {"DROP TABLE IF EXISTS t CASCADE", WritePlan::DropTable{"t", t_, true}},
      {"DROP TABLE public.bare", WritePlan::DropTable{"bare", bare_, false}},
  };
  for (const auto& [sql, plan] : plans) {
    auto compiled = compile(sql);
    // The checks before the comparison are ASSERTs because the lines after them dereference the
    // result and the Write pointer; a failure ends the test at that statement.
    ASSERT_TRUE(compiled) << sql << ": " << compiled.error().display();
    auto* write = std::get_if<CompiledStatement::Write>(&compiled->value);
    ASSERT_NE(write, nullptr) << sql;
    EXPECT_EQ(write->plan.value, plan) << sql;
  }
  // Schema `crm` is not made in SetUp, yet the expected answers speak of a missing collection
  // under its qualified name. The notice repeats IF EXISTS but leaves out CASCADE.
  const std::pair<const char*, const char*> texts[] = {
      {"DROP TABLE IF EXISTS missing", "DROP TABLE IF EXISTS missing: no such collection"},
      {"DROP TABLE IF EXISTS crm.missing CASCADE",
       "DROP TABLE IF EXISTS crm.missing: no such collection"},
      {"DROP TABLE missing", "engine: no collection named `missing`"},
      {"DROP TABLE crm.missing", "engine: no collection named `crm.missing`"},
      {"EXPLAIN DROP TABLE missing", "engine: no collection named `missing`"},
      {"EXPLAIN DROP TABLE IF EXISTS missing",
       "drop: nothing -- IF EXISTS and no collection named `missing`\n"},
  };
  for (const auto& [sql, text] : texts) EXPECT_EQ(answer(sql), text) << sql;
}

TEST_F(DropTable, ExplainPrintsTheModeTheMarkAndThePhases) {
  const std::pair<const char*, std::string> cases[] = {
      {"EXPLAIN DROP TABLE t CASCADE",
       std::string("statement: DROP TABLE t CASCADE\n") + kNote +
           "mark:  begin_drop_collection publishes DROPPING in the catalog descriptor and commits "
           "it before one entry is removed (Law 3); CASCADE does not refuse -- RESTRICT refuses "
           "while any graph edge in any context references a row of `t`, naming those "
           "contexts\n"
           "phases:\n"
           "  indexes -- 2 index(es): by_a_1, by_b_2\n" +
           with_rows(kTail,
                     "rows -- prefix 0x40 | collection -- primary rows, each row's incident "
                     "edges first through cascade_graph_delete (at most 256 per row)")},
      {"EXPLAIN DROP TABLE bare",
       std::string("statement: DROP TABLE bare RESTRICT (the default)\n") + kNote +
           "mark:  begin_drop_collection publishes DROPPING in the catalog descriptor and commits "
           "it before one entry is removed (Law 3); RESTRICT refuses while any graph edge in any "
           "context references a row of `bare`, naming those contexts\n"
           "phases:\n"
           "  indexes -- none\n" +
           with_rows(kTail, "rows -- prefix 0x40 | collection -- primary rows")},
  };
  for (const auto& [sql, text] : cases) EXPECT_EQ(answer(sql), text) << sql;
  // Nothing was dropped.
  EXPECT_EQ(answer("DROP TABLE IF EXISTS bare"), "plan");
}

}  // namespace drop_table_test
}  // namespace zorvial::lang
