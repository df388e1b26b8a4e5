// Packed text segments ('z' ord(index) term 00 ord(last sequence)): the postings of one term
// over a run of ascending sequences, written once by the packed build, and the canonical varint
// that segments and norm blocks share.
//
// Canonical varint: unsigned LEB128 of a u64, low 7-bit group first, the high bit set on every
// byte but the last; at most 10 bytes, the 10th only 0x00 or 0x01; a varint of two or more
// bytes never ends in 0x00.
//
// Segment value:
//   1 byte   format, 1
//   varint   count of postings, >= 1
//   varint   last sequence, >= 1; equal to the key's last sequence
//   count x  (varint sequence delta >= 1, varint term frequency 1..4294967295); the first
//            delta counts from 0, so sequences strictly ascend
// (1) Segments of one term never overlap: each one's first sequence is above the previous
//     one's last, so the first segment keyed at or after a sequence is the only one that can
//     hold it.
// (2) A segment the builder writes is at most 3600 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr uint8_t kTextSegmentFormat = 1;
inline constexpr size_t kMaxTextSegmentBytes = 3600;

// Appends the canonical varint of v.
void push_segment_varint(std::vector<uint8_t>& out, uint64_t v);
// Bytes of the canonical varint of v.
size_t segment_varint_size(uint64_t v);
// read_segment_varint of a varint that does not fit one byte, or of none at all.
[[nodiscard]] Result<uint64_t> read_multibyte_segment_varint(kernel::Bytes value, size_t& position);

// Reads one canonical varint at `position` and moves `position` past it. Errors (Corrupt):
// "text segment varint is truncated", "text segment varint overflows 64 bits", "text segment
// varint is not minimal". Inline for the one-byte varints that most postings and lengths are.
[[nodiscard]] inline Result<uint64_t> read_segment_varint(kernel::Bytes value, size_t& position) {
  if (position < value.size() && value[position] < 0x80) return value[position++];
  return read_multibyte_segment_varint(value, position);
}

// Clears `postings` and fills it with the segment's postings. Errors (Corrupt): "empty text
// segment", "unknown text segment format", the varint texts, "empty text segment header", "text
// segment count exceeds its bytes", "text segment sequences do not ascend", "text segment
// sequence overflow", "text segment term frequency bounds", "text segment has trailing bytes",
// "text segment last sequence disagrees with its postings". After an error `postings` holds
// what was read before it.
[[nodiscard]] Result<void> decode_text_segment(kernel::Bytes value,
                                               std::vector<TextPosting>& postings);

// The postings of a stored segment record, whose key is `prefix_size` bytes of prefix then the
// segment's last sequence as an ord, into `out`; answers that last sequence.
// Errors: the ord's, Corrupt "text segment key identity", decode_text_segment's, and Corrupt
// "text segment key disagrees with its postings" when the last posting is not the key's.
[[nodiscard]] Result<uint64_t> decode_segment_record(kernel::Bytes key, size_t prefix_size,
                                                     kernel::Bytes value,
                                                     std::vector<TextPosting>& out);

// A finished segment: its value, stored under text_segment_key(index, term, last_sequence).
struct FinishedTextSegment {
  uint64_t last_sequence = 0;
  std::vector<uint8_t> value;
};

// The segment of one term being written by the packed build. Not thread-safe; one per term.
class TextSegmentBuilder {
 public:
  // Whether appending the posting keeps the value within 3600 bytes, counting the header at
  // its largest (21 bytes); an empty builder always has room.
  bool has_room_for(uint64_t sequence, uint32_t frequency) const;
  // REQUIRES: sequence above the last one appended, frequency >= 1.
  void append(uint64_t sequence, uint32_t frequency);
  uint64_t count() const { return count_; }
  // The last sequence appended since the last finish (0 when empty), and the postings' bytes.
  uint64_t last_sequence() const { return last_sequence_; }
  size_t body_size() const { return body_.size(); }
  // The value of the postings appended since the last finish; the builder is empty again.
  // Errors (Corrupt): "empty text segment" when nothing was appended.
  [[nodiscard]] Result<FinishedTextSegment> finish();

 private:
  std::vector<uint8_t> body_;
  uint64_t count_ = 0;
  uint64_t last_sequence_ = 0;
};

}  // namespace zorvial::engine
