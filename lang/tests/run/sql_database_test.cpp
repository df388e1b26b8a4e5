// SqlDatabase::execute_compiled over a database on disk: the transaction words, bulk scopes, SET
// LOCAL and notices, the commit points they keep (shown by reopening the directory), and the
// writer left failed by a statement that fails after changing the store.
#include "lang/src/statement/sql_database.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/counting_interrupt.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/store_test_util.h"
#include "lang/src/run/partial_write_guard.h"
#include "lang/src/statement/compile_statement.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {
namespace sql_database_test {

using Outcome = StatementOutcome;

class SqlDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    open();
    auto id = db_->create_collection("public", "t",
                                     {engine::LayoutField{"n", engine::Kind{engine::Kind::Int}},
                                      engine::LayoutField{"m", engine::Kind{engine::Kind::Int}}},
                                     {}, {});
    ASSERT_TRUE(id) << id.error().display();
    table_ = *id;
    ASSERT_TRUE(engine::flush_allocators(*db_));
  }

  void open() {
    db_.emplace(engine::testing::open_ok(dir_.sub("db")));
    sql_.emplace(*db_);
  }
  // Closes the handle without committing and opens the directory again: only what was
  // committed is there.
  void reopen() {
    sql_.reset();
    db_.reset();
    open();
  }

  QlResult<Outcome> run(WritePlan::Variant plan, std::vector<std::string> notices = {}) {
    return sql_->execute_compiled(WritePlan{std::move(plan)}, notices, budget_, interrupt_);
  }
  // The answer of a statement that must succeed.
  Outcome ok(WritePlan::Variant plan, std::vector<std::string> notices = {}) {
    auto outcome = run(std::move(plan), std::move(notices));
    EXPECT_TRUE(outcome) << outcome.error().display();
    return outcome ? *outcome : Outcome{};
  }
  // The display text of a statement that must fail.
  std::string error(WritePlan::Variant plan) {
    auto outcome = run(std::move(plan));
    EXPECT_FALSE(outcome);
    return outcome ? std::string("succeeded") : outcome.error().display();
  }

  // The write plan of `text`, compiled now with the handle's shortlist setting, and the
  // compiler's notices.
  QlResult<WritePlan> compile_write(std::string_view text, std::vector<std::string>& notices) {
    Statement statement = ZV_TRY(parse(text));
    CompileCall call;
    call.ef_search = sql_->settings().ef_search;
    CompileOutcome compiled =
        ZV_TRY(compile_statement(*db_, std::move(statement), {}, notices, call));
    const auto* write = std::get_if<CompiledStatement::Write>(&compiled.statement.value);
    if (!write) return std::unexpected(QlError::unsupported("not a write"));
    return write->plan;
  }
  // `text` parsed, compiled and executed.
  QlResult<Outcome> sql(std::string_view text) {
    std::vector<std::string> notices;
    WritePlan plan = ZV_TRY(compile_write(text, notices));
    return sql_->execute_compiled(plan, notices, budget_, interrupt_);
  }
  static std::string answer_text(const QlResult<Outcome>& outcome) {
    if (!outcome) return outcome.error().display();
    if (const auto* m = std::get_if<Outcome::Message>(&outcome->value)) return m->text;
    if (const auto* w = std::get_if<Outcome::Written>(&outcome->value))
      return "written " + std::to_string(w->count);
    return "another answer";
  }
  std::string sql_answer(std::string_view text) { return answer_text(sql(text)); }

  // A row written into the open transaction through the engine, not committed.
  void put(const std::string& key) {
    auto put = engine::put_entry(*db_, table_, key, engine::testing::json(R"({"n": 1})"));
    ASSERT_TRUE(put) << put.error().display();
  }
  bool has(const std::string& key) {
    auto row = engine::external_key_entity(*db_, table_, kernel::bytes_of(key));
    EXPECT_TRUE(row) << row.error().display();
    return row && row->has_value();
  }

  static Outcome message(std::string text) { return {Outcome::Message{std::move(text)}}; }

  kernel::testing::TempDir dir_;
  std::optional<engine::Database> db_;
  std::optional<SqlDatabase> sql_;
  engine::CollectionId table_;
  engine::QueryBudget budget_;
  const engine::Interrupt* interrupt_ = nullptr;
};

