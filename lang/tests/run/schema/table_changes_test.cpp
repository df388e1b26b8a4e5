// CREATE, ALTER and DROP TABLE and the schema statements executed: their answers, where they
// commit, and what the catalog holds afterwards, after a refusal and after a reopen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/index/graph/drop_collection_begin.h"
#include "core/engine/src/writes/drop_collection_steps.h"
#include "core/engine/src/writes/row_delete.h"
#include "lang/tests/run/schema/schema_exec_fixture.h"

namespace zorvial::lang {
namespace table_changes_test {

using engine::Kind;
using engine::LayoutField;
using Strings = std::vector<std::string>;

// Every test starts with an empty-named-index-free table `seen` whose rows serve as a probe: a row
// put there without a commit shows, after a later reopen or rollback, whether the statement under
// test committed the open transaction.
class TableChanges : public testing::SchemaExecFixture {
 protected:
  void SetUp() override {
    SchemaExecFixture::SetUp();
    seen_ = table("seen", {LayoutField{"a", Kind{Kind::Text}}});
  }

  // Builds the plan by hand, so index plans reach the executor without passing through the
  // compiler. The columns are fixed because the tests depend on their kinds: a scalar index on `a`
  // can be built, while a text index on the Int column `n` is refused.
  static WritePlan create_plan(std::vector<IndexPlan> indexes) {
    return WritePlan{WritePlan::CreateTable{
        "t",
        {LayoutField{"a", Kind{Kind::Text}}, LayoutField{"n", Kind{Kind::Int}}},
        {},
        {},
        std::move(indexes)}};
  }

