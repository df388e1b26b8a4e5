/*
 * Checks the decoder of the ordered integer key and, in the second test, its match with
 * push_ord_u64. An integer is a tag byte, 0x80 plus the number of value bytes, followed by those
 * bytes from high to low. The decoder moves the caller's position past what it read, so calls can
 * be chained through a longer key.
 */
#include "core/engine/src/keys/ord_u64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zorvial::engine {
namespace ord_u64_test {

using Buf = std::vector<uint8_t>;

// {0x82, 0x01, 0x00} announces two bytes, gives 256 and leaves the position at 3. {0x82, 0x00,
// 0x05} is refused because 5 fits one byte, and a second spelling would break comparing keys by
// their bytes.
TEST(OrdU64, DecodesOneIntegerAndMovesPastIt) {
  struct Case {
    Buf key;
    std::string expected;  // the value and the position after it, or the error
  } cases[] = {
      {{0x81, 0x00}, "0 @2"},
      {{0x81, 0xFF}, "255 @2"},
      {{0x82, 0x01, 0x00}, "256 @3"},
      {{0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       std::to_string(std::numeric_limits<uint64_t>::max()) + " @9"},
      {{0x81, 0x05, 0x41}, "5 @2"},  // what follows is the caller's
      {{0x82, 0x00, 0x05}, "Corrupt(\"noncanonical integer key\")"},
      {{0x82, 0x00, 0x00}, "Corrupt(\"noncanonical integer key\")"},
      {{0x80}, "Corrupt(\"integer key width\")"},
      {{0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "Corrupt(\"integer key width\")"},
      {{0x7F}, "Corrupt(\"integer key tag\")"},
      {{}, "Corrupt(\"truncated integer key\")"},
      {{0x83, 0x01, 0x02}, "Corrupt(\"truncated integer key\")"},
  };
  for (const Case& c : cases) {
    size_t position = 0;
    auto value = decode_ord_u64(c.key, position);
    std::string got =
        value ? std::to_string(*value) + " @" + std::to_string(position) : value.error().display();
    EXPECT_EQ(got, c.expected);
    if (!value) {
      // A failed decode leaves the position where it was.
      EXPECT_EQ(position, 0u);
    }
  }
}

TEST(OrdU64, ReadsAtAPositionAndRoundTrips) {
  // The leading 0x41 stands for an earlier key part; decoding starts behind it.
  Buf key{0x41};
  const uint64_t values[] = {
      0, 1, 255, 256, 65535, 65536, uint64_t{1} << 32, std::numeric_limits<uint64_t>::max()};
  for (uint64_t v : values) push_ord_u64(key, v);
  size_t position = 1;
  for (uint64_t v : values) EXPECT_EQ(*decode_ord_u64(key, position), v);
  EXPECT_EQ(position, key.size());
  // With the position at the end of the key, the decoder reports truncation.
  EXPECT_EQ(decode_ord_u64(key, position).error().display(), "Corrupt(\"truncated integer key\")");
}

}  // namespace ord_u64_test
}  // namespace zorvial::engine
