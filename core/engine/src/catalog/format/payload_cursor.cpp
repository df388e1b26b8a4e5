/*
 * Reads a payload front to back through one shared offset. The integer and text readers all go
 * through take_bytes, which holds the bounds check and moves the offset.
 */
#include "core/engine/src/catalog/format/payload_cursor.h"

#include <string_view>

#include "core/engine/src/unicode/utf8_check.h"

namespace zorvial::engine {

Result<kernel::Bytes> PayloadCursor::take_bytes(size_t n) {
  // Comparing with what remains avoids the overflow at_ + n could hit for a huge n; a refused read
  // leaves the offset unmoved.
  if (n > remaining()) return std::unexpected(Error::corrupt("catalog tail"));
  kernel::Bytes out = payload_.subspan(at_, n);
  at_ += n;
  return out;
}

Result<uint8_t> PayloadCursor::take_u8() {
  kernel::Bytes b = ZV_TRY(take_bytes(1));
  return b[0];
}

Result<uint16_t> PayloadCursor::take_u16() {
  kernel::Bytes b = ZV_TRY(take_bytes(2));
  return kernel::load_be<uint16_t>(b.data());
}

Result<uint32_t> PayloadCursor::take_u32() {
  kernel::Bytes b = ZV_TRY(take_bytes(4));
  return kernel::load_be<uint32_t>(b.data());
}

Result<uint64_t> PayloadCursor::take_u64() {
  kernel::Bytes b = ZV_TRY(take_bytes(8));
  return kernel::load_be<uint64_t>(b.data());
}

Result<std::string> PayloadCursor::take_text(size_t n) {
  kernel::Bytes b = ZV_TRY(take_bytes(n));
  std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
  // The offset is already past these bytes, so a UTF-8 failure does not rewind it.
  if (auto bad = check_utf8(text)) return std::unexpected(Error::corrupt(bad->message()));
  return std::string(text);
}

}  // namespace zorvial::engine
