/*
 * Merges the live and packed postings of one term in ascending order through two slots: the
 * decoded segment with a position in it, and one pending live record. Both next and skip_below
 * refill the slots first and then compare their sequences. They share the position and
 * emitted_count_, so calls of the two can be mixed and the count check at the end still adds up.
 * The two openers go through open_from and differ in where they seek and whether they check the
 * count.
 */
#include "core/engine/src/index/text/text_posting_stream.h"

#include <algorithm>
#include <utility>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/text_point_read.h"
#include "core/engine/src/index/text/text_segment.h"
#include "core/engine/src/keys/ord_u64.h"

namespace zorvial::engine {

namespace {

using kernel::Bytes;

}  // namespace

Result<TextPostingStream> TextPostingStream::open_from(Database& db, IndexId index, Bytes term,
                                                       Bytes seek_suffix) {
  // The suffix goes into the seek key alone. The stored prefixes stay bare, because the fill
  // methods test keys against them to notice where the term's records end.
  auto seek_key = [&](const std::vector<uint8_t>& prefix) {
    std::vector<uint8_t> key = prefix;
    key.insert(key.end(), seek_suffix.begin(), seek_suffix.end());
    return key;
  };
  TextPostingStream stream;
  stream.packed_ = packed_text_mode(db);
  if (stream.packed_) {
    stream.segment_prefix_ = text_segment_prefix(index, term);
    stream.segment_cursor_ = ZV_TRY(tx_cursor_seek(db, Bytes(seek_key(stream.segment_prefix_))));
    stream.segment_state_ = SegmentState::NotStarted;
  }
  // The closing 00 keeps longer terms out: without it the prefix of "ab" would also match records
  // of "abc".
  stream.live_prefix_ = index_tag_key(kTextPostingTag, index);
  stream.live_prefix_.insert(stream.live_prefix_.end(), term.begin(), term.end());
  stream.live_prefix_.push_back(0x00);
  stream.live_cursor_ = ZV_TRY(tx_cursor_seek(db, Bytes(seek_key(stream.live_prefix_))));
  return stream;
}

Result<TextPostingStream> TextPostingStream::open(Database& db, IndexId index, Bytes term,
                                                  uint64_t expected_count) {
  TextPostingStream stream = ZV_TRY(open_from(db, index, term, Bytes()));
  stream.expected_count_ = expected_count;
  return stream;
}

Result<TextPostingStream> TextPostingStream::open_at(Database& db, IndexId index, Bytes term,
                                                     uint64_t start) {
  std::vector<uint8_t> suffix;
  // With segments ending at 10 and 20 and a start of 15, the packed seek lands on the segment
  // keyed 20. That segment may begin at 12, so next() can yield 12 although it lies below the
  // start.
  push_ord_u64(suffix, start);
  TextPostingStream stream = ZV_TRY(open_from(db, index, term, Bytes(suffix)));
  stream.count_checked_ = false;
  return stream;
}

Result<void> TextPostingStream::fill_segments() {
  if (segment_state_ == SegmentState::Absent || segments_exhausted_) return {};
  // A new segment is decoded only when the position has passed the last posting of the current
  // one, since decoding replaces segment_postings_.
  while (segment_position_ >= segment_postings_.size()) {
    auto entry = ZV_TRY(segment_cursor_.next());
    if (!entry || !key_has_prefix(Bytes(entry->key), Bytes(segment_prefix_))) {
      // The used-up postings and their position stay as they are, so this flag is what keeps later
      // calls from reading the closed cursor again.
      segments_exhausted_ = true;
      segment_cursor_.close();
      return {};
    }
    uint64_t last_sequence = ZV_TRY(decode_segment_record(Bytes(entry->key), segment_prefix_.size(),
                                                          Bytes(entry->value), segment_postings_));
    // The first segment has no predecessor to compare with, hence the test for Loaded. After a
    // segment that ends at 20, one starting at 20 is refused and one starting at 21 is accepted.
    if (segment_state_ == SegmentState::Loaded &&
        segment_postings_.front().sequence <= previous_segment_last_)
      return std::unexpected(Error::corrupt("text segments overlap"));
    segment_state_ = SegmentState::Loaded;
    previous_segment_last_ = last_sequence;
    segment_position_ = 0;
  }
  return {};
}

Result<void> TextPostingStream::fill_live() {
  // A pending record survives several calls while packed postings with lower sequences go out
  // before it.
  if (pending_live_ || live_exhausted_) return {};
  auto entry = ZV_TRY(live_cursor_.next());
  if (!entry || !key_has_prefix(Bytes(entry->key), Bytes(live_prefix_))) {
    live_exhausted_ = true;
    live_cursor_.close();
    return {};
  }
  size_t position = live_prefix_.size();
  uint64_t sequence = ZV_TRY(decode_ord_u64(Bytes(entry->key), position));
  // Bytes left over after the sequence, sequence 0, and a sequence that repeats or falls are all
  // refused; the merge relies on strictly ascending input.
  if (sequence == 0 || position != entry->key.size() ||
      (last_live_sequence_ && sequence <= *last_live_sequence_))
    return std::unexpected(Error::corrupt("text posting identity/order"));
  uint32_t frequency = packed_ ? ZV_TRY(decode_live_posting_value(Bytes(entry->value)))
                               : ZV_TRY(decode_text_posting_value(Bytes(entry->value)));
  pending_live_ = TextPosting{sequence, frequency};
  last_live_sequence_ = sequence;
  return {};
}

QResult<void> TextPostingStream::skip_below(uint64_t target, BudgetMeter& meter) {
  ZV_TRY(fill_segments());
  ZV_TRY(fill_live());
  if (segment_state_ != SegmentState::Loaded || segment_position_ >= segment_postings_.size())
    return {};
  // Live records ascend, so the segment's postings below the pending one meet none of them.
  const uint64_t limit = pending_live_ ? std::min(target, pending_live_->sequence) : target;
  const auto from = segment_postings_.begin() + static_cast<ptrdiff_t>(segment_position_);
  // With postings 3, 5, 8, 12, a target of 10 and a pending live 8, the limit is 8 and the run is
  // 3 and 5. The packed 8 stays for next(), where the live record replaces it.
  const auto to = std::lower_bound(
      from, segment_postings_.end(), limit,
      [](const TextPosting& posting, uint64_t sequence) { return posting.sequence < sequence; });
  const auto count = static_cast<uint64_t>(to - from);
  if (count == 0) return {};
  // The inner min stops the unsigned subtraction from wrapping. With 10 expected and 8 emitted, 2
  // remain, so a run of 3 is left to next().
  if (count_checked_ && count > expected_count_ - std::min(expected_count_, emitted_count_))
    return {};
  const uint64_t charged = meter.work().text_postings;
  if (count > meter.budget().text_postings - std::min(meter.budget().text_postings, charged))
    return {};
  // The charge precedes the advance, so a refused charge leaves position and count unchanged.
  ZV_TRY(meter.charge(BudgetResource::TextPostings, count));
  segment_position_ += count;
  emitted_count_ += count;
  return {};
}

QResult<std::optional<TextPosting>> TextPostingStream::next(BudgetMeter& meter) {
  while (true) {
    ZV_TRY(fill_segments());
    ZV_TRY(fill_live());
    const TextPosting* segment =
        segment_state_ != SegmentState::Absent && segment_position_ < segment_postings_.size()
            ? &segment_postings_[segment_position_]
            : nullptr;
    std::optional<TextPosting> candidate;
    // If both slots hold 7 and the live frequency is 0, both are consumed here and the marker is
    // dropped below, so the packed 7 never surfaces.
    if (segment && pending_live_ && segment->sequence >= pending_live_->sequence) {
      // The live posting wins; an equal packed one is consumed with it.
      if (segment->sequence == pending_live_->sequence) ++segment_position_;
      candidate = std::exchange(pending_live_, std::nullopt);
    } else if (segment) {
      candidate = *segment;
      ++segment_position_;
    } else if (pending_live_) {
      candidate = std::exchange(pending_live_, std::nullopt);
    }

    ZV_TRY(meter.charge(BudgetResource::TextPostings, 1));
    if (!candidate) {
      if (count_checked_ && emitted_count_ != expected_count_)
        return std::unexpected(Error::corrupt("text posting count disagrees with term statistics"));
      return std::optional<TextPosting>{};
    }
    // Markers leave before the count test, so they use up budget but never count as emitted.
    if (candidate->frequency == 0) continue;
    // A surplus posting is refused before it is yielded, while a shortage shows only at the end.
    // With 3 expected, a fourth posting fails here, and an end after 2 fails above.
    if (count_checked_ && emitted_count_ == expected_count_)
      return std::unexpected(Error::corrupt("text posting count exceeds term statistics"));
    ++emitted_count_;
    return candidate;
  }
}

}  // namespace zorvial::engine
