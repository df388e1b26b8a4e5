/*
 * Packs document lengths into blocks of 256 sequences and unpacks them again. NormBlockBuilder
 * gathers a bitmap and a run of varints until a sequence of a later block arrives, and push then
 * hands the filled block back; the caller has to call finish once more for the last one.
 * decode_norm_block pairs set bits with varints in the same ascending order.
 */
#include "core/engine/src/index/text/norm_block.h"

#include <bit>
#include <limits>

#include "core/engine/src/index/text/text_segment.h"

namespace zorvial::engine {

namespace {

constexpr size_t kNormHeaderBytes = 1 + kNormBitmapBytes;

// Least significant bit first: i = 10 tests bit 2 of byte 1.
bool bit_set(kernel::Bytes bitmap, size_t i) { return (bitmap[i >> 3] >> (i & 7)) & 1; }

}  // namespace

Result<void> decode_norm_block(kernel::Bytes value, std::vector<NormEntry>& entries) {
  entries.clear();
  if (value.empty()) return std::unexpected(Error::corrupt("empty text norm block"));
  if (value[0] != kNormBlockFormat)
    return std::unexpected(Error::corrupt("unknown text norm block format"));
  if (value.size() < kNormHeaderBytes)
    return std::unexpected(Error::corrupt("text norm block bitmap is truncated"));
  kernel::Bytes bitmap = value.subspan(1, kNormBitmapBytes);
  size_t present = 0;
  for (uint8_t byte : bitmap) present += std::popcount(byte);
  if (present == 0) return std::unexpected(Error::corrupt("text norm block presents no document"));
  // Every length takes at least one byte, so the reservation stays within the value's size.
  if (present > value.size() - kNormHeaderBytes)
    return std::unexpected(Error::corrupt("text norm block presence exceeds its bytes"));
  entries.reserve(present);
  size_t position = kNormHeaderBytes;
  // The varints carry no offsets: the nth one belongs to the nth set bit, so the scan must ascend.
  for (size_t offset = 0; offset < 8 * kNormBitmapBytes; ++offset) {
    if (!bit_set(bitmap, offset)) continue;
    uint64_t length = ZV_TRY(read_segment_varint(value, position));
    if (length > std::numeric_limits<uint32_t>::max())
      return std::unexpected(Error::corrupt("text norm block length bounds"));
    entries.push_back(NormEntry{offset, static_cast<uint32_t>(length)});
  }
  if (position != value.size())
    return std::unexpected(Error::corrupt("text norm block has trailing bytes"));
  return {};
}

Result<std::optional<FinishedNormBlock>> NormBlockBuilder::push(uint64_t sequence,
                                                                uint32_t length) {
  if (sequence == 0) return std::unexpected(Error::corrupt("text norm block sequence bounds"));
  std::optional<FinishedNormBlock> finished;
  if (count_ > 0) {
    if (sequence <= last_sequence_)
      return std::unexpected(Error::corrupt("text norm block sequences must ascend"));
    // finish reads block_, so it has to run before block_ moves on. Sequence 256 after 255 closes
    // block 0, as 256 >> 8 is 1.
    if ((sequence >> 8) != block_) finished = ZV_TRY(finish());
  }
  block_ = sequence >> 8;
  // Sequence 300 is offset 44 of block 1: byte (300 >> 3) & 31 = 5, bit 300 & 7 = 4.
  bitmap_[(sequence >> 3) & 31] |= static_cast<uint8_t>(1u << (sequence & 7));
  push_segment_varint(lengths_, length);
  last_sequence_ = sequence;
  ++count_;
  return finished;
}

Result<FinishedNormBlock> NormBlockBuilder::finish() {
  if (count_ == 0) return std::unexpected(Error::corrupt("empty text norm block"));
  FinishedNormBlock finished;
  finished.block = block_;
  finished.value.reserve(kNormHeaderBytes + lengths_.size());
  finished.value.push_back(kNormBlockFormat);
  finished.value.insert(finished.value.end(), bitmap_.begin(), bitmap_.end());
  finished.value.insert(finished.value.end(), lengths_.begin(), lengths_.end());
  // Bits or lengths left here would leak into the next block, whose set bits and varints must
  // agree in number.
  bitmap_.fill(0);
  lengths_.clear();
  count_ = 0;
  return finished;
}

}  // namespace zorvial::engine