  // The id, not the name, identifies the table in the row checks, so it still works after `seen`
  // is renamed.
  engine::CollectionId seen_;
};

// Each notice is followed by a separator, the last one included, so the statement's own notice can
// be appended directly: {"x", "y"} gives "x; y; ", and an empty list gives an empty string.
std::string joined_notices(const std::vector<std::string>& notices) {
  std::string out;
  for (const std::string& notice : notices) out += notice + "; ";
  return out;
}

TEST_F(TableChanges, CreateTableWithoutIndexesCommitsWithTheOpenTransaction) {
  put_uncommitted(seen_, "early", R"({"a":"x"})");
  EXPECT_EQ(outcome_of("CREATE TABLE t (a TEXT) WITH (index: none)"), "written 0");
  reopen();
  // The test itself never calls commit(), so both the table and the row `early` got to disk
  // through the statement.
  ASSERT_TRUE(collection("t"));
  EXPECT_TRUE(has_row(seen_, "early"));

  // A refusal before the first write leaves the earlier row writes uncommitted and the writer
  // usable.
  put_uncommitted(seen_, "late", R"({"a":"y"})");
  // `t` exists from the first statement, and the hand-built plan carries that taken name straight
  // to the executor.
  EXPECT_EQ(outcome_of(create_plan({})), "engine: AlreadyExists");
  EXPECT_FALSE(db().poisoned());
  EXPECT_TRUE(has_row(seen_, "late"));
  // The rollback separates the two rows: `late` goes because the refused statement committed
  // nothing, `early` stays because the successful one did.
  rollback();
  EXPECT_FALSE(has_row(seen_, "late"));
  EXPECT_TRUE(has_row(seen_, "early"));
}

TEST_F(TableChanges, CreateTableWithIndexesAnswersOneNoticeAfterTheCompilersNotices) {
  const std::string sql = "CREATE TABLE t (a TEXT, b TEXT) WITH (index: [b, a])";
  const std::vector<std::string> compiler_notices = compile(sql).notices;
  // With no compiler notices the expected answer below would not show that they come before the
  // statement's own notice.
  ASSERT_FALSE(compiler_notices.empty());
  EXPECT_EQ(outcome_of(sql), "message: " + joined_notices(compiler_notices) +
                                 "CREATE TABLE t WITH (...): the collection and 2 index(es) were "
                                 "created by one statement -- t_b_btree, t_a_btree");
  reopen();
  const std::optional<engine::CollectionId> t = collection("t");
  ASSERT_TRUE(t);
  // The indexes are listed in the order of the clause, b before a, not in column order.
  EXPECT_EQ(indexes(*t), (Strings{"t_b_btree", "t_a_btree"}));
}

TEST_F(TableChanges, CreateTableRefusedAtAnIndexLeavesNothingBehind) {
  // The second case lists this plan twice, so its second use meets an index name that is already
  // taken.
  const IndexPlan unique_a{"t_a_key", IndexTarget{IndexTarget::Scalar{"a", true}}};
  const std::string prefix = "unsupported: CREATE TABLE t WITH (...): `";
  const std::string middle =
      " were removed before this refusal was raised, and the catalog is the one the statement "
      "started from. The refusal: ";
  struct Case {
    std::vector<IndexPlan> indexes;
    std::string expected;
  };
  // The cases differ in how much there is to undo. In the first the text index on Int `n` is
  // refused at once, with no index built. In the second `t_a_key` and `t_n_btree` are built, then
  // the repeated `t_a_key` is refused, so the answer has to name both.
  const Case cases[] = {
      {{IndexPlan{"t_n_gin", IndexTarget{IndexTarget::Text{"n"}}}, unique_a},
       prefix +
           "t_n_gin` was refused, so the statement left NOTHING behind -- the collection `t` and "
           "no index of the clause had been built" +
           middle + R"(engine: InvalidInput("text index requires a Text field"))"},
      {{unique_a, IndexPlan{"t_n_btree", IndexTarget{IndexTarget::Scalar{"n"}}}, unique_a},
       prefix +
           "t_a_key` was refused, so the statement left NOTHING behind -- the collection `t` and "
           "the 2 index(es) already built (t_a_key, t_n_btree)" +
           middle + "engine: AlreadyExists"},
  };
  for (const Case& c : cases) {
    put_uncommitted(seen_, "before", R"({"a":"x"})");
    EXPECT_EQ(outcome_of(create_plan(c.indexes)), c.expected);
    EXPECT_FALSE(db().poisoned());
    // Checked in the running handle here and again after the reopen, since the undo has to hold in
    // both.
    EXPECT_FALSE(collection("t"));
    // The commit before the collection made the earlier row durable.
    reopen();
    EXPECT_FALSE(collection("t"));
    EXPECT_TRUE(has_row(seen_, "before"));
  }
  // The name is free again.
  EXPECT_EQ(outcome_of(create_plan({unique_a})),
            "message: CREATE TABLE t WITH (...): the collection and 1 index(es) were created by "
            "one statement -- t_a_key");
}

TEST_F(TableChanges, AnUndoThatCannotRemoveTheTableSaysSo) {
  // Another collection's drop is in flight, so the undo cannot begin its own.
  const engine::CollectionId other = table("other", {LayoutField{"a", Kind{Kind::Text}}});
  // Only the begin runs and no step follows, so `other` keeps its DROPPING mark while the CREATE
  // TABLE below executes.
  auto begun = engine::begin_drop_collection(db(), other, engine::DropMode::Cascade);
  ASSERT_TRUE(begun) << begun.error().display();
  const std::string answer =
      outcome_of(create_plan({IndexPlan{"bad", IndexTarget{IndexTarget::Text{"n"}}}}));
  // The answer carries two errors: the undo's failure comes first, and the index refusal that set
  // off the undo comes last.
  EXPECT_EQ(answer,
            "engine: CREATE TABLE t WITH (...): `bad` was refused, and removing what the statement "
            "had already built then failed too (engine: InvalidInput(\"collection `other` is "
            "already DROPPING; DROP TABLE other CASCADE finishes its drop before another "
            "starts\")). The collection `t` carries the DROPPING mark, which every reader "
            "refuses; `DROP TABLE t CASCADE` resumes the removal from where it stopped. The "
            "first refusal: engine: InvalidInput(\"text index requires a Text field\")");
}

TEST_F(TableChanges, AlterTableCommitsEarlierRowWritesEvenWhenItFails) {
  put_uncommitted(seen_, "r1", R"({"a":"x"})");
  EXPECT_EQ(outcome_of("ALTER TABLE seen RENAME TO seen2"), "written 0");
  reopen();
  EXPECT_FALSE(collection("seen"));
  // A rename keeps the collection id; only the name that leads to it changes.
  ASSERT_EQ(collection("seen2"), seen_);
  EXPECT_TRUE(has_row(seen_, "r1"));

  const engine::CollectionId other = table("other", {LayoutField{"a", Kind{Kind::Text}}});
  // Written after `other` exists, so creating that table cannot be what commits this row.
  put_uncommitted(seen_, "r2", R"({"a":"y"})");
  const WritePlan taken{WritePlan::AlterTable{"seen2", TableRename{"other"}, seen_}};
  EXPECT_EQ(outcome_of(taken), "engine: AlreadyExists");
  rollback();
  // The row survives a rollback, so the ALTER had committed it before the name clash was found. A
  // refused CREATE TABLE without indexes leaves such a row uncommitted instead.
  EXPECT_TRUE(has_row(seen_, "r2"));
  EXPECT_EQ(collection("other"), other);
}

TEST_F(TableChanges, EmptinessTheCompilerReliedOnIsCheckedAgain) {
  struct Case {
    const char* table;
    const char* sql;
    Strings after;
  };
  const Case cases[] = {
      {"t1", "ALTER TABLE t1 ADD COLUMN m BIGINT NOT NULL", {"a", "m"}},
      {"t2", "ALTER TABLE t2 RENAME COLUMN a TO b", {"b"}},
  };
  for (const Case& c : cases) {
    const engine::CollectionId t = table(c.table, {LayoutField{"a", Kind{Kind::Text}}});
    // Compiled while the table is still empty. Moving this below the put would make the compiler
    // refuse, and the executor's own check would never be reached.
    const WritePlan plan{plan_of(c.sql)};
    put(t, "row", R"({"a":"x"})");
    // The refusal is the compiler's own for a table that holds a row.
    const std::string refusal = error_of(c.sql);
    // A search from position 0 that returns 0 is a prefix test. It makes sure the text compared
    // next is a refusal and not some other error.
    EXPECT_EQ(refusal.rfind("refused: `", 0), 0u) << refusal;
    EXPECT_EQ(outcome_of(plan), refusal) << c.sql;
    EXPECT_FALSE(db().poisoned());
    EXPECT_EQ(fields(t), Strings{"a"}) << c.sql;
    // On an empty table the same plan runs.
    const std::string key = "row";
    auto deleted = engine::delete_row(
        db(), t, kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    ASSERT_TRUE(deleted) << deleted.error().display();
    commit();
    // The same plan object is executed a second time, so the outcome depends on the table's rows
    // at execution and not on what was true when it was compiled.
    EXPECT_EQ(outcome_of(plan), "written 0") << c.sql;
    EXPECT_EQ(fields(t), c.after) << c.sql;
  }
}

TEST_F(TableChanges, AlterTableDropsAndCreatesTheListedIndexes) {
  const std::string create = "CREATE TABLE t (a TEXT, b TEXT) WITH (index: [a])";
  EXPECT_EQ(outcome_of(create), "message: " + joined_notices(compile(create).notices) +
                                    "CREATE TABLE t WITH (...): the collection and 1 index(es) "
                                    "were created by one statement -- t_a_btree");
  const engine::CollectionId t = *collection("t");
  put(t, "k", R"({"a":"x","b":"y"})");
  const WritePlan drop{plan_of("ALTER TABLE t DROP COLUMN a")};
  // The compiler has to list the index on `a` itself; otherwise the empty index list below would
  // say nothing about drop_indexes.
  ASSERT_EQ(
      std::get<Relayout>(std::get<WritePlan::AlterTable>(drop.value).change).drop_indexes.size(),
      1u);
  EXPECT_EQ(outcome_of(drop), "written 0");
  EXPECT_EQ(indexes(t), Strings{});
  EXPECT_EQ(fields(t), Strings{"b"});

  WritePlan add{plan_of("ALTER TABLE t ADD COLUMN c TEXT")};
  // A reference into the plan: with a copy, the index set on the next line would not reach the
  // executed statement.
  auto& relayout = std::get<Relayout>(std::get<WritePlan::AlterTable>(add.value).change);
  // Put in by hand to pair a new column with an index on the existing column `b`, which already
  // holds a row.
  relayout.create_indexes = {IndexPlan{"t_b_key", IndexTarget{IndexTarget::Scalar{"b", true}}}};
  EXPECT_EQ(outcome_of(add), "written 0");
  reopen();
  EXPECT_EQ(indexes(t), Strings{"t_b_key"});
  EXPECT_EQ(fields(t), (Strings{"b", "c"}));
}

TEST_F(TableChanges, DropTableRemovesTheCollectionStepByStep) {
  for (int row = 0; row < 300; ++row)
    put_uncommitted(seen_, "k" + std::to_string(row), R"({"a":"x"})");
  commit();
  // Gives the drop index entries to remove as well as rows.
  scalar_index(seen_, "a", Kind{Kind::Text});
  const QlResult<StatementOutcome> dropped = run("DROP TABLE seen");
  ASSERT_TRUE(dropped) << dropped.error().display();
  // DDL answers 0: the entries the steps removed are no row count.
  EXPECT_EQ(std::get<StatementOutcome::Written>(dropped->value).count, 0u);
  EXPECT_FALSE(collection("seen"));
  reopen();
  EXPECT_FALSE(collection("seen"));
  EXPECT_EQ(outcome_of("CREATE TABLE seen (a TEXT) WITH (index: none)"), "written 0");
}

TEST_F(TableChanges, DropTableResumesAnInterruptedDrop) {
  // There must be more rows than two steps can remove; the check on `done` below stops the test if
  // the drop finishes early.
  for (int row = 0; row < 600; ++row)
    put_uncommitted(seen_, "k" + std::to_string(row), R"({"a":"x"})");
  commit();
  // A drop that stopped after its mark and two committed steps, as a crash would leave it.
  auto begun = engine::begin_drop_collection(db(), seen_, engine::DropMode::Cascade);
  ASSERT_TRUE(begun) << begun.error().display();
  for (int step = 0; step < 2; ++step) {
    auto stepped = engine::drop_collection_step(db(), seen_);
    ASSERT_TRUE(stepped) << stepped.error().display();
    ASSERT_FALSE(stepped->done);
    // Each step is committed on its own, so the reopen finds a drop that is partly done on disk.
    commit();
  }
  reopen();
  const QlResult<StatementOutcome> dropped =
      execute(WritePlan{WritePlan::DropTable{"seen", seen_, true}});
  ASSERT_TRUE(dropped) << dropped.error().display();
  EXPECT_EQ(std::get<StatementOutcome::Written>(dropped->value).count, 0u);
  EXPECT_FALSE(collection("seen"));
  reopen();
  EXPECT_FALSE(collection("seen"));
  EXPECT_EQ(outcome_of("CREATE TABLE seen (a TEXT) WITH (index: none)"), "written 0");
}

TEST_F(TableChanges, SchemasAreCreatedAndDroppedDurably) {
  struct Case {
    const char* sql;
    std::string expected;
  };
  // The order matters, as each statement builds on the state left by those before it: `app` cannot
  // be dropped while it holds `t`, and can be once `app.t` is gone.
  const Case cases[] = {
      {"CREATE SCHEMA app", "written 0"},
      {"CREATE TABLE app.t (a TEXT) WITH (index: none)", "written 0"},
      {"DROP SCHEMA app",
       "engine: InvalidInput(\"schema `app` still holds `t`: drop its collections first (DROP "
       "SCHEMA ... CASCADE is not built)\")"},
      {"DROP TABLE app.t", "written *"},
      {"DROP SCHEMA public", "engine: InvalidInput(\"schema `public` cannot be dropped\")"},
      {"DROP SCHEMA app", "written 0"},
  };
  for (const Case& c : cases) {
    const std::string answer = outcome_of(c.sql);
    // "written *" accepts any count and checks only the prefix.
    if (c.expected == "written *")
      EXPECT_EQ(answer.rfind("written ", 0), 0u) << c.sql << ": " << answer;
    else
      EXPECT_EQ(answer, c.expected) << c.sql;
    // Reopening after every statement means the next one sees only what is durable; CREATE TABLE
    // app.t, for instance, needs the schema to have reached the disk.
    reopen();
  }
  // The schema went with the last case, so a hand-built plan gets the executor's own answer for an
  // unknown name.
  EXPECT_EQ(outcome_of(WritePlan{WritePlan::DropSchema{"app"}}),
            "engine: InvalidInput(\"schema `app` does not exist\")");
}

}  // namespace table_changes_test
}  // namespace zorvial::lang
