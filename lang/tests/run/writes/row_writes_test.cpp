// INSERT with its conflict actions, UPDATE and DELETE by key and by predicate, executed over a
// table of rows: the answers, the displayed refusals compared whole, and the rows afterwards
// (unchanged after a refusal that comes before the first write).
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/engine/tests/support/counting_interrupt.h"
#include "lang/src/statement/compile_dispatch.h"
#include "lang/src/statement/standard_seams.h"
#include "lang/tests/run/writes/row_writes_fixture.h"

namespace zorvial::lang {
namespace row_writes_test {

class RowWrites : public testing::RowWritesFixture {
 protected:
  // Rows r0000 .. r{count - 1}: n = i, r = i / 2.
  void fill(int count) {
    for (int i = 0; i < count; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "r%04d", i);
      auto put =
          engine::put_entry(db(), t_, key,
                            engine::testing::json(R"({"n":)" + std::to_string(i) + R"(,"r":)" +
                                                  std::to_string(i / 2.0) + "}"));
      ASSERT_TRUE(put) << put.error().display();
    }
    commit();
  }
  uint64_t rows_where(const std::string& member, const std::string& json_value, int count) {
    uint64_t matching = 0;
    for (int i = 0; i < count; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "r%04d", i);
      matching += row(key).find("\"" + member + "\":" + json_value) != std::string::npos;
    }
    return matching;
  }
};

TEST_F(RowWrites, InsertAndItsConflictActions) {
  EXPECT_EQ(run("INSERT INTO t (_key, name, n) VALUES ('a', 'x', 1)"), "written 1");
  EXPECT_EQ(run("INSERT INTO t (_key, n) VALUES ('a', 2)"),
            "duplicate key value violates the primary key of `t`: Key (_key)=(a) already exists "
            "(SQLSTATE 23505)");
  EXPECT_EQ(row("a"), R"({"n":1,"name":"x"})");
  EXPECT_EQ(run("INSERT INTO t (_key, n) VALUES ('b', 5), ('a', 6), ('c', 7) ON CONFLICT (_key) "
                "DO NOTHING"),
            "written 2");
  EXPECT_EQ(row("a"), R"({"n":1,"name":"x"})");
  EXPECT_EQ(row("c"), R"({"n":7})");
  // The inserted row lacks `name`: DO UPDATE nulls it and keeps the other members.
  EXPECT_EQ(run("INSERT INTO t (_key, r) VALUES ('a', 2.5), ('d', 1.5) ON CONFLICT (_key) DO "
                "UPDATE SET name = EXCLUDED.name, r = EXCLUDED.r"),
            "written 2");
  EXPECT_EQ(row("a"), R"({"n":1,"name":null,"r":2.5})");
  EXPECT_EQ(row("d"), R"({"r":1.5})");
  // A key met twice in one statement: the second meets the first.
  EXPECT_EQ(run("INSERT INTO t (_key, n) VALUES ('e', 1), ('e', 2) ON CONFLICT (_key) DO "
                "UPDATE SET n = EXCLUDED.n"),
            "written 2");
  EXPECT_EQ(row("e"), R"({"n":2})");
}

TEST_F(RowWrites, UpdateAndDeleteByKey) {
  EXPECT_EQ(run("INSERT INTO t (_key, name, n) VALUES ('a', 'x', 1)"), "written 1");
  EXPECT_EQ(run("UPDATE t SET n = 5 WHERE _key = 'nope'"), "written 0");
  EXPECT_EQ(row("nope"), "absent");
  EXPECT_EQ(run("UPDATE t SET n = 5, r = 1.5 WHERE _key = 'a'"), "written 1");
  EXPECT_EQ(row("a"), R"({"n":5,"name":"x","r":1.5})");
  EXPECT_EQ(run("DELETE FROM t WHERE _key = 'nope'"), "written 0");
  EXPECT_EQ(run("DELETE FROM t WHERE _key = 'a'"), "written 1");
  EXPECT_EQ(row("a"), "absent");
  EXPECT_EQ(run("DELETE FROM t WHERE _key = 'a'"), "written 0");
}

