/*
 * Packs the postings of one term into bytes and unpacks them again. The builder appends a delta
 * and a frequency per posting to a body and tracks the count and last sequence; finish then writes
 * the header in front, because those two totals are known only at the end. Decoding checks the
 * header against the postings that follow, and decode_segment_record also ties the value to its
 * key. The size limit is tested only by has_room_for, so a caller asks it before append.
 */
#include "core/engine/src/index/text/text_segment.h"

#include <limits>

#include "core/engine/src/keys/ord_u64.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

constexpr size_t kMaxVarintBytes = 10;
// The format byte and two varints at their largest.
constexpr size_t kMaxSegmentHeaderBytes = 1 + 2 * kMaxVarintBytes;

}  // namespace

void push_segment_varint(std::vector<uint8_t>& out, uint64_t v) {
  // The cast drops all but the low eight bits, so seven bits of v and the continuation bit go out
  // per step. For 300 the loop writes 0xAC and leaves 2, giving AC 02.
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// Must count with the same loop as push_segment_varint, since has_room_for relies on the two
// agreeing: 127 takes 1 byte and 128 takes 2.
size_t segment_varint_size(uint64_t v) {
  size_t bytes = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++bytes;
  }
  return bytes;
}

Result<uint64_t> read_multibyte_segment_varint(kernel::Bytes value, size_t& position) {
  if (position >= value.size())
    return std::unexpected(Error::corrupt("text segment varint is truncated"));
  uint64_t result = 0;
  size_t at = position;
  for (size_t group = 0;; ++group, ++at) {
    if (at >= value.size())
      return std::unexpected(Error::corrupt("text segment varint is truncated"));
    uint8_t byte = value[at];
    // The tenth group is shifted by 63, so only one bit of it fits a u64. The test also ends the
    // loop, because a tenth byte with its high bit set is above 0x01.
    if (group == kMaxVarintBytes - 1 && byte > 0x01)
      return std::unexpected(Error::corrupt("text segment varint overflows 64 bits"));
    result |= uint64_t{byte & 0x7Fu} << (7 * group);
    if ((byte & 0x80) == 0) {
      // A last group of zero adds nothing: 80 00 would be a second spelling of 0. A lone 00 passes
      // because its group is 0.
      if (group > 0 && byte == 0x00)
        return std::unexpected(Error::corrupt("text segment varint is not minimal"));
      break;
    }
  }
  // The caller's position moves only on success; after an error it still points at the start of
  // the varint.
  position = at + 1;
  return result;
}

Result<void> decode_text_segment(kernel::Bytes value, std::vector<TextPosting>& postings) {
  postings.clear();
  if (value.empty()) return std::unexpected(Error::corrupt("empty text segment"));
  if (value[0] != kTextSegmentFormat)
    return std::unexpected(Error::corrupt("unknown text segment format"));
  size_t position = 1;
  uint64_t count = ZV_TRY(read_segment_varint(value, position));
  uint64_t last_sequence = ZV_TRY(read_segment_varint(value, position));
  if (count == 0 || last_sequence == 0)
    return std::unexpected(Error::corrupt("empty text segment header"));
  // Every posting takes at least two bytes, so a count above the bytes left is damage, and
  // the reservation below stays within the value's size.
  if (count > value.size() - position)
    return std::unexpected(Error::corrupt("text segment count exceeds its bytes"));
  postings.reserve(count);
  uint64_t sequence = 0;
  for (uint64_t n = 0; n < count; ++n) {
    uint64_t delta = ZV_TRY(read_segment_varint(value, position));
    if (delta == 0) return std::unexpected(Error::corrupt("text segment sequences do not ascend"));
    // Tested before the addition, because a wrapped sum would give a sequence below the previous
    // one.
    if (delta > std::numeric_limits<uint64_t>::max() - sequence)
      return std::unexpected(Error::corrupt("text segment sequence overflow"));
    sequence += delta;
    uint64_t frequency = ZV_TRY(read_segment_varint(value, position));
    if (frequency == 0 || frequency > std::numeric_limits<uint32_t>::max())
      return std::unexpected(Error::corrupt("text segment term frequency bounds"));
    postings.push_back(TextPosting{sequence, static_cast<uint32_t>(frequency)});
  }
  if (position != value.size())
    return std::unexpected(Error::corrupt("text segment has trailing bytes"));
  if (sequence != last_sequence)
    return std::unexpected(
        Error::corrupt("text segment last sequence disagrees with its postings"));
  return {};
}

bool TextSegmentBuilder::has_room_for(uint64_t sequence, uint32_t frequency) const {
  // The early return keeps an oversized estimate from ever blocking a first posting. After that,
  // sequence must be above last_sequence_, or the unsigned subtraction wraps. With last sequence
  // 100, offering sequence 400 and frequency 3 needs 2 + 1 bytes plus 21 for the header, so it
  // fits while the body is at most 3576 bytes.
  if (count_ == 0) return true;
  size_t grown = kMaxSegmentHeaderBytes + segment_varint_size(sequence - last_sequence_) +
                 segment_varint_size(frequency) + body_.size();
  return grown <= kMaxTextSegmentBytes;
}

void TextSegmentBuilder::append(uint64_t sequence, uint32_t frequency) {
  if (sequence <= last_sequence_ && count_ > 0)
    kernel::panic("text segment postings are appended in ascending sequence order");
  if (sequence == 0 || frequency == 0)
    kernel::panic("a text segment posting has a sequence and a frequency of at least 1");
  // Sequences 5 and 9 are stored as deltas 5 and 4.
  push_segment_varint(body_, sequence - (count_ == 0 ? 0 : last_sequence_));
  push_segment_varint(body_, frequency);
  last_sequence_ = sequence;
  ++count_;
}

Result<FinishedTextSegment> TextSegmentBuilder::finish() {
  if (count_ == 0) return std::unexpected(Error::corrupt("empty text segment"));
  FinishedTextSegment segment;
  segment.last_sequence = last_sequence_;
  segment.value.reserve(kMaxSegmentHeaderBytes + body_.size());
  segment.value.push_back(kTextSegmentFormat);
  push_segment_varint(segment.value, count_);
  push_segment_varint(segment.value, last_sequence_);
  segment.value.insert(segment.value.end(), body_.begin(), body_.end());
  // The reset makes the next segment's first delta count from 0 again, so each segment decodes
  // without the one before it.
  body_.clear();
  count_ = 0;
  last_sequence_ = 0;
  return segment;
}

Result<uint64_t> decode_segment_record(kernel::Bytes key, size_t prefix_size, kernel::Bytes value,
                                       std::vector<TextPosting>& out) {
  size_t position = prefix_size;
  uint64_t last_sequence = ZV_TRY(decode_ord_u64(key, position));
  if (position != key.size()) return std::unexpected(Error::corrupt("text segment key identity"));
  ZV_TRY(decode_text_segment(value, out));
  // decode_text_segment proves only that the value agrees with itself; this catches a sound value
  // stored under the wrong key.
  if (out.empty() || out.back().sequence != last_sequence)
    return std::unexpected(Error::corrupt("text segment key disagrees with its postings"));
  return last_sequence;
}

}  // namespace zorvial::engine
