/*
 * Writes and reads integers whose encoded bytes sort like their values. The decoder accepts just
 * the form the encoder produces, and moves the position only on success.
 */
#include "core/engine/src/keys/ord_u64.h"

#include <bit>

namespace zorvial::engine {

void push_ord_u64(std::vector<uint8_t>& key, uint64_t v) {
  // Bits rounded up to bytes: 300 has 9 bits, so n = 2 and the output is 82 01 2C.
  unsigned n = v == 0 ? 1 : (64 - static_cast<unsigned>(std::countl_zero(v)) + 7) / 8;
  key.push_back(static_cast<uint8_t>(0x80 + n));
  for (unsigned i = n; i > 0; --i) key.push_back(static_cast<uint8_t>(v >> (8 * (i - 1))));
}

Result<uint64_t> decode_ord_u64(kernel::Bytes bytes, size_t& position) {
  if (position >= bytes.size()) return std::unexpected(Error::corrupt("truncated integer key"));
  uint8_t tag = bytes[position];
  if (tag < 0x80) return std::unexpected(Error::corrupt("integer key tag"));
  if (tag < 0x81 || tag > 0x88) return std::unexpected(Error::corrupt("integer key width"));
  size_t n = tag - 0x80u;
  if (bytes.size() - position - 1 < n)
    return std::unexpected(Error::corrupt("truncated integer key"));
  const uint8_t* p = bytes.data() + position + 1;
  // A single 00 byte is the valid form of zero, hence the width test.
  if (n >= 2 && p[0] == 0x00) return std::unexpected(Error::corrupt("noncanonical integer key"));
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  position += 1 + n;
  return v;
}

}  // namespace zorvial::engine