const std::string kBulkOpen = "BEGIN BULK: the durability point moves to the matching END BULK; ";
const std::string kBulkInner = "END BULK: an inner scope closed and committed nothing; ";
const std::string kNoBulk = R"(engine: InvalidInput("end_bulk without a matching begin_bulk"))";

TEST_F(SqlDatabaseTest, BeginAnswersItsNoticeAndCommitMakesLaterWritesDurable) {
  EXPECT_EQ(
      ok(WritePlan::Begin{}),
      message("BEGIN: the writer is single and already inside a transaction; COMMIT ends it"));
  put("a");
  EXPECT_EQ(ok(WritePlan::Commit{}), Outcome::written(0));
  put("b");  // left uncommitted
  reopen();
  EXPECT_TRUE(has("a"));
  EXPECT_FALSE(has("b"));
}

TEST_F(SqlDatabaseTest, NestedBulkScopesCommitOnlyAtTheOutermostEnd) {
  EXPECT_EQ(ok(WritePlan::BeginBulk{}), message(kBulkOpen + "1 scope(s) open"));
  EXPECT_EQ(ok(WritePlan::BeginBulk{}), message(kBulkOpen + "2 scope(s) open"));
  put("inner");
  EXPECT_EQ(ok(WritePlan::EndBulk{}), message(kBulkInner + "1 scope(s) still open"));
  EXPECT_EQ(db_->bulk_depth(), 1u);
  EXPECT_TRUE(db_->store().pending());  // the inner end committed nothing
  put("outer");
  EXPECT_EQ(ok(WritePlan::EndBulk{}), Outcome::written(0));
  EXPECT_EQ(db_->bulk_depth(), 0u);
  EXPECT_EQ(error(WritePlan::EndBulk{}), kNoBulk);
  EXPECT_EQ(db_->bulk_depth(), 0u);
  EXPECT_FALSE(db_->poisoned());
  reopen();
  EXPECT_TRUE(has("inner"));
  EXPECT_TRUE(has("outer"));
  EXPECT_EQ(db_->bulk_depth(), 0u);
}

TEST_F(SqlDatabaseTest, InnerEndBulkLeavesItsRowsToARollback) {
  ok(WritePlan::BeginBulk{});
  ok(WritePlan::BeginBulk{});
  put("a");
  ok(WritePlan::EndBulk{});
  EXPECT_EQ(ok(WritePlan::Rollback{}), Outcome::written(0));
  EXPECT_FALSE(has("a"));
}

TEST_F(SqlDatabaseTest, RollbackInsideThreeScopesDiscardsAndClosesThemAll) {
  for (int scope = 0; scope < 3; ++scope) ok(WritePlan::BeginBulk{});
  put("a");
  EXPECT_EQ(ok(WritePlan::Rollback{}), Outcome::written(0));
  EXPECT_EQ(db_->bulk_depth(), 0u);
  EXPECT_FALSE(has("a"));
  EXPECT_EQ(error(WritePlan::EndBulk{}), kNoBulk);
  // The writer goes on: a new scope counts from 1 again.
  EXPECT_EQ(ok(WritePlan::BeginBulk{}), message(kBulkOpen + "1 scope(s) open"));
}

TEST_F(SqlDatabaseTest, CommitInsideScopesCommitsAndKeepsTheDepth) {
  ok(WritePlan::BeginBulk{});
  ok(WritePlan::BeginBulk{});
  put("a");
  EXPECT_EQ(ok(WritePlan::Commit{}), Outcome::written(0));
  EXPECT_EQ(db_->bulk_depth(), 2u);
  reopen();
  EXPECT_TRUE(has("a"));
}

