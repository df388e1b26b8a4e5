/*
 * Checks the streaming SipHash-1-3, the bytes that values feed into it, and the row hashes and
 * keys used with it. A separate whole-message SipHash is first proved on a published SipHash-2-4
 * result, and then supplies the expected hashes with 1 and 3 rounds. Stream tests write the
 * expected bytes out by hand and hash them with that reference, so a change in the byte layout
 * shows up as a mismatch. Row tests only compare hashes with one another, because their keys are
 * drawn at run time.
 */
#include "core/engine/src/query/gql/value/value_hash.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <thread>
#include <vector>

#include "core/engine/tests/query/gql/value/value_builders.h"

namespace zorvial::engine::value_hash_test {

using namespace gql_value_builders;

// A second, plain SipHash-c-d over a whole message, checked against the published SipHash-2-4
// vector and then used as the reference of the streaming SipHash-1-3.
uint64_t reference_siphash(int c, int d, HashKeys keys, const std::vector<uint8_t>& message) {
  uint64_t v[4] = {keys.k0 ^ 0x736f6d6570736575ULL, keys.k1 ^ 0x646f72616e646f6dULL,
                   keys.k0 ^ 0x6c7967656e657261ULL, keys.k1 ^ 0x7465646279746573ULL};
  // One SipHash round. The lines cannot be reordered freely, since later ones read words that
  // earlier ones have just changed.
  auto round = [&] {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13) ^ v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17) ^ v[2];
    v[2] = std::rotl(v[2], 32);
  };
  const size_t words = message.size() / 8;
  // Runs one pass more than there are full words, so the final block is mixed in even when the
  // message is empty or a multiple of 8. For 15 bytes, pass 0 takes bytes 0 to 7 and pass 1 takes
  // bytes 8 to 14 plus the length.
  for (size_t w = 0; w <= words; ++w) {
    uint64_t m = 0;
    if (w < words) {
      for (int b = 0; b < 8; ++b) m |= uint64_t{message[w * 8 + b]} << (8 * b);
    } else {
      for (size_t b = 0; w * 8 + b < message.size(); ++b)
        m |= uint64_t{message[w * 8 + b]} << (8 * b);
      // The length modulo 256 fills the top byte. At most 7 bytes are left over, so the two never
      // overlap.
      m |= uint64_t{message.size() & 0xFF} << 56;
    }
    v[3] ^= m;
    for (int r = 0; r < c; ++r) round();
    v[0] ^= m;
  }
  v[2] ^= 0xFF;
  for (int r = 0; r < d; ++r) round();
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// The key bytes 00 to 0f, read as two little-endian words.
constexpr HashKeys kPaperKeys{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

TEST(ValueHashTest, SipHash13AgainstTheReference) {
  std::vector<uint8_t> paper_message(15);
  for (size_t i = 0; i < paper_message.size(); ++i) paper_message[i] = static_cast<uint8_t>(i);
  // An ASSERT, because the comparisons below mean nothing if the reference itself is wrong.
  ASSERT_EQ(reference_siphash(2, 4, kPaperKeys, paper_message), 0xa129ca6149be45e5ULL);

  std::mt19937_64 rng(13);
  // Lengths 0 to 69 pass through every remainder modulo 8 several times, which exercises the
  // handling of partly filled words.
  for (size_t length = 0; length < 70; ++length) {
    std::vector<uint8_t> message(length);
    for (uint8_t& byte : message) byte = static_cast<uint8_t>(rng());
    const HashKeys keys{rng(), rng()};
    const uint64_t expected = reference_siphash(1, 3, keys, message);
    // Whole, and in random pieces (empty ones included).
    SipHasher13 whole(keys);
    whole.write(message.data(), message.size());
    EXPECT_EQ(whole.finish(), expected) << length;
    SipHasher13 pieces(keys);
    size_t at = 0;
    while (at < length) {
      // Pieces of 0 to 9 bytes fall short of, fill or exceed one 8-byte word. An empty piece does
      // not move at, and the loop simply draws again.
      const size_t piece = std::min<size_t>(length - at, rng() % 10);
      pieces.write(message.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(pieces.finish(), expected) << length;
    // finish leaves the stream open.
    SipHasher13 twice(keys);
    twice.write(message.data(), length / 2);
    (void)twice.finish();
    // If finish had mixed its padding into the live state, adding the second half would no longer
    // give the hash of the whole message.
    twice.write(message.data() + length / 2, length - length / 2);
    EXPECT_EQ(twice.finish(), expected) << length;
  }
}

TEST(ValueHashTest, IntegersAreWrittenLittleEndian) {
  // The typed writes must give 13 bytes with no padding between them. The 64-bit value starts at
  // byte 5 and so straddles two hash words.
  SipHasher13 typed(kPaperKeys);
  typed.write_u8(0xAB);
  typed.write_u32(0x01020304);
  typed.write_u64(0x1112131415161718ULL);
  const std::vector<uint8_t> bytes = {0xAB, 0x04, 0x03, 0x02, 0x01, 0x18, 0x17,
                                      0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
  EXPECT_EQ(typed.finish(), reference_siphash(1, 3, kPaperKeys, bytes));
}

// The canonical stream where its rules are least obvious: numbers as 128-bit integers, and
// paths from the last step back with their directions.
TEST(ValueHashTest, CanonicalStreams) {
  auto stream_hash = [](const GqlValue& v) {
    SipHasher13 h(kPaperKeys);
    v.hash(h);
    return h.finish();
  };
  // Bytes 2 and 0, then -2 as a 128-bit two's complement integer, lowest byte first: FE and
  // fifteen times FF. The integer and the whole real share this stream because equal values must
  // have equal hashes.
  std::vector<uint8_t> minus_two = {2, 0};
  for (int i = 0; i < 16; ++i) minus_two.push_back(i == 0 ? 0xFE : 0xFF);
  EXPECT_EQ(stream_hash(GqlValue::integer(-2)), reference_siphash(1, 3, kPaperKeys, minus_two));
  EXPECT_EQ(stream_hash(GqlValue::real(-2.0)), reference_siphash(1, 3, kPaperKeys, minus_two));

  // A real with a fraction has 2 as its second byte, followed by the bits of the double. A NaN has
  // 1 there and nothing after it, so its payload does not affect the hash.
  std::vector<uint8_t> half = {2, 2};
  const uint64_t bits = std::bit_cast<uint64_t>(0.5);
  for (int i = 0; i < 8; ++i) half.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  EXPECT_EQ(stream_hash(GqlValue::real(0.5)), reference_siphash(1, 3, kPaperKeys, half));
  EXPECT_EQ(stream_hash(GqlValue::real(std::nan("7"))),
            reference_siphash(1, 3, kPaperKeys, {2, 1}));

  std::vector<uint8_t> path = {10};
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) path.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u64 = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) path.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto edge = [&](const EdgeRef& e) {
    u32(e.key.source.collection.value);
    u64(e.key.source.sequence);
    u64(e.key.context.value);
    u64(e.key.edge_type.value);
    u32(e.key.destination.collection.value);
    u64(e.key.destination.sequence);
    u64(e.id);
  };
  // Edge type 3 and context 4 differ on purpose in the expected bytes: the stream has the context
  // first, and swapping the two would change the hash.
  const EdgeRef first = edge_ref(entity(1, 1), entity(2, 2), 5, 3, 4);
  const EdgeRef second = edge_ref(entity(3, 3), entity(2, 2), 6, 7, 8);
  // After the leading 10 comes the number of edges, then each edge from the last back to the first
  // with a direction byte, 0 for backward and 1 for forward. The start node, collection 1 and
  // sequence 1, closes the stream.
  u32(2);
  edge(second);
  path.push_back(0);
  edge(first);
  path.push_back(1);
  u32(1);
  u64(1);
  EXPECT_EQ(stream_hash(GqlValue::path(path_of(
                entity(1, 1), {{first, true, entity(2, 2)}, {second, false, entity(3, 3)}}))),
            reference_siphash(1, 3, kPaperKeys, path));
}

TEST(ValueHashTest, RowsAndKeys) {
  const HashKeys keys = fresh_hash_keys();
  const HashKeys next = fresh_hash_keys();
  // Within one thread k0 goes up by one per call while k1 stays, so two calls in a row give
  // different key pairs.
  EXPECT_EQ(next.k0, keys.k0 + 1);
  EXPECT_EQ(next.k1, keys.k1);
  HashKeys other_thread;
  // The join comes before other_thread is read, so the write in the lambda has finished by then.
  std::thread([&] { other_thread = fresh_hash_keys(); }).join();
  EXPECT_NE(other_thread.k1, keys.k1);  // drawn afresh (equal with odds 2^-64)

  const GqlRow one{GqlValue::null()};
  const GqlRow two{GqlValue::null(), GqlValue::null()};
  // A Null must still leave a trace in the hash, or rows of zero, one and two Nulls would collide.
  EXPECT_NE(hash_row(GqlRow{}, keys), hash_row(one, keys));
  EXPECT_NE(hash_row(one, keys), hash_row(two, keys));
  // Both rows hold the letters abc in the same order, so the hash has to depend on where one text
  // ends.
  const GqlRow text_split_a{GqlValue::text("ab"), GqlValue::text("c")};
  const GqlRow text_split_b{GqlValue::text("a"), GqlValue::text("bc")};
  EXPECT_NE(hash_row(text_split_a, keys), hash_row(text_split_b, keys));
  // 1 and 1.0 are equal, as are 0 and -0.0, so these rows must hash alike under the same keys.
  EXPECT_EQ(hash_row(GqlRow{GqlValue::integer(1), GqlValue::real(-0.0)}, keys),
            hash_row(GqlRow{GqlValue::real(1.0), GqlValue::integer(0)}, keys));
  // The same row hashes differently under other keys, so hashes can be compared only if they were
  // made with one key pair.
  EXPECT_NE(hash_row(one, keys), hash_row(one, next));
}

}  // namespace zorvial::engine::value_hash_test
