/*
 * Fills a text index from the rows its collection already holds, gathering postings per term in
 * memory and writing them as finished segments. build_packed_text_index clears what an earlier
 * attempt left and hands over to PackedTextBuild, whose run() alternates scanning one batch of
 * rows with publishing the segments that batch closed. Each row's text passes through one
 * analyzer, whose term numbers index terms_, and from there into the segments, the norm blocks and
 * the corpus totals. Norm blocks stay in memory until every segment is written, and
 * text_build_road relies on that order when it decides how a building index may be filled.
 */
#include "core/engine/src/index/text/text_packed_build.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/index/text/norm_block.h"
#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/src/index/text/text_point_read.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/engine/src/index/text/text_row_text.h"
#include "core/engine/src/index/text/text_segment.h"
#include "core/engine/src/records/row_keys.h"
#include "core/kernel/src/base/saturating.h"

namespace zorvial::engine {

namespace {

using kernel::Bytes;

// A finished segment or term statistics record, held until publish() can write it in key order.
struct TextRecord {
  Key key;
  std::vector<uint8_t> value;
};

// One term of the build: its open segment and its document frequency so far.
struct TermBuilder {
  TextSegmentBuilder segment;
  uint64_t document_frequency = 0;
};

// Deletes every 'z', 'u' and 'w' record of the index, committing after each pass of at most
// 4096 keys.
Result<void> purge_text_records(Database& db, IndexId index) {
  // Each pass collects keys first and deletes them afterwards, so no cursor is open while the tree
  // changes. With 5000 records the passes delete 4096 and 904 keys, and a third pass that finds
  // nothing ends the loop.
  while (true) {
    std::vector<std::vector<uint8_t>> keys;
    for (uint8_t tag : {kTextSegmentTag, kTextPostingTag, kTextTermStatsTag}) {
      Key prefix = index_tag_key(tag, index);
      TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix)));
      while (keys.size() < kTextPurgeBatch) {
        std::optional<kernel::OwnedEntry> entry = ZV_TRY(cursor.next());
        if (!entry || !key_has_prefix(Bytes(entry->key), Bytes(prefix))) break;
        keys.push_back(std::move(entry->key));
      }
      // A full batch ends the pass before the next tag is looked at; the following pass starts
      // again at the first tag, where the deleted keys are gone.
      if (keys.size() == kTextPurgeBatch) break;
    }
    if (keys.empty()) return {};
    for (const std::vector<uint8_t>& key : keys) {
      PageWalStore* store = ZV_TRY(require_writer(db));
      ZV_TRY(writer_delete(*store, Bytes(key)));
    }
    ZV_TRY(flush_allocators(db));
  }
}

// The working state of one build.
class PackedTextBuild {
 public:
  PackedTextBuild(Database& db, IndexDescriptor& d, uint64_t chunk_size, uint64_t commit_interval)
      : db_(db),
        d_(d),
        chunk_size_(chunk_size),
        commit_interval_(commit_interval),
        row_prefix_(collection_key_prefix(kRowKeyTag, d.collection)) {}

  // Scans and publishes in turn. Publishing waits until scan_batch has returned and its cursor is
  // gone, so a commit made by write() never falls inside a walk.
  Result<void> run() {
    uint64_t resume = 0;
    while (true) {
      ZV_TRY(scan_batch(resume));
      if (buffered_ > kTextBuildMemoryThreshold) {
        // Closing every segment gives up some packing to bound memory: a term may get several
        // short segments, each with its own key. Terms with nothing open are skipped, as an empty
        // segment has no last sequence to be keyed by.
        for (uint32_t t = 0; t < terms_.size(); ++t)
          if (terms_[t].segment.count() > 0) ZV_TRY(close_segment(t));
        buffered_ = 0;
      }
      ZV_TRY(publish());
      if (finished_) break;
      resume = last_sequence_;
    }
    return finish();
  }

