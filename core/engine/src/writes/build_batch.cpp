/*
 * Turns one batch of prepared rows into index entries, then records how far the build has come.
 * The descriptor's family picks one writer, which first asserts that the rows carry that family's
 * material. The exact and quantized vector families share a loop that puts at most one entry per
 * row, text gathers its new documents in memory before writing them, and graph nodes go in one by
 * one. The descriptor changes only after the writer has succeeded, first in memory and then in the
 * store.
 */
#include "core/engine/src/writes/build_batch.h"

#include <map>
#include <string_view>
#include <utility>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/index/text/text_point_read.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/engine/src/index/text/text_tree_reads.h"
#include "core/engine/src/index/vector/exact_locator.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vamana_maintenance.h"
#include "core/engine/src/writes/index_maintenance.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

using kernel::Bytes;

// Runs over the whole batch before the first put, so the later std::get calls meet the alternative
// they name.
template <class Material>
void check_material(const std::vector<BuildRowEntry>& batch, const char* family) {
  for (const BuildRowEntry& entry : batch)
    ZV_ASSERT(std::holds_alternative<Material>(entry.material), "build batch of a ", family,
              " index holds material of another family");
}

// Puts each row's one entry, the material's bytes under key_of(sequence), in the batch's
// sequence order (which is the entries' key order); rows without material write nothing.
template <class Material, class KeyOf>
Result<void> put_row_entries(Database& db, const std::vector<BuildRowEntry>& batch,
                             std::optional<std::vector<uint8_t>> Material::*bytes, KeyOf key_of) {
  for (const BuildRowEntry& entry : batch) {
    const auto& value = std::get<Material>(entry.material).*bytes;
    if (!value) continue;
    Key key = key_of(entry.sequence);
    PageWalStore* store = ZV_TRY(require_writer(db));
    ZV_TRY(writer_put(*store, Bytes(key), Bytes(*value)));
  }
  return {};
}

Result<void> write_exact_vector(Database& db, const IndexDescriptor& d,
                                const std::vector<BuildRowEntry>& batch) {
  check_material<ExactVectorMaterial>(batch, "exact vector");
  ZV_TRY(check_exact_vector_descriptor(d));
  return put_row_entries(db, batch, &ExactVectorMaterial::locator,
                         [&](uint64_t sequence) { return exact_locator_key(d.id, sequence); });
}

Result<void> write_quantized_vector(Database& db, const IndexDescriptor& d,
                                    const std::vector<BuildRowEntry>& batch) {
  check_material<QuantizedMaterial>(batch, "quantized vector");
  ZV_TRY(check_quantized_vector_descriptor(d));
  return put_row_entries(db, batch, &QuantizedMaterial::record,
                         [&](uint64_t sequence) { return quantized_entry_key(d.id, sequence); });
}

