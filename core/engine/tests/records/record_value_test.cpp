/*
 * Pins the byte format of the record primitives from both sides: exact bytes for what the writers
 * push, and exact values or error texts for what the readers take. Most tests walk a table of
 * cases, and error_of turns each result into a string so that success and failure compare alike.
 * Messages are mostly matched whole, so rewording one in the codec breaks these tests. Readers
 * borrow their bytes, which therefore live in the case table, in a local buffer or in the store
 * behind reader_of.
 */
#include "core/engine/src/records/record_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/src/unicode/utf8_check.h"

namespace zorvial::engine {
namespace record_value_test {

using Buf = std::vector<uint8_t>;

// Keeps the bytes alive for the whole test so readers can borrow them.
RecordReader reader_of(Buf bytes) {
  // Each buffer has its own heap allocation, so growing the vector moves only the pointers and
  // earlier readers stay valid. Nothing is ever removed from it.
  static std::vector<std::unique_ptr<Buf>> kept;
  kept.push_back(std::make_unique<Buf>(std::move(bytes)));
  return RecordReader(*kept.back());
}

std::string error_of(const auto& result) {
  // Success maps to a marker text, so a read that wrongly succeeds shows up as a plain string
  // mismatch.
  return result ? std::string("<ok>") : result.error().message();
}

TEST(RecordValueVarint, BoundariesEncodeAndDecode) {
  // Each byte carries seven bits, lowest group first, with the high bit set on all but the last.
  // 300 gives 0x2C with the high bit, which is 0xAC, and then 300 >> 7 = 2. Nine bytes hold 63
  // bits, so bit 63 needs a tenth.
  struct Case {
    uint64_t value;
    Buf bytes;
  } cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x80, 0x80, 0x01}},
      {uint64_t{1} << 63, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const auto& c : cases) {
    Buf out;
    push_varint(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    RecordReader reader(c.bytes);
    auto v = reader.read_varint();
    ASSERT_TRUE(v) << c.value;
    EXPECT_EQ(*v, c.value);
    EXPECT_TRUE(reader.expect_end());
  }
}

TEST(RecordValueVarint, RefusesNoncanonicalOverflowAndTruncation) {
  // A final zero byte adds nothing and is refused as a longer form of a shorter encoding. The
  // tenth byte has room for bit 63 alone, so 0x02 there overflows. 0x81 overflows as well, and is
  // not reported as truncated although its continuation bit is set.
  struct Case {
    Buf bytes;
    const char* error;
  } cases[] = {
      {{0x80, 0x00}, "noncanonical varint"},
      {{0xFF, 0x80, 0x00}, "noncanonical varint"},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, "noncanonical varint"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, "varint overflow"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81}, "varint overflow"},
      {{0x80}, "truncated record"},
      {{}, "truncated record"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "truncated record"},
  };
  for (const auto& c : cases) {
    RecordReader reader(c.bytes);
    EXPECT_EQ(error_of(reader.read_varint()), c.error);
  }
}

TEST(RecordValueReader, PrimitivesAndTheirRefusals) {
  Buf f64(8);
  double one_half = 1.5;
  std::memcpy(f64.data(), &one_half, 8);
  EXPECT_EQ(*RecordReader(f64).read_f64(), 1.5);
  for (double bad :
       {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    // Copying the raw bits is what brings an infinity or a NaN to the reader, which must refuse
    // both.
    std::memcpy(f64.data(), &bad, 8);
    EXPECT_EQ(error_of(RecordReader(f64).read_f64()), "nonfinite float");
  }
  EXPECT_EQ(error_of(reader_of(Buf(7)).read_f64()), "truncated record");

  Buf data = {0x03, 'a', 'b', 'c', 0x09};
  RecordReader reader(data);
  EXPECT_EQ(*reader.read_string(), "abc");
  // After "abc" the reader stands on the last byte, which asks for nine more bytes where none
  // remain.
  EXPECT_EQ(error_of(reader.read_len_bytes()), "length/count exceeds remaining bytes");
  // A count may not exceed the bytes left after it: two items with one byte left are refused, one
  // item is accepted. This bounds a count before a caller loops or allocates by it.
  EXPECT_EQ(error_of(reader_of(Buf{0x02, 0x00}).read_count()),
            "length/count exceeds remaining bytes");
  EXPECT_EQ(*reader_of(Buf{0x01, 0x00}).read_count(), 1u);

  // Adding 1 to this start position would wrap to 0 and look in range, so the overflow must be
  // caught before the comparison with the size.
  RecordReader overflow(data, UINT64_MAX);
  EXPECT_EQ(error_of(overflow.read_bytes(1)), "length overflow");
  EXPECT_EQ(error_of(overflow.read_u8()), "length overflow");
  EXPECT_EQ(error_of(RecordReader(data, 2).read_bytes(4)), "truncated record");
  EXPECT_EQ(error_of(RecordReader(data, 1).expect_end()), "trailing bytes");
  EXPECT_TRUE(RecordReader(data, 5).expect_end());
  auto slice = RecordReader(data, 1).read_bytes(3);
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->data(), data.data() + 1);  // borrowed, not copied
}

