#include "core/kernel/src/base/crc32c.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zorvial::kernel {
namespace crc32c_test {

TEST(Crc32c, KnownValues) {
  EXPECT_EQ(crc32c("123456789", 9), 0xE3069283u);
  EXPECT_EQ(crc32c_extend_portable(0, "123456789", 9), 0xE3069283u);
  EXPECT_EQ(crc32c("", 0), 0u);
  std::vector<uint8_t> zeros(32, 0);
  EXPECT_EQ(crc32c(zeros.data(), zeros.size()), 0x8A9136AAu);
}

TEST(Crc32c, HardwareAndTableAgreeAndExtendContinues) {
  std::mt19937_64 rng(7);
  std::vector<uint8_t> buf(5000);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  // Lengths about the hardware path's three-block rounds (768 bytes) as well, from an odd start.
  for (size_t len : {0, 1, 7, 8, 9, 63, 767, 768, 769, 1543, 4092, 4096, 4144, 4999}) {
    for (size_t start : {size_t{0}, size_t{1}}) {
      const uint8_t* p = buf.data() + start;
      uint32_t whole = crc32c(p, len);
      EXPECT_EQ(whole, crc32c_extend_portable(0, p, len)) << len << " from " << start;
      for (size_t cut : {size_t{0}, len / 3, len}) {
        EXPECT_EQ(crc32c_extend(crc32c(p, cut), p + cut, len - cut), whole);
      }
    }
  }
}

// The folding path (messages of 256 bytes and more where the processor has it) against the
// table and the crc32-instruction paths, bit for bit: every length through a few folding rounds
// and the tail sizes about them, longer lengths sparsely, each from every alignment of a cache
// line and from a random register.
TEST(Crc32c, FoldingAgreesWithTableAndStreamAtEveryLengthAndAlignment) {
  std::mt19937_64 rng(23);
  std::vector<uint8_t> buf(5200);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  std::vector<size_t> lengths;
  for (size_t len = 0; len <= 1100; ++len) lengths.push_back(len);
  for (size_t len = 1101; len <= 5100; len += 37) lengths.push_back(len);
  for (size_t len : {4095, 4096, 4097, 4144}) lengths.push_back(len);
  for (size_t len : lengths) {
    for (size_t start = 0; start < 64; ++start) {
      const uint8_t* p = buf.data() + start;
      const uint32_t from = static_cast<uint32_t>(rng());
      const uint32_t expected = crc32c_extend_portable(from, p, len);
      ASSERT_EQ(crc32c_extend(from, p, len), expected) << len << " from " << start;
      ASSERT_EQ(crc32c_extend_stream(from, p, len), expected) << len << " from " << start;
    }
  }
  // All ones and all zeros, whose folds carry every bit or none.
  for (uint8_t fill : {uint8_t{0}, uint8_t{0xFF}}) {
    std::vector<uint8_t> same(4144, fill);
    for (size_t len : {256, 320, 511, 4096, 4144})
      EXPECT_EQ(crc32c(same.data(), len), crc32c_extend_portable(0, same.data(), len)) << len;
  }
}

// Every split of a random buffer: combining the two halves' values gives the whole's, through
// the general combine and through a fixed-length shift alike.
TEST(Crc32c, CombineEqualsDirectComputationOverRandomSplits) {
  std::mt19937_64 rng(11);
  std::vector<uint8_t> buf(9000);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  for (int round = 0; round < 200; ++round) {
    size_t len = rng() % buf.size();
    size_t cut = len == 0 ? 0 : rng() % (len + 1);
    if (round < 4) cut = round % 2 == 0 ? 0 : len;
    uint32_t whole = crc32c(buf.data(), len);
    uint32_t a = crc32c(buf.data(), cut);
    uint32_t b = crc32c(buf.data() + cut, len - cut);
    EXPECT_EQ(crc32c_combine(a, b, len - cut), whole) << len << " cut at " << cut;
    EXPECT_EQ(Crc32cShift(len - cut).combine(a, b), whole) << len << " cut at " << cut;
  }
  // The lengths the WAL frames combine with.
  for (size_t len : {size_t{4}, size_t{16}, size_t{4056}, size_t{4096}, size_t{4144}}) {
    uint32_t a = crc32c(buf.data(), 100);
    uint32_t b = crc32c(buf.data() + 100, len);
    EXPECT_EQ(Crc32cShift(len).combine(a, b), crc32c(buf.data(), 100 + len)) << len;
  }
  // A length past 32 bits: moving a value past 2^33 bytes at once equals moving it twice past
  // half as many (crc_b = 0 adds nothing).
  uint64_t big = uint64_t{1} << 33;
  uint32_t a = crc32c(buf.data(), 10);
  EXPECT_EQ(crc32c_combine(crc32c_combine(a, 0, big / 2), 0, big / 2), crc32c_combine(a, 0, big));
}

}  // namespace crc32c_test
}  // namespace zorvial::kernel
