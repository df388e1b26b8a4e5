/*
 * Answers point questions about a text index: a term's frequency in one row, a row's length, a
 * term's document frequency, and whether a prefix holds any record. In legacy mode postings and
 * lengths come from a single get; in packed mode a live record for the row overrides the packed
 * one, and a live frequency of 0 or an empty length hides it. The cached packed readers seek to
 * the first key at or above the row, so one read answers for a range of rows. The caller owns
 * these caches and gains most by asking in ascending row order. Nothing here notices a later
 * write, so cached answers hold only while the index's records stay unchanged.
 */
#include "core/engine/src/index/text/text_point_read.h"

#include <algorithm>
#include <limits>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/text_segment.h"
#include "core/engine/src/index/text/text_tree_reads.h"
#include "core/engine/src/keys/ord_u64.h"

namespace zorvial::engine {

namespace {

using kernel::Bytes;

// The one ord(n) that fills `key` past `prefix`; 0 or trailing bytes are `identity`.
Result<uint64_t> sequence_after(Bytes key, size_t prefix_size, const char* identity) {
  // Decoding moves position past the number, so any byte left over shows a key that is not exactly
  // prefix and sequence.
  size_t position = prefix_size;
  uint64_t sequence = ZV_TRY(decode_ord_u64(key, position));
  if (sequence == 0 || position != key.size()) return std::unexpected(Error::corrupt(identity));
  return sequence;
}

// `prefix` then ord(sequence), built in the entry's scratch buffer.
Bytes probe_key(std::vector<uint8_t>& scratch, const std::vector<uint8_t>& prefix,
                uint64_t sequence) {
  // The returned view points into scratch and is overwritten by the entry's next probe, whether
  // for a live posting or a segment, so it must be used at once.
  scratch.assign(prefix.begin(), prefix.end());
  push_ord_u64(scratch, sequence);
  return Bytes(scratch);
}

// Finds the cache entry for this index and term, or adds one with its key prefixes built once for
// all later probes. The search is linear, which suits a cache holding few terms.
TermPostingCache::Entry& posting_entry(TermPostingCache& cache, IndexId index, Bytes term) {
  for (TermPostingCache::Entry& entry : cache.entries) {
    if (entry.index == index && std::ranges::equal(entry.term, term)) return entry;
  }
  TermPostingCache::Entry& entry = cache.entries.emplace_back();
  entry.index = index;
  entry.term.assign(term.begin(), term.end());
  entry.live_prefix = index_tag_key(kTextPostingTag, index);
  entry.live_prefix.insert(entry.live_prefix.end(), term.begin(), term.end());
  // The zero byte ends the term, so that a probe for "car" does not accept postings of "carpet".
  entry.live_prefix.push_back(0x00);
  entry.segment_prefix = text_segment_prefix(index, term);
  return entry;
}

// Refreshes the live 'u' probe unless the last one still answers for `sequence`: it started at
// or below it and found nothing, or found a posting at or above it.
Result<void> probe_live_posting(Database& db, TermPostingCache::Entry& entry, uint64_t sequence) {
  // If a probe at 10 found a posting at 25, it answers for 10 to 25: rows 10 to 24 have no live
  // posting and 25 has the one found. Row 26 or row 9 needs a new probe. A probe that found
  // nothing answers for every row from its start upward.
  if (entry.probe_valid && sequence >= entry.probe_start &&
      (!entry.probe_result || entry.probe_result->sequence >= sequence)) {
    return {};
  }
  // Cleared before reading, so a failed read or a corrupt record cannot leave an old answer marked
  // as valid.
  entry.probe_valid = false;
  auto found =
      ZV_TRY(text_first_entry(db, probe_key(entry.scratch_key, entry.live_prefix, sequence)));
  std::optional<TextPosting> result;
  if (found && key_has_prefix(Bytes(found->key), Bytes(entry.live_prefix))) {
    uint64_t at = ZV_TRY(
        sequence_after(Bytes(found->key), entry.live_prefix.size(), "text posting identity/order"));
    uint32_t frequency = ZV_TRY(decode_live_posting_value(Bytes(found->value)));
    // A frequency of 0 is kept as a found posting, since read_term_posting must tell a removed
    // term from one without a live record.
    result = TextPosting{at, frequency};
  }
  entry.probe_start = sequence;
  entry.probe_result = result;
  entry.probe_valid = true;
  return {};
}

// Loads the one segment that can hold `sequence` unless the loaded one answers for it.
Result<void> load_segment(Database& db, TermPostingCache::Entry& entry, uint64_t sequence) {
  // Segments are keyed by their last sequence, so the first key at or above the row is the only
  // one that can hold it. With segments ending at 100 and 250, row 120 loads the second, which
  // then answers for 120 to 250.
  if (sequence >= entry.segment_low && sequence <= entry.segment_high) return {};
  // The range 1 to 0 contains no row, so after an error the next call reads again.
  entry.segment_low = 1;
  entry.segment_high = 0;
  entry.segment_postings.clear();
  auto found =
      ZV_TRY(text_first_entry(db, probe_key(entry.scratch_key, entry.segment_prefix, sequence)));
  if (!found || !key_has_prefix(Bytes(found->key), Bytes(entry.segment_prefix))) {
    // No segment of the term ends at or after this row, so the empty posting list answers for
    // every higher row as well.
    entry.segment_low = sequence;
    entry.segment_high = std::numeric_limits<uint64_t>::max();
    return {};
  }
  auto last_sequence = decode_segment_record(Bytes(found->key), entry.segment_prefix.size(),
                                             Bytes(found->value), entry.segment_postings);
  if (!last_sequence) {
    entry.segment_postings.clear();
    return std::unexpected(std::move(last_sequence).error());
  }
  // The range starts at the requested row and not at the segment's first posting, because lower
  // rows may belong to the segment before it.
  entry.segment_low = sequence;
  entry.segment_high = *last_sequence;
  return {};
}

// The legacy 'v' value: exactly four bytes.
Result<std::optional<uint32_t>> legacy_doc_length(
    const std::optional<std::vector<uint8_t>>& value) {
  if (!value) return std::optional<uint32_t>{};
  // Legacy mode has no deletion marker, so an empty value is as corrupt here as any other wrong
  // size.
  if (value->size() != 4) return std::unexpected(Error::corrupt("text document length"));
  return std::optional<uint32_t>(kernel::load_be<uint32_t>(value->data()));
}

// Refreshes the live 'v' probe of the norm cache under the same reuse rule as the postings'.
Result<void> probe_live_norm(Database& db, TextNormCache& cache, IndexId index, uint64_t sequence) {
  if (cache.probe_valid && sequence >= cache.probe_start &&
      (cache.probe_result == TextNormCache::Probe::NoneFound || cache.probe_sequence >= sequence)) {
    return {};
  }
  cache.probe_valid = false;
  Key prefix = index_tag_key(kTextDocLengthTag, index);
  Key key = text_doc_length_key(index, sequence);
  auto found = ZV_TRY(text_first_entry(db, Bytes(key)));
  TextNormCache::Probe result = TextNormCache::Probe::NoneFound;
  uint64_t at = 0;
  uint32_t length = 0;
  if (found && key_has_prefix(Bytes(found->key), Bytes(prefix))) {
    at = ZV_TRY(sequence_after(Bytes(found->key), prefix.size(), "text norm key identity"));
    std::optional<uint32_t> stored = ZV_TRY(decode_text_doc_length(Bytes(found->value), true));
    // An empty value marks a packed row as deleted. It is kept apart from NoneFound, as it must
    // hide the length in the norm block where NoneFound lets it through.
    result = stored ? TextNormCache::Probe::Length : TextNormCache::Probe::Empty;
    length = stored.value_or(0);
  }
  cache.probe_start = sequence;
  cache.probe_result = result;
  cache.probe_sequence = at;
  cache.probe_length = length;
  cache.probe_valid = true;
  return {};
}

}  // namespace

// The flag belongs to the whole database, so all its text indexes change mode together.
bool packed_text_mode(const Database& db) {
  return (db.feature_word() & feature::kPackedText) != 0;
}

// The caller passes the mode in, and the cache is used only when packed is true. None means the
// term does not occur in the row, whether no record exists or a live record removes it.
Result<std::optional<uint32_t>> read_term_posting(Database& db, IndexId index, Bytes term,
                                                  uint64_t sequence, bool packed,
                                                  TermPostingCache& cache) {
  if (!packed) {
    auto value = ZV_TRY(text_get(db, Bytes(text_posting_key(index, term, sequence))));
    if (!value) return std::optional<uint32_t>{};
    return std::optional<uint32_t>(ZV_TRY(decode_text_posting_value(Bytes(*value))));
  }
  TermPostingCache::Entry& entry = posting_entry(cache, index, term);
  ZV_TRY(probe_live_posting(db, entry, sequence));
  // A live record for exactly this row decides the answer without a look at the segments. If the
  // segment says 3 and the live record says 0, the result is none.
  if (entry.probe_result && entry.probe_result->sequence == sequence) {
    uint32_t frequency = entry.probe_result->frequency;
    return frequency == 0 ? std::optional<uint32_t>{} : std::optional<uint32_t>(frequency);
  }
  ZV_TRY(load_segment(db, entry, sequence));
  // Postings ascend by sequence within a segment, which the binary search depends on. A loaded
  // segment may span the row without holding it, hence the exact comparison.
  auto found =
      std::ranges::lower_bound(entry.segment_postings, sequence, {}, &TextPosting::sequence);
  if (found == entry.segment_postings.end() || found->sequence != sequence)
    return std::optional<uint32_t>{};
  return std::optional<uint32_t>(found->frequency);
}

Result<std::optional<uint32_t>> read_packed_norm(TextNormCache& cache, Database& db, IndexId index,
                                                 uint64_t sequence) {
  // A block covers 256 consecutive sequences: row 1000 lies in block 3 at offset 232, as 3 * 256 +
  // 232 = 1000.
  uint64_t block = sequence >> 8;
  if (!cache.block_loaded || cache.block != block) {
    cache.block_loaded = false;
    cache.block_entries.clear();
    auto value = ZV_TRY(text_get(db, Bytes(norm_block_key(index, block))));
    if (value) {
      Result<void> decoded = decode_norm_block(Bytes(*value), cache.block_entries);
      if (!decoded) {
        cache.block_entries.clear();
        return std::unexpected(std::move(decoded).error());
      }
    }
    cache.block = block;
    // A block that does not exist is cached as loaded with no entries, so further rows in it cost
    // no read. A block that fails to decode stays unloaded.
    cache.block_loaded = true;
  }
  const std::vector<NormEntry>& entries = cache.block_entries;
  uint64_t offset = sequence & 0xFF;
  // A block dense up to the offset holds it at that position.
  if (offset < entries.size() && entries[offset].offset == offset)
    return std::optional<uint32_t>(entries[offset].length);
  // Blocks with gaps fall back to a binary search over the ascending offsets.
  auto found = std::ranges::lower_bound(entries, offset, {}, &NormEntry::offset);
  if (found == entries.end() || found->offset != offset) return std::optional<uint32_t>{};
  return std::optional<uint32_t>(found->length);
}

Result<TextNorm> read_text_norm(Database& db, IndexId index, uint64_t sequence,
                                TextNormCache& cache) {
  if (!packed_text_mode(db)) {
    auto value = ZV_TRY(text_get(db, Bytes(text_doc_length_key(index, sequence))));
    return TextNorm{ZV_TRY(legacy_doc_length(value)), false};
  }
  ZV_TRY(probe_live_norm(db, cache, index, sequence));
  // The block is read even when the live probe already has the length, because the result also
  // tells whether a packed record exists for the row. That flag stays true when a live record
  // overrides or hides the packed length.
  std::optional<uint32_t> in_block = ZV_TRY(read_packed_norm(cache, db, index, sequence));
  TextNorm norm{in_block, in_block.has_value()};
  if (cache.probe_result != TextNormCache::Probe::NoneFound && cache.probe_sequence == sequence) {
    norm.length = cache.probe_result == TextNormCache::Probe::Length
                      ? std::optional<uint32_t>(cache.probe_length)
                      : std::nullopt;
  }
  return norm;
}

// Gives the same answer as read_text_norm for a single row without a caller's cache. It fetches
// the live record by its exact key instead of seeking, and its block cache lasts for this call
// only.
Result<TextNorm> read_text_doc_length(Database& db, IndexId index, uint64_t sequence) {
  auto value = ZV_TRY(text_get(db, Bytes(text_doc_length_key(index, sequence))));
  if (!packed_text_mode(db)) return TextNorm{ZV_TRY(legacy_doc_length(value)), false};
  TextNormCache fresh;
  std::optional<uint32_t> in_block = ZV_TRY(read_packed_norm(fresh, db, index, sequence));
  TextNorm norm{in_block, in_block.has_value()};
  // A live record replaces the block's length even when it is empty, which turns the length into
  // none; without a live record the block's value stands.
  if (value) norm.length = ZV_TRY(decode_text_doc_length(Bytes(*value), true));
  return norm;
}

// Term statistics have one form in both modes, so no mode check is needed. A term without a record
// gives none and not an error, leaving the caller to decide whether that is corrupt.
Result<std::optional<uint64_t>> read_text_term_stats(Database& db, IndexId index, Bytes term) {
  auto value = ZV_TRY(text_get(db, Bytes(text_term_stats_key(index, term))));
  if (!value) return std::optional<uint64_t>{};
  return std::optional<uint64_t>(ZV_TRY(decode_text_term_stats(Bytes(*value))));
}

Result<bool> text_index_has_entries(Database& db, Bytes prefix) {
  auto found = ZV_TRY(text_first_entry(db, prefix));
  // The seek returns the first key at or above the prefix, which may belong to another tag or
  // index, so finding an entry is not enough.
  return found && key_has_prefix(Bytes(found->key), prefix);
}

}  // namespace zorvial::engine
