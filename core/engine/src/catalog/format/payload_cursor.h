// PayloadCursor: the reader of a catalog record's payload, front to back. Every read past the
// end is Corrupt "catalog tail"; text that is not UTF-8 is Corrupt with the UTF-8 failure's
// text. Integers are big-endian.
#pragma once

#include <cstdint>
#include <string>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

class PayloadCursor {
 public:
  explicit PayloadCursor(kernel::Bytes payload) : payload_(payload) {}

  // The next n bytes.
  [[nodiscard]] Result<kernel::Bytes> take_bytes(size_t n);
  [[nodiscard]] Result<uint8_t> take_u8();
  [[nodiscard]] Result<uint16_t> take_u16();
  [[nodiscard]] Result<uint32_t> take_u32();
  [[nodiscard]] Result<uint64_t> take_u64();
  // The next n bytes as UTF-8 text.
  [[nodiscard]] Result<std::string> take_text(size_t n);

  size_t position() const { return at_; }
  size_t remaining() const { return payload_.size() - at_; }
  bool at_end() const { return at_ == payload_.size(); }

 private:
  kernel::Bytes payload_;
  size_t at_ = 0;
};

}  // namespace zorvial::engine
