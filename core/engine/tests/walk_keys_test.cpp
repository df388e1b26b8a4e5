/*
 * Pins the upper bound computed for a key prefix: trailing 0xFF bytes are dropped and the last
 * remaining byte is raised by one, so p FE FF FF gives p FF.
 */
#include "engine/query/walk_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvial::engine {
namespace {

using Key = std::vector<uint8_t>;

Key successor(const Key& prefix) {
  return prefix_successor(kernel::Bytes(prefix.data(), prefix.size()));
}

TEST(WalkKeys, PrefixSuccessor) {
  // Expected when no byte can be raised, as for an empty prefix.
  const Key all_ff(64, 0xFF);
  struct Case {
    Key prefix;
    Key successor;
  };
  const Case cases[] = {
      {{'p', 0x81, 0x03}, {'p', 0x81, 0x04}},
      {{'p', 0x81, 0xFF}, {'p', 0x82}},
      {{'p', 0xFE, 0xFF, 0xFF}, {'p', 0xFF}},
      {{0x00}, {0x01}},
      {{}, all_ff},
      {{0xFF}, all_ff},
      {{0xFF, 0xFF, 0xFF}, all_ff},
  };
  for (const Case& c : cases) EXPECT_EQ(successor(c.prefix), c.successor);
}

}  // namespace
}  // namespace zorvial::engine
