// The service writer folds its log into `data` as it commits: under a long run of small
// commits the WAL stays bounded and nothing is lost, while a reader of another process still
// holds the fold off until it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "dist/src/service/db.h"
#include "engine/collections/open.h"
#include "engine/collections/row_count.h"
#include "service_fixture.h"

namespace zorvial::dist {
namespace {

using namespace testing;

// The checkpoint threshold of a default store is 4 MiB; the writer folds from half of it, so
// the log never gets far past that.
constexpr uint64_t kWalBound = uint64_t{5} << 20;
// The count of commits the long run makes: enough to fill and fold the log many times over
// (each commit also admits a new snapshot, which dominates the run time under the sanitizers).
constexpr int kCommits = 2500;

uint64_t wal_size(const std::string& dir) { return std::filesystem::file_size(dir + "/wal"); }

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
  TempDir dir;
  auto db = open_service(dir.path());
  auto c = create(*db, "t");
  ASSERT_TRUE(put(*db, c, "first"));

  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    auto reader = engine::open_snapshot_reader(dir.path(), engine::StoreConfig{}, 99);
    char ok = reader ? 1 : 0;
    (void)!::write(ready[1], &ok, 1);
    char byte;
    (void)!::read(release[0], &byte, 1);  // until the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);

  // Grow the log past the fold point while the foreign reader holds its slot.
  std::string payload(30000, 'x');
  int n = 0;
  while (wal_size(dir.path()) < (uint64_t{3} << 20)) {
    ASSERT_TRUE(db->write([&](WriterGuard& g) {
      return put_and_record(g, c, "big" + std::to_string(n++),
                            engine::JsonValue::object({{"s", std::string_view(payload)}}));
    }));
    ASSERT_LT(n, 2000);
  }
  EXPECT_GE(wal_size(dir.path()), uint64_t{3} << 20);

  ::close(release[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  // With the reader gone, the next commits fold the log.
  for (int more = 0; more < 200 && wal_size(dir.path()) >= (uint64_t{1} << 20); ++more)
    ASSERT_TRUE(put(*db, c, "after" + std::to_string(more)));
  EXPECT_LT(wal_size(dir.path()), uint64_t{1} << 20);
  EXPECT_EQ(get(*db, "t", "first"), R"({"n":1})");
  EXPECT_NE(get(*db, "t", "big0"), "absent");
}

}  // namespace
}  // namespace zorvial::dist