 private:
  // Walks the rows after `resume` (from the first row when 0) until the batch is full or the
  // collection ends.
  Result<void> scan_batch(uint64_t resume) {
    resume_ = resume;
    visited_ = 0;
    // Only a row beyond the batch limit clears this. A collection of exactly 65536 rows therefore
    // ends in one batch, while one of 65537 needs a second batch for the last row.
    finished_ = true;
    Key start = resume == 0 ? row_prefix_ : entity_key(EntityId{d_.collection, resume});
    TxCursor cursor = ZV_TRY(tx_cursor_seek(db_, Bytes(start)));
    auto visit = [&](Bytes key, Bytes record) {
      return index_document_text(key, record) ? kernel::WalkStep::kContinue
                                              : kernel::WalkStep::kStop;
    };
    ZV_TRY(cursor.walk(visit));
    // The walk callback can only say stop or continue, so a row's error travels through error_ and
    // is handed on here.
    if (error_) return std::unexpected(std::move(*error_));
    return {};
  }

  // The per-row step of the walk: whether it goes on.
  bool index_document_text(Bytes key, Bytes record) {
    // The first key outside the collection's prefix ends the walk, with finished_ still true.
    if (!key_has_prefix(key, Bytes(row_prefix_))) return false;
    auto entity = decode_entity_key(key);
    if (!entity) return stop(std::move(entity).error());
    // A resumed scan seeks to the key of the last row already indexed, so that row comes up again
    // and must be passed over, or its postings would be added twice.
    if (entity->sequence <= resume_) return true;
    if (visited_ == kTextScanBatch) {
      finished_ = false;
      return false;
    }
    if (auto indexed = index_row(entity->sequence, record); !indexed)
      return stop(std::move(indexed).error());
    // Rows without text count as visited too, so a batch limits the rows walked and not the
    // documents indexed.
    ++visited_;
    last_sequence_ = entity->sequence;
    return true;
  }

  bool stop(Error e) {
    error_ = std::move(e);
    return false;
  }

  // Adds one row to the build. A row without a text value adds nothing at all, but a text that
  // yields no terms is still a document: it gets a norm entry and raises docs_.
  Result<void> index_row(uint64_t sequence, Bytes record) {
    std::optional<std::string> text = ZV_TRY(stored_row_text(db_, d_.field, record));
    if (!text) return {};
    AnalyzerResult<uint32_t> tokens = analyzer_.analyze_document(*text);
    if (!tokens) return std::unexpected(Error::invalid_input(std::string(tokens.error().message)));
    // The analyzer numbers terms across the whole build, so terms_ grows with its list before any
    // posting is added by number.
    if (terms_.size() < analyzer_.terms().size()) terms_.resize(analyzer_.terms().size());
    for (auto [t, frequency] : analyzer_.output()) ZV_TRY(add_posting(t, sequence, frequency));
    std::optional<FinishedNormBlock> block = ZV_TRY(norms_.push(sequence, *tokens));
    if (block) norm_records_.push_back(std::move(*block));
    if (docs_ == kernel::kU64Max)
      return std::unexpected(Error::corrupt("text document count overflow"));
    ++docs_;
    // The room left is compared before adding, because the unsigned sum would wrap silently.
    if (kernel::kU64Max - tokens_ < *tokens)
      return std::unexpected(Error::corrupt("text token count overflow"));
    tokens_ += *tokens;
    return {};
  }

