// The record value codec: the byte cursor every stored variable-length record is read with,
// the LEB128 integers and sized integers inside records, and the record error.
//
// Terms. A varint is an unsigned LEB128 integer: 7 bits per byte, lowest group first, the top
// bit set on every byte but the last. A sized integer is a width byte w (1..8) and w bytes of
// an i64 in big-endian two's complement.
//
// Invariants of a valid record:
// (1) a varint has at most 10 bytes, its tenth byte is 0x00 or 0x01, and a varint of two or
//     more bytes never ends with 0x00 (only the shortest form is accepted);
// (2) a declared length or element count never exceeds the bytes left, so a damaged count
//     cannot make a reader reserve more memory than the record justifies;
// (3) f64 fields are little-endian and finite; strings are valid UTF-8;
// (4) a record has no bytes after its last field.
//
// RecordReader borrows its bytes: they must outlive the reader and every slice it hands out.
// After a failed primitive the position is unspecified and the reader is abandoned.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

using kernel::Bytes;

// A failure of a record primitive: one message text, which is also its display text.
class RecordError {
 public:
  explicit RecordError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  const std::string& display() const { return message_; }

  // The engine error of a reader of stored bytes: Corrupt with the message.
  Error corrupt() const { return Error::corrupt(message_); }
  // The engine error of a refused value on the write path: InvalidInput with the message.
  Error invalid_input() const { return Error::invalid_input(message_); }

  friend bool operator==(const RecordError& a, const RecordError& b) {
    return a.message_ == b.message_;
  }

 private:
  std::string message_;
};

template <class T>
using RecordResult = kernel::Result<T, RecordError>;

// A record result as the engine error of a reader of stored bytes (Corrupt).
template <class T>
[[nodiscard]] Result<T> corrupt_on_error(RecordResult<T>&& r) {
  if (!r) return std::unexpected(r.error().corrupt());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

namespace record_text {
inline constexpr const char* kTruncated = "truncated record";
inline constexpr const char* kLengthOverflow = "length overflow";
inline constexpr const char* kExceedsRemaining = "length/count exceeds remaining bytes";
inline constexpr const char* kVarintOverflow = "varint overflow";
inline constexpr const char* kNoncanonicalVarint = "noncanonical varint";
inline constexpr const char* kNonfiniteFloat = "nonfinite float";
inline constexpr const char* kIntegerWidth = "integer width";
inline constexpr const char* kTrailingBytes = "trailing bytes";
}  // namespace record_text

class RecordReader {
 public:
  explicit RecordReader(Bytes data, uint64_t start = 0) : data_(data), pos_(start) {}
  // The reader borrows: a temporary buffer would be gone before the reads.
  explicit RecordReader(std::vector<uint8_t>&&, uint64_t = 0) = delete;

  uint64_t position() const { return pos_; }
  void set_position(uint64_t pos) { pos_ = pos; }
  Bytes data() const { return data_; }
  // Bytes after the position (0 when the position is at or past the end).
  uint64_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }

  // One byte. Errors: "length overflow", "truncated record".
  [[nodiscard]] RecordResult<uint8_t> read_u8() {
    if (pos_ < data_.size()) [[likely]]
      return data_[pos_++];
    return read_bytes_failed(1);
  }
  // A canonical varint. Errors: "truncated record", "varint overflow", "noncanonical varint".
  [[nodiscard]] RecordResult<uint64_t> read_varint() {
    if (pos_ < data_.size() && data_[pos_] < 0x80) [[likely]]
      return data_[pos_++];
    return read_long_varint();
  }
  // A finite little-endian f64. Errors: "truncated record", "nonfinite float".
  [[nodiscard]] RecordResult<double> read_f64();
  // The next n bytes, borrowed. Errors: "length overflow", "truncated record".
  [[nodiscard]] RecordResult<Bytes> read_bytes(uint64_t n) {
    if (pos_ <= data_.size() && n <= data_.size() - pos_) [[likely]] {
      Bytes out = data_.subspan(static_cast<size_t>(pos_), static_cast<size_t>(n));
      pos_ += n;
      return out;
    }
    return read_bytes_failed(n);
  }
  // A varint length, then that many bytes, borrowed. Errors: the varint's,
  // "length/count exceeds remaining bytes".
  [[nodiscard]] RecordResult<Bytes> read_len_bytes() {
    uint64_t n = ZV_TRY(read_varint());
    if (n > remaining()) [[unlikely]]
      return exceeds_remaining();
    return read_bytes(n);
  }
  // As read_len_bytes, checked to be UTF-8 (the UTF-8 error's text), borrowed.
  [[nodiscard]] RecordResult<std::string_view> read_str() {
    Bytes b = ZV_TRY(read_len_bytes());
    std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
    if (!is_ascii(s)) [[unlikely]]
      return checked_utf8(s);
    return s;
  }
  // As read_str, owned.
  [[nodiscard]] RecordResult<std::string> read_string();
  // A varint element count no larger than the bytes left.
  [[nodiscard]] RecordResult<uint64_t> read_count() {
    uint64_t n = ZV_TRY(read_varint());
    if (n > remaining()) [[unlikely]]
      return exceeds_remaining();
    return n;
  }
  // A sized integer, sign-extended to i64; a wider width than needed is accepted.
  // Errors: "truncated record", "integer width".
  [[nodiscard]] RecordResult<int64_t> read_sized_int();
  // "trailing bytes" unless every byte was read.
  [[nodiscard]] RecordResult<void> expect_end() const;

 private:
  // The hot reads above are inline; their failures and the rarer forms are not.
  [[gnu::cold]] std::unexpected<RecordError> read_bytes_failed(uint64_t n) const;
  [[gnu::cold]] static std::unexpected<RecordError> exceeds_remaining();
  RecordResult<uint64_t> read_long_varint();
  static RecordResult<std::string_view> checked_utf8(std::string_view s);
  static bool is_ascii(std::string_view s) {
    const char* p = s.data();
    size_t n = s.size(), i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      if (word & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i)
      if (static_cast<unsigned char>(p[i]) & 0x80) return false;
    return true;
  }

  Bytes data_;
  uint64_t pos_;
};

// Appends the varint form of v.
void push_varint(std::vector<uint8_t>& out, uint64_t v);
// The number of bytes (1..8) of v in big-endian two's complement once leading 0x00 bytes
// before a byte with a clear top bit and leading 0xFF bytes before a byte with a set top bit
// are dropped.
unsigned sized_int_width(int64_t v);
// Appends the low `width` bytes of v, big-endian. REQUIRES: 1 <= width <= 8.
void push_int_bytes(std::vector<uint8_t>& out, int64_t v, unsigned width);
// Appends a sized integer: the width byte, then the shortened bytes.
void push_sized_int(std::vector<uint8_t>& out, int64_t v);
// Sign-extends w big-endian bytes (1..8) to i64.
int64_t load_int_bytes(const uint8_t* p, unsigned width);

// The 3-bit width code of the j-th int field: bits 3j..3j+2 of the width table, bit b being
// bit (b mod 8) of byte (b div 8), bit 3j the lowest. REQUIRES: the bits lie inside the table.
unsigned int_width_code(Bytes width_table, size_t j);

}  // namespace zorvial::engine
