// The key tests of the vector scans' per-entry loops, inline: whether a key lies under a prefix,
// and an ord_u64 read whose well-formed case costs no call. Every form the fast read does not
// accept goes to decode_ord_u64, so the values and the errors are decode_ord_u64's.
#pragma once

#include <cstdint>
#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline bool has_key_prefix(kernel::Bytes key, std::span<const uint8_t> prefix) {
  if (key.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (key[i] != prefix[i]) return false;
  return true;
}

// decode_ord_u64(key, position).
inline Result<uint64_t> read_ord_u64(kernel::Bytes key, size_t& position) {
  if (position < key.size()) {
    const uint8_t tag = key[position];
    const size_t n = size_t{tag} - 0x80u;
    // One value byte, or several with a nonzero first: the canonical forms.
    if (tag >= 0x81 && tag <= 0x88 && key.size() - position - 1 >= n &&
        (n == 1 || key[position + 1] != 0)) {
      uint64_t value = 0;
      for (size_t i = 1; i <= n; ++i) value = (value << 8) | key[position + i];
      position += 1 + n;
      return value;
    }
  }
  return decode_ord_u64(key, position);
}

}  // namespace zorvial::engine
