/*
 * Ranks a driver's candidates in two phases. The first drains the cursor, filters each candidate
 * and keeps the approximately nearest in a bounded shortlist; the second reads each shortlisted
 * row again and pushes its exact distance into the winners. ShortlistPhase carries the outcome
 * between them, and of each entry the second phase uses only the identity and the locator, not the
 * approximate distance. EntrySource hides which of the two index families the records come from,
 * so both phases are written once.
 */
#include "core/engine/src/query/exec/rank/filtered_shortlist.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/approximate_search.h"
#include "core/engine/src/index/vector/quantized_rerank.h"
#include "core/engine/src/index/vector/quantized_shortlist.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/index/vector/vamana_rerank.h"
#include "core/engine/src/query/exec/rank/vector_winners.h"
#include "core/engine/src/query/filter/candidate_filter.h"
#include "core/engine/src/records/row_keys.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

using kernel::Bytes;
using R = BudgetResource;

namespace {

// The int8 records of the order's index: quantized entries ('y' ord(index) ord(sequence)), or
// the node records of a Vamana index ('}' ord(index) ord(node)), which hold the same value.
struct EntrySource {
  // Borrowed from the query's order, so a source must not outlive that order.
  const IndexDescriptor& index;
  bool vamana = false;

  // For a Vamana index the row's sequence serves as the node number, so one sequence finds the
  // record in either family.
  Key key(uint64_t sequence) const {
    return vamana ? vamana_node_key(index.id, sequence) : quantized_entry_key(index.id, sequence);
  }
  Result<QuantizedVector> decode(Bytes entry, uint64_t dimension) const {
    return vamana ? decode_vamana_node(entry, dimension) : decode_quantized_entry(entry, dimension);
  }
  // The sidecar's field ordinal the entry's first 6 bytes name.
  Result<uint64_t> resolve(Database& db, Bytes entry) const {
    // Bytes 0 to 3 are the layout id and bytes 4 and 5 the field ordinal, the same split that
    // rerank_entry puts back together.
    return vamana ? resolve_vamana_node_locator(db, index, entry)
                  : resolve_exact_locator(db, index, entry.subspan(0, 4), entry.subspan(4, 2));
  }
  const char* missing_sidecar() const {
    return vamana ? "vamana node locator points to missing sidecar"
                  : "quantized vector locator points to missing sidecar";
  }
  const char* disappeared() const {
    return vamana ? "vamana shortlist node disappeared" : "quantized shortlist entry disappeared";
  }
  const char* differs() const {
    return vamana ? "vamana node head differs from authoritative sidecar"
                  : "quantized vector entry differs from authoritative sidecar";
  }
};

// Two layers can fail: ZV_TRY passes on the outer error, and the kernel error inside is converted
// by hand. A key that is not there is no error and gives an empty optional, which callers must
// handle.
QResult<std::optional<std::vector<uint8_t>>> read_key(Database& db, const Key& key) {
  auto read = ZV_TRY(tx_get(db, Bytes(key)));
  if (!read) return std::unexpected(QueryError(Error::from_kernel(std::move(read).error())));
  return std::move(*read);
}

// Whether a reranked row stays on the page: after the resume point by the candidate order
// (every NaN after every number); never after a Missing one, which follows every distance.
bool after_resume(const std::optional<ResumeKey>& resume, const VectorCandidate& candidate) {
  if (!resume) return true;
  switch (resume->key.kind) {
    case RankKey::Kind::Distance:
      // The test is strict, so the row the last page ended on is not returned again. After a
      // resume distance of 0.5, a row at 0.4 is dropped and one at 0.6 stays.
      return lies_strictly_after(
          candidate,
          VectorCandidate{EntityId{resume->collection, resume->sequence}, resume->key.number});
    case RankKey::Kind::Missing:
      return false;
    default:
      kernel::panic(
          "internal error: entered unreachable code: prepared order creates one "
          "rank-key kind");
  }
}

// The stored entry of an admitted candidate: the bytes its walk of this very index carried,
// else read (its first dimension + 14 bytes), or none when the index holds no entry for it.
QResult<std::optional<std::vector<uint8_t>>> candidate_entry(Database& db, Candidate& candidate,
                                                             const EntrySource& source,
                                                             uint64_t dimension,
                                                             BudgetMeter& meter) {
  // The record is moved out of the candidate, so this can be asked only once per candidate. An
  // entry found this way costs no locator charge.
  if (candidate.walk_data) {
    auto* walked = std::get_if<WalkData::QuantizedRecord>(&candidate.walk_data->data);
    if (walked && walked->index == source.index.id) return std::move(walked->record);
  }
  ZV_TRY(meter.charge(R::VectorLocators, 1));
  std::optional<std::vector<uint8_t>> read =
      ZV_TRY(read_key(db, source.key(candidate.entity.sequence)));
  // Only the head is kept: at dimension 384 that is 398 bytes. A shorter record is left as it is
  // for the decoder to judge.
  if (read && read->size() > dimension + kQuantizedHeaderSize)
    read->resize(dimension + kQuantizedHeaderSize);
  return read;
}

// The examined count covers each admitted candidate, also those that turn out to have no entry or
// no distance, so it can exceed the size of the shortlist.
struct ShortlistPhase {
  QuantizedShortlist shortlist;
  uint64_t examined = 0;
};

// Runs until the cursor is empty, with no early stop: candidates come in the driver's order, so
// the last one may still be the nearest.
QResult<void> shortlist_candidates(RankingInputs& inputs, DriverCursor& cursor, RowCursor& rows,
                                   ShortlistPhase& phase) {
  PreparedQuery& query = inputs.query;
  Database& db = *query.context;
  BudgetMeter& meter = inputs.meter;
  const auto& order = std::get<QueryOrder::ApproximateVector>(query.order.data);
  const EntrySource source{order.index, order.index.family == IndexFamily::VamanaGraph};
  const VectorMetric metric = order.metric;
  for (;;) {
    std::optional<Candidate> next = ZV_TRY(cursor.next_candidate(meter));
    if (!next) return {};
    Candidate& candidate = *next;
    ZV_TRY(meter.charge(R::Candidates, 1));
    // Entry keys are made from the index id and the sequence alone, so a candidate of another
    // collection could otherwise be scored from an unrelated row's entry.
    if (candidate.entity.collection != query.collection)
      return corrupt("query driver crossed collection boundary");
    // Both slots are made anew for each candidate, so one row's data cannot stand in for the next.
    // A record the walk already carried is moved in.
    std::optional<StoredRow> row_slot;
    std::optional<std::vector<uint8_t>> record_slot = std::move(candidate.stored_row);
    const bool admitted =
        ZV_TRY(admits_candidate(db, rows, query.filters, query.membership, candidate, row_slot,
                                record_slot, inputs.frontiers, inputs.scratch, meter));
    if (!admitted) continue;
    // Tested before the increment, so the count fails at its maximum instead of wrapping to 0.
    if (phase.examined == UINT64_MAX)
      return std::unexpected(
          QueryError(Error::invalid_input("approximate examined count overflow")));
    ++phase.examined;
    const uint64_t dimension = ZV_TRY(vector_index_dimension(order.index));
    const std::optional<std::vector<uint8_t>> entry =
        ZV_TRY(candidate_entry(db, candidate, source, dimension, meter));
    // A row the index has no entry for is passed over without an error, though it has been counted
    // as examined.
    if (!entry) continue;
    ZV_TRY(meter.charge(R::VectorLanes, dimension));
    const QuantizedVector decoded = ZV_TRY(source.decode(Bytes(*entry), dimension));
    // The ordinal is not used here; the call is made for its errors. A locator that does not
    // resolve fails the query even if the row would never have made the shortlist.
    ZV_TRY(source.resolve(db, Bytes(*entry)));
    auto distance = quantized_approx_distance(decoded, order.query, metric, meter.interrupt());
    // Interruption is tested first, since the next line would otherwise report a cancelled query
    // as corrupt data.
    if (!distance && distance.error().interrupted) return std::unexpected(QueryError::cancelled());
    if (!distance) return corrupt("quantized vector approximate scoring");
    if (!*distance) continue;
    // Only the locator bytes of the entry are kept, not its lanes, which is why the rerank has to
    // read the entry again.
    phase.shortlist.push(candidate.entity.sequence, candidate.entity.collection,
                         Bytes(*entry).first(kVectorFieldRefSize), **distance);
  }
}

// The exact distance of one shortlisted row, once its entry is proven against its sidecar.
QResult<VectorCandidate> rerank_entry(RankingInputs& inputs, const EntrySource& source,
                                      const ShortlistEntry& entry) {
  Database& db = *inputs.query.context;
  BudgetMeter& meter = inputs.meter;
  const auto& order = std::get<QueryOrder::ApproximateVector>(inputs.query.order.data);
  const uint64_t dimension = ZV_TRY(vector_index_dimension(order.index));
  // Rebuilds the locator in its stored order, layout id first and field ordinal after it, as
  // resolve and quantize_sidecar receive it.
  std::array<uint8_t, kVectorFieldRefSize> locator{};
  std::ranges::copy(entry.layout_id, locator.begin());
  std::ranges::copy(entry.field_ordinal, locator.begin() + entry.layout_id.size());
  ZV_TRY(meter.charge(R::VectorLocators, 1));
  // Resolved a second time because the shortlist holds the raw bytes, and the sidecar's key needs
  // the ordinal.
  const uint64_t ordinal = ZV_TRY(source.resolve(db, Bytes(locator)));
  ZV_TRY(meter.charge(R::VectorSidecars, 1));
  const EntityId entity{entry.collection, entry.sequence};
  const std::optional<std::vector<uint8_t>> sidecar =
      ZV_TRY(read_key(db, vector_sidecar_key(entity, ordinal)));
  if (!sidecar) return corrupt(source.missing_sidecar());
  const std::optional<std::vector<uint8_t>> stored =
      ZV_TRY(read_key(db, source.key(entry.sequence)));
  if (!stored) return corrupt(source.disappeared());
  // Pays for quantizing the sidecar again; the second charge below pays for the exact distance. At
  // dimension 384 a row that gets through both costs 768 lanes.
  ZV_TRY(meter.charge(R::VectorLanes, dimension));
  const std::vector<uint8_t> canonical =
      ZV_TRY(quantize_sidecar(Bytes(locator), Bytes(*sidecar), dimension));
  if (canonical != *stored) return corrupt(source.differs());
  ZV_TRY(meter.charge(R::VectorLanes, dimension));
  const double distance = ZV_TRY(rerank_sidecar_distance(
      Bytes(*sidecar), dimension, order.query, order.metric, order.norm_sq, meter.interrupt()));
  return VectorCandidate{entity, distance};
}

}  // namespace

