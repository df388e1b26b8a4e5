/*
 * Turns JSON scalars into byte keys that sort as their values do, and checks and reads such keys
 * back. The encoder tests the value first, then clears the caller's buffer and writes a tag and a
 * payload. Both public decoders run through one internal function, which builds a value only when
 * it is given a place to put it. Decoding works out where the key ends from the key itself, so
 * other key parts may follow it in the same bytes.
 */
#include "core/engine/src/keys/scalar_index_key.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "core/engine/src/unicode/utf8_check.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

constexpr uint64_t kSignBit = 0x8000000000000000ull;
// Indexed by the number of a ScalarKind, so the order must follow the enum: Text, Int, Real, Bool.
// No tag may be 0x00, since that byte alone is the null key and has to sort first.
constexpr uint8_t kTags[4] = {0x04, 0x05, 0x03, 0x01};

Error damaged(const char* text) { return Error::corrupt(text); }

void push_be64(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t bytes[8];
  kernel::store_be(bytes, v);
  out.insert(out.end(), bytes, bytes + 8);
}

// The text scan shared by both decoders: the key's length, and its content when `content`
// is given.
Result<size_t> scan_text(kernel::Bytes bytes, std::string* content) {
  // Counts content bytes after unescaping, so an escaped zero counts once. The scan starts at 1 to
  // pass the tag, which the caller has already checked.
  size_t count = 0;
  size_t i = 1;
  while (i < bytes.size()) {
    uint8_t b = bytes[i];
    // A zero byte is either half of an escape or the start of the terminator, and the byte after
    // it decides. For 04 61 00 FF 00 00 the scan takes 61, then one zero byte, then meets the
    // terminator at index 4 and returns 6 with a count of 2.
    if (b == 0x00) {
      if (i + 1 >= bytes.size()) return std::unexpected(damaged("invalid scalar Text escape"));
      uint8_t next = bytes[i + 1];
      if (next == 0x00) return i + 2;
      if (next != 0xFF) return std::unexpected(damaged("invalid scalar Text escape"));
      i += 2;
    } else {
      i += 1;
    }
    // Tested before the byte is stored, so `content` never grows past the limit.
    if (++count > kScalarTextMaxBytes)
      return std::unexpected(damaged("scalar Text key exceeds 1024 UTF-8 bytes"));
    if (content) content->push_back(static_cast<char>(b));
  }
  return std::unexpected(damaged("unterminated scalar Text key"));
}

// Reads 8 bytes after the tag without a length check; the caller must have made sure of 9 bytes.
Result<double> real_of(kernel::Bytes bytes) {
  uint64_t k = kernel::load_be<uint64_t>(bytes.data() + 1);
  // A set top bit marks a value whose sign was clear, so clearing it restores the bits; otherwise
  // the bits were inverted. BFF0000000000000 gives back 3FF0000000000000, which is 1.0.
  uint64_t bits = (k & kSignBit) ? (k & ~kSignBit) : ~k;
  double v = std::bit_cast<double>(bits);
  // Inverting the key of -0.0 yields just the sign bit. Refusing it keeps one key for zero.
  if (!std::isfinite(v) || bits == kSignBit) {
    return std::unexpected(damaged("noncanonical or nonfinite scalar Real key"));
  }
  return v;
}

// The checks common to both decoders; answers the key's length and fills `value` when given.
Result<size_t> decode(uint8_t kind, kernel::Bytes bytes, JsonValue* value) {
  // Must come before kTags is indexed with `kind`.
  if (kind >= 4) return std::unexpected(damaged("unsupported scalar index kind"));
  if (bytes.empty()) return std::unexpected(damaged("missing scalar key tag"));
  // Null is accepted under every kind, because its key carries no kind tag.
  if (bytes[0] == kScalarNullKey) {
    if (value) *value = JsonValue();
    return 1;
  }
  if (bytes[0] != kTags[kind])
    return std::unexpected(damaged("scalar key tag does not match declared kind"));
  switch (static_cast<ScalarKind>(kind)) {
    case ScalarKind::Text: {
      if (!value) return scan_text(bytes, nullptr);
      std::string content;
      size_t length = ZV_TRY(scan_text(bytes, &content));
      if (check_utf8(content)) return std::unexpected(damaged("invalid UTF-8 scalar key"));
      *value = JsonValue(content);
      return length;
    }
    case ScalarKind::Int:
      if (bytes.size() < 9) return std::unexpected(damaged("truncated scalar numeric key"));
      // XOR with the sign bit is its own inverse, so the encoder's step is simply repeated.
      if (value)
        *value =
            JsonValue(static_cast<int64_t>(kernel::load_be<uint64_t>(bytes.data() + 1) ^ kSignBit));
      return 9;
    case ScalarKind::Real: {
      if (bytes.size() < 9) return std::unexpected(damaged("truncated scalar numeric key"));
      double v = ZV_TRY(real_of(bytes));
      if (value) *value = JsonValue(v);
      return 9;
    }
    case ScalarKind::Bool:
      // Accepting just 00 and 01 gives each bool exactly one key.
      if (bytes.size() < 2 || bytes[1] > 0x01)
        return std::unexpected(damaged("invalid scalar Bool key"));
      if (value) *value = JsonValue(bytes[1] == 0x01);
      return 2;
  }
  return std::unexpected(damaged("unsupported scalar index kind"));
}

}  // namespace

