// The dispatcher over every statement kind: the transaction words and DROP PROPERTY GRAPH
// compile on an empty catalog, BEGIN READ ONLY is refused, and every other kind reaches its
// own compiler. compile_statement reads the clock once,
// hands the notices back and reports reuse.
#include "lang/src/statement/compile_dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/statement/compile_statement.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace compile_dispatch_test {

using Tag = Statement::Tag;

// A statement of the kind `tag`: parsed from a text of that kind, or, for the GRAPH_TABLE
// kinds the parser does not read yet, built with an empty payload.
Statement statement_of(Tag tag) {
  if (tag == Tag::GraphSelect || tag == Tag::ExplainGraphSelect)
    return tag == Tag::GraphSelect
               ? Statement::of<Tag::GraphSelect>(Box<GraphTableSelect>(GraphTableSelect{}))
               : Statement::of<Tag::ExplainGraphSelect>(Box<GraphTableSelect>(GraphTableSelect{}));
  // The texts are just parsed here, so the tables and columns they name need not exist. Built
  // once, since the table is static.
  static const std::pair<Tag, const char*> kTexts[] = {
      {Tag::Select, "SELECT a FROM t"},
      {Tag::ExplainSelect, "EXPLAIN SELECT a FROM t"},
      {Tag::Insert, "INSERT INTO t VALUES (1)"},
      {Tag::CreatePropertyGraph, "CREATE PROPERTY GRAPH g VERTEX TABLES (p)"},
      {Tag::DropPropertyGraph, "DROP PROPERTY GRAPH g"},
      {Tag::AddUnique, "ALTER TABLE t ADD CONSTRAINT u UNIQUE (a)"},
      {Tag::UpdateAtKey, "UPDATE t SET a = 1 WHERE _key = 'k'"},
      {Tag::UpdateWhere, "UPDATE t SET a = 1 WHERE a > 0"},
      {Tag::DeleteAtKey, "DELETE FROM t WHERE _key = 'k'"},
      {Tag::DeleteWhere, "DELETE FROM t WHERE a > 0"},
      {Tag::ExplainWrite, "EXPLAIN DELETE FROM t WHERE a > 0"},
      {Tag::BeginBulk, "BEGIN BULK"},
      {Tag::EndBulk, "END BULK"},
      {Tag::CreateTable, "CREATE TABLE t (a INT)"},
      {Tag::CreateIndex, "CREATE INDEX i ON t (a)"},
      {Tag::DropTable, "DROP TABLE t"},
      {Tag::ExplainDropTable, "EXPLAIN DROP TABLE t"},
      {Tag::DropIndex, "DROP INDEX i"},
      {Tag::CreateSchema, "CREATE SCHEMA s"},
      {Tag::DropSchema, "DROP SCHEMA s"},
      {Tag::AlterTable, "ALTER TABLE t ADD COLUMN c INT"},
      {Tag::ExplainAlterTable, "EXPLAIN ALTER TABLE t ADD COLUMN c INT"},
      {Tag::Begin, "BEGIN"},
      {Tag::Commit, "COMMIT"},
      {Tag::Rollback, "ROLLBACK"},
      {Tag::SetKnob, "SET LOCAL ef_search = 200"},
      {Tag::SetVariable, "SET x = 'a'"},
      {Tag::SystemSelect, "SELECT version()"},
      {Tag::Show, "SHOW x"},
  };
  for (const auto& [kind, text] : kTexts) {
    if (kind != tag) continue;
    auto parsed = parse(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error().display();
    // Leaving the loop leads to the failure below, so a text that does not parse is reported
    // twice: once with the parser's error and once by kind.
    if (!parsed) break;
    // Guards the table itself: a text filed under the wrong kind would otherwise let a test
    // exercise another compiler than it claims.
    EXPECT_EQ(parsed->tag(), tag) << text;
    return std::move(*parsed);
  }
  ADD_FAILURE() << "no text of kind " << Statement::tag_name(tag);
  // The function has to return something; the failure recorded above already marks the test as
  // failed.
  return Statement{};
}

class CompileDispatch : public testing::CompileFixture {
 protected:
  QlResult<CompiledStatement> dispatch(Statement statement) {
    CompileContext c = context();
    return compile_dispatch(c, std::move(statement));
  }
  // Unwraps a compiled write. It uses EXPECT because gtest's ASSERT macros return without a value
  // and cannot be used in a function that returns one.
  WritePlan::Variant write_plan(Statement statement) {
    auto compiled = dispatch(std::move(statement));
    EXPECT_TRUE(compiled) << compiled.error().display();
    if (!compiled) return WritePlan::Begin{};
    auto* write = std::get_if<CompiledStatement::Write>(&compiled->value);
    EXPECT_NE(write, nullptr);
    // Naming the variant type gives both branches of the conditional the same type.
    return write ? write->plan.value : WritePlan::Variant{WritePlan::Begin{}};
  }
};

TEST_F(CompileDispatch, TransactionWordsCompileOnAnEmptyCatalog) {
  const std::pair<Tag, WritePlan::Variant> cases[] = {
      {Tag::BeginBulk, WritePlan::BeginBulk{}}, {Tag::EndBulk, WritePlan::EndBulk{}},
      {Tag::Begin, WritePlan::Begin{}},         {Tag::Commit, WritePlan::Commit{}},
      {Tag::Rollback, WritePlan::Rollback{}},
  };
  for (const auto& [tag, plan] : cases)
    EXPECT_EQ(write_plan(statement_of(tag)), plan) << Statement::tag_name(tag);
  // Pins the numbers of two plan kinds, so inserting or reordering kinds in a way that shifts them
  // is noticed here.
  EXPECT_EQ(WritePlan{WritePlan::Commit{}}.tag(), 21u);
  EXPECT_EQ(WritePlan{WritePlan::BeginBulk{}}.tag(), 5u);
}

TEST_F(CompileDispatch, BeginReadOnlyIsRefusedAndBeginStillCompiles) {
  // The statement is built by hand, choosing its alternative by position. The index has to remain
  // that of BEGIN: if the list of statement kinds changes, this line and the plain BEGIN below
  // must follow.
  auto refused =
      dispatch(Statement{Statement::Value(std::in_place_index<24>, BeginStatement{true})});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "unsupported: BEGIN READ ONLY: a transaction here takes the single writer and "
            "read-only is not enforced on it; write BEGIN, or read without a transaction");
  EXPECT_EQ(write_plan(Statement{Statement::Value(std::in_place_index<24>, BeginStatement{})}),
            WritePlan::Variant{WritePlan::Begin{}});
}

