/*
 * Carries one row's text change into the index's postings, document frequencies, document length
 * and corpus statistics. update_text_index first reads the recorded length and statistics and
 * checks them against the old text, then walks the old and new terms together, and writes the
 * length and corpus records last. In packed mode the packed data stays as it is and live records
 * override it, with frequency 0 and an empty length value as deletion markers. Writes go out as
 * terms are visited and nothing here undoes them, so an error may follow earlier writes.
 */
#include "core/engine/src/index/text/text_maintenance.h"

#include <limits>
#include <map>
#include <string>
#include <string_view>

#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/src/index/text/text_point_read.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/engine/src/index/text/text_tree_reads.h"
#include "core/kernel/src/base/saturating.h"

namespace zorvial::engine {

namespace {

using kernel::Bytes;
using Terms = std::map<std::string, uint32_t, std::less<>>;

// One call's state: the row, the mode, what was read at the start, and the writer.
class RowMaintenance {
 public:
  // Keeps references to the database and the observer, so it must not outlive the call that made
  // it. `docs` is the document count before this change.
  RowMaintenance(Database& db, const IndexDescriptor& d, uint64_t sequence, bool packed,
                 bool in_block, uint64_t docs, const TextWriteObserver& observe)
      : db_(db),
        index_(d.id),
        sequence_(sequence),
        packed_(packed),
        in_block_(in_block),
        docs_(docs),
        observe_(observe) {}

  // The posting of `term`, from frequency `otf` in the old text to `ntf` in the new one.
  Result<void> posting(Bytes term, std::optional<uint32_t> otf, std::optional<uint32_t> ntf) {
    Key key = text_posting_key(index_, term, sequence_);
    auto stored = ZV_TRY(text_get(db_, Bytes(key)));
    if (stored) {
      // Frequency 0 is a deletion marker that is written only in packed mode, so the mode picks
      // the decoder.
      uint32_t frequency = packed_ ? ZV_TRY(decode_live_posting_value(Bytes(*stored)))
                                   : ZV_TRY(decode_text_posting_value(Bytes(*stored)));
      if (otf) {
        if (frequency != *otf)
          return std::unexpected(Error::corrupt("text posting disagrees with primary text"));
        if (ntf == otf) return {};
        if (ntf) return put(key, encode_text_posting_value(*ntf));
        // Packed data still holds this row, so deleting the live record would bring the packed
        // posting back; a marker hides it. A row outside the blocks has only the live record,
        // which can simply go.
        if (packed_ && in_block_) return put(key, encode_text_posting_value(0));
        return remove(key);
      }
      // Without an old frequency only a deletion marker may stand here.
      if (frequency != 0) return std::unexpected(Error::corrupt("unexpected text posting"));
      // The term returns to the row, and its new frequency replaces the marker.
      if (ntf) return put(key, encode_text_posting_value(*ntf));
      return {};
    }
    if (otf && !packed_) return std::unexpected(Error::corrupt("text posting is missing"));
    // In packed mode an old posting without a live record lives in a packed segment.
    if (ntf == otf) return {};
    if (ntf) return put(key, encode_text_posting_value(*ntf));
    // Reached only in packed mode for a term the new text dropped. With 2 in the segment, a new
    // frequency of 5 writes a live 5 above, and no new frequency writes 0 here.
    return put(key, encode_text_posting_value(0));
  }

