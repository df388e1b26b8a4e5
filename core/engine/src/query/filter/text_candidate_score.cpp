#include "core/engine/src/query/filter/text_candidate_score.h"

#include <algorithm>
#include <string_view>
#include <variant>

#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/src/index/text/text_row_text.h"
#include "core/engine/src/query/model/prepared_query.h"
#include "core/engine/src/records/row_reader.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

Error text_frequency_disagrees() {
  return Error::corrupt("text posting frequency disagrees with authoritative primary text");
}

Error absent_primary_text() {
  return Error::corrupt("text posting points to absent authoritative primary text");
}

Error dense_row_error(const RecordError& error) {
  return Error::corrupt("dense-v3 row: " + error.message());
}

Error non_text_primary_field() {
  return Error::corrupt("text posting points to non-text authoritative primary field");
}

// The indexed field's text in the row, read as the index reads a stored row's text: a
// declared text column's, or the string of an undeclared member of that name (a row written
// before the column was declared, or an index over a member). A column of another kind is
// never indexed, so postings for it are damage. A declared column's text borrows the row's
// record, a member's is copied into `member_text`.
Result<std::string_view> authoritative_text(const StoredRow& row, const std::string& field,
                                            std::string& member_text) {
  const kernel::Bytes record(row.record.data(), row.record.size());
  auto projected = project_record_fields(*row.layout, record, field);
  if (!projected) return std::unexpected(dense_row_error(projected.error()));
  switch (projected->kind) {
    case TextFieldRead::Kind::Text:
      return projected->text;
    case TextFieldRead::Kind::Null:
    case TextFieldRead::Kind::Missing:
      return std::unexpected(absent_primary_text());
    case TextFieldRead::Kind::NotText:
      break;
  }
  auto read = read_row_text_fields(*row.layout, record, field);
  if (!read) return std::unexpected(dense_row_error(read.error()));
  const bool declared = std::ranges::any_of(
      row.layout->fields, [&](const LayoutField& column) { return column.name == field; });
  if (read->kind == FieldRead::Kind::Missing || read->kind == FieldRead::Kind::Null ||
      (!declared && read->kind == FieldRead::Kind::Value && read->value.is_null()))
    return std::unexpected(absent_primary_text());
  if (read->kind != FieldRead::Kind::Value || !read->value.is_string())
    return std::unexpected(non_text_primary_field());
  if (declared)
    return std::unexpected(Error::corrupt("text index field is not a declared text column"));
  member_text.assign(read->value.as_string());
  return std::string_view(member_text);
}

// Settles a phrase against the row's own text: nothing when the phrase does not occur there,
// else success. The index's document length and the frequency of every term it visited (0
// for a term it holds no posting of) must be what the text gives. `visited` terms were read.
QResult<bool> phrase_occurs(Database& db, RowCursor& rows, const TextQuery& query,
                            uint64_t sequence, CollectionId collection, uint32_t dl, size_t visited,
                            std::optional<StoredRow>& row_slot,
                            std::optional<std::vector<uint8_t>>& record_slot,
                            TextScoreScratch& scratch, BudgetMeter& meter) {
  ZV_TRY(fetch_candidate(db, rows, sequence, collection, row_slot, record_slot, meter));
  ZV_ASSERT(row_slot.has_value(),
            "internal error: entered unreachable code: the row was just ensured");
  std::string_view text =
      ZV_TRY(authoritative_text(*row_slot, query.descriptor.field, scratch.member_text));
  auto analysed = analyze_text_checked(text, *query.phrase, query.phrase_failure, query.terms,
                                       scratch.text_frequencies, scratch.term_buffer, meter);
  if (!analysed) {
    if (const auto* limit = std::get_if<AnalyzerLimit>(&analysed.error()))
      return std::unexpected(Error::corrupt("authoritative text violates analyzer bounds: " +
                                            std::string(limit->message)));
    return std::unexpected(std::get<QueryError>(std::move(analysed).error()));
  }
  if (analysed->token_count != dl)
    return std::unexpected(Error::corrupt("text norm disagrees with authoritative primary text"));
  if (scratch.text_frequencies.size() != query.terms.size())
    return std::unexpected(text_frequency_disagrees());
  // A term the index does not hold in this document must be absent from its text too; then a
  // phrase over it cannot occur, which is a non-match (under Any and Search not every term
  // need be present), not damage.
  size_t found = 0;
  for (size_t term = 0; term < visited; ++term) {
    const uint32_t indexed = scratch.presence[term] != 0 ? scratch.found_frequencies[found++] : 0;
    if (indexed != scratch.text_frequencies[term])
      return std::unexpected(text_frequency_disagrees());
  }
  return analysed->phrase_found;
}

}  // namespace