// Winners are pushed while the rerank is still running, so after an error the frame may hold part
// of a page and must not be used as a result.
QResult<ApproximationReport> shortlist_and_rerank(RankingInputs& inputs, DriverCursor& cursor,
                                                  RowCursor& rows, Winners& winners) {
  const auto& order = std::get<QueryOrder::ApproximateVector>(inputs.query.order.data);
  ShortlistPhase phase{QuantizedShortlist(order.ef)};
  ZV_TRY(shortlist_candidates(inputs, cursor, rows, phase));

  std::vector<ShortlistEntry> entries = phase.shortlist.take();
  // Sorted by sequence and not by distance: sequences 9, 2 and 5 are reranked as 2, 5, 9, which
  // makes the entry reads run upward through the keys. The final ranking does not suffer, since it
  // rests on the exact distances.
  std::ranges::sort(entries, {}, [](const ShortlistEntry& e) {
    return std::tie(e.sequence, e.layout_id, e.field_ordinal, e.collection);
  });
  const EntrySource source{order.index, order.index.family == IndexFamily::VamanaGraph};
  for (const ShortlistEntry& entry : entries) {
    const VectorCandidate reranked = ZV_TRY(rerank_entry(inputs, source, entry));
    // The resume test needs the exact distance, so it can only follow the rerank. Rows of earlier
    // pages that are shortlisted again are therefore read and charged again before they are
    // dropped here.
    if (!after_resume(inputs.query.page.resume, reranked)) continue;
    winners.push_bounded(inputs.winner_reserve, inputs.winner_reserve, distance_winner(reranked));
  }
  // The reranked count is the whole shortlist, including rows the resume test dropped. The int8
  // scan is named for a Vamana index too, since the candidates came from the driver and not from a
  // walk of the graph.
  return ApproximationReport{ApproximationReport::Algorithm::SymmetricInt8ScanV1, order.ef,
                             phase.examined, entries.size()};
}

}  // namespace zorvial::engine
