// The hash of GQL values: SipHash-1-3 over each value's canonical byte stream, under keys each
// hash set draws for itself.
//
// The stream is the kind rank as one byte (Int and Float both 2), then the payload. Numbers
// are canonical: an integer, and a float with no fraction below 2^127 in magnitude (-0.0
// included), write 0 and the value as a signed 128-bit integer; a NaN writes 1; any other
// float 2 and its IEEE bytes. So values equal under GqlValue::cmp hash alike. Integers are
// written as their little-endian bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/engine/src/json/json.h"
#include "core/engine/src/query/gql/value/gql_value.h"

namespace zorvial::engine {

struct HashKeys {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// A fresh pair of keys for one hash set: a per-thread random pair drawn once, its first key
// advanced by one on every call.
HashKeys fresh_hash_keys();

class SipHasher13 {
 public:
  explicit SipHasher13(HashKeys keys);
  void write(const void* data, size_t length);
  void write_u8(uint8_t v) { write(&v, 1); }
  void write_u32(uint32_t v);
  void write_u64(uint64_t v);
  // The hash of every byte written so far; writing may go on afterwards.
  uint64_t finish() const;

 private:
  void compress(uint64_t m);
  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;     // pending bytes, little-endian
  size_t tail_size_ = 0;  // 0..7
  uint64_t length_ = 0;
};

void hash_number_int(SipHasher13& hasher, int64_t i);
void hash_number_float(SipHasher13& hasher, double f);
void hash_json(SipHasher13& hasher, const JsonValue& document);
// The hash of a row's slot list: its length, then every slot in order.
uint64_t hash_row(std::span<const GqlValue> row, HashKeys keys);

}  // namespace zorvial::engine
