/*
 * Turns one candidate into the key it is sorted by, switching on the kind of the query's order.
 * Walk data left by the driver is used first where it fits the order, and slower reads fill in
 * where it does not. The row slots, the scratch and the meter belong to the caller and are handed
 * through to whichever reader runs. A result is a key, an empty optional that drops the candidate,
 * or an error, and callers must keep the last two apart.
 */
#include "core/engine/src/query/exec/rank/candidate_rank_key.h"

#include <cmath>
#include <limits>

#include "core/engine/src/query/exec/page/scalar_order_value.h"
#include "core/engine/src/query/exec/rank/score_eval.h"
#include "core/engine/src/query/exec/rank/vector_candidate_score.h"
#include "core/engine/src/query/filter/row_field_match.h"
#include "core/engine/src/query/filter/text_candidate_score.h"
#include "core/engine/src/query/model/spatial_residual.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

using RankKind = RankKey::Kind;

// Distances, BM25 scores and score expressions all end up under the Distance kind, so the key
// itself does not say which of them it holds or which direction is better.
RankKey number_key(double number) {
  RankKey key;
  key.kind = RankKind::Distance;
  key.number = number;
  return key;
}

RankKey bytes_key(RankKind kind, std::vector<uint8_t> bytes) {
  RankKey key;
  key.kind = kind;
  key.bytes = std::move(bytes);
  return key;
}

// Null both when the candidate carries no walk data and when it carries another type. The index is
// not compared here, so a caller that needs the data of one index must check that itself. The
// pointer looks into the candidate and is good only while its walk data is unchanged.
template <class Walked>
const Walked* walked(const Candidate& candidate) {
  return candidate.walk_data ? std::get_if<Walked>(&candidate.walk_data->data) : nullptr;
}

QueryError lost(const char* what) {
  return Error::corrupt(std::string("driver order lost its ") + what);
}

// The row's value of `field`, the row fetched and decoded first (one row_decodes).
QResult<FieldRead> row_field(Database& db, RowCursor& rows, const Candidate& candidate,
                             std::optional<StoredRow>& row_slot,
                             std::optional<std::vector<uint8_t>>& record_slot,
                             const std::string& field, BudgetMeter& meter) {
  ZV_TRY(fetch_candidate(db, rows, candidate.entity.sequence, candidate.entity.collection, row_slot,
                         record_slot, meter));
  ZV_ASSERT(row_slot.has_value(), "the candidate's row was just fetched");
  // Counted on each call that gets past the fetch and before the field is read, so a field that
  // fails to read still counts. The guard stops the counter at its maximum instead of wrapping to
  // 0.
  uint64_t& decodes = meter.work().row_decodes;
  if (decodes != std::numeric_limits<uint64_t>::max()) ++decodes;
  return ZV_TRY(read_declared_field(*row_slot->layout, kernel::Bytes(row_slot->record), field));
}

// Unlike the Scalar and Distance orders, a driver order has no fallback to the row: the key is the
// walk's own position, so walk data that is absent or of another type or index is an error.
QResult<RankKey> driver_key(const DriverLocator& locator, const Candidate& candidate) {
  switch (locator.kind) {
    case DriverLocator::Kind::Entity:
      // A default RankKey serves as the EntityId key; the entity itself is not stored in it.
      return RankKey{};
    case DriverLocator::Kind::Scalar: {
      const auto* posting = walked<WalkData::ScalarPostingKey>(candidate);
      if (!posting || posting->index != locator.index)
        return std::unexpected(lost("scalar posting key"));
      return bytes_key(RankKind::Scalar, posting->value_key);
    }
    case DriverLocator::Kind::Cell: {
      const auto* posting = walked<WalkData::PointPosting>(candidate);
      if (!posting || posting->index != locator.index) return std::unexpected(lost("spatial cell"));
      RankKey key;
      key.kind = RankKind::Cell;
      key.hilbert = posting->hilbert;
      return key;
    }
    case DriverLocator::Kind::GeomCell: {
      const auto* posting = walked<WalkData::CellPosting>(candidate);
      if (!posting || posting->index != locator.index)
        return std::unexpected(lost("geometry cell"));
      // Carries the level as well as the hilbert value, so two cells that agree in one can still
      // differ in the other.
      RankKey key;
      key.kind = RankKind::GeomCell;
      key.level = posting->level;
      key.hilbert = posting->hilbert;
      return key;
    }
    case DriverLocator::Kind::Key: {
      // No index is compared here, in contrast to the posting cases; only the type of the walk
      // data is checked.
      const auto* mapping = walked<WalkData::MappingKey>(candidate);
      if (!mapping) return std::unexpected(lost("mapping key"));
      return bytes_key(RankKind::ExternalKey, mapping->external_key);
    }
  }
  kernel::panic("a driver locator has one of five kinds");
}

}  // namespace

