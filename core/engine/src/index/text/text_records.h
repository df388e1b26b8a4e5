// The values of the single-record families of a text index, and the two in-memory forms that
// the postings and the corpus statistics take.
//
//   'u' ord(index) term 00 ord(sequence)   live posting: be32 term frequency
//   'v' ord(index) ord(sequence)           document length: be32, or empty (packed mode: the
//                                          deletion marker of a packed length)
//   'w' ord(index) term 00                 term statistics: be64 document frequency, >= 1
//   'x' ord(index)                         corpus statistics: be64 document count, be64 token
//                                          count
// (keys: catalog/format/catalog_keys.h; the packed families 'z' and '{': text_segment.h and
// norm_block.h.) A term is 1 to 128 bytes of UTF-8 without 00, so the prefix up to and with
// the 00 selects one term's records, in sequence order.
//
// (1) Legacy mode (the packed-text feature clear): every live posting is at least 1 and every
//     'v' value is exactly 4 bytes.
// (2) Packed mode: a live 'u' of frequency 0 deletes the packed posting of the same term and
//     sequence; an empty 'v' deletes the packed length of the same sequence.
// (3) The 'x' token count is the sum of the lengths of the documents that have one, and the
//     document count their number; a 'w' document frequency counts the documents with a
//     posting of the term.
//
// Every decoder refuses a damaged value with Corrupt and its fixed text; none repairs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// One posting of a term: the row's entity sequence (>= 1) and the term's frequency in it.
struct TextPosting {
  uint64_t sequence = 0;
  uint32_t frequency = 0;
  bool operator==(const TextPosting&) const = default;
};

// The 'x' record: the number of documents that have a length, and the sum of those lengths.
struct TextCorpusStats {
  uint64_t document_count = 0;
  uint64_t token_count = 0;
  bool operator==(const TextCorpusStats&) const = default;
};

// The four-byte values of 'u' and 'v', the eight-byte 'w' value and the sixteen-byte 'x' value.
std::vector<uint8_t> encode_text_posting_value(uint32_t frequency);
std::vector<uint8_t> encode_text_doc_length(uint32_t length);
std::vector<uint8_t> encode_text_term_stats(uint64_t document_frequency);
std::vector<uint8_t> encode_text_corpus_stats(const TextCorpusStats& stats);

// A 'v' value: its length, or none for an empty value when `empty_allowed` (packed mode).
// Errors (Corrupt): "text norm value length" (empty, not allowed), "text document length"
// (any length but 0 and 4).
[[nodiscard]] Result<std::optional<uint32_t>> decode_text_doc_length(kernel::Bytes value,
                                                                     bool empty_allowed);
// A live 'u' value of packed mode: any u32, 0 being the deletion marker. Errors (Corrupt):
// "text posting frequency length".
[[nodiscard]] Result<uint32_t> decode_live_posting_value(kernel::Bytes value);
// A legacy 'u' value. Errors (Corrupt): "text posting frequency length", "zero text posting
// frequency".
[[nodiscard]] Result<uint32_t> decode_text_posting_value(kernel::Bytes value);
// A 'w' value. Errors (Corrupt): "text term statistics length", "zero persisted document
// frequency".
[[nodiscard]] Result<uint64_t> decode_text_term_stats(kernel::Bytes value);
// An 'x' value. Errors (Corrupt): "text corpus statistics length".
[[nodiscard]] Result<TextCorpusStats> decode_text_corpus_stats(kernel::Bytes value);

// Whether a descriptor has the one form of a text index: family text, indexed field of kind
// text, not unique, version 1. Errors (Corrupt): "text descriptor family/options".
[[nodiscard]] Result<void> check_text_descriptor(const IndexDescriptor& descriptor);

}  // namespace zorvial::engine
