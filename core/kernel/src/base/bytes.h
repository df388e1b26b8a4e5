// Fixed-width integer loads and stores at byte offsets, in both byte orders.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace zorvial::kernel {

static_assert(std::endian::native == std::endian::little, "little-endian hosts only");

template <class T>
inline T load_le(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void store_le(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
template <class T>
inline T load_be(const uint8_t* p) {
  return std::byteswap(load_le<T>(p));
}
template <class T>
inline void store_be(uint8_t* p, T v) {
  store_le<T>(p, std::byteswap(v));
}

inline uint16_t load_u16(const uint8_t* p) { return load_le<uint16_t>(p); }
inline uint32_t load_u32(const uint8_t* p) { return load_le<uint32_t>(p); }
inline uint64_t load_u64(const uint8_t* p) { return load_le<uint64_t>(p); }
inline void store_u16(uint8_t* p, uint16_t v) { store_le(p, v); }
inline void store_u32(uint8_t* p, uint32_t v) { store_le(p, v); }
inline void store_u64(uint8_t* p, uint64_t v) { store_le(p, v); }

// Appends `v` to `out` in big-endian order, as keys and stored records write integers.
template <class T>
inline void push_be(std::vector<uint8_t>& out, T v) {
  uint8_t bytes[sizeof(T)];
  store_be<T>(bytes, v);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

using Bytes = std::span<const uint8_t>;
using MutBytes = std::span<uint8_t>;

// The bytes of a text.
inline Bytes bytes_of(std::string_view text) {
  return Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace zorvial::kernel
