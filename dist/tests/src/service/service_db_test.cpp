// The database handle in single and service mode: open, close and reopen, the writer's
// refusals, the read view, commits with their change events, the feed, the transaction
// owner rules, the flags and the maintenance bodies.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/testing/thread_wait.h"
#include "dist/src/service/db.h"
#include "dist/tests/support/service_fixture.h"

namespace zorvial::dist {
namespace service_db_test {

using namespace testing;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::string event_text(Db& db, uint64_t sub, uint64_t timeout_ms = 0) {
  auto e = db.next_change(sub, timeout_ms);
  if (!e) return "error: " + message_of(e.error());
  if (!*e) return "none";
  return engine::to_json_text((*e)->to_json());
}

std::string error_text(const auto& result) {
  return result ? std::string("ok") : message_of(result.error());
}

TEST(ServiceDb, SingleModeReopenReplaysCommittedWrites) {
  TempDir dir;
  std::string path = dir.path() + "/new/db";  // missing parents are created
  {
    auto db = open_single(path);
    ASSERT_TRUE(db);
    auto c = create(*db, "people");
    ASSERT_TRUE(put(*db, c, "ada", 1));
    ASSERT_TRUE(put(*db, c, "bob", 2));
    EXPECT_EQ(get(*db, "people", "ada"), R"({"n":1})");
  }
  // Close checkpointed nothing: the log still holds the commits, and the reopen replays them.
  EXPECT_GT(std::filesystem::file_size(path + "/wal"), 0u);
  auto again = open_single(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(get(*again, "people", "ada"), R"({"n":1})");
  EXPECT_EQ(get(*again, "people", "bob"), R"({"n":2})");
  EXPECT_EQ(get(*again, "people", "eve"), "absent");
}

TEST(ServiceDb, SecondWriterRefusedInEitherMode) {
  TempDir dir;
  {
    auto first = open_single(dir.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(error_text(Db::open(dir.path(), engine::StoreConfig{})), "Kernel(WriterLocked)");
    EXPECT_EQ(error_text(Db::open_service(dir.path())), "Kernel(WriterLocked)");
  }
  {
    auto service = open_service(dir.path());
    ASSERT_TRUE(service);
    EXPECT_EQ(error_text(Db::open(dir.path(), engine::StoreConfig{})), "Kernel(WriterLocked)");
  }
  // Closed: both opens work again.
  EXPECT_TRUE(open_single(dir.path()));
}

TEST(ServiceDb, StoreRefusalsComeBackAsEngineErrors) {
  TempDir dir;
  engine::StoreConfig direct;
  direct.io = engine::IoMode::Direct;
  direct.sync = engine::SyncMode::Full;
  EXPECT_EQ(error_text(Db::open(dir.path() + "/a", direct)),
            "Unsupported(\"page-WAL collections support buffered I/O only\")");
  engine::StoreConfig small;
  small.budget_bytes = 65535;
  EXPECT_EQ(error_text(Db::open(dir.path() + "/a", small)),
            "Unsupported(\"cache budget below 65536 bytes\")");
  small.budget_bytes = 65536;
  EXPECT_TRUE(Db::open(dir.path() + "/a", small));

  std::filesystem::create_directories(dir.path() + "/b");
  std::ofstream(dir.path() + "/b/data") << "x";
  const char* no_lock =
      "Unsupported(\"not a V2 page-WAL typed-collection database (no writer.lock)\")";
  EXPECT_EQ(error_text(Db::open(dir.path() + "/b", engine::StoreConfig{})), no_lock);
  EXPECT_EQ(error_text(Db::open_service(dir.path() + "/b")), no_lock);
}

TEST(ServiceDb, ServiceOpenCreatesAndReadsSeeEachCommit) {
  TempDir dir;
  auto db = open_service(dir.path() + "/svc");
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->is_service());
  EXPECT_EQ(db->reader_generation(), 2u);
  EXPECT_EQ(get(*db, "people", "ada"), "absent");  // answers at once from the first snapshot

  auto c = create(*db, "people");
  ASSERT_TRUE(put(*db, c, "ada", 1));
  EXPECT_EQ(get(*db, "people", "ada"), R"({"n":1})");

  // A read call that entered before a commit keeps its snapshot; the next one sees the commit.
  auto held = db->enter();
  ASSERT_TRUE(held);
  ASSERT_TRUE(put(*db, c, "ada", 2));
  {
    std::lock_guard lock((*held)->mutex());
    auto& snapshot = engine::snapshot_database(**held);
    auto row = engine::external_key_entity(snapshot, c, kernel::Bytes((const uint8_t*)"ada", 3));
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(engine::to_json_text((*row)->document), R"({"n":1})");
  }
  held->reset();
  EXPECT_EQ(get(*db, "people", "ada"), R"({"n":2})");
  uint64_t generation = db->reader_generation();
  ASSERT_TRUE(db->publish());
  EXPECT_EQ(db->reader_generation(), generation + 1);
  db.reset();
  // After close the directory opens in single mode with everything committed.
  auto single = open_single(dir.path() + "/svc");
  ASSERT_TRUE(single);
  EXPECT_EQ(get(*single, "people", "ada"), R"({"n":2})");
}

// A rollback that made nothing durable (a transaction of SET LOCAL and queries) keeps the
// snapshot, and with it the vector caches its reads filled; a commit replaces it.
TEST(ServiceDb, ARollbackThatMadeNothingDurableKeepsTheSnapshot) {
  TempDir dir;
  auto db = open_service(dir.path() + "/svc");
  ASSERT_TRUE(db);
  auto c = create(*db, "people");
  ASSERT_TRUE(put(*db, c, "ada", 1));
  EXPECT_EQ(get(*db, "people", "ada"), R"({"n":1})");
  const uint64_t generation = db->reader_generation();
  for (int round = 0; round < 2; ++round) {
    auto guard = WriterGuard::acquire(*db);
    ASSERT_TRUE(guard);
    ASSERT_TRUE(std::move(*guard).rollback());
  }
  EXPECT_EQ(db->reader_generation(), generation);
  EXPECT_EQ(get(*db, "people", "ada"), R"({"n":1})");
  ASSERT_TRUE(put(*db, c, "ada", 2));
  EXPECT_EQ(db->reader_generation(), generation + 1);
  EXPECT_EQ(get(*db, "people", "ada"), R"({"n":2})");
}

TEST(ServiceDb, ServiceOpenReplaysACrashedWriter) {
  TempDir dir;
  {
    auto db = open_single(dir.path());
    auto c = create(*db, "t");
    ASSERT_TRUE(put(*db, c, "k", 5));
  }
  auto db = open_service(dir.path());
  ASSERT_TRUE(db);
  EXPECT_EQ(get(*db, "t", "k"), R"({"n":5})");
}

TEST(ServiceDb, CommitSendsOneEventPerRecordingWrite) {
  TempDir dir;
  auto db = open_service(dir.path());
  auto c = create(*db, "t");
  ASSERT_TRUE(put(*db, c, "before"));  // nobody listens: recorded nowhere
  auto sub = db->subscribe();
  ASSERT_TRUE(sub);
  EXPECT_EQ(*sub, 1u);
  EXPECT_EQ(event_text(*db, 1), "none");

  ASSERT_TRUE(put(*db, c, "a"));
  std::string cid = std::to_string(c.value);
  EXPECT_EQ(event_text(*db, 1),
            R"({"collections":[)" + cid + R"(],"edge_types":[],"keys":[{"collection":)" + cid +
                R"(,"key":"a","kind":"put"}],"keys_total":1,"keys_truncated":false,)"
                R"("rows_affected":0,"sequence":1,"unnamed_writes":0})");
  EXPECT_EQ(event_text(*db, 1), "none");

  // Collection calls and writes that record nothing send no event and take no sequence.
  create(*db, "u");
  ASSERT_TRUE(db->write([](WriterGuard&) -> DbResult<void> { return {}; }));
  // A rolled-back write sends nothing either.
  {
    auto g = WriterGuard::acquire(*db);
    ASSERT_TRUE(g);
    ASSERT_TRUE(put_and_record(*g, c, "gone", doc(1)));
    ASSERT_TRUE(std::move(*g).rollback());
  }
  EXPECT_EQ(get(*db, "t", "gone"), "absent");
  // One write of two puts of the same key and an edge type: one event.
  {
    auto g = WriterGuard::acquire(*db);
    ASSERT_TRUE(put_and_record(*g, c, "x", doc(1)));
    ASSERT_TRUE(put_and_record(*g, c, "x", doc(2)));
    record_edge_type_change(*g, engine::EdgeTypeId{4});
    ASSERT_TRUE(std::move(*g).commit());
  }
  EXPECT_EQ(event_text(*db, 1),
            R"({"collections":[)" + cid + R"(],"edge_types":[4],"keys":[{"collection":)" + cid +
                R"(,"key":"x","kind":"put"},{"collection":)" + cid +
                R"(,"key":"x","kind":"put"}],"keys_total":2,"keys_truncated":false,)"
                R"("rows_affected":0,"sequence":2,"unnamed_writes":0})");

  // After the last subscriber leaves, writes record nothing.
  ASSERT_EQ(*db->unsubscribe(1), true);
  EXPECT_EQ(db->subscriber_count(), 0u);
  {
    auto g = WriterGuard::acquire(*db);
    ASSERT_TRUE(put_and_record(*g, c, "y", doc(1)));
    EXPECT_FALSE(g->changes().pending);
    ASSERT_TRUE(std::move(*g).commit());
  }
}

TEST(ServiceDb, TwoSubscribersGetTheirOwnCopiesAndIdsCountUp) {
  TempDir dir;
  auto db = open_service(dir.path());
  auto c = create(*db, "t");
  EXPECT_EQ(*db->subscribe(), 1u);
  EXPECT_EQ(*db->subscribe(), 2u);
  ASSERT_TRUE(put(*db, c, "k"));
  std::string one = event_text(*db, 1), two = event_text(*db, 2);
  EXPECT_NE(one, "none");
  EXPECT_EQ(one, two);
  EXPECT_EQ(*db->unsubscribe(1), true);
  EXPECT_EQ(*db->subscribe(), 3u);
  EXPECT_EQ(*db->unsubscribe(99), false);
  EXPECT_EQ(error_text(db->unsubscribe(UINT64_MAX)),
            "InvalidInput(\"`subscription` is not an id zorvial_subscribe returned\")");
  EXPECT_EQ(event_text(*db, 1),
            "error: InvalidInput(\"subscription 1 is not open on this handle\")");
  EXPECT_EQ(event_text(*db, uint64_t{1} << 63),
            "error: InvalidInput(\"`subscription` is not an id zorvial_subscribe returned\")");
}

TEST(ServiceDb, FullQueueLosesEventsForThatSubscriberOnly) {
  TempDir dir;
  auto db = open_service(dir.path());
  auto c = create(*db, "t");
  ASSERT_EQ(*db->subscribe(), 1u);
  ASSERT_EQ(*db->subscribe(), 2u);
  for (int n = 0; n < 300; ++n) {
    ASSERT_TRUE(put(*db, c, "k" + std::to_string(n)));
    if (n < 299) {
      ASSERT_TRUE(*db->next_change(2, 0));  // subscriber 2 keeps up
    }
  }
  for (uint64_t seq = 1; seq <= 256; ++seq) {
    auto e = db->next_change(1, 0);
    ASSERT_TRUE(e && *e);
    EXPECT_EQ((*e)->sequence, seq);
  }
  EXPECT_EQ(event_text(*db, 1), "none");
  ASSERT_TRUE(put(*db, c, "late"));
  EXPECT_EQ((*db->next_change(1, 0))->sequence, 301u);  // the gap shows in the sequence
  EXPECT_EQ((*db->next_change(2, 0))->sequence, 300u);
  EXPECT_EQ((*db->next_change(2, 0))->sequence, 301u);
}

TEST(ServiceDb, WaitingForOneSubscriptionBlocksNoOtherCall) {
  TempDir dir;
  auto db = open_service(dir.path());
  auto c = create(*db, "t");
  ASSERT_EQ(*db->subscribe(), 1u);

  auto start = Clock::now();
  EXPECT_EQ(event_text(*db, 1, 50), "none");
  EXPECT_GE(Clock::now() - start, milliseconds(50));

  // The calls of another subscription all return while the waiter of subscription 1, seen
  // asleep in its wait before and after them, still waits.
  std::string waited;
  kernel::testing::WatchedThread watched;
  std::thread waiter([&] {
    watched.start();
    waited = event_text(*db, 1, UINT64_MAX);  // no deadline
    watched.finish();
  });
  ASSERT_TRUE(wait_until([&] { return db->change_waiters(1) == 1; }));
  ASSERT_EQ(watched.wait_until_waiting(kernel::testing::WaitKind::Futex),
            kernel::testing::WaitSeen::Waiting);
  auto two = db->subscribe();
  ASSERT_TRUE(two);
  EXPECT_EQ(event_text(*db, *two, 0), "none");
  EXPECT_EQ(event_text(*db, *two, 10), "none");
  EXPECT_EQ(*db->unsubscribe(*two), true);
  EXPECT_EQ(watched.wait_until_waiting(kernel::testing::WaitKind::Futex),
            kernel::testing::WaitSeen::Waiting);
  EXPECT_EQ(db->change_waiters(1), 1u);
  ASSERT_TRUE(put(*db, c, "wake"));
  waiter.join();
  EXPECT_NE(waited.find("\"key\":\"wake\""), std::string::npos) << waited;

  // Unsubscribing wakes a waiter of that subscription with nothing.
  std::thread lone([&] { waited = event_text(*db, 1, UINT64_MAX); });
  ASSERT_TRUE(wait_until([&] { return db->change_waiters(1) == 1; }));
  ASSERT_TRUE(db->unsubscribe(1));
  lone.join();
  EXPECT_EQ(waited, "none");
}

TEST(ServiceDb, SingleModeRefusesTheServiceCalls) {
  TempDir dir;
  auto db = open_single(dir.path());
  std::string reason = std::string(" refused: ") + kSingleModeReason;
  EXPECT_EQ(error_text(db->subscribe()), "zorvial_subscribe" + reason);
  EXPECT_EQ(error_text(db->unsubscribe(1)), "zorvial_unsubscribe" + reason);
  EXPECT_EQ(error_text(db->next_change(1, 0)), "zorvial_next_change" + reason);
  EXPECT_EQ(error_text(db->set_statement_timeout_ms(5)), "zorvial_statement_timeout_ms" + reason);
  EXPECT_EQ(error_text(db->cancel()), "zorvial_cancel" + reason);
  EXPECT_EQ(error_text(db->clear_interrupt()), "zorvial_clear_interrupt" + reason);
  EXPECT_TRUE(db->publish());
}

TEST(ServiceDb, TimeoutSaturatesAndInterruptLatches) {
  TempDir dir;
  auto db = open_service(dir.path());
  EXPECT_EQ(db->statement_deadline(), std::nullopt);
  ASSERT_TRUE(db->set_statement_timeout_ms(UINT64_MAX));
  EXPECT_EQ(db->statement_timeout_us(), UINT64_MAX);
  EXPECT_EQ(db->statement_deadline(), std::nullopt);  // no deadline, never one in the past
  ASSERT_TRUE(db->set_statement_timeout_ms(250));
  EXPECT_EQ(db->statement_timeout_us(), 250000u);
  const auto asked = Clock::now();
  auto deadline = db->statement_deadline();
  ASSERT_TRUE(deadline);
  EXPECT_GE(*deadline, asked + milliseconds(250));  // counted from the call, however late
  ASSERT_TRUE(db->set_statement_timeout_ms(0));
  EXPECT_EQ(db->statement_deadline(), std::nullopt);

  auto flag = db->interrupt_flag();
  ASSERT_TRUE(db->cancel());
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(*db->clear_interrupt(), true);
  EXPECT_EQ(*db->clear_interrupt(), false);
  EXPECT_FALSE(flag->load());
}

// The writer hold knows its owner: the same thread is refused at once, another thread may end
// the write.
TEST(ServiceDb, WriterHoldOwnerRules) {
  for (bool service : {false, true}) {
    SCOPED_TRACE(service ? "service" : "single");
    TempDir dir;
    auto db = service ? open_service(dir.path()) : open_single(dir.path());
    auto c = create(*db, "t");
    auto tx = WriterGuard::acquire(*db, "zorvial_tx_begin");
    ASSERT_TRUE(tx);
    ASSERT_TRUE(put_and_record(*tx, c, "a", doc(1)));
    std::string held =
        " refused: this thread already holds the handle's writer in an open transaction; commit "
        "or roll it back first";
    EXPECT_EQ(error_text(WriterGuard::acquire(*db, "zorvial_put")), "zorvial_put" + held);
    EXPECT_EQ(error_text(put(*db, c, "b")), "write" + held);
    if (service) {
      EXPECT_EQ(get(*db, "t", "a"), "absent");  // reads run on the snapshot
    } else {
      EXPECT_EQ(get(*db, "t", "a"), "error: read" + held);
      EXPECT_EQ(error_text(db->checkpoint()), "zorvial_checkpoint" + held);
    }
    // Another thread's write waits for the transaction and then runs.
    std::atomic<bool> other_done{false};
    std::thread other([&] {
      EXPECT_TRUE(put(*db, c, "b"));
      other_done = true;
    });
    ASSERT_TRUE(wait_until([&] { return db->writer_waiters() == 1 || other_done.load(); }));
    EXPECT_FALSE(other_done.load());
    // The commit comes from a third thread.
    std::thread committer([&] { EXPECT_TRUE(std::move(*tx).commit()); });
    committer.join();
    other.join();
    EXPECT_EQ(get(*db, "t", "a"), R"({"n":1})");
    EXPECT_EQ(get(*db, "t", "b"), R"({"n":1})");
    EXPECT_TRUE(put(*db, c, "c"));  // the first thread may write again
  }
}

TEST(ServiceDb, FailureAfterWritingForcesRollback) {
  for (bool service : {false, true}) {
    SCOPED_TRACE(service ? "service" : "single");
    TempDir dir;
    auto db = service ? open_service(dir.path()) : open_single(dir.path());
    auto c = create(*db, "t");
    {
      // A refusal before anything is written leaves the write usable.
      auto g = WriterGuard::acquire(*db);
      ASSERT_TRUE(put_and_record(*g, c, "kept", doc(1)));
      auto bad = put_and_record(*g, c, std::string(1025, 'k'), doc(1));
      EXPECT_EQ(error_text(bad), "InvalidInput(\"external key must contain 1..1024 UTF-8 bytes\")");
      EXPECT_FALSE(g->needs_rollback());
      ASSERT_TRUE(std::move(*g).commit());
    }
    EXPECT_EQ(get(*db, "t", "kept"), R"({"n":1})");
    {
      // An operation that failed after writing (the engine marks its handle failed) makes the
      // commit refuse; nothing of the write becomes durable.
      auto g = WriterGuard::acquire(*db);
      ASSERT_TRUE(put_and_record(*g, c, "partial", doc(1)));
      g->database().set_poisoned();
      EXPECT_TRUE(g->needs_rollback());
      EXPECT_EQ(error_text(std::move(*g).commit()),
                "commit refused: an operation of this write failed after it had changed the "
                "database, so the write must be rolled back; it was rolled back and nothing "
                "of it was committed");
    }
    EXPECT_EQ(get(*db, "t", "partial"), "absent");
    {
      auto g = WriterGuard::acquire(*db);
      ASSERT_TRUE(put_and_record(*g, c, "marked", doc(1)));
      g->mark_failed_after_write();
      EXPECT_FALSE(std::move(*g).commit());
    }
    EXPECT_EQ(get(*db, "t", "marked"), "absent");
    ASSERT_TRUE(put(*db, c, "after", 2));  // the handle is usable again
    db.reset();
    auto again = open_single(dir.path());
    EXPECT_EQ(get(*again, "t", "partial"), "absent");
    EXPECT_EQ(get(*again, "t", "marked"), "absent");
    EXPECT_EQ(get(*again, "t", "after"), R"({"n":2})");
  }
}

// A commit the store refuses leaves the writer at its last durable state, with or without a
// subscriber.
TEST(ServiceDb, FailedCommitReturnsToTheLastCommit) {
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    bool service = mode > 0;
    TempDir dir;
    auto db = service ? open_service(dir.path()) : open_single(dir.path());
    auto c = create(*db, "t");
    if (mode == 2) {
      ASSERT_TRUE(db->subscribe());
    }
    ASSERT_TRUE(put(*db, c, "kept"));
    {
      auto g = WriterGuard::acquire(*db);
      ASSERT_TRUE(put_and_record(*g, c, "big",
                                 engine::JsonValue::object({{"s", std::string(20000, 'x')}})));
      // The log may not grow by the frames this write needs.
      engine::PageWalStore& store = g->database().store();
      ASSERT_TRUE(
          store.reserve_extent(UINT64_MAX, store.storage_stats().wal_bytes + 1, UINT64_MAX));
      auto committed = std::move(*g).commit();
      ASSERT_FALSE(committed);
      EXPECT_NE(error_text(committed).find("wal_bytes allowance"), std::string::npos)
          << error_text(committed);
    }
    {
      auto g = WriterGuard::acquire(*db);
      EXPECT_FALSE(g->database().pending_writes());
      EXPECT_FALSE(g->database().store().pending());
      ASSERT_TRUE(g->database().store().reserve_extent(UINT64_MAX, UINT64_MAX, UINT64_MAX));
    }
    EXPECT_EQ(get(*db, "t", "big"), "absent");
    if (mode == 2) {
      ASSERT_TRUE(db->next_change(1, 0));
      EXPECT_EQ(event_text(*db, 1).find("big"), std::string::npos);
    }
    ASSERT_TRUE(put(*db, c, "next"));
    EXPECT_EQ(get(*db, "t", "next"), R"({"n":1})");
    EXPECT_EQ(get(*db, "t", "big"), "absent");
  }
}

TEST(ServiceDb, CheckpointAndStorageBodies) {
  TempDir dir;
  {
    auto db = open_single(dir.path());
    EXPECT_EQ(*db->checkpoint(), 1);  // an empty log: nothing to fold
    auto c = create(*db, "t");
    ASSERT_TRUE(put(*db, c, "a"));
    auto before = db->storage();
    ASSERT_TRUE(before);
    const auto& s = *before;
    EXPECT_GT(s.find("wal_bytes")->to_u64().value(), 0u);
    EXPECT_EQ(s.find("total_bytes")->to_u64().value(),
              s.find("data_bytes")->to_u64().value() + s.find("wal_bytes")->to_u64().value());
    std::string text = engine::to_json_text(s);
    EXPECT_LT(text.find("data_bytes"), text.find("total_bytes"));
    EXPECT_LT(text.find("total_bytes"), text.find("wal_bytes"));
    EXPECT_EQ(*db->checkpoint(), 1);
    EXPECT_EQ(db->storage()->find("wal_bytes")->to_u64().value(), 0u);
    EXPECT_EQ(get(*db, "t", "a"), R"({"n":1})");

    // A checkpoint from another thread waits for an open transaction and commits none of it.
    auto tx = WriterGuard::acquire(*db);
    ASSERT_TRUE(put_and_record(*tx, c, "open", doc(1)));
    std::atomic<bool> done{false};
    std::thread other([&] {
      EXPECT_TRUE(db->checkpoint());
      done = true;
    });
    ASSERT_TRUE(wait_until([&] { return db->writer_waiters() == 1 || done.load(); }));
    EXPECT_FALSE(done.load());
    ASSERT_TRUE(std::move(*tx).rollback());
    other.join();
    EXPECT_EQ(get(*db, "t", "open"), "absent");

    // A failed checkpoint marks the handle failed: later ones fail at once.
    ASSERT_TRUE(db->read([](engine::Database& d) -> DbResult<int> {
      d.store().poison();
      return 0;
    }));
    EXPECT_EQ(error_text(db->checkpoint()), "Kernel(StorePoisoned)");
    EXPECT_EQ(error_text(db->checkpoint()), "Failed");
  }
  {
    auto db = open_single(dir.path());
    EXPECT_EQ(get(*db, "t", "open"), "absent");
    EXPECT_EQ(get(*db, "t", "a"), R"({"n":1})");
  }
  {
    // A service handle folds on request too (readers holding the log: service_checkpoint_test).
    auto db = open_service(dir.path());
    auto c = create(*db, "u");
    ASSERT_TRUE(put(*db, c, "x"));
    EXPECT_GT(wal_size(dir.path()), 0u);
    EXPECT_EQ(*db->checkpoint(), 1);
    EXPECT_EQ(wal_size(dir.path()), 0u);
    EXPECT_EQ(get(*db, "u", "x"), R"({"n":1})");
  }
}

}  // namespace service_db_test
}  // namespace zorvial::dist