TEST_F(SqlDatabaseTest, BeginBulkRefusals) {
  // At the deepest depth the scope is refused and the depth stays.
  db_->set_bulk_depth(UINT32_MAX);
  EXPECT_EQ(error(WritePlan::BeginBulk{}),
            R"(engine: InvalidInput("bulk scopes nested deeper than 4,294,967,295"))");
  EXPECT_EQ(db_->bulk_depth(), UINT32_MAX);
  EXPECT_EQ(ok(WritePlan::EndBulk{}), message(kBulkInner + "4294967294 scope(s) still open"));
  ASSERT_TRUE(ok(WritePlan::Rollback{}) == Outcome::written(0));

  // A failed writer refuses a scope, and so does a read-only handle.
  db_->set_poisoned();
  EXPECT_EQ(error(WritePlan::BeginBulk{}), "engine: Failed");
  EXPECT_EQ(db_->bulk_depth(), 0u);
  ASSERT_TRUE(ok(WritePlan::Rollback{}) == Outcome::written(0));

  auto reader = engine::open_snapshot_reader(dir_.sub("db"), engine::StoreConfig{}, 1);
  ASSERT_TRUE(reader) << reader.error().display();
  engine::Database& snapshot = engine::snapshot_database(**reader);
  SqlDatabase read_only(snapshot);
  std::vector<std::string> none;
  auto refused =
      read_only.execute_compiled(WritePlan{WritePlan::BeginBulk{}}, none, budget_, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "engine: ReadOnly");
  EXPECT_EQ(snapshot.bulk_depth(), 0u);
  auto rollback =
      read_only.execute_compiled(WritePlan{WritePlan::Rollback{}}, none, budget_, nullptr);
  ASSERT_FALSE(rollback);
  EXPECT_EQ(rollback.error().display(), "engine: ReadOnly");
}