  // The document frequency of `term`, after its posting step.
  Result<void> term_stats(Bytes term, bool in_old, bool in_new) {
    std::optional<uint64_t> df = ZV_TRY(read_text_term_stats(db_, index_, term));
    if (!df && in_old)
      return std::unexpected(Error::corrupt("text posting has no term statistics"));
    if (df && *df > docs_)
      return std::unexpected(Error::corrupt("text document frequency exceeds corpus"));
    // A term in both texts keeps its document frequency however its count in the row changed; the
    // checks above still run for it.
    if (in_old == in_new) return {};
    // Stays 1 for a term that had no statistics record, since this row is then its first document.
    uint64_t next = 1;
    if (in_new && df) {
      if (*df == kernel::kU64Max)
        return std::unexpected(Error::corrupt("text document frequency overflow"));
      next = *df + 1;
    } else if (in_old) {
      if (*df == 0) return std::unexpected(Error::corrupt("text document frequency underflow"));
      next = *df - 1;
    }
    Key key = text_term_stats_key(index_, term);
    // A term that loses its last document loses its record too, rather than keeping a 0.
    if (next == 0) return remove(key);
    return put(key, encode_text_term_stats(next));
  }

  Result<void> put(const Key& key, const std::vector<uint8_t>& value) {
    PageWalStore* store = ZV_TRY(require_writer(db_));
    ZV_TRY(writer_put(*store, Bytes(key), Bytes(value)));
    // Told only after the write succeeded; an empty observer is skipped.
    if (observe_) observe_(Bytes(key), Bytes(value));
    return {};
  }

  Result<void> remove(const Key& key) {
    PageWalStore* store = ZV_TRY(require_writer(db_));
    ZV_TRY(writer_delete(*store, Bytes(key)));
    // nullopt marks a removal, which stays distinct from a put of an empty value, the marker for a
    // hidden length.
    if (observe_) observe_(Bytes(key), std::nullopt);
    return {};
  }

