/*
 * Checks the log's frame format from two sides: damaged frames must be reported with the right
 * offset and reason, and frames built from precomputed checksums must match a byte-by-byte
 * reference. The damage tests share a small log that is rewritten to undo earlier damage. The
 * checksum test runs random frames through building, in-place writing, reading back and the
 * running transaction checksum, and compares each result with a CRC-32C taken directly over the
 * bytes.
 */
#include "core/engine/src/store/wal_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/kernel/src/base/crc32c.h"
#include "core/kernel/src/testing/memory_pager.h"

namespace zorvial::engine {
namespace wal_frame_test {

using kernel::KernelError;
using kernel::testing::MemoryPager;

constexpr uint64_t kFrames = 4;

// The log is written to fixed offsets, so calling write_log again replaces every frame and repairs
// whatever a test damaged.
class WalFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { write_log(); }
  // A log of kFrames intact image frames, frame n targeting page n + 2.
  void write_log() {
    identity_.fill(0x5A);
    uint8_t payload[kernel::PAGE_SIZE] = {};
    for (uint64_t n = 0; n < kFrames; ++n) {
      // The first payload byte and the target both follow from n, so a reader can tell which frame
      // it got: frame 3 targets page 5 and starts with 3.
      payload[0] = static_cast<uint8_t>(n);
      WalFrame frame =
          WalFrame::build(kFrameImage, static_cast<uint32_t>(n + 2), 1, 0, payload, identity_);
      ASSERT_TRUE(wal_.write_at(frame.data(), kFrameSize, n * kFrameSize));
    }
  }
  // Inverts a single bit, so a second call on the same byte would restore it.
  void flip(uint64_t at) {
    uint8_t b = 0;
    ASSERT_TRUE(wal_.read_at(&b, 1, at));
    b ^= 0x10;
    ASSERT_TRUE(wal_.write_at(&b, 1, at));
  }
  template <typename Frame>
  static void expect_corrupt_wal(const KResult<Frame>& read, uint64_t offset, const char* why) {
    // A fatal assertion leaves just this helper, which keeps error() from being asked of a read
    // that succeeded.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), KernelError::Kind::CorruptWal);
    EXPECT_EQ(read.error().offset(), offset);
    EXPECT_STREQ(read.error().why(), why);
  }
  MemoryPager wal_;
  DbIdentity identity_{};
};

// A damaged frame is reported at its own offset in the log, whichever field is damaged, and
// the frames around it still read.
TEST_F(WalFrameTest, DamageIsReportedAtTheFramesOffset) {
  // One byte from each of five fields: magic is 0 to 7, kind 8 to 11, checksum 28 to 31, payload
  // 32 to 4127 and identity 4128 to 4143.
  struct Case {
    const char* name;
    uint64_t byte;  // within the frame
  } cases[] = {{"magic", 3}, {"kind", 8}, {"checksum", 29}, {"payload", 700}, {"identity", 4130}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a fresh log, the damage of an earlier case would remain and could make a later case
    // pass on its own.
    write_log();
    const uint64_t damaged = 2 * kFrameSize;
    flip(damaged + c.byte);
    expect_corrupt_wal(read_wal_frame(wal_, damaged), damaged, "page WAL frame checksum/magic");
    // Frames 1 and 3 are the direct neighbours of damaged frame 2, which starts at 8288.
    for (uint64_t n : {uint64_t{1}, uint64_t{3}}) {
      auto intact = read_wal_frame(wal_, n * kFrameSize);
      ASSERT_TRUE(intact);
      EXPECT_EQ(intact->target(), n + 2);
      EXPECT_EQ(intact->payload()[0], n);
    }
  }
}

TEST_F(WalFrameTest, IndexedFrameWithAnotherChecksumIsReportedAtItsOffset) {
  const uint64_t offset = 3 * kFrameSize;
  auto frame = read_wal_frame(wal_, offset);
  ASSERT_TRUE(frame);
  WalIndexEntry entry{static_cast<uint32_t>(offset), frame->checksum()};
  ASSERT_TRUE(read_indexed_frame(wal_, entry));
  // The frame itself stays intact; only the index disagrees with it, which has its own message.
  entry.checksum ^= 1;
  expect_corrupt_wal(read_indexed_frame(wal_, entry), offset,
                     "WAL frame differs from published version");
  // Now both are wrong, the entry and the frame, and the frame's own check is the one reported.
  flip(offset + 700);
  expect_corrupt_wal(read_indexed_frame(wal_, entry), offset, "page WAL frame checksum/magic");
}

// The frame as the format spells it out, every checksum computed over the bytes themselves.
std::vector<uint8_t> reference_frame(uint32_t kind, uint32_t target, uint64_t sequence,
                                     uint32_t extent, const uint8_t* payload,
                                     const DbIdentity& identity) {
  std::vector<uint8_t> b(kFrameSize, 0);
  std::memcpy(b.data(), "Z7PWAL02", 8);
  kernel::store_u32(b.data() + 8, kind);
  kernel::store_u32(b.data() + 12, target);
  kernel::store_u64(b.data() + 16, sequence);
  kernel::store_u32(b.data() + 24, extent);
  std::memcpy(b.data() + 32, payload, kernel::PAGE_SIZE);
  std::memcpy(b.data() + 4128, identity.data(), 16);
  // The checksum comes last and covers the whole frame with its own four bytes still zero, as the
  // buffer was cleared at the start.
  kernel::store_u32(b.data() + 28, kernel::crc32c(b.data(), kFrameSize));
  return b;
}

// Frames built from a payload's CRC-32C, and the transaction checksum combined from the
// frames' values, are byte for byte what the direct computation over all the bytes gives.
TEST(WalFrameChecksums, CombinedValuesEqualTheDirectComputation) {
  // A fixed seed gives the same frames on each run, so a failing n can be reproduced.
  std::mt19937_64 rng(5);
  DbIdentity identity;
  for (auto& b : identity) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> transaction;
  // Zero is the CRC-32C of no bytes, the right start for a checksum continued frame by frame.
  uint32_t running = 0;
  for (int n = 0; n < 20; ++n) {
    std::vector<uint8_t> payload(kernel::PAGE_SIZE);
    for (auto& b : payload) b = static_cast<uint8_t>(rng());
    auto target = static_cast<uint32_t>(rng());
    uint64_t sequence = rng();
    uint32_t payload_crc = kernel::crc32c(payload.data(), payload.size());
    WalFrame frame =
        WalFrame::build(kFrameImage, target, sequence, 0, payload.data(), payload_crc, identity);
    std::vector<uint8_t> expected =
        reference_frame(kFrameImage, target, sequence, 0, payload.data(), identity);
    ASSERT_EQ(std::vector<uint8_t>(frame.data(), frame.data() + kFrameSize), expected) << n;
    // This value covers the finished frame, stored checksum included, unlike the one inside the
    // frame.
    EXPECT_EQ(frame_crc(frame, payload_crc), kernel::crc32c(expected.data(), kFrameSize));
    // Written in place over stale bytes, the frame is the same, and so is its check in place.
    std::vector<uint8_t> in_place(kFrameSize + 3, 0xEE);
    // The offset of 3 gives an unaligned destination, and any byte the writer left untouched would
    // still be 0xEE and fail the comparison.
    write_frame(in_place.data() + 3, kFrameImage, target, sequence, 0, payload.data(), payload_crc,
                identity);
    ASSERT_EQ(std::vector<uint8_t>(in_place.begin() + 3, in_place.end()), expected) << n;
    EXPECT_EQ(frame_crc(in_place.data() + 3, payload_crc), frame_crc(frame, payload_crc));
    kernel::testing::MemoryPager in_place_wal;
    ASSERT_TRUE(in_place_wal.write_at(in_place.data() + 3, kFrameSize, 0));
    auto in_place_check = read_checked_frame(in_place_wal, 0);
    ASSERT_TRUE(in_place_check);
    EXPECT_EQ(in_place_check->payload.image_crc, payload_crc);
    // Byte 28 is in the stored checksum, so the payload is still good and the frame must be
    // refused all the same.
    in_place[3 + 28] ^= 1;
    ASSERT_TRUE(in_place_wal.write_at(in_place.data() + 3, kFrameSize, 0));
    EXPECT_FALSE(read_checked_frame(in_place_wal, 0));
    // After round n = 2 this must equal the CRC-32C of the 3 x 4144 = 12432 bytes gathered so far.
    running = continue_transaction_checksum(running, frame_crc(frame, payload_crc));
    transaction.insert(transaction.end(), expected.begin(), expected.end());
    ASSERT_EQ(running, kernel::crc32c(transaction.data(), transaction.size())) << n;
    // Read back, the frame's check gives the payload's seal values from the same pass.
    kernel::testing::MemoryPager wal;
    ASSERT_TRUE(wal.write_at(frame.data(), kFrameSize, 0));
    auto read = read_checked_frame(wal, 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->payload.checksum, kernel::PageHeader::seal_values(payload.data()).checksum);
    EXPECT_EQ(read->payload.image_crc, payload_crc);

    // The commit frame carries the running checksum in its first four payload bytes and zeros
    // after them. The random target serves as its extent here. It is not added to the transaction,
    // so the next round continues over image frames alone.
    WalFrame commit = WalFrame::commit(sequence, target, running, identity);
    std::vector<uint8_t> commit_payload(kernel::PAGE_SIZE, 0);
    kernel::store_u32(commit_payload.data(), running);
    ASSERT_EQ(std::vector<uint8_t>(commit.data(), commit.data() + kFrameSize),
              reference_frame(kFrameCommit, kCommitTarget, sequence, target, commit_payload.data(),
                              identity))
        << n;
  }
}

}  // namespace wal_frame_test
}  // namespace zorvial::engine
