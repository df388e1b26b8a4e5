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

// A canonical ord_u64 at `position` (one value byte, or several with a nonzero first) into
// `value`, moving `position` past it; false, with nothing changed, for every other form.
inline bool quick_ord_u64(kernel::Bytes key, size_t& position, uint64_t& value) {
  if (position >= key.size()) return false;
  const uint8_t tag = key[position];
  const size_t n = size_t{tag} - 0x80u;
  if (tag < 0x81 || tag > 0x88 || key.size() - position - 1 < n ||
      (n > 1 && key[position + 1] == 0))
    return false;
  uint64_t out = 0;
  for (size_t i = 1; i <= n; ++i) out = (out << 8) | key[position + i];
  value = out;
  position += 1 + n;
  return true;
}

// decode_ord_u64(key, position).
inline Result<uint64_t> read_ord_u64(kernel::Bytes key, size_t& position) {
  uint64_t value = 0;
  if (quick_ord_u64(key, position, value)) return value;
  return decode_ord_u64(key, position);
}

}  // namespace zorvial::engine