 private:
  Database& db_;
  IndexId index_;
  uint64_t sequence_;
  bool packed_;
  bool in_block_;
  uint64_t docs_;
  const TextWriteObserver& observe_;
};

// Walks the union of the two term maps in ascending byte order, both maps at once.
Result<void> maintain_terms(RowMaintenance& row, const Terms& old_terms, const Terms& new_terms) {
  auto o = old_terms.begin();
  auto n = new_terms.begin();
  // Old {a:1, c:2} and new {b:1, c:3} give a (1, none), b (none, 1), c (2, 3). Each term comes
  // once, with at least one frequency set.
  while (o != old_terms.end() || n != new_terms.end()) {
    std::string_view term;
    std::optional<uint32_t> otf;
    std::optional<uint32_t> ntf;
    if (n == new_terms.end() || (o != old_terms.end() && o->first < n->first)) {
      term = o->first;
      // The iterator moves on, but `term` still views the key inside the map's node, which stays
      // valid as the maps are not changed.
      otf = (o++)->second;
    } else if (o == old_terms.end() || n->first < o->first) {
      term = n->first;
      ntf = (n++)->second;
    } else {
      term = o->first;
      otf = (o++)->second;
      ntf = (n++)->second;
    }
    ZV_TRY(row.posting(kernel::bytes_of(term), otf, ntf));
    ZV_TRY(row.term_stats(kernel::bytes_of(term), otf.has_value(), ntf.has_value()));
  }
  return {};
}

// The statistics after the row's change: one document less when it had a length, one more
// when it has a new text, and the tokens exchanged.
Result<TextCorpusStats> next_corpus_stats(const TextCorpusStats& stats, bool had_length,
                                          bool has_new, uint32_t old_tokens, uint32_t new_tokens) {
  // With 10 documents and 50 tokens, replacing a text of 5 tokens by one of 7 goes to 9 and 45,
  // then to 10 and 52. Taking the old part off first avoids a false overflow.
  TextCorpusStats next = stats;
  if (had_length) {
    if (next.document_count == 0)
      return std::unexpected(Error::corrupt("text document count underflow"));
    --next.document_count;
  }
  if (has_new) {
    if (next.document_count == kernel::kU64Max)
      return std::unexpected(Error::corrupt("text document count overflow"));
    ++next.document_count;
  }
  if (next.token_count < old_tokens)
    return std::unexpected(Error::corrupt("text token count underflow"));
  next.token_count -= old_tokens;
  // Compares the room left instead of the sum, which could wrap.
  if (kernel::kU64Max - next.token_count < new_tokens)
    return std::unexpected(Error::corrupt("text token count overflow"));
  next.token_count += new_tokens;
  return next;
}

}  // namespace

Result<void> update_text_index(Database& db, const IndexDescriptor& d, uint64_t sequence,
                               const std::optional<AnalyzedText>& old_text,
                               const std::optional<AnalyzedText>& new_text) {
  return update_text_index(db, d, sequence, old_text, new_text, TextWriteObserver{});
}

Result<void> update_text_index(Database& db, const IndexDescriptor& d, uint64_t sequence,
                               const std::optional<AnalyzedText>& old_text,
                               const std::optional<AnalyzedText>& new_text,
                               const TextWriteObserver& observe) {
  ZV_TRY(check_text_descriptor(d));

  TextNorm norm = ZV_TRY(read_text_doc_length(db, d.id, sequence));
  if (norm.length) {
    if (!old_text) return std::unexpected(Error::corrupt("text norm exists for absent old value"));
    if (*norm.length != old_text->token_count)
      return std::unexpected(Error::corrupt("text norm disagrees with primary text"));
  } else if (old_text && d.state == IndexState::Ready) {
    // Only a Ready index must know every old text. In another state a row may have no length yet,
    // and its old text is then treated as empty below.
    return std::unexpected(Error::corrupt("ready text index is missing a document norm"));
  }

  TextCorpusStats stats = ZV_TRY(read_text_corpus_stats(db, d.id));
  // The old text is present here, since a length without one was refused above. Testing now
  // reports the underflow before any write.
  if (norm.length && (stats.document_count == 0 || stats.token_count < old_text->token_count))
    return std::unexpected(Error::corrupt("text corpus statistics underflow"));

  static const AnalyzedText kEmpty;
  // Without a recorded length the old terms must not be passed on: their postings would be looked
  // for and reported missing, and their tokens subtracted though never counted.
  const AnalyzedText& old_effective = norm.length ? *old_text : kEmpty;
  const AnalyzedText& new_effective = new_text ? *new_text : kEmpty;

  RowMaintenance row(db, d, sequence, packed_text_mode(db), norm.in_block, stats.document_count,
                     observe);
  ZV_TRY(maintain_terms(row, old_effective.terms, new_effective.terms));

  TextCorpusStats next =
      ZV_TRY(next_corpus_stats(stats, norm.length.has_value(), new_text.has_value(),
                               old_effective.token_count, new_effective.token_count));

  Key length_key = text_doc_length_key(d.id, sequence);
  if (new_text) {
    // An empty optional differs from every count, so a row without a length gets a record even for
    // a text of 0 tokens. An equal length, live or packed, needs no write.
    if (norm.length != new_text->token_count)
      ZV_TRY(row.put(length_key, encode_text_doc_length(new_text->token_count)));
  } else if (norm.in_block) {
    // The empty value hides the packed length.
    ZV_TRY(row.put(length_key, {}));
  } else if (norm.length) {
    ZV_TRY(row.remove(length_key));
  }

  // Swapping a text of 5 tokens for another of 5 leaves both totals as they were, so the corpus
  // record is not rewritten.
  if (new_text.has_value() != norm.length.has_value() ||
      old_effective.token_count != new_effective.token_count)
    ZV_TRY(row.put(index_tag_key(kTextCorpusStatsTag, d.id), encode_text_corpus_stats(next)));
  return {};
}

// Has to run before the first update_text_index on an index, which reads this record and fails
// when it is missing. The write goes straight to the store, so no observer hears of it.
Result<void> write_empty_text_corpus(Database& db, IndexId index) {
  PageWalStore* store = ZV_TRY(require_writer(db));
  ZV_TRY(writer_put(*store, Bytes(index_tag_key(kTextCorpusStatsTag, index)),
                    Bytes(encode_text_corpus_stats(TextCorpusStats{}))));
  return {};
}

}  // namespace zorvial::engine