  // Appends one posting to the term's open segment. The document frequency counts over all
  // segments of the term, so closing one does not reset it.
  Result<void> add_posting(uint32_t t, uint64_t sequence, uint32_t frequency) {
    if (frequency == 0) return std::unexpected(Error::corrupt("zero text posting frequency"));
    TermBuilder& term = terms_[t];
    if (term.document_frequency == kernel::kU64Max)
      return std::unexpected(Error::corrupt("text document frequency overflow"));
    ++term.document_frequency;
    if (term.segment.count() > 0 && sequence <= term.segment.last_sequence())
      return std::unexpected(Error::corrupt("text segment postings must ascend"));
    // A full segment is closed first and the same posting then opens the next one. The body size
    // is read only after that, so buffered_ grows by just the bytes this posting adds.
    if (!term.segment.has_room_for(sequence, frequency)) ZV_TRY(close_segment(t));
    uint64_t before = term.segment.body_size();
    term.segment.append(sequence, frequency);
    buffered_ += term.segment.body_size() - before;
    return {};
  }

  // Finishes term t's open segment into the records waiting to be published.
  Result<void> close_segment(uint32_t t) {
    TextSegmentBuilder& segment = terms_[t].segment;
    // The body size is taken before finish(), while the segment still holds its postings; the
    // minimum keeps the unsigned counter from wrapping below zero.
    buffered_ -= std::min<uint64_t>(buffered_, segment.body_size());
    FinishedTextSegment finished = ZV_TRY(segment.finish());
    // The key ends in the segment's last sequence, which lets a reader find the segment for a row
    // by seeking to the first key at or above that row.
    records_.push_back(TextRecord{
        text_segment_key(d_.id, kernel::bytes_of(analyzer_.terms()[t]), finished.last_sequence),
        std::move(finished.value)});
    return {};
  }

  // Writes the waiting records in key order.
  Result<void> publish() {
    if (records_.empty()) return {};
    // The feature must be set before the first packed record, since readers choose between legacy
    // and packed lookup by it.
    if (!published_) {
      ZV_TRY(admit_packed_text_feature(db_));
      published_ = true;
    }
    std::sort(records_.begin(), records_.end(),
              [](const TextRecord& a, const TextRecord& b) { return a.key < b.key; });
    for (const TextRecord& record : records_) ZV_TRY(write(record.key, record.value));
    records_.clear();
    return {};
  }

  // One put, counted in units and chunks; commits every commit_interval chunks.
  Result<void> write(const Key& key, const std::vector<uint8_t>& value) {
    PageWalStore* store = ZV_TRY(require_writer(db_));
    ZV_TRY(writer_put(*store, Bytes(key), Bytes(value)));
    // A value of 3600 bytes counts 3600 / 64 + 1 = 57 units. With a chunk_size of 100 the second
    // such record reaches 114 and completes a chunk; the surplus 14 is dropped, and one record
    // never completes more than one chunk.
    units_ += value.size() / kTextPublishUnitBytes + 1;
    if (units_ >= chunk_size_) {
      units_ = 0;
      if (++chunks_ % commit_interval_ == 0) ZV_TRY(flush_allocators(db_));
    }
    return {};
  }

  // Writes everything still held in memory and turns the index ready. Interval commits may fall
  // among the segments and norm blocks, but the index keeps its building state until the last
  // commit here.
  Result<void> finish() {
    // The last norm block exists only if a document was pushed.
    if (docs_ > 0) norm_records_.push_back(ZV_TRY(norms_.finish()));
    for (uint32_t t = 0; t < terms_.size(); ++t) {
      if (terms_[t].document_frequency == 0) continue;
      if (terms_[t].segment.count() > 0) ZV_TRY(close_segment(t));
      // Each term with postings gets its statistics here, even when its last segment was closed in
      // an earlier batch, because only now is the document frequency final.
      records_.push_back(
          TextRecord{text_term_stats_key(d_.id, kernel::bytes_of(analyzer_.terms()[t])),
                     encode_text_term_stats(terms_[t].document_frequency)});
    }
    ZV_TRY(publish());
    // Documents whose texts yield no terms leave norm blocks but no segments, so publish() may
    // never have set the feature.
    if (!published_ && !norm_records_.empty()) ZV_TRY(admit_packed_text_feature(db_));
    for (const FinishedNormBlock& block : norm_records_)
      ZV_TRY(write(norm_block_key(d_.id, block.block), block.value));
    PageWalStore* store = ZV_TRY(require_writer(db_));
    // This put bypasses write() and its commit count, so no interval commit separates the corpus
    // totals from the descriptor that follows.
    ZV_TRY(writer_put(*store, Bytes(index_tag_key(kTextCorpusStatsTag, d_.id)),
                      Bytes(encode_text_corpus_stats(TextCorpusStats{docs_, tokens_}))));
    IndexDescriptor ready = d_;
    ready.state = IndexState::Ready;
    ZV_TRY(encode_index_descriptor(db_, ready));
    ZV_TRY(flush_allocators(db_));
    // The caller's descriptor changes only after the commit succeeded; on any failure it still
    // says building.
    d_ = std::move(ready);
    return {};
  }

