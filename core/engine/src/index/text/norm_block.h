// Text norm blocks ('{' ord(index) ord(block)): the document lengths that the packed build
// wrote for the 256 sequences block*256 .. block*256+255, block = sequence >> 8, in one record.
//
// Value:
//   1 byte    format, 1
//   32 bytes  presence bitmap: bit i (byte i >> 3, bit i & 7, least significant first) is set
//             when sequence block*256 + i has a length here; at least one bit is set
//   varints   one canonical varint (text_segment.h) per set bit, in ascending i: the length,
//             at most 4294967295
// (1) Sequence 0 never exists, so bit 0 of block 0 is never set.
// (2) Later row writes never rewrite a block: a live 'v' record of a sequence takes precedence
//     over the block's length (text_records.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr uint8_t kNormBlockFormat = 1;
inline constexpr size_t kNormBitmapBytes = 32;

// One length of a decoded block: the sequence's offset inside the block (0..255).
struct NormEntry {
  uint64_t offset = 0;
  uint32_t length = 0;
  bool operator==(const NormEntry&) const = default;
};

// Clears `entries` and fills it in ascending offset. Errors (Corrupt): "empty text norm
// block", "unknown text norm block format", "text norm block bitmap is truncated", "text norm
// block presents no document", "text norm block presence exceeds its bytes", the segment
// varint texts, "text norm block length bounds", "text norm block has trailing bytes". After
// an error `entries` holds what was read before it.
[[nodiscard]] Result<void> decode_norm_block(kernel::Bytes value, std::vector<NormEntry>& entries);

// A finished block: its value, stored under norm_block_key(index, block).
struct FinishedNormBlock {
  uint64_t block = 0;
  std::vector<uint8_t> value;
};

// The blocks of the packed build, fed lengths in ascending sequence order. Not thread-safe.
class NormBlockBuilder {
 public:
  // Adds the length of `sequence`. When the sequence belongs to a later block than the one
  // being filled, that block is finished first and handed back. Errors (Corrupt): "text norm
  // block sequence bounds" (sequence 0), "text norm block sequences must ascend".
  [[nodiscard]] Result<std::optional<FinishedNormBlock>> push(uint64_t sequence, uint32_t length);
  // The block being filled; the builder then holds nothing. Errors (Corrupt): "empty text norm
  // block" when nothing was pushed since the last finish.
  [[nodiscard]] Result<FinishedNormBlock> finish();

 private:
  uint64_t block_ = 0;
  std::array<uint8_t, kNormBitmapBytes> bitmap_{};
  std::vector<uint8_t> lengths_;
  uint64_t last_sequence_ = 0;
  uint64_t count_ = 0;
};

}  // namespace zorvial::engine
