// The reader state of a service handle: the snapshot a commit republishes is admitted from
// what the writer published, so a refresh costs what the commit added, not the log's length,
// whether or not a reader of another process keeps the log from being folded.
#include <gtest/gtest.h>

#include "core/engine/src/store/wal_frame.h"
#include "dist/src/service/db.h"
#include "dist/tests/support/service_fixture.h"

namespace zorvial::dist {
namespace service_readers_test {

using namespace testing;

uint64_t wal_frames(const std::string& dir) { return wal_size(dir) / engine::kFrameSize; }

// Puts rows one commit at a time until the log holds at least `frames` frames; after each
// commit the handle's new snapshot must have replayed no more frames than that commit added.
void grow_log_checking_refreshes(ServiceHandle& h, uint64_t frames, size_t payload_bytes) {
  const std::string& dir = h.dir.path();
  std::string payload(payload_bytes, 'x');
  for (int n = 0; wal_frames(dir) < frames; ++n) {
    ASSERT_LT(n, 5000);
    uint64_t before = wal_frames(dir);
    ASSERT_TRUE(put_text(*h.db, h.c, "k" + std::to_string(n), payload));
    uint64_t after = wal_frames(dir);
    ASSERT_GE(after, before) << "the log was folded; the test needs it to grow";
    auto state = h.db->enter();
    ASSERT_TRUE(state);
    ASSERT_LE((*state)->replayed_frames(), after - before)
        << "commit " << n << " added " << after - before << " frames to a log of " << after;
  }
}

TEST(ServiceReaders, RefreshReplaysNoMoreThanTheCommitAdded) {
  ServiceHandle h;
  // Below the fold point (506 frames): the log grows without being folded.
  grow_log_checking_refreshes(h, 400, 10);
  EXPECT_EQ(get(*h.db, "t", "k0"), R"({"s":"xxxxxxxxxx"})");
}

TEST(ServiceReaders, RefreshBesideAReaderOfAnotherProcessStaysCheap) {
  ServiceHandle h;
  OtherProcessReader reader(h.dir.path());
  ASSERT_TRUE(reader.admitted());
  // Well past the fold point, which the reader holds off.
  grow_log_checking_refreshes(h, 1500, 20000);
  EXPECT_EQ(get(*h.db, "t", "first"), R"({"n":1})");
}

}  // namespace service_readers_test
}  // namespace zorvial::dist