uint8_t scalar_key_tag(ScalarKind kind) {
  ZV_ASSERT(static_cast<uint8_t>(kind) < 4, "scalar kind is below 4");
  return kTags[static_cast<uint8_t>(kind)];
}

Result<void> encode_scalar_key(uint8_t kind, const JsonValue* value, std::vector<uint8_t>& out) {
  // Every refusal comes before `out` is touched, so a refused value leaves the caller's buffer
  // as it was.
  if (kind >= 4)
    return std::unexpected(Error::invalid_input("scalar index requires Bool, Int, Real, or Text"));
  if (value == nullptr || value->is_null()) {
    out.clear();
    out.push_back(kScalarNullKey);
    return {};
  }
  auto start = [&] {
    out.clear();
    out.push_back(kTags[kind]);
  };
  switch (static_cast<ScalarKind>(kind)) {
    case ScalarKind::Text: {
      if (!value->is_string())
        return std::unexpected(Error::invalid_input("scalar Text value required"));
      std::string_view s = value->as_string();
      // Measures the text before escaping. A text of 1024 zero bytes is accepted and takes 1 +
      // 2048 + 2 = 2051 key bytes.
      if (s.size() > kScalarTextMaxBytes) {
        return std::unexpected(
            Error::invalid_input("scalar Text index value exceeds 1024 UTF-8 bytes"));
      }
      start();
      out.reserve(1 + s.size() + 2);
      for (char c : s) {
        out.push_back(static_cast<uint8_t>(c));
        if (c == '\0') out.push_back(0xFF);
      }
      out.push_back(0x00);
      out.push_back(0x00);
      return {};
    }
    case ScalarKind::Int: {
      auto v = value->to_i64();
      if (!v) return std::unexpected(Error::invalid_input("scalar i64 value required"));
      start();
      // Flipping the sign bit makes unsigned byte order match signed order: -1 becomes
      // 7FFFFFFFFFFFFFFF and 0 becomes 8000000000000000.
      push_be64(out, static_cast<uint64_t>(*v) ^ kSignBit);
      return {};
    }
    case ScalarKind::Real: {
      auto v = value->to_f64();
      if (!v || !std::isfinite(*v))
        return std::unexpected(Error::invalid_input("finite scalar Real value required"));
      // Both zeros compare equal to 0, so -0.0 is written with the bits of +0.0.
      uint64_t bits = *v == 0 ? 0 : std::bit_cast<uint64_t>(*v);
      start();
      // Negative values are inverted so that a larger magnitude sorts lower: -2.0 gives
      // 3FFFFFFFFFFFFFFF, below 400FFFFFFFFFFFFF for -1.0.
      push_be64(out, (bits & kSignBit) ? ~bits : (bits | kSignBit));
      return {};
    }
    case ScalarKind::Bool:
      if (!value->is_bool())
        return std::unexpected(Error::invalid_input("scalar Bool value required"));
      start();
      out.push_back(value->as_bool() ? 0x01 : 0x00);
      return {};
  }
  return {};
}

Result<size_t> decode_scalar_key(uint8_t kind, kernel::Bytes bytes) {
  return decode(kind, bytes, nullptr);
}

Result<std::pair<JsonValue, size_t>> decode_scalar_key_owned(uint8_t kind, kernel::Bytes bytes) {
  JsonValue value;
  size_t length = ZV_TRY(decode(kind, bytes, &value));
  return std::pair<JsonValue, size_t>(std::move(value), length);
}

}  // namespace zorvial::engine
