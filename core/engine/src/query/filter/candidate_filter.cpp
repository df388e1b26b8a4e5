/*
 * Decides whether one candidate passes every filter of a query, stopping at the first that rejects
 * it. admits_candidate walks the filters in order and hands each to CandidateTest::passes, which
 * prefers what is at hand (a built membership set, a point carried by the walk, an index probe)
 * and otherwise goes through on_row to row_passes_filter. The row and record slots are shared by
 * all filters of the candidate, so what one filter loads changes how later ones are answered. A
 * filter's position is also its index into the membership states, so both lists must keep the same
 * order.
 */
#include "core/engine/src/query/filter/candidate_filter.h"

#include <algorithm>
#include <limits>

#include "core/engine/src/query/access/point_walk.h"
#include "core/engine/src/query/filter/row_field_match.h"
#include "core/engine/src/query/filter/scalar_posting_exists.h"
#include "core/engine/src/query/model/spatial_residual.h"
#include "core/engine/src/records/row_reader.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

// One field read for a filter: counted in row_decodes (saturating; never refused).
Result<FieldRead> read_filter_field(const Layout& layout, kernel::Bytes record,
                                    std::string_view name, BudgetMeter& meter) {
  uint64_t& decodes = meter.work().row_decodes;
  if (decodes != std::numeric_limits<uint64_t>::max()) ++decodes;
  return read_declared_field(layout, record, name);
}

// The point a walk of `index` carried with the candidate, if any.
std::optional<Position> carried_point(const Candidate& candidate, IndexId index) {
  if (!candidate.walk_data) return std::nullopt;
  // The index must match, because a walk of another index carries a point that says nothing about
  // this filter's field. A walk of index 3 gives no point to a filter on index 5, which then reads
  // the row.
  if (const auto* posting = std::get_if<WalkData::PointPosting>(&candidate.walk_data->data))
    if (posting->index == index) return Position{posting->lon, posting->lat};
  if (const auto* nearest = std::get_if<WalkData::NearestPoint>(&candidate.walk_data->data))
    if (nearest->index == index) return Position{nearest->lon, nearest->lat};
  return std::nullopt;
}

// Whether the traversal filter's frontier reached the candidate; an absent frontier reaches
// nothing.
bool frontier_reaches(const QueryFilter::Traversal& traversal,
                      std::span<const std::optional<TraversalNodes>> frontiers, EntityId entity) {
  // Both checks must come before the dereference below: the position may lie past the span, or its
  // slot may be empty.
  if (traversal.position >= frontiers.size() || !frontiers[traversal.position]) return false;
  const std::vector<EntityId>& reached = frontiers[traversal.position]->reached;
  // The binary search needs the reached entities in ascending order; in an unsorted list it could
  // miss one that is there.
  return std::binary_search(reached.begin(), reached.end(), entity);
}

// Bundles what the filters of one candidate need. It holds references and a span, so it must not
// outlive the call that built it, and a row loaded through it stays in the caller's slot.
struct CandidateTest {
  Database& db;
  RowCursor& rows;
  std::span<const MembershipState> membership;
  const Candidate& candidate;
  std::optional<StoredRow>& row_slot;
  std::optional<std::vector<uint8_t>>& record_slot;
  std::span<const std::optional<TraversalNodes>> frontiers;
  FilterScratch& scratch;
  BudgetMeter& meter;

  // The row's answer, the row fetched first when no filter fetched it yet.
  QResult<bool> on_row(const QueryFilter& filter) {
    const EntityId entity = candidate.entity;
    ZV_TRY(fetch_candidate(db, rows, entity.sequence, entity.collection, row_slot, record_slot,
                           meter));
    ZV_ASSERT(row_slot.has_value(),
              "internal error: entered unreachable code: the row was just ensured");
    const kernel::Bytes record(row_slot->record.data(), row_slot->record.size());
    return row_passes_filter(filter, *row_slot->layout, record, scratch.key, meter);
  }

  QResult<bool> passes(const QueryFilter& filter, uint64_t position) {
    const uint64_t sequence = candidate.entity.sequence;
    switch (filter.kind()) {
      case QueryFilter::Kind::Scalar: {
        // A built set answers by sequence number alone, so it is asked before any row is fetched.
        if (const MembershipSet* set = built_membership_set(membership, position))
          return ZV_TRY(set->contains(sequence));
        const QueryFilter::Scalar& scalar = filter.as_scalar();
        // The probe looks up a single key, so only an equality predicate qualifies, and only while
        // neither row nor record is loaded. With a JsonEq filter at position 0 and a scalar
        // equality at position 1, the first has already fetched the row, so the second is read
        // from it; in the opposite order the scalar filter may probe.
        if (!row_slot && !record_slot && scalar.probe &&
            scalar.predicate.kind == ScalarKeyPredicate::Kind::Eq) {
          const std::vector<uint8_t>& key = scalar.predicate.key;
          return scalar_posting_exists(db, scalar.index, kernel::Bytes(key.data(), key.size()),
                                       sequence, meter);
        }
        return on_row(filter);
      }
      case QueryFilter::Kind::Alias:
        // An alias tests nothing itself, so its condition has to be covered by another filter of
        // the list.
        return true;
      case QueryFilter::Kind::Traversal:
        return frontier_reaches(filter.as_traversal(), frontiers, candidate.entity);
      case QueryFilter::Kind::Point: {
        if (const MembershipSet* set = built_membership_set(membership, position))
          return ZV_TRY(set->contains(sequence));
        const QueryFilter::Point& point = filter.as_point();
        // A carried point settles the filter without a row read, and without the spatial posting
        // charge that the row path makes.
        if (std::optional<Position> at = carried_point(candidate, point.index.id))
          return ZV_TRY(point_passes(point.filter, at->x, at->y));
        return on_row(filter);
      }
      case QueryFilter::Kind::Text: {
        const QueryFilter::Text& text = filter.as_text();
        std::optional<double> score = ZV_TRY(score_text_candidate(
            db, rows, text.query, text.merge, sequence, candidate.entity.collection,
            candidate.text_evidence, row_slot, record_slot, scratch.text, meter));
        // Having a score is what counts, not its value: a score of 0.0 still passes.
        return score.has_value();
      }
      case QueryFilter::Kind::Boolean:
        ZV_ASSERT(position < membership.size(),
                  "internal error: entered unreachable code: boolean filter ", position,
                  " has a membership slot among ", membership.size());
        // Unlike scalar and point filters, a boolean filter has no row path. Its membership state
        // is asked whatever its tag.
        return ZV_TRY(membership[position].contains(sequence));
      case QueryFilter::Kind::JsonEq:
      case QueryFilter::Kind::Geometry:
      case QueryFilter::Kind::Key:
        return on_row(filter);
    }
    kernel::panic("internal error: entered unreachable code: a query filter has one of nine kinds");
  }
};

}  // namespace