TEST_F(RowWrites, PredicatedUpdateComputesAndChecksEachValue) {
  fill(4);
  ASSERT_TRUE(engine::put_entry(db(), t_, "big", engine::testing::json(R"({"n":100,"r":1e19})")));
  commit();
  EXPECT_EQ(run("UPDATE t SET j = n, name = 'seen' WHERE n < 4"), "written 4");
  EXPECT_EQ(row("r0003"), R"({"j":3,"n":3,"name":"seen","r":1.5})");
  // Writing the column of the index the candidates would ride: the collection is walked in
  // entity-id order instead, so each row is met once.
  EXPECT_EQ(run("UPDATE t SET n = n + 1 WHERE n < 4"), "written 4");
  EXPECT_EQ(row("r0003"), R"({"j":3,"n":4,"name":"seen","r":1.5})");
  EXPECT_EQ(run("UPDATE t SET n = n - 1 WHERE n >= 1 AND n <= 4"), "written 4");
  EXPECT_EQ(row("r0003"), R"({"j":3,"n":3,"name":"seen","r":1.5})");
  EXPECT_EQ(row("r0000"), R"({"j":0,"n":0,"name":"seen","r":0.0})");
  // A computed whole Float stores an integer, an Int into a real column a float.
  EXPECT_EQ(run("UPDATE t SET n = r + 3.0 WHERE _key = 'r0002'"), "written 1");
  EXPECT_EQ(row("r0002"), R"({"j":2,"n":4,"name":"seen","r":1.0})");
  EXPECT_EQ(run("UPDATE t SET r = n WHERE n = 3"), "written 1");
  EXPECT_EQ(row("r0003"), R"({"j":3,"n":3,"name":"seen","r":3.0})");
  // A fraction, and 1e19, are no integer: refused, the row as it was.
  EXPECT_EQ(run("UPDATE t SET j = r, n = r WHERE _key = 'r0001'"),
            "engine: InvalidInput(\"UPDATE ... SET `n`: the column is not a number and the row "
            "expression produced a value that is not\")");
  EXPECT_EQ(row("r0001"), R"({"j":1,"n":1,"name":"seen","r":0.5})");
  EXPECT_EQ(run("UPDATE t SET n = r WHERE _key = 'big'"),
            "engine: InvalidInput(\"UPDATE ... SET `n`: the column is not a number and the row "
            "expression produced a value that is not\")");
  EXPECT_EQ(row("big"), R"({"n":100,"r":1e19})");
}

TEST_F(RowWrites, PredicatedWritesRefuseBeforeTheFirstWrite) {
  fill(3);
  // The compiler refuses SET _key; a plan that carries it anyway is refused by the pass.
  std::optional<WritePlan> plan = write_plan("UPDATE t SET name = 'x' WHERE n > 0");
  ASSERT_TRUE(plan);
  std::get<WritePlan::UpdateWhere>(plan->value).assignments.front().column = "_key";
  EXPECT_EQ(execute(*plan),
            "engine: InvalidInput(\"`_key` is a managed/reserved field and is not patchable\")");
  // 65 columns: the 65th is refused with the limit of 64.
  std::get<WritePlan::UpdateWhere>(plan->value).assignments.clear();
  for (int column = 0; column < 65; ++column)
    std::get<WritePlan::UpdateWhere>(plan->value)
        .assignments.push_back(WritePlan::Assignment{"c" + std::to_string(column),
                                                     WritePlan::Assignment::Constant{1}});
  EXPECT_EQ(execute(*plan), "engine: InvalidInput(\"a patch sets at most 64 columns\")");
  EXPECT_EQ(row("r0001"), R"({"n":1,"r":0.5})");
  EXPECT_FALSE(db().poisoned());
}

