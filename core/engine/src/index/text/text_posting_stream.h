// TextPostingStream: the postings of one term of one text index in ascending sequence order,
// the source behind the text candidate drivers.
//
// It merges two sources, each read once through a cursor of its own:
//   live    'u' ord(index) term 00 ord(sequence)       be32 frequency (text_records.h)
//   packed  'z' ord(index) term 00 ord(last sequence)  a segment (text_segment.h), packed
//                                                      mode only
// (1) A live posting of a sequence wins over the packed one; a live frequency of 0 (packed
//     mode only) is a deletion marker and is never yielded.
// (2) The stream certifies its completeness: the number of postings yielded must equal the
//     term's document frequency ('w'), which the opener passes as the expected count. A
//     stream opened at a resume point (open_at) makes no such check; it may also yield the
//     postings below that point which share its first packed segment.
// (3) Every call of next() charges one `text_postings` unit after its meter step: each yielded
//     posting, each skipped deletion marker and each end answer; skip_below charges each posting
//     it passes over, a run of them in one charge.
//
// States: open() reads nothing; next() yields postings until it answers the end, and keeps
// answering the end (charged each time) afterwards. The owner may drop the stream at any time.
// The stream never writes. One thread, the statement's; the cursors pin a leaf each, so the
// stream must be dropped before the handle writes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

class TextPostingStream {
 public:
  // Whether packed segments are read, and whether one was loaded.
  enum class SegmentState : uint8_t { Absent, NotStarted, Loaded };

  // Positions the cursors at the term's live and (in packed mode) packed records. Errors:
  // Failed when the handle is poisoned, Kernel (StorePoisoned among them) or Unsupported from
  // the seeks.
  [[nodiscard]] static Result<TextPostingStream> open(Database& db, IndexId index,
                                                      kernel::Bytes term, uint64_t expected_count);
  // The stream of a walk that resumes at sequence `start`: both cursors sought at the term's
  // first record at or after it (a packed segment is keyed by its last sequence, so the first
  // one found holds `start` or follows it), and without the count check of invariant (2),
  // since the postings before `start` are not counted. Errors: open's.
  [[nodiscard]] static Result<TextPostingStream> open_at(Database& db, IndexId index,
                                                         kernel::Bytes term, uint64_t start);

  // The next posting, or none at the end. Errors: the meter's Cancelled and BudgetExceeded
  // (text_postings among them); Corrupt "text segment key identity", "text segment key
  // disagrees with its postings", "text segments overlap", decode_text_segment's, "text
  // posting identity/order", "text posting frequency length", "zero text posting frequency"
  // (legacy mode), the key integer texts, "text posting count exceeds term statistics", "text
  // posting count disagrees with term statistics"; the cursors' kernel errors.
  [[nodiscard]] QResult<std::optional<TextPosting>> next(BudgetMeter& meter);

  // Passes over postings below `target` that next() would yield, counted and charged as it
  // would (invariants (2) and (3)) but in one charge of their number, which takes one meter
  // step: the run of the decoded segment's postings below both `target` and the pending live
  // posting, which no live record can displace. Does nothing when that run is empty, or when
  // charging it whole would pass the text_postings limit or the count check would refuse one of
  // it: next() then meets that refusal at the very posting it names. The caller steps next()
  // past what is left below `target`. Errors: next()'s.
  [[nodiscard]] QResult<void> skip_below(uint64_t target, BudgetMeter& meter);

  SegmentState segment_state() const { return segment_state_; }
  uint64_t emitted_count() const { return emitted_count_; }

 private:
  TextPostingStream() = default;
  // open() and open_at(): the cursors sought at the term's prefixes followed by `seek_suffix`.
  [[nodiscard]] static Result<TextPostingStream> open_from(Database& db, IndexId index,
                                                           kernel::Bytes term,
                                                           kernel::Bytes seek_suffix);
  // Decodes the next segment once the current one is used up.
  [[nodiscard]] Result<void> fill_segments();
  // Reads the next live posting into the pending slot when it is empty.
  [[nodiscard]] Result<void> fill_live();

  std::optional<TextPosting> pending_live_;
  std::optional<uint64_t> last_live_sequence_;
  TxCursor live_cursor_ = TxCursor::empty();
  std::vector<uint8_t> live_prefix_;
  bool live_exhausted_ = false;
  bool packed_ = false;
  SegmentState segment_state_ = SegmentState::Absent;
  uint64_t previous_segment_last_ = 0;
  TxCursor segment_cursor_ = TxCursor::empty();
  std::vector<uint8_t> segment_prefix_;
  std::vector<TextPosting> segment_postings_;
  size_t segment_position_ = 0;
  bool segments_exhausted_ = false;
  uint64_t expected_count_ = 0;
  uint64_t emitted_count_ = 0;
  bool count_checked_ = true;
};

}  // namespace zorvial::engine