TEST(RecordValueReader, StringsMustBeUtf8) {
  // The reported length covers the bytes that were still well formed before the break: E2 82
  // followed by x gives 2, while ED A0 gives 1 because A0 may not follow ED. The incomplete
  // message is for input that ends inside a sequence.
  struct Case {
    std::string bytes;
    const char* error;
  } cases[] = {
      {"ok \xC3\xA9 \xF0\x9F\x98\x80", nullptr},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
      {"a\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},     // surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"abc\xE2\x82", "incomplete utf-8 byte sequence from index 3"},
      {"0123456789\xF0", "incomplete utf-8 byte sequence from index 10"},
  };
  for (const auto& c : cases) {
    auto bad = check_utf8(c.bytes);
    EXPECT_EQ(bad ? bad->message() : std::string("<ok>"), c.error ? c.error : "<ok>") << c.bytes;
    // The index in the message counts from the start of the string, so the length prefix must not
    // shift it.
    Buf record;
    push_varint(record, c.bytes.size());
    record.insert(record.end(), c.bytes.begin(), c.bytes.end());
    RecordReader reader(record);
    EXPECT_EQ(error_of(reader.read_string()), c.error ? c.error : "<ok>");
  }
}

TEST(RecordValueSizedInt, ShortestWidthsAndSignExtension) {
  // Value bytes are two's complement, highest byte first, and the top bit gives the sign. 128
  // needs a leading zero byte because 0x80 alone reads as -128.
  struct Case {
    int64_t value;
    Buf bytes;  // width byte and value bytes
  } cases[] = {
      {0, {0x01, 0x00}},
      {-1, {0x01, 0xFF}},
      {127, {0x01, 0x7F}},
      {128, {0x02, 0x00, 0x80}},
      {-128, {0x01, 0x80}},
      {-129, {0x02, 0xFF, 0x7F}},
      {INT64_MAX, {0x08, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {INT64_MIN, {0x08, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {32767, {0x02, 0x7F, 0xFF}},
      {32768, {0x03, 0x00, 0x80, 0x00}},
  };
  for (const auto& c : cases) {
    Buf out;
    push_sized_int(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    EXPECT_EQ(*RecordReader(c.bytes).read_sized_int(), c.value);
  }
  // Unlike varints, sized integers may be wider than needed when read, so equal values can have
  // different bytes.
  EXPECT_EQ(*reader_of(Buf{0x08, 0, 0, 0, 0, 0, 0, 0, 0x05}).read_sized_int(),
            5);  // wide is accepted
  EXPECT_EQ(*reader_of(Buf{0x02, 0xFF, 0xFF}).read_sized_int(), -1);
  EXPECT_EQ(error_of(reader_of(Buf{0x00}).read_sized_int()), "integer width");
  EXPECT_EQ(error_of(reader_of(Buf{0x09}).read_sized_int()), "integer width");
  EXPECT_EQ(error_of(reader_of(Buf{0x02, 0x01}).read_sized_int()), "truncated record");
  EXPECT_EQ(error_of(reader_of(Buf{}).read_sized_int()), "truncated record");
}

TEST(RecordValueWidthTable, CodesSpanByteBoundaries) {
  // Codes 0..7 for fields 0..7 packed three bits each, lowest bit first: 24 bits.
  uint32_t packed = 0;
  // Field 2 takes bits 6 to 8 and field 5 bits 15 to 17, so both codes straddle two bytes. Field 7
  // ends at bit 23, the last bit of the table.
  for (uint32_t j = 0; j < 8; ++j) packed |= j << (3 * j);
  uint8_t table[3] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                      static_cast<uint8_t>(packed >> 16)};
  for (size_t j = 0; j < 8; ++j) EXPECT_EQ(int_width_code(table, j), j);
}

TEST(RecordValueError, ConvertsToEngineErrors) {
  // A record error carries only its message, and the caller picks the engine kind by the
  // conversion it calls.
  RecordError e("trailing bytes");
  EXPECT_EQ(e.corrupt().kind(), Error::Kind::Corrupt);
  EXPECT_EQ(e.corrupt().message(), "trailing bytes");
  EXPECT_EQ(e.invalid_input().kind(), Error::Kind::InvalidInput);
  Result<uint64_t> r = corrupt_on_error(reader_of(Buf{0x80}).read_varint());
  EXPECT_EQ(r.error().display(), "Corrupt(\"truncated record\")");
}

}  // namespace record_value_test
}  // namespace zorvial::engine
