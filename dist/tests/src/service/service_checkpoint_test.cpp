// The service writer folds its log into `data` as it commits: under a long run of small
// commits the WAL stays bounded and nothing is lost, while a reader of another process still
// holds the fold off until it leaves; a log that filled meanwhile is folded by the next write,
// and the checkpoint call folds on request.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/engine/src/catalog/collections/row_count.h"
#include "dist/src/service/db.h"
#include "dist/tests/support/service_fixture.h"

namespace zorvial::dist {
namespace service_checkpoint_test {

using namespace testing;

// The checkpoint threshold of a default store is 4 MiB; the writer folds from half of it, so
// the log never gets far past that.
constexpr uint64_t kWalBound = uint64_t{5} << 20;
// The count of commits the long run makes: enough to fill and fold the log many times over
// (each commit also admits a new snapshot, which dominates the run time under the sanitizers).
constexpr int kCommits = 2500;

TEST(ServiceCheckpoint, ManySmallCommitsKeepTheWalBounded) {
  TempDir dir;
  uint64_t largest = 0;
  uint64_t last = 0;
  int folds = 0;
  {
    auto db = open_service(dir.path());
    ASSERT_TRUE(db);
    auto c = create(*db, "t");
    for (int n = 0; n < kCommits; ++n) {
      auto put_one = put(*db, c, "k" + std::to_string(n), n);
      ASSERT_TRUE(put_one) << n << ": " << message_of(put_one.error());
      if (n % 16 == 0) {
        uint64_t now = wal_size(dir.path());
        folds += now < last;
        last = now;
        largest = std::max(largest, now);
        ASSERT_LE(largest, kWalBound) << "after commit " << n;
      }
    }
    EXPECT_EQ(get(*db, "t", "k0"), R"({"n":0})");
    EXPECT_EQ(get(*db, "t", "k" + std::to_string(kCommits - 1)),
              R"({"n":)" + std::to_string(kCommits - 1) + "}");
    EXPECT_EQ(db->refresh_failures(), 0u);
  }
  // The log did fill, and was folded again and again.
  EXPECT_GT(largest, uint64_t{1} << 20);
  EXPECT_GE(folds, 5);
  auto db = open_single(dir.path());
  for (int n = 0; n < kCommits; n += 997)
    EXPECT_EQ(get(*db, "t", "k" + std::to_string(n)), R"({"n":)" + std::to_string(n) + "}");
  auto count = db->read([](engine::Database& d) -> DbResult<uint64_t> {
    auto c = engine::resolve_collection(d, "public", "t");
    if (!c || !*c) return std::unexpected(DbError(engine::Error::failed()));
    auto live = engine::live_row_count(d, **c);
    if (!live || !*live) return std::unexpected(DbError(engine::Error::failed()));
    return **live;
  });
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, uint64_t(kCommits));
}

TEST(ServiceCheckpoint, AnotherProcessReaderHoldsTheFoldOff) {
  ServiceHandle h;
  OtherProcessReader reader(h.dir.path());
  ASSERT_TRUE(reader.admitted());

  // Grow the log past the fold point while the foreign reader holds its slot.
  std::string payload(30000, 'x');
  for (int n = 0; wal_size(h.dir.path()) < (uint64_t{3} << 20); ++n) {
    ASSERT_TRUE(put_text(*h.db, h.c, "big" + std::to_string(n), payload));
    ASSERT_LT(n, 2000);
  }

  reader.release();
  // With the reader gone, the next commits fold the log.
  for (int more = 0; more < 200 && wal_size(h.dir.path()) >= (uint64_t{1} << 20); ++more)
    ASSERT_TRUE(put(*h.db, h.c, "after" + std::to_string(more)));
  EXPECT_LT(wal_size(h.dir.path()), uint64_t{1} << 20);
  EXPECT_EQ(get(*h.db, "t", "first"), R"({"n":1})");
  EXPECT_NE(get(*h.db, "t", "big0"), "absent");
}

// A log that filled while another process's reader held the fold off refuses commits, as it
// must. Once that reader has gone, the next write folds the log and succeeds: nothing is asked
// of the host, no checkpoint call and no reopen.
TEST(ServiceCheckpoint, FullLogIsFoldedByTheNextWriteOnceTheReaderHasGone) {
  ServiceHandle h;
  Db& db = *h.db;
  OtherProcessReader reader(h.dir.path());
  ASSERT_TRUE(reader.admitted());

  std::string payload(200000, 'x');
  std::string refusal;
  int stored = 0;
  for (; stored < 200 && refusal.empty(); ++stored) {
    auto r = put_text(db, h.c, "big" + std::to_string(stored), payload);
    if (!r) refusal = message_of(r.error());
  }
  EXPECT_EQ(refusal, R"(Kernel(ResourceLimit("page-WAL managed-byte allowance")))");
  EXPECT_GT(wal_size(h.dir.path()), uint64_t{15} << 20);
  // Refused again while the reader stays; the refused writes left nothing behind.
  EXPECT_FALSE(put_text(db, h.c, "refused", payload));
  EXPECT_EQ(get(db, "t", "refused"), "absent");

  reader.release();
  auto after = put_text(db, h.c, "after", payload);
  ASSERT_TRUE(after) << message_of(after.error());
  EXPECT_LT(wal_size(h.dir.path()), uint64_t{1} << 20);
  EXPECT_EQ(get(db, "t", "first"), R"({"n":1})");
  EXPECT_NE(get(db, "t", "big" + std::to_string(stored - 2)), "absent");
  EXPECT_NE(get(db, "t", "after"), "absent");
  for (int n = 0; n < 20; ++n) ASSERT_TRUE(put_text(db, h.c, "more" + std::to_string(n), payload));
  h.db.reset();
  auto single = open_single(h.dir.path());
  EXPECT_NE(get(*single, "t", "more19"), "absent");
  EXPECT_NE(get(*single, "t", "big0"), "absent");
}

// zorvial_checkpoint's body on a service handle folds the log when no reader holds it, and
// answers 0, changing nothing, while one does: a read call of this process, a reader of
// another process, or the caller's own open transaction.
TEST(ServiceCheckpoint, CheckpointCallFoldsUnlessAReaderHoldsTheLog) {
  ServiceHandle h;
  const std::string& dir = h.dir.path();
  Db& db = *h.db;
  uint64_t wal = wal_size(dir);
  ASSERT_GT(wal, 0u);

  auto held = db.enter();
  ASSERT_TRUE(held);
  EXPECT_EQ(*db.checkpoint(), 0);
  EXPECT_EQ(wal_size(dir), wal);
  held->reset();
  {
    OtherProcessReader reader(dir);
    ASSERT_TRUE(reader.admitted());
    EXPECT_EQ(*db.checkpoint(), 0);
    EXPECT_EQ(wal_size(dir), wal);
  }
  {
    auto tx = WriterGuard::acquire(db, "zorvial_tx_begin");
    ASSERT_TRUE(tx);
    ASSERT_TRUE(put_and_record(*tx, h.c, "open", doc(1)));
    EXPECT_EQ(*db.checkpoint(), 0);
    ASSERT_TRUE(std::move(*tx).rollback());
  }
  EXPECT_EQ(wal_size(dir), wal);

  EXPECT_EQ(*db.checkpoint(), 1);
  EXPECT_EQ(wal_size(dir), 0u);
  EXPECT_EQ(*db.checkpoint(), 1);  // nothing left to fold
  EXPECT_EQ(get(db, "t", "first"), R"({"n":1})");
  EXPECT_EQ(get(db, "t", "open"), "absent");
  ASSERT_TRUE(put(db, h.c, "b"));
  EXPECT_EQ(get(db, "t", "b"), R"({"n":1})");
  h.db.reset();
  auto single = open_single(dir);
  EXPECT_EQ(get(*single, "t", "first"), R"({"n":1})");
  EXPECT_EQ(get(*single, "t", "b"), R"({"n":1})");
}

}  // namespace service_checkpoint_test
}  // namespace zorvial::dist