  Database& db_;
  IndexDescriptor& d_;
  uint64_t chunk_size_;
  uint64_t commit_interval_;
  Key row_prefix_;

  // One analyzer serves the whole build, because its term numbers must keep meaning the same terms
  // from batch to batch.
  BuildAnalyzer analyzer_;
  std::vector<TermBuilder> terms_;
  // Body bytes of all open segments, compared with the memory threshold after each batch.
  uint64_t buffered_ = 0;
  std::vector<TextRecord> records_;
  NormBlockBuilder norms_;
  std::vector<FinishedNormBlock> norm_records_;
  uint64_t docs_ = 0;
  uint64_t tokens_ = 0;
  uint64_t units_ = 0;
  uint64_t chunks_ = 0;
  // Whether publish() has already set the packed-text feature in this build.
  bool published_ = false;

  // The batch being scanned.
  uint64_t resume_ = 0;
  uint64_t visited_ = 0;
  // The last row counted in the batch, from which the next batch resumes.
  uint64_t last_sequence_ = 0;
  bool finished_ = true;
  std::optional<Error> error_;
};

}  // namespace

// Document lengths are not purged here: text_build_road picks this build only for an index that
// holds none.
Result<void> build_packed_text_index(Database& db, IndexDescriptor& d, uint64_t chunk_size,
                                     uint64_t commit_interval) {
  ZV_TRY(check_text_descriptor(d));
  ZV_TRY(purge_text_records(db, d.id));
  TextCorpusStats stats = ZV_TRY(read_text_corpus_stats(db, d.id));
  // The totals are rewritten only when they differ from zero, which spares a fresh index a
  // needless commit.
  if (stats != TextCorpusStats{}) {
    PageWalStore* store = ZV_TRY(require_writer(db));
    ZV_TRY(writer_put(*store, Bytes(index_tag_key(kTextCorpusStatsTag, d.id)),
                      Bytes(encode_text_corpus_stats(TextCorpusStats{}))));
    ZV_TRY(flush_allocators(db));
  }
  PackedTextBuild build(db, d, chunk_size, commit_interval);
  return build.run();
}

// Lengths are looked for first, as live records and then as norm blocks. A packed build that
// stopped while still writing segments has left no lengths, so it gets the packed road again and
// its segments are purged.
Result<TextBuildRoad> text_build_road(Database& db, IndexId index) {
  bool lengths = ZV_TRY(text_index_has_entries(db, Bytes(index_tag_key(kTextDocLengthTag, index))));
  if (!lengths)
    lengths = ZV_TRY(text_index_has_entries(db, Bytes(index_tag_key(kTextNormBlockTag, index))));
  if (!lengths) return TextBuildRoad::Packed;
  bool segments = ZV_TRY(text_index_has_entries(db, Bytes(index_tag_key(kTextSegmentTag, index))));
  if (segments)
    return std::unexpected(Error::invalid_input(
        "this text index's packed build was interrupted after it published documents; cancel it "
        "with begin_drop_index and create it again"));
  return TextBuildRoad::RowByRow;
}

}  // namespace zorvial::engine