TEST_F(RowWrites, PredicatedDeleteAndTheRowsWrittenBudget) {
  fill(10);
  EXPECT_EQ(run("DELETE FROM t WHERE n >= 8"), "written 2");
  EXPECT_EQ(row("r0008"), "absent");
  budget_.rows_written = 3;
  EXPECT_EQ(run("DELETE FROM t WHERE n < 8"),
            "engine: DELETE: the budget of 3 rows written was reached after 3 row(s); the "
            "statement is refused rather than truncated. The rows written so far are uncommitted "
            "-- ROLLBACK discards them, or raise the budget and run it again.");
  EXPECT_EQ(run("UPDATE t SET name = 'x' WHERE n < 8"),
            "engine: UPDATE: the budget of 3 rows written was reached after 3 row(s); the "
            "statement is refused rather than truncated. The rows written so far are uncommitted "
            "-- ROLLBACK discards them, or raise the budget and run it again.");
  rollback();
  budget_.rows_written = 2;
  EXPECT_EQ(run("DELETE FROM t WHERE n >= 8"), "written 2");
}

// The EXPLAIN of a predicated write names the driver its pass walks. Of ten rows two match, so
// a pass that rides an index or the keys reads two candidates and the entity walk reads ten: a
// budget of two candidates refuses exactly the writes whose EXPLAIN prints the entity walk.
TEST_F(RowWrites, ExplainNamesTheDriverThePassWalks) {
  fill(10);
  const std::pair<std::string, bool> cases[] = {
      // the write; whether it walks every row
      {"UPDATE t SET name = 'x' WHERE n >= 8", false},
      {"UPDATE t SET n = 9 WHERE n >= 8", true},
      {"UPDATE t SET n = 9 WHERE _key >= 'r0008'", false},
      {"DELETE FROM t WHERE n >= 8", false},
  };
  budget_.candidates = 2;
  for (const auto& [sql, walks] : cases) {
    auto parsed = parse("EXPLAIN " + sql);
    ASSERT_TRUE(parsed) << parsed.error().display();
    CompileContext c = context();
    c.bind.seams = standard_compile_seams();
    auto compiled = compile_dispatch(c, std::move(*parsed));
    ASSERT_TRUE(compiled) << sql << ": " << compiled.error().display();
    const std::string& text = std::get<CompiledStatement::Text>(compiled->value).text;
    const size_t start = text.find("\ndriver: ");
    ASSERT_NE(start, std::string::npos) << text;
    const std::string driver = text.substr(start + 1, text.find('\n', start + 1) - start - 1);
    EXPECT_EQ(driver == "driver: Entities", walks) << sql << "\n" << text;
    const std::string ran = run(sql);
    EXPECT_EQ(ran == "written 2", !walks) << sql << ": " << ran;
  }
  EXPECT_EQ(row("r0008"), "absent");
}

TEST_F(RowWrites, CancelReachesThePass) {
  fill(10000);
  // Raised before the statement: the pass stops at its first step and writes nothing.
  engine::testing::CountingInterrupt raised(1);
  interrupt_ = &raised;
  EXPECT_EQ(run("UPDATE t SET name = 'x' WHERE n >= 0"), "engine: Cancelled");
  EXPECT_EQ(rows_where("name", "\"x\"", 10000), 0u);
  // Raised while the pass runs: it stops within the batch it is in.
  engine::testing::CountingInterrupt later(400);
  interrupt_ = &later;
  EXPECT_EQ(run("UPDATE t SET name = 'y' WHERE n >= 0"), "engine: Cancelled");
  EXPECT_LE(rows_where("name", "\"y\"", 10000), 256u);
  EXPECT_EQ(run("DELETE FROM t WHERE n >= 0"), "engine: Cancelled");
  rollback();
}

}  // namespace row_writes_test
}  // namespace zorvial::lang
