/*
 * Fixes the byte format of scalar index keys and of the ordered integers stored next to them.
 * Tables spell out the exact bytes and error texts, and random samples then check that comparing
 * keys as bytes gives the same order as comparing values. The formats differ in how they write:
 * the scalar encoder replaces the contents of its output buffer, while push_ord_u64 appends. The
 * decoders for both stop at the end of their own part, so keys can be followed by further parts.
 */
#include "core/engine/src/keys/scalar_index_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/keys/ord_u64.h"

namespace zorvial::engine {
namespace scalar_index_key_test {

using Buf = std::vector<uint8_t>;

// Meant for values that must encode; a refusal is recorded as a test failure and the buffer is
// returned as it stands.
Buf key_of(ScalarKind kind, const JsonValue& v) {
  Buf out;
  auto r = encode_scalar_key(kind, &v, out);
  EXPECT_TRUE(r) << r.error().display();
  return out;
}

// Takes the kind as a plain number, so that a test can pass 4, which is not a supported kind.
std::string encode_error(uint8_t kind, const JsonValue& v) {
  Buf out;
  auto r = encode_scalar_key(kind, &v, out);
  return r ? "<ok>" : r.error().display();
}

// Runs the decoder that measures a key and the one that builds its value, and expects the same
// verdict from both. Input with bad UTF-8 does not belong here, since the two differ on it by
// design.
std::string decode_error(ScalarKind kind, const Buf& bytes) {
  auto len = decode_scalar_key(kind, bytes);
  auto owned = decode_scalar_key_owned(kind, bytes);
  std::string a = len ? "<ok>" : len.error().display();
  std::string b = owned ? "<ok>" : owned.error().display();
  EXPECT_EQ(a, b) << "the two decoders agree";
  return b;
}

TEST(ScalarKey, BytesByTable) {
  struct Case {
    ScalarKind kind;
    JsonValue value;
    Buf bytes;
  } cases[] = {
      {ScalarKind::Text, "", {0x04, 0x00, 0x00}},
      {ScalarKind::Text, std::string_view("\0", 1), {0x04, 0x00, 0xFF, 0x00, 0x00}},
      {ScalarKind::Text, "ab", {0x04, 'a', 'b', 0x00, 0x00}},
      {ScalarKind::Int, 0, {0x05, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {ScalarKind::Int, -1, {0x05, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {ScalarKind::Int, INT64_MAX, {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {ScalarKind::Int, INT64_MIN, {0x05, 0, 0, 0, 0, 0, 0, 0, 0}},
      {ScalarKind::Real, 0.0, {0x03, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {ScalarKind::Real, 1.0, {0x03, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {ScalarKind::Real, -1.0, {0x03, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {ScalarKind::Real, 3.0, {0x03, 0xC0, 0x08, 0, 0, 0, 0, 0, 0}},
      {ScalarKind::Bool, false, {0x01, 0x00}},
      {ScalarKind::Bool, true, {0x01, 0x01}},
  };
  // An Int is stored high byte first with its sign bit flipped, which puts -1 (0x7F FF...) below 0
  // (0x80 00...). A Real flips the sign bit if positive and all bits if negative: 1.0 is 0x3FF0...
  // and becomes 0xBFF0..., -1.0 is 0xBFF0... and becomes 0x400FFF.... A Text writes a zero byte as
  // 00 FF and ends with 00 00.
  for (const auto& c : cases) {
    Buf key = key_of(c.kind, c.value);
    EXPECT_EQ(key, c.bytes);
    Buf longer = key;
    longer.insert(longer.end(), {0x81, 0x07});  // a following key part is not consumed
    EXPECT_EQ(*decode_scalar_key(c.kind, longer), key.size());
    auto owned = decode_scalar_key_owned(c.kind, longer);
    ASSERT_TRUE(owned) << owned.error().display();
    EXPECT_EQ(owned->first, c.value);
    EXPECT_EQ(owned->second, key.size());
  }
  // -0.0 and the integer 3 as reals.
  EXPECT_EQ(key_of(ScalarKind::Real, -0.0), key_of(ScalarKind::Real, 0.0));
  EXPECT_EQ(key_of(ScalarKind::Real, 3), key_of(ScalarKind::Real, 3.0));
  // The largest u64 has no exact f64 and rounds up to 2^64. Distinct large integers can therefore
  // share a Real key.
  EXPECT_EQ(key_of(ScalarKind::Real, std::numeric_limits<uint64_t>::max()),
            key_of(ScalarKind::Real, 18446744073709551616.0));
}

TEST(ScalarKey, NullAndAbsentForEveryKind) {
  for (uint8_t kind = 0; kind < 4; ++kind) {
    // The stale 0x42 has to disappear: the encoder replaces what the buffer held.
    Buf out = {0x42};
    ASSERT_TRUE(encode_scalar_key(kind, nullptr, out));
    EXPECT_EQ(out, Buf{0x00});
    // A JSON null and an absent value, passed as a null pointer, give the same one-byte key.
    JsonValue null;
    ASSERT_TRUE(encode_scalar_key(kind, &null, out));
    EXPECT_EQ(out, Buf{0x00});
    // The 0x05 behind the null key belongs to the next part, so just one byte is consumed.
    auto owned = decode_scalar_key_owned(kind, Buf{0x00, 0x05});
    ASSERT_TRUE(owned);
    EXPECT_TRUE(owned->first.is_null());
    EXPECT_EQ(owned->second, 1u);
  }
}

TEST(ScalarKey, EncoderRefusals) {
  // Judging by the errors, kind 0 is Text, 1 is Int, 2 is Real and 3 is Bool. The Int kind refuses
  // even 1.0, although the Real kind accepts the integer 3, and 9223372036854775808 is refused as
  // one past the i64 maximum.
  struct Case {
    uint8_t kind;
    JsonValue value;
    const char* error;
  } cases[] = {
      {4, 1, "InvalidInput(\"scalar index requires Bool, Int, Real, or Text\")"},
      {0, 1, "InvalidInput(\"scalar Text value required\")"},
      {0, std::string(1025, 'a'),
       "InvalidInput(\"scalar Text index value exceeds 1024 UTF-8 bytes\")"},
      {1, 1.0, "InvalidInput(\"scalar i64 value required\")"},
      {1, uint64_t{9223372036854775808u}, "InvalidInput(\"scalar i64 value required\")"},
      {1, "1", "InvalidInput(\"scalar i64 value required\")"},
      {2, "1.5", "InvalidInput(\"finite scalar Real value required\")"},
      {2, true, "InvalidInput(\"finite scalar Real value required\")"},
      {3, 1, "InvalidInput(\"scalar Bool value required\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_error(c.kind, c.value), c.error);
    // No partial key: a buffer holding an earlier key is left exactly as it was.
    const Buf earlier = {0x05, 0x80, 0, 0, 0, 0, 0, 0, 0x2A};
    Buf out = earlier;
    EXPECT_FALSE(encode_scalar_key(c.kind, &c.value, out));
    EXPECT_EQ(out, earlier) << c.error;
  }
  // The limit counts the bytes of the value, not of its key: 1024 zero bytes are accepted although
  // escaping doubles them.
  EXPECT_EQ(encode_error(0, std::string(1024, '\0')), "<ok>");
  Buf out = {0x42};
  EXPECT_FALSE(encode_scalar_key(uint8_t{4}, nullptr, out));  // the kind is checked before NULL
  EXPECT_EQ(out, Buf{0x42});
}

TEST(ScalarKey, DecoderRefusals) {
  // One content byte over the limit, properly terminated, so the length is the sole reason for
  // refusal.
  Buf over(1, 0x04);
  over.insert(over.end(), 1025, 'a');
  over.insert(over.end(), {0x00, 0x00});
  Buf exactly(1, 0x04);
  exactly.insert(exactly.end(), 1024, 'a');
  exactly.insert(exactly.end(), {0x00, 0x00});
  // Here 1025 escaped zero bytes count as 1025, not 2050. There is no terminator, yet the expected
  // error is the length one, so the limit has to be noticed before the end of the key is reached.
  Buf escaped_over(1, 0x04);
  for (int i = 0; i < 1025; ++i) escaped_over.insert(escaped_over.end(), {0x00, 0xFF});
  // The refused Real patterns undo to values the encoder does not produce: 0x7FFF... would be
  // -0.0, 0xFFF8... is NaN, 0xFFF0... is +inf and 0x000FFF... is -inf. In a Text, a zero byte may
  // be followed by FF or 00 alone; 00 01 is an invalid escape.
  struct Case {
    ScalarKind kind;
    Buf bytes;
    const char* error;
  } cases[] = {
      {ScalarKind::Int, {}, "Corrupt(\"missing scalar key tag\")"},
      {ScalarKind::Int,
       {0x04, 0x00, 0x00},
       "Corrupt(\"scalar key tag does not match declared kind\")"},
      {ScalarKind::Text, {0x04, 'a', 0x00, 0x01}, "Corrupt(\"invalid scalar Text escape\")"},
      {ScalarKind::Text, {0x04, 'a', 0x00}, "Corrupt(\"invalid scalar Text escape\")"},
      {ScalarKind::Text, {0x04, 'a', 'b'}, "Corrupt(\"unterminated scalar Text key\")"},
      {ScalarKind::Text, {0x04}, "Corrupt(\"unterminated scalar Text key\")"},
      {ScalarKind::Text, over, "Corrupt(\"scalar Text key exceeds 1024 UTF-8 bytes\")"},
      {ScalarKind::Text, escaped_over, "Corrupt(\"scalar Text key exceeds 1024 UTF-8 bytes\")"},
      {ScalarKind::Text, exactly, "<ok>"},
      {ScalarKind::Int, {0x05, 0, 0, 0, 0, 0, 0, 0}, "Corrupt(\"truncated scalar numeric key\")"},
      {ScalarKind::Real, {0x03, 0x80}, "Corrupt(\"truncated scalar numeric key\")"},
      {ScalarKind::Real,
       {0x03, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "Corrupt(\"noncanonical or nonfinite scalar Real key\")"},
      {ScalarKind::Real,
       {0x03, 0xFF, 0xF8, 0, 0, 0, 0, 0, 0},
       "Corrupt(\"noncanonical or nonfinite scalar Real key\")"},  // NaN
      {ScalarKind::Real,
       {0x03, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0},
       "Corrupt(\"noncanonical or nonfinite scalar Real key\")"},  // +inf
      {ScalarKind::Real,
       {0x03, 0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "Corrupt(\"noncanonical or nonfinite scalar Real key\")"},  // -inf
      {ScalarKind::Bool, {0x01, 0x02}, "Corrupt(\"invalid scalar Bool key\")"},
      {ScalarKind::Bool, {0x01}, "Corrupt(\"invalid scalar Bool key\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.kind, c.bytes), c.error);
  EXPECT_EQ(decode_scalar_key(uint8_t{4}, Buf{0x00}).error().display(),
            "Corrupt(\"unsupported scalar index kind\")");
  // Only the owned reader checks UTF-8.
  Buf bad_utf8 = {0x04, 0xFF, 0x00, 0x00};
  // The measured length is tag, one content byte and the two terminator bytes.
  EXPECT_EQ(*decode_scalar_key(ScalarKind::Text, bad_utf8), 4u);
  EXPECT_EQ(decode_scalar_key_owned(ScalarKind::Text, bad_utf8).error().display(),
            "Corrupt(\"invalid UTF-8 scalar key\")");
}

// Byte order of keys equals value order, within each kind, over random samples.
TEST(ScalarKey, ByteOrderIsValueOrder) {
  std::mt19937_64 rng(7);
  // Sorts by key bytes alone, then asserts that no neighbour pair runs backwards in value. Testing
  // "not less" rather than "greater" allows for equal values, such as 0.0 and -0.0 or repeated
  // samples.
  auto check = [](ScalarKind kind, std::vector<JsonValue> values, auto less) {
    std::vector<std::pair<Buf, JsonValue>> keyed;
    for (auto& v : values) keyed.push_back({key_of(kind, v), v});
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < keyed.size(); ++i) {
      ASSERT_FALSE(less(keyed[i].second, keyed[i - 1].second))
          << static_cast<int>(kind) << " at " << i;
    }
  };
  std::vector<JsonValue> ints = {INT64_MIN, INT64_MAX, 0, -1, 1};
  std::vector<JsonValue> reals = {0.0,
                                  -0.0,
                                  1e-310,
                                  -1e-310,
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max()};
  // The zero byte escape is what these strain: "a" is 04 61 00 00, "a\0" is 04 61 00 FF 00 00 and
  // "ab" starts 04 61 62, so the byte order matches the string order.
  std::vector<JsonValue> texts = {"",   "a",    std::string_view("a\0", 2),
                                  "ab", "\xFF", std::string_view("\0", 1)};
  for (int i = 0; i < 2000; ++i) {
    // Shifting by 0 to 63 bits spreads the samples over all magnitudes; without it nearly all
    // would be huge. The shift keeps the sign, so negative numbers stay in the mix.
    ints.push_back(static_cast<int64_t>(rng()) >> (rng() % 64));
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, 8);
    // Non-finite doubles have no Real key, and the JsonValue constructor would panic on them.
    if (std::isfinite(d)) reals.push_back(d);
    std::string s;
    // Strings of 0 to 5 bytes from a five-byte alphabet often share prefixes, where ordering is
    // hardest. The literal is split because "\x01ab" would be read as one long hex escape.
    for (size_t n = rng() % 6; n > 0; --n)
      s.push_back(
          static_cast<char>("\0\x01"
                            "ab\xFF"[rng() % 5]));
    texts.push_back(s);
  }
  check(ScalarKind::Int, ints,
        [](const JsonValue& a, const JsonValue& b) { return a.as_int() < b.as_int(); });
  check(ScalarKind::Real, reals,
        [](const JsonValue& a, const JsonValue& b) { return a.as_float() < b.as_float(); });
  check(ScalarKind::Text, texts,
        [](const JsonValue& a, const JsonValue& b) { return a.as_string() < b.as_string(); });
  check(ScalarKind::Bool, {true, false, true},
        [](const JsonValue& a, const JsonValue& b) { return a.as_bool() < b.as_bool(); });
  // NULL sorts below every key of every kind.
  for (const auto& v : texts) EXPECT_LT(Buf{0x00}, key_of(ScalarKind::Text, v));
}

TEST(OrdU64, BytesByTable) {
  struct Case {
    uint64_t value;
    Buf bytes;
  } cases[] = {
      {0, {0x81, 0x00}},
      {1, {0x81, 0x01}},
      {255, {0x81, 0xFF}},
      {256, {0x82, 0x01, 0x00}},
      {65535, {0x82, 0xFF, 0xFF}},
      {65536, {0x83, 0x01, 0x00, 0x00}},
      {UINT64_MAX, {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    // The 0x70 already in the buffer has to survive, which shows that push_ord_u64 appends.
    Buf key = {0x70};
    push_ord_u64(key, c.value);
    EXPECT_EQ(Buf(key.begin() + 1, key.end()), c.bytes);
    size_t position = 1;
    EXPECT_EQ(*decode_ord_u64(key, position), c.value);
    EXPECT_EQ(position, key.size());
  }
}

// {0x82, 0x00, 0xFF} spells 255 with a needless leading zero. It would sort above the proper 81
// FF, so the decoder refuses it. The width is checked before the bytes are: 0x80 and 0x89 to 0xFF
// are bad widths, not truncated keys.
TEST(OrdU64, Refusals) {
  struct Case {
    Buf bytes;
    const char* error;
  } cases[] = {
      {{}, "truncated integer key"},
      {{0x7F}, "integer key tag"},
      {{0x00}, "integer key tag"},
      {{0x80}, "integer key width"},
      {{0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "integer key width"},
      {{0xFF}, "integer key width"},
      {{0x82, 0x00, 0xFF}, "noncanonical integer key"},
      {{0x82, 0x01}, "truncated integer key"},
      {{0x81}, "truncated integer key"},
  };
  for (const auto& c : cases) {
    size_t position = 0;
    auto r = decode_ord_u64(c.bytes, position);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Corrupt);
    EXPECT_EQ(r.error().message(), c.error);
  }
  // A position already beyond the two-byte key gives an error, not a read out of bounds.
  size_t past = 5;
  EXPECT_EQ(decode_ord_u64(Buf{0x81, 0x00}, past).error().message(), "truncated integer key");
}

// Order works because the width comes first: 255 is 81 FF and sorts below 256, which is 82 01 00,
// even though FF is greater than 01.
TEST(OrdU64, ByteOrderIsNumericOrder) {
  std::mt19937_64 rng(11);
  std::vector<uint64_t> values = {0, 1, 255, 256, UINT64_MAX};
  // The random shift yields numbers of every byte width, so neighbours of different widths get
  // compared as well.
  for (int i = 0; i < 5000; ++i) values.push_back(rng() >> (rng() % 64));
  std::vector<std::pair<Buf, uint64_t>> keyed;
  for (uint64_t v : values) {
    Buf key;
    push_ord_u64(key, v);
    keyed.push_back({key, v});
  }
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 1; i < keyed.size(); ++i) ASSERT_LE(keyed[i - 1].second, keyed[i].second);
}

}  // namespace scalar_index_key_test
}  // namespace zorvial::engine