TEST_F(CompileDispatch, DropPropertyGraphKeepsTheNameAsWritten) {
  // The capitals and the space in the name have to reach the plan unchanged, and the IF EXISTS
  // flag has to be carried over in both states.
  for (bool if_exists : {false, true}) {
    Statement drop{Statement::Value(std::in_place_index<6>,
                                    DropPropertyGraphStatement{"Social Graph", if_exists})};
    const WritePlan::Variant expected{WritePlan::DropPropertyGraph{"Social Graph", if_exists}};
    EXPECT_EQ(write_plan(std::move(drop)), expected);
  }
}

// A newly added statement kind is picked up by the loop bound, and without a text in statement_of
// it fails there, so the table has to grow along with the kinds.
TEST_F(CompileDispatch, EveryKindReachesACompilerOfItsOwn) {
  // Over an empty catalog most statements fail, each with its own compiler's answer; none is a
  // stand-in. The two GRAPH_TABLE kinds go to the GQL planner, which plans only a parsed pattern
  // (an empty one breaks its invariant); select_routing_test hands it parsed ones.
  for (size_t kind = 0; kind < Statement::kVariants; ++kind) {
    // The cast relies on the tags being numbered from 0 without gaps.
    const Tag tag = static_cast<Tag>(kind);
    if (tag == Tag::GraphSelect || tag == Tag::ExplainGraphSelect) continue;
    auto compiled = dispatch(statement_of(tag));
    // Success is accepted as it is; the check concerns the wording of failures.
    if (compiled) continue;
    const std::string text = compiled.error().display();
    EXPECT_EQ(text.find("the compiler of"), std::string::npos) << Statement::tag_name(tag);
    // This is the wording call_seam produces for an empty seam, so finding it would mean the kind
    // has no compiler behind it.
    EXPECT_EQ(text.find("not built yet"), std::string::npos)
        << Statement::tag_name(tag) << ": " << text;
  }
}

// A clock that counts its readings.
class CountingClock : public engine::Clock {
 public:
  explicit CountingClock(int64_t micros) : micros_(micros) {}
  // Integer division drops the fraction of a second: 1,700,000,000,000,000 microseconds give
  // 1,700,000,000 seconds. This reading is not counted.
  int64_t now_unix_seconds() const override { return micros_ / 1'000'000; }
  int64_t now_unix_micros() const override {
    ++readings;
    return micros_;
  }
  // Mutable because the clock's reading methods are const and still have to count.
  mutable int readings = 0;

 private:
  int64_t micros_;
};

TEST_F(CompileDispatch, CompileStatementReadsTheClockOnceAndHandsBackTheNotices) {
  // The test keeps its own shared pointer so it can read the counter after the database has been
  // given the clock.
  auto clock = std::make_shared<CountingClock>(1'700'000'000'000'000);
  db().set_clock(clock);
  // The list starts non-empty to show that a compilation leaves what the caller already had in it.
  std::vector<std::string> notices{"an earlier notice"};
  auto outcome = compile_statement(db(), statement_of(Tag::Commit), {}, notices);
  ASSERT_TRUE(outcome) << outcome.error().display();
  // Has to be checked before the second compilation below, which could add a reading of its own.
  EXPECT_EQ(clock->readings, 1);
  EXPECT_EQ(outcome->statement.kind(), 5u);
  EXPECT_TRUE(outcome->statement.reusable);
  EXPECT_TRUE(outcome->rebind_reasons.empty());
  EXPECT_EQ(notices, std::vector<std::string>{"an earlier notice"});

  // The table `t` was not created, so the INSERT fails, and the caller's notices have to survive a
  // failure as well.
  auto refused = compile_statement(db(), statement_of(Tag::Insert), {}, notices);
  ASSERT_FALSE(refused);
  EXPECT_EQ(notices, std::vector<std::string>{"an earlier notice"});

  // A clock set before 1970 counts as 0, while the largest value passes through unchanged.
  EXPECT_EQ(compile_clock_micros(-1), 0);
  EXPECT_EQ(compile_clock_micros(INT64_MAX), INT64_MAX);
}

TEST(CompileSeamsTest, AnEmptySeamIsNotBuiltAndAFilledOneIsCalled) {
  CompileSeams seams;

  // A default-constructed std::function is empty, and calling it directly would throw. call_seam
  // turns that state into an error carrying the given name.
  std::function<QlResult<int>(int)> twice;
  EXPECT_EQ(call_seam(twice, "twice", 3).error().display(), "unsupported: twice is not built yet");
  twice = [](int n) -> QlResult<int> { return 2 * n; };
  // Once filled, the same seam passes its argument on and returns the function's result: 2 * 3 is
  // 6.
  EXPECT_EQ(call_seam(twice, "twice", 3), QlResult<int>(6));
  EXPECT_FALSE(seams.catalog_view);
}

}  // namespace compile_dispatch_test
}  // namespace zorvial::lang
