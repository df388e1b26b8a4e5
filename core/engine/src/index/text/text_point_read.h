// Point readers of a text index: the frequency of a term in one document, the length of one
// document, the document frequency of a term, and whether any record lies under a prefix.
// They merge the live records with the packed ones (text_records.h):
//
// (1) Legacy mode: a live 'u' or 'v' record is the whole answer.
// (2) Packed mode: a live 'u' record of the term and sequence wins over the packed segment
//     (frequency 0: no posting); a live 'v' record of the sequence wins over the norm block
//     (empty value: no length).
//
// The two caches (TermPostingCache, TextNormCache) belong to the caller, one per statement
// (and, for norms, per index); they hold copies of stored records only and make lookups in
// ascending sequence order cheap: a live probe seeks only when the asked sequence passes the
// record the last probe found, and a segment or norm block is decoded once per run of
// sequences it answers for. Any order of lookups still answers correctly.
//
// Every reader refuses with Failed when the handle is poisoned and returns tree failures as
// engine errors (Kernel, StorePoisoned among them; Unsupported). None writes. One thread at a
// time, the handle's.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/text/norm_block.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The postings of the terms one statement asked for; entries are never evicted.
struct TermPostingCache {
  struct Entry {
    IndexId index;
    std::vector<uint8_t> term;
    std::vector<uint8_t> live_prefix;     // 'u' ord(index) term 00
    std::vector<uint8_t> segment_prefix;  // 'z' ord(index) term 00
    std::vector<uint8_t> scratch_key;
    bool probe_valid = false;
    uint64_t probe_start = 0;
    std::optional<TextPosting> probe_result;  // the first live 'u' at or after probe_start
    // The sequences segment_postings answers for; low > high is the empty range.
    uint64_t segment_low = 1;
    uint64_t segment_high = 0;
    std::vector<TextPosting> segment_postings;
  };
  std::vector<Entry> entries;
};

// The norms one statement read of one index.
struct TextNormCache {
  enum class Probe : uint8_t { NoneFound, Length, Empty };
  bool block_loaded = false;
  uint64_t block = 0;
  std::vector<NormEntry> block_entries;  // empty when the block has no record
  bool probe_valid = false;
  uint64_t probe_start = 0;
  Probe probe_result = Probe::NoneFound;  // the first live 'v' at or after probe_start
  uint64_t probe_sequence = 0;
  uint32_t probe_length = 0;
};

// A document's length, and whether the packed norm block of its sequence has an entry for it
// (always false in legacy mode; maintenance decides by it whether a removal needs a marker).
struct TextNorm {
  std::optional<uint32_t> length;
  bool in_block = false;
  bool operator==(const TextNorm&) const = default;
};

// The frequency of `term` in document `sequence`, none without a posting; `packed` is the
// database's packed-text feature. Errors (Corrupt): legacy: "text posting frequency length",
// "zero text posting frequency"; packed: the key integer texts, "text posting identity/order",
// "text posting frequency length", "text segment key identity", decode_text_segment's, "text
// segment key disagrees with its postings".
[[nodiscard]] Result<std::optional<uint32_t>> read_term_posting(Database& db, IndexId index,
                                                                kernel::Bytes term,
                                                                uint64_t sequence, bool packed,
                                                                TermPostingCache& cache);

// The length of document `sequence`, in the mode the handle's header names. Errors (Corrupt):
// "text document length"; packed: the key integer texts, "text norm key identity",
// decode_norm_block's.
[[nodiscard]] Result<TextNorm> read_text_norm(Database& db, IndexId index, uint64_t sequence,
                                              TextNormCache& cache);

// The packed half: the norm block's length of `sequence`, none when the block lacks it.
// Errors: decode_norm_block's.
[[nodiscard]] Result<std::optional<uint32_t>> read_packed_norm(TextNormCache& cache, Database& db,
                                                               IndexId index, uint64_t sequence);

// read_text_norm without a cache, for one document at a time (row maintenance).
[[nodiscard]] Result<TextNorm> read_text_doc_length(Database& db, IndexId index, uint64_t sequence);

// The document frequency of `term`, none without a 'w' record. Errors: decode_text_term_stats'.
[[nodiscard]] Result<std::optional<uint64_t>> read_text_term_stats(Database& db, IndexId index,
                                                                   kernel::Bytes term);

// Whether some key of the main tree starts with `prefix`.
[[nodiscard]] Result<bool> text_index_has_entries(Database& db, kernel::Bytes prefix);

// Whether the database keeps its text indexes in packed mode (feature bit 0x40).
bool packed_text_mode(const Database& db);

}  // namespace zorvial::engine
