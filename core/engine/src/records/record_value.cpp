/*
 * Holds the less frequent half of the record cursor and the integer encoders that mirror it. The
 * inline reads in the header fall back to the functions here for long varints, non-ASCII strings
 * and failures, and each failure becomes a RecordError with a fixed text or the UTF-8 checker's
 * message. The encoders append to a caller's buffer and produce the shortest form, which for
 * varints is the only form the reader accepts.
 */
#include "core/engine/src/records/record_value.h"

#include <cmath>
#include <cstring>

#include "core/engine/src/unicode/utf8_check.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

std::unexpected<RecordError> RecordReader::read_bytes_failed(uint64_t n) const {
  // A length that would wrap the 64-bit position is told apart from one that merely runs past the
  // end.
  if (n > UINT64_MAX - pos_) return std::unexpected(RecordError(record_text::kLengthOverflow));
  return std::unexpected(RecordError(record_text::kTruncated));
}

std::unexpected<RecordError> RecordReader::exceeds_remaining() {
  return std::unexpected(RecordError(record_text::kExceedsRemaining));
}

RecordResult<uint64_t> RecordReader::read_long_varint() {
  uint64_t value = 0;
  for (unsigned index = 0;; ++index) {
    uint8_t byte = ZV_TRY(read_u8());
    if (index == 9) {
      // The tenth byte supplies bit 63 only.
      if (byte > 0x01) return std::unexpected(RecordError(record_text::kVarintOverflow));
      if (byte == 0x00) return std::unexpected(RecordError(record_text::kNoncanonicalVarint));
      return value | (uint64_t{1} << 63);
    }
    // Each byte adds seven bits above the earlier ones: 0xAC 0x02 gives 0x2C | (2 << 7) = 44 + 256
    // = 300.
    value |= static_cast<uint64_t>(byte & 0x7F) << (7 * index);
    if ((byte & 0x80) == 0) {
      // A final zero byte adds no bits, so 0x80 0x00 is refused as a second spelling of 0.
      if (index > 0 && byte == 0x00)
        return std::unexpected(RecordError(record_text::kNoncanonicalVarint));
      return value;
    }
  }
}

RecordResult<double> RecordReader::read_f64() {
  Bytes b = ZV_TRY(read_bytes(8));
  double v = kernel::load_le<double>(b.data());
  if (!std::isfinite(v)) return std::unexpected(RecordError(record_text::kNonfiniteFloat));
  return v;
}

RecordResult<std::string_view> RecordReader::checked_utf8(std::string_view s) {
  if (auto bad = check_utf8(s)) return std::unexpected(RecordError(bad->message()));
  return s;
}

RecordResult<std::string> RecordReader::read_string() {
  std::string_view s = ZV_TRY(read_str());
  return std::string(s);
}

RecordResult<int64_t> RecordReader::read_sized_int() {
  uint8_t width = ZV_TRY(read_u8());
  if (width < 1 || width > 8) return std::unexpected(RecordError(record_text::kIntegerWidth));
  Bytes b = ZV_TRY(read_bytes(width));
  return load_int_bytes(b.data(), width);
}

RecordResult<void> RecordReader::expect_end() const {
  if (pos_ != data_.size()) return std::unexpected(RecordError(record_text::kTrailingBytes));
  return {};
}

void push_varint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

unsigned sized_int_width(int64_t v) {
  unsigned width = 8;
  // A leading byte can go when it only repeats the sign of the byte after it.
  while (width > 1) {
    int shift = 8 * static_cast<int>(width - 1);
    uint8_t lead = static_cast<uint8_t>(static_cast<uint64_t>(v) >> shift);
    uint8_t next_top = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (shift - 8)) & 0x80;
    // For 128 the loop stops at two bytes, 0x00 0x80, because dropping the zero would make the
    // value read as -128; -128 itself shrinks to the single byte 0x80.
    if ((lead == 0x00 && next_top == 0) || (lead == 0xFF && next_top != 0)) {
      --width;
    } else {
      break;
    }
  }
  return width;
}

void push_int_bytes(std::vector<uint8_t>& out, int64_t v, unsigned width) {
  ZV_ASSERT(width >= 1 && width <= 8, "integer width is 1..8, got ", width);
  for (unsigned i = width; i > 0; --i) {
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * (i - 1))));
  }
}

void push_sized_int(std::vector<uint8_t>& out, int64_t v) {
  unsigned width = sized_int_width(v);
  out.push_back(static_cast<uint8_t>(width));
  push_int_bytes(out, v, width);
}

int64_t load_int_bytes(const uint8_t* p, unsigned width) {
  ZV_ASSERT(width >= 1 && width <= 8, "integer width is 1..8, got ", width);
  // Starting from all ones for a set top bit leaves the sign in the bytes not read: 0xFF 0x7F
  // becomes -129. At width 8 the fill is shifted out completely.
  uint64_t v = (p[0] & 0x80) ? ~uint64_t{0} : 0;
  for (unsigned i = 0; i < width; ++i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

unsigned int_width_code(Bytes width_table, size_t j) {
  size_t first_bit = 3 * j;
  ZV_ASSERT(first_bit + 3 <= width_table.size() * 8, "int width code ", j,
            " lies inside the width table");
  unsigned code = 0;
  // Gathered bit by bit because a code can straddle two bytes: j = 2 takes bits 6 and 7 of byte 0
  // and bit 0 of byte 1.
  for (unsigned k = 0; k < 3; ++k) {
    size_t bit = first_bit + k;
    code |= static_cast<unsigned>((width_table[bit / 8] >> (bit % 8)) & 1) << k;
  }
  return code;
}

}  // namespace zorvial::engine