TextNormCache& TextScoreScratch::norms_of(IndexId index) {
  auto it = std::ranges::find(norms, index, &std::pair<IndexId, TextNormCache>::first);
  if (it != norms.end()) return it->second;
  return norms.emplace_back(index, TextNormCache{}).second;
}

bool text_evidence_applies(const TextQuery& query, const MergeSource& merge,
                           const TextEvidence& evidence) {
  switch (merge.kind) {
    case MergeSource::Kind::Own:
      return false;
    case MergeSource::Kind::DriverFilter:
      if (evidence.source.filter != merge.position) return false;
      break;
    case MergeSource::Kind::DriverOrder:
      if (evidence.source.filter.has_value()) return false;
      break;
  }
  return evidence.term_count == query.terms.size() && evidence.term_count <= TextEvidence::kSlots;
}

QResult<std::optional<double>> score_text_candidate(
    Database& db, RowCursor& rows, const TextQuery& query, const MergeSource& merge,
    uint64_t sequence, CollectionId collection, const std::optional<TextEvidence>& evidence,
    std::optional<StoredRow>& row_slot, std::optional<std::vector<uint8_t>>& record_slot,
    TextScoreScratch& scratch, BudgetMeter& meter) {
  if (query.terms.empty()) return std::nullopt;
  const IndexId index = query.descriptor.id;
  ZV_TRY(meter.charge(BudgetResource::TextPostings, 1));
  TextNorm norm = ZV_TRY(read_text_norm(db, index, sequence, scratch.norms_of(index)));
  if (!norm.length) return std::nullopt;
  const uint32_t dl = *norm.length;
  const TextEvidence* carried =
      evidence && text_evidence_applies(query, merge, *evidence) ? &*evidence : nullptr;
  if (query.terms.size() > kMaxTextQueryTerms)
    return std::unexpected(Error::corrupt("prepared text query exceeds its term bound"));

  scratch.presence.assign(query.terms.size(), 0);
  scratch.found_frequencies.clear();
  scratch.found_weights.clear();
  const bool packed = packed_text_mode(db);
  const size_t visited = std::min(query.terms.size(), query.idf.size());
  for (size_t term = 0; term < visited; ++term) {
    std::optional<uint32_t> frequency;
    if (carried) {
      if (carried->frequencies[term] != 0) frequency = carried->frequencies[term];
    } else {
      ZV_TRY(meter.charge(BudgetResource::TextPostings, 1));
      frequency = ZV_TRY(read_term_posting(db, index, kernel::bytes_of(query.terms[term]), sequence,
                                           packed, scratch.postings));
    }
    if (!frequency) continue;
    scratch.presence[term] = 1;
    scratch.found_frequencies.push_back(*frequency);
    scratch.found_weights.push_back(query.idf[term]);
  }
  if (scratch.found_frequencies.empty() || !text_query_admits(query, scratch.presence))
    return std::nullopt;

  if (query.phrase) {
    bool occurs = ZV_TRY(phrase_occurs(db, rows, query, sequence, collection, dl, visited, row_slot,
                                       record_slot, scratch, meter));
    if (!occurs) return std::nullopt;
  }
  return ZV_TRY(bm25_score(dl, scratch.found_frequencies, scratch.found_weights, query.avgdl));
}

}  // namespace zorvial::engine