// Null means that no set was built for the filter, not that nothing matches, so callers must then
// find the answer another way.
const MembershipSet* built_membership_set(std::span<const MembershipState> membership,
                                          uint64_t position) {
  ZV_ASSERT(position < membership.size(), "internal error: entered unreachable code: filter ",
            position, " has a membership slot among ", membership.size());
  const MembershipState& state = membership[position];
  const bool built =
      state.tag() == MembershipState::Tag::Sorted || state.tag() == MembershipState::Tag::Bitmap;
  return built ? state.set() : nullptr;
}

// Answers from the record alone and handles just the five kinds that on_row is called for; any
// other kind panics. The key buffer is scratch space used by scalar filters.
QResult<bool> row_passes_filter(const QueryFilter& filter, const Layout& layout,
                                kernel::Bytes record, std::vector<uint8_t>& key,
                                BudgetMeter& meter) {
  switch (filter.kind()) {
    case QueryFilter::Kind::Scalar: {
      const QueryFilter::Scalar& scalar = filter.as_scalar();
      FieldRead field = ZV_TRY(read_filter_field(layout, record, scalar.index.field, meter));
      return ZV_TRY(scalar_field_matches(scalar.index, scalar.predicate, field, key));
    }
    case QueryFilter::Kind::JsonEq: {
      const QueryFilter::JsonEq& json = filter.as_json_eq();
      FieldRead field = ZV_TRY(read_filter_field(layout, record, json.field, meter));
      return ZV_TRY(json_field_equals(field, json.value));
    }
    case QueryFilter::Kind::Point: {
      const QueryFilter::Point& point = filter.as_point();
      // Charged before the field is read, so a refused charge returns its error without counting a
      // decode.
      ZV_TRY(meter.charge(BudgetResource::SpatialPostings, 1));
      FieldRead field = ZV_TRY(read_filter_field(layout, record, point.index.field, meter));
      std::optional<Position> at = ZV_TRY(read_indexed_point(field));
      // A row without a point fails the filter, whereas a failed read is returned as an error.
      if (!at) return false;
      return ZV_TRY(point_passes(point.filter, at->x, at->y));
    }
    case QueryFilter::Kind::Geometry: {
      const QueryFilter::Geometry& geometry = filter.as_geometry();
      FieldRead field = ZV_TRY(read_filter_field(layout, record, geometry.index.field, meter));
      std::optional<Geometry> stored = ZV_TRY(read_geometry_field(field));
      if (!stored) return false;
      return eval_geometry_predicate(geometry.predicate, *stored);
    }
    case QueryFilter::Kind::Key: {
      FieldRead field = ZV_TRY(read_filter_field(layout, record, kExternalKeyField, meter));
      return ZV_TRY(key_field_matches(filter.as_key().range, field));
    }
    default:
      kernel::panic(
          "internal error: entered unreachable code: a row answers only Scalar, "
          "JsonEq, Point, Geometry and Key filters");
  }
}

// An empty filter list admits the candidate. Both slots must be empty or belong to this candidate,
// since a filled slot is taken as its row. An error ends the loop at once, so later filters are
// not consulted.
QResult<bool> admits_candidate(Database& db, RowCursor& rows, std::span<const QueryFilter> filters,
                               std::span<const MembershipState> membership,
                               const Candidate& candidate, std::optional<StoredRow>& row_slot,
                               std::optional<std::vector<uint8_t>>& record_slot,
                               std::span<const std::optional<TraversalNodes>> frontiers,
                               FilterScratch& scratch, BudgetMeter& meter) {
  CandidateTest test{db,          rows,      membership, candidate, row_slot,
                     record_slot, frontiers, scratch,    meter};
  for (uint64_t position = 0; position < filters.size(); ++position) {
    // The step is taken before the skip, so an already satisfied filter costs one too: three
    // filters with position 1 satisfied take three steps and at most two tests.
    ZV_TRY(meter.step());
    if (candidate.satisfied_filter == position) continue;
    if (!ZV_TRY(test.passes(filters[position], position))) return false;
  }
  return true;
}

}  // namespace zorvial::engine