// The key starts as absent and becomes present only after each test has passed. A member holding
// 3.5 gives a present key of 3.5; the string "3.5", a member that is not there and a null edge all
// give the absent key.
RankKey edge_property_key(const EdgeDocument& edge, std::string_view property) {
  RankKey key;
  key.kind = RankKind::Edge;
  const JsonValue* member = edge ? edge->find(property) : nullptr;
  if (member == nullptr || !member->is_number()) return key;
  const std::optional<double> number = member->to_f64();
  // Keeps NaN and the infinities out of the key; such a value ranks as absent, just like a
  // property that is not there.
  if (!number || !std::isfinite(*number)) return key;
  key.present = true;
  key.number = *number;
  return key;
}

// The orders treat a row without a value differently: ExactVector keeps it under a Missing key,
// Edge keeps it under an absent key, while Bm25 and Distance return an empty optional and the
// candidate leaves the page.
QResult<std::optional<RankKey>> candidate_rank_key(Database& db, RowCursor& rows,
                                                   const QueryOrder& order,
                                                   const Candidate& candidate,
                                                   std::optional<StoredRow>& row_slot,
                                                   std::optional<std::vector<uint8_t>>& record_slot,
                                                   FilterScratch& scratch, BudgetMeter& meter) {
  const EntityId entity = candidate.entity;
  switch (order.kind()) {
    case QueryOrder::Kind::EntityId:
      return RankKey{};
    case QueryOrder::Kind::Scalar: {
      const IndexDescriptor& index = std::get<QueryOrder::Scalar>(order.data).index;
      // A posting of another index holds the key of another index's value, so the ids must match.
      // Otherwise the key is built from the row in the form the index would hold, which keeps keys
      // from both paths comparable.
      if (const auto* posting = walked<WalkData::ScalarPostingKey>(candidate);
          posting && posting->index == index.id)
        return bytes_key(RankKind::Scalar, posting->value_key);
      const FieldRead field =
          ZV_TRY(row_field(db, rows, candidate, row_slot, record_slot, index.field, meter));
      return bytes_key(RankKind::Scalar, ZV_TRY(scalar_key_for_row_value(index, field)));
    }
    case QueryOrder::Kind::ExactVector: {
      const auto& exact = std::get<QueryOrder::ExactVector>(order.data);
      const std::optional<double> distance = ZV_TRY(score_vector_candidate(
          db, candidate, exact.index, exact.query, exact.norm_sq, exact.metric, meter));
      if (!distance) {
        RankKey missing;
        missing.kind = RankKind::Missing;
        return missing;
      }
      return number_key(*distance);
    }
    case QueryOrder::Kind::ApproximateVector:
      // Callers must not bring this order here: its rows are ranked by the exact distances that
      // the rerank produces.
      kernel::panic(
          "internal error: entered unreachable code: approximate order uses shortlist then exact "
          "rerank");
    case QueryOrder::Kind::Bm25: {
      const auto& bm25 = std::get<QueryOrder::Bm25>(order.data);
      const std::optional<double> score = ZV_TRY(score_text_candidate(
          db, rows, bm25.query, bm25.merge, entity.sequence, entity.collection,
          candidate.text_evidence, row_slot, record_slot, scratch.text, meter));
      if (!score) return std::nullopt;
      return number_key(*score);
    }
    case QueryOrder::Kind::Driver:
      return ZV_TRY(driver_key(std::get<QueryOrder::Driver>(order.data).locator, candidate));
    case QueryOrder::Kind::Distance: {
      const auto& distance = std::get<QueryOrder::Distance>(order.data);
      // Three sources are tried from least work to most: a distance the walk already measured, one
      // computed from the posting's coordinates, and the fetched row. Only the last counts a row
      // decode. The index checks matter because a walk of another index may describe a different
      // point.
      if (const auto* nearest = walked<WalkData::NearestPoint>(candidate);
          nearest && nearest->index == distance.index.id)
        return number_key(nearest->metres);
      if (const auto* posting = walked<WalkData::PointPosting>(candidate);
          posting && posting->index == distance.index.id)
        return number_key(
            geodesic_distance_m(distance.lon, distance.lat, posting->lon, posting->lat));
      const FieldRead field = ZV_TRY(
          row_field(db, rows, candidate, row_slot, record_slot, distance.index.field, meter));
      const std::optional<Position> point = ZV_TRY(read_indexed_point(field));
      if (!point) return std::nullopt;
      // The point's x goes in as longitude and its y as latitude, matching the posting branch
      // above.
      return number_key(geodesic_distance_m(distance.lon, distance.lat, point->x, point->y));
    }
    case QueryOrder::Kind::Score: {
      const auto& score = std::get<QueryOrder::Score>(order.data);
      // Evaluation gives a number or an error, so this order drops no candidate.
      return number_key(ZV_TRY(evaluate_score(db, rows, score.prepared, candidate, row_slot,
                                              record_slot, scratch.text, meter)));
    }
    case QueryOrder::Kind::Edge:
      return edge_property_key(candidate.edge_document,
                               std::get<QueryOrder::Edge>(order.data).property);
  }
  kernel::panic("a query order has one of nine kinds");
}

}  // namespace zorvial::engine