TEST_F(SqlDatabaseTest, CompilerNoticesJoinOnlyANoticeAnswer) {
  const std::vector<std::string> ab = {"a", "b"};
  struct Case {
    const char* name;
    WritePlan::Variant plan;
    Outcome expected;
  };
  const std::vector<Case> cases = {
      {"Notice", WritePlan::Notice{"c"}, message("a; b; c")},
      {"SetLocal", WritePlan::SetLocal{40, "SET LOCAL ef_search = 40"},
       message("a; b; SET LOCAL ef_search = 40")},
      {"Begin", WritePlan::Begin{},
       message(
           "a; b; BEGIN: the writer is single and already inside a transaction; COMMIT ends it")},
      {"BeginBulk", WritePlan::BeginBulk{}, message("a; b; " + kBulkOpen + "1 scope(s) open")},
      {"EndBulk outermost", WritePlan::EndBulk{}, Outcome::written(0)},
      {"Commit", WritePlan::Commit{}, Outcome::written(0)},
      {"Rollback", WritePlan::Rollback{}, Outcome::written(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ok(c.plan, ab), c.expected);
  }
  EXPECT_EQ(ok(WritePlan::Notice{"c"}), message("c"));
}

TEST_F(SqlDatabaseTest, SetLocalLivesUntilCommitOrRollback) {
  EXPECT_EQ(sql_->settings().ef_search, std::nullopt);
  ok(WritePlan::SetLocal{40, "SET LOCAL ef_search = 40"});
  EXPECT_EQ(sql_->settings().ef_search, 40u);
  ok(WritePlan::Commit{});
  EXPECT_EQ(sql_->settings().ef_search, std::nullopt);

  ok(WritePlan::BeginBulk{});
  ok(WritePlan::BeginBulk{});
  ok(WritePlan::SetLocal{40, "SET LOCAL ef_search = 40"});
  ok(WritePlan::EndBulk{});
  EXPECT_EQ(sql_->settings().ef_search, 40u);
  ok(WritePlan::EndBulk{});  // the outermost commits; the setting stays all the same
  EXPECT_EQ(sql_->settings().ef_search, 40u);

  ok(WritePlan::Rollback{});
  EXPECT_EQ(sql_->settings().ef_search, std::nullopt);

  ok(WritePlan::SetLocal{7, "x"});
  ok(WritePlan::SetLocal{std::nullopt, "y"});  // SET LOCAL ... TO DEFAULT
  EXPECT_EQ(sql_->settings().ef_search, std::nullopt);

  ok(WritePlan::SetLocal{7, "x"});
  sql_->clear_statement_settings();
  EXPECT_EQ(sql_->settings().ef_search, std::nullopt);

  // A commit that fails ends the transaction's setting too: only a rollback can follow.
  ok(WritePlan::SetLocal{7, "x"});
  db_->set_poisoned();
  EXPECT_EQ(error(WritePlan::Commit{}), "engine: Failed");
  EXPECT_EQ(sql_->settings().ef_search, std::nullopt);
}

TEST_F(SqlDatabaseTest, CompiledTransactionWordsReachTheirHandlers) {
  EXPECT_EQ(sql_answer("BEGIN"),
            "BEGIN: the writer is single and already inside a transaction; COMMIT ends it");
  EXPECT_EQ(sql_answer("BEGIN BULK"), kBulkOpen + "1 scope(s) open");
  EXPECT_EQ(sql_answer("begin bulk"), kBulkOpen + "2 scope(s) open");
  put("a");
  EXPECT_TRUE(
      sql_answer("SET LOCAL ef_search = 40").starts_with("SET LOCAL ef_search = 40: read as"));
  EXPECT_EQ(sql_->settings().ef_search, 40u);
  EXPECT_EQ(sql_answer("END BULK"), kBulkInner + "1 scope(s) still open");
  EXPECT_EQ(sql_->settings().ef_search, 40u);
  EXPECT_EQ(sql_answer("END BULK"), "written 0");
  EXPECT_EQ(sql_answer("END BULK"), kNoBulk);
  EXPECT_EQ(sql_answer("COMMIT"), "written 0");
  EXPECT_EQ(sql_->settings().ef_search, std::nullopt);
  put("b");
  EXPECT_EQ(sql_answer("ROLLBACK"), "written 0");
  EXPECT_FALSE(has("b"));
  reopen();
  EXPECT_TRUE(has("a"));
}

// ---- A statement that fails after changing the store.

TEST_F(SqlDatabaseTest, GuardMarksTheWriterFailedOnlyForUncommittedChangesOfItsOwn) {
  struct Case {
    const char* name;
    bool write_before;  // an earlier statement's uncommitted row
    bool write_during;  // the failing statement wrote a row
    bool commit_after;  // ... and committed it before failing
    bool expect_failed;
  };
  const std::vector<Case> cases = {
      {"nothing written", false, false, false, false},
      {"earlier rows only", true, false, false, false},
      {"wrote a row", false, true, false, true},
      {"wrote after earlier rows", true, true, false, true},
      {"wrote and committed", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = std::string(c.name) + "/before";
    const std::string during = std::string(c.name) + "/during";
    if (c.write_before) put(before);
    PartialWriteGuard guard(*db_);
    if (c.write_during) put(during);
    if (c.commit_after) {
      ASSERT_TRUE(engine::flush_allocators(*db_));
    }
    guard.statement_failed();
    EXPECT_EQ(db_->poisoned(), c.expect_failed);
    if (!c.expect_failed) {
      // The writer goes on, and the earlier rows still commit.
      EXPECT_EQ(ok(WritePlan::Commit{}), Outcome::written(0));
      EXPECT_EQ(has(before), c.write_before);
    } else {
      EXPECT_EQ(error(WritePlan::Commit{}), "engine: Failed");
      EXPECT_EQ(ok(WritePlan::Rollback{}), Outcome::written(0));
      EXPECT_FALSE(db_->poisoned());
      EXPECT_FALSE(has(before));
      EXPECT_FALSE(has(during));
    }
  }
}

// A multi-row INSERT that fails at its third row leaves its first two in the open
// transaction: the writer is failed, so no later commit can make them durable.
TEST_F(SqlDatabaseTest, AnInsertFailingPartWayMarksTheWriterFailed) {
  put("before");
  EXPECT_EQ(sql_answer("INSERT INTO t (_key, n) VALUES ('a', 1), ('b', 2), ('a', 3)"),
            "duplicate key value violates the primary key of `t`: Key (_key)=(a) already exists "
            "(SQLSTATE 23505)");
  EXPECT_EQ(sql_answer("INSERT INTO t (_key, n) VALUES ('c', 1)"), "engine: Failed");
  EXPECT_EQ(sql_answer("COMMIT"), "engine: Failed");
  EXPECT_EQ(sql_answer("BEGIN BULK"), "engine: Failed");
  EXPECT_EQ(sql_answer("ROLLBACK"), "written 0");
  for (const char* key : {"before", "a", "b", "c"}) EXPECT_FALSE(has(key)) << key;
  EXPECT_EQ(sql_answer("INSERT INTO t (_key, n) VALUES ('c', 1)"), "written 1");
}

TEST_F(SqlDatabaseTest, AnInsertRefusedAtItsFirstRowLeavesTheWriterUsable) {
  EXPECT_EQ(sql_answer("INSERT INTO t (_key, n) VALUES ('a', 1)"), "written 1");
  EXPECT_EQ(sql_answer("COMMIT"), "written 0");
  put("before");
  EXPECT_EQ(sql_answer("INSERT INTO t (_key, n) VALUES ('a', 2), ('b', 3)"),
            "duplicate key value violates the primary key of `t`: Key (_key)=(a) already exists "
            "(SQLSTATE 23505)");
  EXPECT_FALSE(db_->poisoned());
  EXPECT_EQ(sql_answer("INSERT INTO t (_key, n) VALUES ('c', 1)"), "written 1");
  EXPECT_EQ(sql_answer("COMMIT"), "written 0");
  reopen();
  for (const char* key : {"a", "before", "c"}) EXPECT_TRUE(has(key)) << key;
  EXPECT_FALSE(has("b"));
}

TEST_F(SqlDatabaseTest, CompilerNoticesAreDroppedFromARowCount) {
  std::vector<std::string> notices;
  auto plan = compile_write("INSERT INTO t (_key, n) VALUES ('a', 1)", notices);
  ASSERT_TRUE(plan) << plan.error().display();
  const std::vector<std::string> ab = {"a", "b"};
  auto outcome = sql_->execute_compiled(*plan, ab, budget_, nullptr);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(*outcome, Outcome::written(1));
}

// ALTER TABLE commits the open transaction before it starts: the rows written before it are
// durable even when it then fails, and the writer stays usable.
TEST_F(SqlDatabaseTest, AFailingAlterTableCommitsTheRowsBeforeIt) {
  std::vector<std::string> notices;
  auto plan = compile_write("ALTER TABLE t ADD COLUMN k BIGINT NOT NULL", notices);
  ASSERT_TRUE(plan) << plan.error().display();  // compiled while t is empty
  put("a");
  auto outcome = sql_->execute_compiled(*plan, notices, budget_, nullptr);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(),
            "refused: `ADD COLUMN ... NOT NULL` is Tier 3 -- QL_CONTRACT §2: every existing row "
            "would read MISSING for the new column, so the constraint is false the moment it is "
            "recorded. Add the column with a DEFAULT, or add it nullable and fill it.");
  EXPECT_FALSE(db_->poisoned());
  put("b");  // left uncommitted
  reopen();
  EXPECT_TRUE(has("a"));
  EXPECT_FALSE(has("b"));
}

// CREATE TABLE without indexes commits nothing before it: when it fails, the rows before it
// stay uncommitted.
TEST_F(SqlDatabaseTest, AFailingCreateTableLeavesTheRowsBeforeItUncommitted) {
  put("a");
  WritePlan::CreateTable taken;
  taken.name = "t";
  EXPECT_EQ(error(taken), "engine: AlreadyExists");
  EXPECT_FALSE(db_->poisoned());
  reopen();
  EXPECT_FALSE(has("a"));
}

// A cancel raised while a predicated UPDATE runs stops it within a batch; the rows it had
// rewritten leave the writer failed until the rollback restores them.
TEST_F(SqlDatabaseTest, ACancelledUpdateLeavesTheWriterFailed) {
  EXPECT_EQ(sql_answer("CREATE INDEX by_n ON t (n)"), "written 0");
  for (int row = 0; row < 600; ++row) put("r" + std::to_string(row));
  ASSERT_TRUE(engine::flush_allocators(*db_));
  // How often a whole run asks; a second run is cancelled half way, past its first batch.
  engine::testing::CountingInterrupt counting;
  interrupt_ = &counting;
  EXPECT_EQ(sql_answer("UPDATE t SET m = 2 WHERE n >= 0"), "written 600");
  EXPECT_EQ(sql_answer("ROLLBACK"), "written 0");
  ASSERT_GT(counting.polls, 2u);
  engine::testing::CountingInterrupt later(counting.polls / 2);
  interrupt_ = &later;
  EXPECT_EQ(sql_answer("UPDATE t SET m = 2 WHERE n >= 0"), "engine: Cancelled");
  interrupt_ = nullptr;
  EXPECT_EQ(sql_answer("INSERT INTO t (_key, n) VALUES ('c', 1)"), "engine: Failed");
  EXPECT_EQ(sql_answer("ROLLBACK"), "written 0");
  EXPECT_EQ(sql_answer("UPDATE t SET m = 3 WHERE n >= 0"), "written 600");
}

TEST_F(SqlDatabaseTest, AStatementFailingBeforeItsFirstWriteLeavesTheWriterUsable) {
  put("a");
  EXPECT_EQ(error(WritePlan::EndBulk{}), kNoBulk);
  EXPECT_FALSE(db_->poisoned());
  ok(WritePlan::Commit{});
  reopen();
  EXPECT_TRUE(has("a"));
}

}  // namespace sql_database_test
}  // namespace zorvial::lang
