#include "kernel/base/crc32c.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zorvial::kernel {
namespace {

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
  for (size_t len : {0, 1, 7, 8, 9, 63, 4092, 5000}) {
    uint32_t whole = crc32c(buf.data(), len);
    EXPECT_EQ(whole, crc32c_extend_portable(0, buf.data(), len)) << len;
    for (size_t cut : {size_t{0}, len / 3, len}) {
      EXPECT_EQ(crc32c_extend(crc32c(buf.data(), cut), buf.data() + cut, len - cut), whole);
    }
  }
}

}  // namespace
}  // namespace zorvial::kernel
