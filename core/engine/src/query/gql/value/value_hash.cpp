/*
 * Hashes GQL values and rows with a streaming SipHash-1-3 under keys the caller supplies. A row
 * writes its width and then its slots; each value writes a rank byte and then a payload, and
 * numbers use one encoding across integers and floats so that equal ones agree. The hasher carries
 * its state words, an unfinished tail and the running length from write to write, and finishing
 * works on a copy of the state. Hashes can be compared only when they were made under the same
 * keys, so one set of keys must serve a whole table.
 */
#include "core/engine/src/query/gql/value/value_hash.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace zorvial::engine {

namespace {

// The SipHash initialisation constants ("somepseudorandomlygeneratedbytes").
constexpr uint64_t kSipInit0 = 0x736f6d6570736575ULL;
constexpr uint64_t kSipInit1 = 0x646f72616e646f6dULL;
constexpr uint64_t kSipInit2 = 0x6c7967656e657261ULL;
constexpr uint64_t kSipInit3 = 0x7465646279746573ULL;

// The exclusive bound for casting a float to __int128, whose largest value is 2^127 - 1. A cast
// from this value or above is undefined.
constexpr double kHashTwoPow127 = 0x1p127;

struct SipState {
  uint64_t v0, v1, v2, v3;
  // One SipRound. The order and rotation counts are fixed by the algorithm, and changing either
  // changes the hashes.
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

// Writes the low half and then the high half, 16 bytes in two's complement whatever the size of
// the number; -1 is sixteen bytes of FF.
void write_i128(SipHasher13& hasher, __int128 v) {
  const auto bits = static_cast<unsigned __int128>(v);
  hasher.write_u64(static_cast<uint64_t>(bits));
  hasher.write_u64(static_cast<uint64_t>(bits >> 64));
}

void hash_entity(SipHasher13& hasher, const EntityId& id) {
  hasher.write_u32(id.collection.value);
  hasher.write_u64(id.sequence);
}

// The bag is left out, so the same edge hashes alike with and without one.
void hash_edge(SipHasher13& hasher, const EdgeRef& edge) {
  hash_entity(hasher, edge.key.source);
  hasher.write_u64(edge.key.context.value);
  hasher.write_u64(edge.key.edge_type.value);
  hash_entity(hasher, edge.key.destination);
  hasher.write_u64(edge.id);
}

// From the last step back to the start: no list of steps is needed.
void hash_path(SipHasher13& hasher, const PathRef& path) {
  hasher.write_u32(path.last->len());
  const Step* step = path.last.get();
  while (!step->is_start()) {
    hash_edge(hasher, step->edge());
    hasher.write_u8(step->forward() ? 1 : 0);
    step = step->parent().get();
  }
  // Only the start is written as a node. The others are already covered as endpoints in the keys
  // of the hashed edges.
  hash_entity(hasher, step->node().id);
}

void hash_text_bytes(SipHasher13& hasher, std::string_view s) {
  hasher.write(s.data(), s.size());
  // A closing byte that does not occur in UTF-8, so neighbouring texts cannot run together: "ab",
  // "c" and "a", "bc" write different bytes.
  hasher.write_u8(0xFF);
}

// Tags 2 and 3 both give 2 and later tags move down by one, so 4 gives 3. The integer and float
// kinds must be the pair that shares a rank, or an integer and an equal float would hash apart.
uint8_t value_hash_rank(GqlValue::Kind kind) {
  const auto tag = static_cast<uint8_t>(kind);
  return tag <= 2 ? tag : static_cast<uint8_t>(tag - 1);
}

struct ThreadHashKeys {
  HashKeys keys;
  ThreadHashKeys() {
    std::random_device device;
    // random_device yields an unsigned int per call, so each 64-bit key is joined from two calls.
    auto draw = [&] {
      const uint64_t high = device();
      return (high << 32) ^ static_cast<uint64_t>(device());
    };
    keys.k0 = draw();
    keys.k1 = draw();
  }
};

}  // namespace

HashKeys fresh_hash_keys() {
  // The random device is read once per thread, and later calls only step k0, without a lock. If k0
  // was drawn as 10, the calls return 11, then 12, with k1 unchanged.
  thread_local ThreadHashKeys source;
  source.keys.k0 += 1;
  return source.keys;
}

SipHasher13::SipHasher13(HashKeys keys)
    : v0_(keys.k0 ^ kSipInit0),
      v1_(keys.k1 ^ kSipInit1),
      v2_(keys.k0 ^ kSipInit2),
      v3_(keys.k1 ^ kSipInit3) {}

// The word enters v3 before the round and v0 after it, as SipHash prescribes.
void SipHasher13::compress(uint64_t m) {
  SipState s{v0_, v1_, v2_, v3_};
  s.v3 ^= m;
  s.round();  // c = 1
  s.v0 ^= m;
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

// How the input is split between calls does not change the hash. Bytes that do not fill a word
// wait in tail_, the earliest in the lowest position. After writes of 5 and 4 bytes, three of the
// second write complete the word and one is left waiting.
void SipHasher13::write(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  length_ += length;
  size_t at = 0;
  if (tail_size_ > 0) {
    while (at < length && tail_size_ < 8) {
      tail_ |= static_cast<uint64_t>(bytes[at++]) << (8 * tail_size_++);
    }
    // The input ran out before the word was full, so the tail must wait for the next write or for
    // finish.
    if (tail_size_ < 8) return;
    compress(tail_);
    tail_ = 0;
    tail_size_ = 0;
  }
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    // Words are read as little-endian on every host, which matches the way tail_ is filled byte by
    // byte.
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    compress(word);
  }
  while (at < length) tail_ |= static_cast<uint64_t>(bytes[at++]) << (8 * tail_size_++);
}

void SipHasher13::write_u32(uint32_t v) {
  uint8_t b[4];
  // Shifts take the lowest byte first, so the bytes do not depend on the host's byte order.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  write(b, 4);
}

void SipHasher13::write_u64(uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  write(b, 8);
}

uint64_t SipHasher13::finish() const {
  SipState s{v0_, v1_, v2_, v3_};
  // The top byte is the total length modulo 256 and the rest is the tail, which holds at most
  // seven bytes between writes and so cannot overlap it.
  const uint64_t last = (length_ & 0xFF) << 56 | tail_;
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xFF;
  s.round();  // d = 3
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// A number opens with a class byte: 0 for a whole value, 1 for NaN and 2 for the bits of another
// float. Both 3 and 3.0 write 0 and then the 16 bytes of 3.
void hash_number_int(SipHasher13& hasher, int64_t i) {
  hasher.write_u8(0);
  write_i128(hasher, i);
}

void hash_number_float(SipHasher13& hasher, double f) {
  // NaN must be caught first, because it fails the comparisons below and would be hashed by its
  // bits. This way NaNs with different payloads hash alike.
  if (std::isnan(f)) {
    hasher.write_u8(1);
    return;
  }
  if (std::fabs(f) < kHashTwoPow127 && f == std::trunc(f)) {
    // A whole float writes what the equal integer writes (-0.0 as 0).
    hasher.write_u8(0);
    write_i128(hasher, static_cast<__int128>(f));
    return;
  }
  // Fractions, infinities and whole floats of magnitude 2^127 or more end up here.
  hasher.write_u8(2);
  hasher.write_u64(std::bit_cast<uint64_t>(f));
}

void hash_json(SipHasher13& hasher, const JsonValue& document) {
  switch (document.kind()) {
    case JsonValue::Kind::Null:
      hasher.write_u8(0);
      return;
    case JsonValue::Kind::Bool:
      hasher.write_u8(1);
      hasher.write_u8(document.as_bool() ? 1 : 0);
      return;
    case JsonValue::Kind::Int:
      hasher.write_u8(2);
      hash_number_int(hasher, document.as_int());
      return;
    case JsonValue::Kind::UInt:
      // Writes what hash_number_int writes, so 5 hashes alike as Int and as UInt, while values
      // above the int64_t range keep their full size.
      hasher.write_u8(2);
      hasher.write_u8(0);
      write_i128(hasher, static_cast<__int128>(document.as_uint()));
      return;
    case JsonValue::Kind::Float:
      hasher.write_u8(2);
      hash_number_float(hasher, document.as_float());
      return;
    case JsonValue::Kind::String:
      hasher.write_u8(3);
      hash_text_bytes(hasher, document.as_string());
      return;
    case JsonValue::Kind::Array:
      hasher.write_u8(4);
      // The count marks where an array ends. Without it [[1],2] and [[1,2]] would write the same
      // bytes.
      hasher.write_u64(document.as_array().size());
      for (const JsonValue& element : document.as_array()) hash_json(hasher, element);
      return;
    case JsonValue::Kind::Object:
      // Members are kept ascending by name bytes.
      hasher.write_u8(5);
      hasher.write_u64(document.as_object().size());
      for (const JsonMember& member : document.as_object()) {
        hash_text_bytes(hasher, member.name);
        hash_json(hasher, member.value);
      }
      return;
  }
}

void GqlValue::hash(SipHasher13& hasher) const {
  hasher.write_u8(value_hash_rank(kind()));
  switch (kind()) {
    case Kind::Null:
      return;
    case Kind::Bool:
      hasher.write_u8(as_bool() ? 1 : 0);
      return;
    case Kind::Int:
      hash_number_int(hasher, as_int());
      return;
    case Kind::Float:
      hash_number_float(hasher, as_float());
      return;
    case Kind::Text:
      hash_text_bytes(hasher, as_text());
      return;
    case Kind::Json:
      hash_json(hasher, as_json());
      return;
    case Kind::Vector:
      hasher.write_u64(as_vector().size());
      // Widening a float to double is exact, and lanes of -0.0 and 0.0 write the same bytes.
      for (float lane : as_vector()) hash_number_float(hasher, static_cast<double>(lane));
      return;
    case Kind::Geo:
      // Only the rank byte keeps this apart from a Json value that holds the same document.
      hash_json(hasher, as_geo());
      return;
    case Kind::Bytes:
      hasher.write_u64(as_bytes().size());
      hasher.write(as_bytes().data(), as_bytes().size());
      return;
    case Kind::Node:
      hash_entity(hasher, as_node().id);
      return;
    case Kind::Edge:
      hash_edge(hasher, as_edge());
      return;
    case Kind::Path:
      hash_path(hasher, as_path());
      return;
    case Kind::List:
      hasher.write_u64(as_list().items().size());
      for (const GqlValue& item : as_list().items()) item.hash(hasher);
      return;
  }
}

uint64_t hash_row(std::span<const GqlValue> row, HashKeys keys) {
  SipHasher13 hasher(keys);
  hasher.write_u64(row.size());
  for (const GqlValue& slot : row) slot.hash(hasher);
  return hasher.finish();
}

}  // namespace zorvial::engine
