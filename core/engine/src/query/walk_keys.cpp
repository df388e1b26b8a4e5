#include "engine/query/walk_keys.h"

namespace zorvial::engine {

namespace {

// The successor of a prefix that has no byte below 0xFF: above every key a walk meets.
constexpr size_t kUnboundedSuccessorLength = 64;

}  // namespace

std::vector<uint8_t> prefix_successor(kernel::Bytes prefix) {
  for (size_t length = prefix.size(); length > 0; --length) {
    if (prefix[length - 1] != 0xFF) {
      std::vector<uint8_t> successor(prefix.begin(), prefix.begin() + length);
      ++successor.back();
      return successor;
    }
  }
  return std::vector<uint8_t>(kUnboundedSuccessorLength, 0xFF);
}

}  // namespace zorvial::engine
