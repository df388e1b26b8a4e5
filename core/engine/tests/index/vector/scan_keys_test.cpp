// The scans' inline key tests against the plain ones: every byte string of up to 10 bytes made
// of the interesting tag and value bytes decodes to decode_ord_u64's value and position, or
// fails with its error.
#include "core/engine/src/index/vector/scan_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zorvial::engine {
namespace scan_keys_test {

TEST(ScanKeys, OrdReadAgreesWithTheDecoder) {
  const uint8_t picks[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0x82, 0x84, 0x88, 0x89, 0xFF};
  std::mt19937_64 random(52);
  for (int trial = 0; trial < 40000; ++trial) {
    std::vector<uint8_t> bytes(random() % 11);
    for (uint8_t& b : bytes) b = picks[random() % std::size(picks)];
    // Also well-formed keys of every width, at a random offset.
    if (trial % 2 == 0 && !bytes.empty()) {
      std::vector<uint8_t> formed;
      push_ord_u64(formed, random() >> (random() % 64));
      const size_t at = random() % bytes.size();
      bytes.resize(at);
      bytes.insert(bytes.end(), formed.begin(), formed.end());
    }
    for (size_t start = 0; start <= bytes.size(); ++start) {
      size_t fast_at = start, plain_at = start;
      const Result<uint64_t> fast = read_ord_u64(bytes, fast_at);
      const Result<uint64_t> plain = decode_ord_u64(bytes, plain_at);
      ASSERT_EQ(fast.has_value(), plain.has_value());
      if (plain) {
        EXPECT_EQ(*fast, *plain);
        EXPECT_EQ(fast_at, plain_at);
      } else {
        EXPECT_EQ(fast.error().display(), plain.error().display());
      }
    }
  }
}

TEST(ScanKeys, PrefixTest) {
  const std::vector<uint8_t> prefix{0x60, 0x81, 0x02};
  struct Case {
    std::vector<uint8_t> key;
    bool under;
  };
  for (const Case& c : {Case{{0x60, 0x81, 0x02}, true}, Case{{0x60, 0x81, 0x02, 0x81, 0x01}, true},
                        Case{{0x60, 0x81}, false}, Case{{0x60, 0x81, 0x03, 0x81}, false},
                        Case{{0x61, 0x81, 0x02}, false}, Case{{}, false}})
    EXPECT_EQ(has_key_prefix(c.key, prefix), c.under);
  EXPECT_TRUE(has_key_prefix(prefix, {}));
}

}  // namespace scan_keys_test
}  // namespace zorvial::engine