// A row that already has a document length is brought up to date by the row maintenance; the
// others are new documents, whose postings, lengths, term and corpus statistics are written
// together once the whole batch is read: each term's statistics once, its postings side by
// side in sequence order.
Result<void> write_text(Database& db, const IndexDescriptor& d,
                        const std::vector<BuildRowEntry>& batch) {
  check_material<TextMaterial>(batch, "text");
  ZV_TRY(check_text_descriptor(d));
  // Read once before the loop and written back at the end with the new documents added, so the
  // final put replaces any change made to the stored totals in between.
  const TextCorpusStats stored = ZV_TRY(read_text_corpus_stats(db, d.id));
  // The keys are views, not copies, so the batch must stay alive and unmodified until the last
  // put. The map is ordered by term, which gives each later walk over it the same order.
  std::map<std::string_view, std::vector<std::pair<uint64_t, uint32_t>>> postings;
  std::vector<std::pair<uint64_t, uint32_t>> documents;
  uint64_t tokens = stored.token_count;
  for (const BuildRowEntry& entry : batch) {
    const std::optional<AnalyzedText>& text = std::get<TextMaterial>(entry.material).text;
    // A stored length marks a document that the corpus totals already include. Such a row is kept
    // out of `documents` and `tokens`, or it would be counted twice.
    if (ZV_TRY(read_text_doc_length(db, d.id, entry.sequence)).length) {
      ZV_TRY(update_text_index(db, d, entry.sequence, text, text));
      continue;
    }
    // Tested after the stored length, so a row without text that still has a length reaches the
    // maintenance above.
    if (!text) continue;
    for (const auto& [term, frequency] : text->terms) {
      if (frequency == 0) return corrupt("zero text posting frequency");
      postings[term].emplace_back(entry.sequence, frequency);
    }
    // A text with no terms still counts as a document and gets a length entry.
    documents.emplace_back(entry.sequence, text->token_count);
    if (__builtin_add_overflow(tokens, text->token_count, &tokens))
      return corrupt("text token count overflow");
  }
  // Without new documents there are no new postings either, so the stored totals stand.
  if (documents.empty()) return {};
  uint64_t document_count = 0;
  if (__builtin_add_overflow(stored.document_count, documents.size(), &document_count))
    return corrupt("text document count overflow");

  // The new document frequency of each term, in map order. All are read and checked before the
  // first put for a new document. A term stored in 5 documents with 3 postings here becomes 8,
  // which is refused if the corpus would then hold only 7.
  std::vector<uint64_t> frequencies;
  frequencies.reserve(postings.size());
  for (const auto& [term, list] : postings) {
    uint64_t df = ZV_TRY(read_text_term_stats(db, d.id, kernel::bytes_of(term))).value_or(0);
    if (__builtin_add_overflow(df, list.size(), &df))
      return corrupt("text document frequency overflow");
    if (df > document_count) return corrupt("text document frequency exceeds corpus");
    frequencies.push_back(df);
  }
  auto put = [&](const Key& key, const std::vector<uint8_t>& value) -> Result<void> {
    PageWalStore* store = ZV_TRY(require_writer(db));
    ZV_TRY(writer_put(*store, Bytes(key), Bytes(value)));
    return {};
  };
  for (const auto& [term, list] : postings) {
    for (const auto& [sequence, frequency] : list) {
      Key key = text_posting_key(d.id, kernel::bytes_of(term), sequence);
      // A row without a document length must have no postings, so an existing one is reported as
      // corruption and not overwritten.
      if (ZV_TRY(text_get(db, Bytes(key)))) return corrupt("unexpected text posting");
      ZV_TRY(put(key, encode_text_posting_value(frequency)));
    }
  }
  for (const auto& [sequence, length] : documents)
    ZV_TRY(put(text_doc_length_key(d.id, sequence), encode_text_doc_length(length)));
  // `at` steps through `frequencies` beside the map. The two line up because `postings` has not
  // changed since they were filled.
  size_t at = 0;
  for (const auto& [term, list] : postings)
    ZV_TRY(put(text_term_stats_key(d.id, kernel::bytes_of(term)),
               encode_text_term_stats(frequencies[at++])));
  return put(index_tag_key(kTextCorpusStatsTag, d.id),
             encode_text_corpus_stats(TextCorpusStats{document_count, tokens}));
}

// Each row's node through the same compare, remove and insert step as a row write.
Result<void> write_vamana_graph(Database& db, const IndexDescriptor& d,
                                std::vector<BuildRowEntry>& batch) {
  check_material<VamanaMaterial>(batch, "vamana graph");
  for (BuildRowEntry& entry : batch) {
    auto& node = std::get<VamanaMaterial>(entry.material).entry;
    // The record is moved out of the batch, which is why this writer takes the batch as non-const.
    if (node) ZV_TRY(keep_vamana_node(db, d, entry.sequence, std::move(node)));
  }
  return {};
}

}  // namespace

Result<bool> apply_build_batch(std::vector<BuildRowEntry> batch, IndexDescriptor& d, Database& db,
                               bool last_batch, uint64_t last_sequence) {
  switch (d.family) {
    case IndexFamily::ExactVector:
      ZV_TRY(write_exact_vector(db, d, batch));
      break;
    case IndexFamily::Text:
      ZV_TRY(write_text(db, d, batch));
      break;
    case IndexFamily::QuantizedVector:
      ZV_TRY(write_quantized_vector(db, d, batch));
      break;
    case IndexFamily::VamanaGraph:
      ZV_TRY(write_vamana_graph(db, d, batch));
      break;
    // BuildMaterial has no alternative for these families, so no batch could carry their entries.
    case IndexFamily::Scalar:
    case IndexFamily::SpatialPoint:
    case IndexFamily::SpatialGeometry:
      kernel::panic("build batch of an index family built by the sort");
  }
  if (last_batch) {
    d.state = IndexState::Ready;
    d.build_cursor = 0;
  } else {
    // Taken from the caller and not from the batch's entries, so the cursor advances even when the
    // batch is empty.
    d.build_cursor = last_sequence;
  }
  // Stored after the entries, so a recorded cursor never covers a row whose write returned an
  // error.
  ZV_TRY(encode_index_descriptor(db, d));
  return last_batch;
}

}  // namespace zorvial::engine
