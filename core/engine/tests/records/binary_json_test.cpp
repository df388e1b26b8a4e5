/*
 * Pins the byte form of JSON values and checks that encoding, decoding and skipping agree on it. A
 * value is encoded and compared with exact bytes, then read back through one RecordReader and
 * stepped over with a second, since each reader keeps its own position. Damaged input goes through
 * decode_error and skip_error, which turn a result into one string that a table can name. Callers
 * pass in the starting depth, so the nesting limit is tried from several depths.
 */
#include "core/engine/src/records/binary_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/engine/src/json/json_text.h"

namespace zorvial::engine {
namespace binary_json_test {

using Buf = std::vector<uint8_t>;

// A failed expectation does not stop the test, so a refused value still returns whatever was
// written before the refusal.
Buf encode(const JsonValue& v, uint32_t depth = 0) {
  Buf out;
  auto r = encode_json_value(v, out, depth);
  EXPECT_TRUE(r) << r.error().message();
  return out;
}

// Only the value itself is judged: bytes left over after a complete value still give "<ok>".
std::string decode_error(const Buf& bytes, uint32_t depth = 0) {
  RecordReader reader(bytes);
  auto r = decode_json_value(reader, depth);
  return r ? "<ok>" : r.error().message();
}

std::string skip_error(const Buf& bytes, uint32_t depth = 0) {
  RecordReader reader(bytes);
  auto r = skip_json_value(reader, depth);
  return r ? "<ok>" : r.error().message();
}

// Integers up to INT64_MAX take tag 03, a width and the fewest big-endian two's complement bytes:
// 128 needs 00 80 because 80 alone is -128. 2^63 no longer fits, so it takes tag 04 and a varint:
// nine groups of seven zero bits, then 01. Doubles are little-endian, and object keys are written
// sorted.
TEST(BinaryJson, TagsAndPayloadsByTable) {
  struct Case {
    JsonValue value;
    Buf bytes;
  } cases[] = {
      {nullptr, {0x00}},
      {false, {0x01}},
      {true, {0x02}},
      {0, {0x03, 0x01, 0x00}},
      {-1, {0x03, 0x01, 0xFF}},
      {127, {0x03, 0x01, 0x7F}},
      {128, {0x03, 0x02, 0x00, 0x80}},
      {-128, {0x03, 0x01, 0x80}},
      {-129, {0x03, 0x02, 0xFF, 0x7F}},
      {INT64_MAX, {0x03, 0x08, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {uint64_t{1} << 63, {0x04, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {1.5, {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}},
      {"ab", {0x06, 0x02, 'a', 'b'}},
      {JsonValue::array({1, "x"}), {0x07, 0x02, 0x03, 0x01, 0x01, 0x06, 0x01, 'x'}},
      {JsonValue::object({{"b", 1}, {"a", 2}}),
       {0x08, 0x02, 0x01, 'a', 0x03, 0x01, 0x02, 0x01, 'b', 0x03, 0x01, 0x01}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.value), c.bytes) << to_json_text(c.value);
    RecordReader reader(c.bytes);
    auto back = decode_json_value(reader, 0);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, c.value);
    EXPECT_EQ(back->kind(), c.value.kind());
    EXPECT_TRUE(reader.expect_end());
    RecordReader skipper(c.bytes);
    EXPECT_TRUE(skip_json_value(skipper, 0));
    // Skipping has to consume exactly what decoding does, or the value after it would be read from
    // the wrong place.
    EXPECT_EQ(skipper.position(), c.bytes.size());
  }
}

// The decoder takes forms the encoder would not choose: 5 is written as 03 01 05, yet eight bytes
// or a varint also read as 5.
TEST(BinaryJson, DecoderAcceptsWideIntegers) {
  Buf wide_bytes = {0x03, 0x08, 0, 0, 0, 0, 0, 0, 0, 0x05};
  RecordReader wide(wide_bytes);
  EXPECT_EQ(*decode_json_value(wide, 0), JsonValue(5));
  Buf varint_bytes = {0x04, 0x05};
  RecordReader varint(varint_bytes);
  EXPECT_EQ(*decode_json_value(varint, 0), JsonValue(5));
}

// A count is held against the bytes left: 08 02 00 claims two members with one byte remaining and
// fails there, while 07 01 03 passes that check and fails on the missing width. 04 80 00 spells
// zero in two varint bytes where one would do. FF can never start a UTF-8 sequence, whereas C3
// starts one that the key's length cuts off.
TEST(BinaryJson, RefusalsOfDecoderAndSkip) {
  Buf inf = {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x7F};
  struct Case {
    Buf bytes;
    const char* decode;
    const char* skip;
  } cases[] = {
      {{}, "truncated record", "truncated record"},
      {{0x09}, "unknown binary JSON tag", "unknown JSON tag"},
      {{0xFF}, "unknown binary JSON tag", "unknown JSON tag"},
      {{0x03, 0x00}, "integer width", "integer width"},
      {{0x03, 0x09}, "integer width", "integer width"},
      {{0x03, 0x02, 0x01}, "truncated record", "truncated record"},
      {{0x04, 0x80, 0x00}, "noncanonical varint", "noncanonical varint"},
      {inf, "nonfinite float", "nonfinite float"},
      {{0x06, 0x05, 'a'},
       "length/count exceeds remaining bytes",
       "length/count exceeds remaining bytes"},
      {{0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
       "length/count exceeds remaining bytes",
       "length/count exceeds remaining bytes"},
      {{0x08, 0x02, 0x00},
       "length/count exceeds remaining bytes",
       "length/count exceeds remaining bytes"},
      {{0x06, 0x01, 0xFF},
       "invalid utf-8 sequence of 1 bytes from index 0",
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0x08, 0x01, 0x01, 0xFF, 0x00},
       "invalid utf-8 sequence of 1 bytes from index 0",
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0x08, 0x02, 0x01, 'b', 0x00, 0x01, 'a', 0x00},
       "unordered/duplicate object key",
       "unordered object"},
      {{0x08, 0x02, 0x01, 'a', 0x00, 0x01, 'a', 0x00},
       "unordered/duplicate object key",
       "unordered object"},
      {{0x08, 0x02, 0x02, 'a', 'b', 0x00, 0x01, 'a', 0x00},
       "unordered/duplicate object key",
       "unordered object"},
      {{0x07, 0x01, 0x03}, "truncated record", "truncated record"},
      {{0x08, 0x01, 0x01, 0xC3, 0x00},
       "incomplete utf-8 byte sequence from index 0",
       "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_error(c.bytes), c.decode);
    EXPECT_EQ(skip_error(c.bytes), c.skip);
  }
  // The empty key sorts first, and a proper prefix before its extensions.
  Buf ordered = {0x08, 0x03, 0x00, 0x00, 0x01, 'a', 0x00, 0x02, 'a', 'b', 0x00};
  EXPECT_EQ(decode_error(ordered), "<ok>");
  EXPECT_EQ(skip_error(ordered), "<ok>");
}

// The innermost empty array counts as a level: 3 gives [[[]]], and 1 gives [].
JsonValue nested_arrays(int levels) {
  JsonValue v = JsonValue::array({});
  for (int i = 1; i < levels; ++i) v = JsonValue::array({std::move(v)});
  return v;
}

TEST(BinaryJson, DepthLimit) {
  // 65 levels (depths 0..64) are fine; a 66th is refused by the encoder, decoder and skip.
  Buf ok = encode(nested_arrays(65));
  EXPECT_EQ(decode_error(ok), "<ok>");
  EXPECT_EQ(skip_error(ok), "<ok>");
  Buf out;
  EXPECT_EQ(encode_json_value(nested_arrays(66), out, 0).error().message(), "nesting limit");
  Buf deep;
  // Built by hand because the encoder refuses this shape: 65 one-element arrays take depths 0 to
  // 64, and the empty array inside them sits at 65.
  for (int i = 0; i < 65; ++i) deep.insert(deep.end(), {0x07, 0x01});
  deep.insert(deep.end(), {0x07, 0x00});
  EXPECT_EQ(decode_error(deep), "nesting limit");
  EXPECT_EQ(skip_error(deep), "nesting limit");
  // The caller's depth counts: a member value of extras starts at depth 1.
  EXPECT_EQ(decode_error(ok, 1), "nesting limit");
  // 64 levels starting at depth 1 end at depth 64, the last one allowed.
  Buf member_ok = encode(nested_arrays(64), 1);
  EXPECT_EQ(decode_error(member_ok, 1), "<ok>");
  // The limit holds for scalars as well as containers: a lone null at depth 65 is refused.
  EXPECT_EQ(decode_error(Buf{0x00}, 65), "nesting limit");
  EXPECT_EQ(encode_json_value(JsonValue(), out, 65).error().message(), "nesting limit");
}

// The integers sit at the ends of both ranges: 2^64 - 1 needs the varint form and -2^63 all eight
// signed bytes. The key ending in a zero character survives because keys are counted, not
// terminated.
TEST(BinaryJson, DocumentsRoundTrip) {
  const char* docs[] = {
      R"({"name":"Ada","age":36,"score":-0.0,"tags":["a","",{"x":[null,true,false]}],"big":18446744073709551615,"min":-9223372036854775808,"z\u0000":"\u00e9"})",
      R"([[],{},"",0,1e300,-1e-300])",
  };
  for (const char* text : docs) {
    JsonValue v = *parse_json_text(text);
    Buf bytes = encode(v);
    RecordReader reader(bytes);
    EXPECT_EQ(*decode_json_value(reader, 0), v) << text;
    EXPECT_TRUE(reader.expect_end());
  }
}

}  // namespace binary_json_test
}  // namespace zorvial::engine
