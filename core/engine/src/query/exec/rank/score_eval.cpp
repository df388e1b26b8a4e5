/*
 * Computes one candidate's score by recursion over the expression tree. The leaves share one
 * Evaluation, which holds references to the candidate, its row slots, the scratch and the meter,
 * so a row read for one leaf serves the later ones. Scalar, text query and point leaves look first
 * at what the walk carried and fall back to postings or the row. Vector distances come back
 * negated, point distances as they are.
 */
#include "core/engine/src/query/exec/rank/score_eval.h"

#include <cmath>
#include <limits>

#include "core/engine/src/index/text/text_point_read.h"
#include "core/engine/src/query/exec/page/scalar_order_value.h"
#include "core/engine/src/query/exec/rank/vector_candidate_score.h"
#include "core/engine/src/query/filter/row_field_match.h"
#include "core/engine/src/query/model/spatial_residual.h"

namespace zorvial::engine {

namespace {

using K = ScoreExpr::Kind;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The state one candidate's evaluation shares across the tree's leaves.
struct Evaluation {
  Database& db;
  RowCursor& rows;
  const Candidate& candidate;
  // The caller owns both slots and may pass them already filled; a row decoded here stays
  // available after the evaluation ends.
  std::optional<StoredRow>& row_slot;
  std::optional<std::vector<uint8_t>>& record_slot;
  TextScoreScratch& scratch;
  BudgetMeter& meter;
};

// The row's value of `field`, the row read and decoded first unless the slot holds it; the
// leaf that fills the slot counts the decode.
QResult<FieldRead> evaluated_field(Evaluation& e, const std::string& field) {
  // Taken before the fetch, because afterwards the slot is filled in either case and a reused row
  // would look like a new decode.
  const bool was_empty = !e.row_slot;
  ZV_TRY(fetch_candidate(e.db, e.rows, e.candidate.entity.sequence, e.candidate.entity.collection,
                         e.row_slot, e.record_slot, e.meter));
  uint64_t& decodes = e.meter.work().row_decodes;
  // The counter stays at its maximum instead of wrapping to 0.
  if (was_empty && decodes != std::numeric_limits<uint64_t>::max()) ++decodes;
  return ZV_TRY(read_declared_field(*e.row_slot->layout, kernel::Bytes(e.row_slot->record), field));
}

template <class Walked>
const Walked* walk_data_of(const Candidate& candidate) {
  // Null covers both a candidate without walk data and one whose data has another form, so callers
  // need a single test.
  return candidate.walk_data ? std::get_if<Walked>(&candidate.walk_data->data) : nullptr;
}

QResult<double> scalar_leaf(Evaluation& e, const IndexDescriptor& index) {
  const auto* posting = walk_data_of<WalkData::ScalarPostingKey>(e.candidate);
  // A posting key from another index says nothing about this leaf's field, so only a key of the
  // leaf's own index replaces the row read.
  if (posting && posting->index == index.id)
    return ZV_TRY(score_value_from_key(index, kernel::Bytes(posting->value_key)));
  const FieldRead field = ZV_TRY(evaluated_field(e, index.field));
  // The row's value is encoded as an index key first, so both sources end in the same conversion
  // and follow the same rules for the score.
  const std::vector<uint8_t> key = ZV_TRY(scalar_key_for_row_value(index, field));
  return ZV_TRY(score_value_from_key(index, kernel::Bytes(key)));
}

QResult<double> search_leaf(Evaluation& e, const TextQuery& query, const MergeSource& merge) {
  const size_t terms = query.terms.size();
  // Returning here also keeps the final division away from a group count of zero.
  if (terms == 0 || query.groups.empty()) return 0.0;
  if (terms > kMaxTextQueryTerms)
    return std::unexpected(Error::corrupt("prepared text query exceeds its term bound"));
  std::vector<uint8_t>& present = e.scratch.presence;
  // The scratch outlives this call, so flags from an earlier use must be cleared and the vector
  // sized to this query's terms.
  present.assign(terms, 0);
  const std::optional<TextEvidence>& evidence = e.candidate.text_evidence;
  // The frequencies are read by this query's term positions, which is meaningful only after the
  // evidence is found to apply to the query and merge.
  if (evidence && text_evidence_applies(query, merge, *evidence)) {
    for (size_t term = 0; term < terms; ++term) present[term] = evidence->frequencies[term] != 0;
  } else {
    const bool packed = packed_text_mode(e.db);
    for (size_t term = 0; term < terms; ++term) {
      // Charged before each posting read, so a refused budget stops the loop without doing the
      // read.
      ZV_TRY(e.meter.charge(BudgetResource::TextPostings, 1));
      const std::string& text = query.terms[term];
      const std::optional<uint32_t> frequency =
          ZV_TRY(read_term_posting(e.db, query.descriptor.id, kernel::bytes_of(text),
                                   e.candidate.entity.sequence, packed, e.scratch.postings));
      present[term] = frequency.value_or(0) != 0;
    }
  }
  double sum = 0.0;
  for (const std::vector<TermExpansion>& group : query.groups) {
    // Minus infinity stands for no term present, which lets a zero or negative weight still win.
    // With present weights 2.0 and 3.0 in one group and 1.0 in another, the sum is 4.0 and the
    // score 2.0; if the second group has no present term, the score is 0.0.
    double best = -kInfinity;
    for (const TermExpansion& item : group)
      if (present.at(item.term) && item.score > best) best = item.score;
    if (!std::isfinite(best)) return 0.0;
    sum += best;
  }
  return sum / static_cast<double>(query.groups.size());
}

QResult<double> vector_leaf(Evaluation& e, const ExactVectorQuery& vector, bool square_root) {
  const std::optional<double> distance = ZV_TRY(score_vector_candidate(
      e.db, e.candidate, vector.index, vector.lanes, vector.squared_norm, vector.metric, e.meter));
  // NaN is caught here, before the negation, so it ranks with missing vectors instead of spreading
  // through the arithmetic above this leaf.
  if (!distance || std::isnan(*distance)) return -kInfinity;
  // The sign makes nearer vectors score higher: a distance of 9.0 gives -9.0, or -3.0 with the
  // square root.
  return square_root ? -std::sqrt(*distance) : -*distance;
}

QResult<double> distance_leaf(Evaluation& e, const PreparedScore& leaf) {
  const IndexId index = leaf.index.id;
  // As with scalar keys, a carried point counts only when it comes from the leaf's index;
  // otherwise the row supplies the point.
  if (const auto* posting = walk_data_of<WalkData::PointPosting>(e.candidate);
      posting && posting->index == index)
    return geodesic_distance_m(leaf.lon, leaf.lat, posting->lon, posting->lat);
  if (const auto* nearest = walk_data_of<WalkData::NearestPoint>(e.candidate);
      nearest && nearest->index == index)
    return geodesic_distance_m(leaf.lon, leaf.lat, nearest->lon, nearest->lat);
  const FieldRead field = ZV_TRY(evaluated_field(e, leaf.index.field));
  const std::optional<Position> point = ZV_TRY(read_indexed_point(field));
  if (!point) return kInfinity;
  return geodesic_distance_m(leaf.lon, leaf.lat, point->x, point->y);
}

// Leaves and Negate return from the first switch, so the code after it handles only kinds with two
// operands. A missing child makes at() throw instead of reading past the vector.
QResult<double> evaluate(Evaluation& e, const PreparedScore& node) {
  switch (node.kind) {
    case K::Constant:
      return node.constant;
    case K::Scalar:
      return scalar_leaf(e, node.index);
    case K::TextMatchScore: {
      const std::optional<double> score = ZV_TRY(
          score_text_candidate(e.db, e.rows, node.text, node.merge, e.candidate.entity.sequence,
                               e.candidate.entity.collection, e.candidate.text_evidence, e.row_slot,
                               e.record_slot, e.scratch, e.meter));
      return score.value_or(0.0);
    }
    case K::TextQueryScore:
      return search_leaf(e, node.text, node.merge);
    case K::VectorDistance:
      return vector_leaf(e, node.vector, node.square_root);
    case K::Distance:
      return distance_leaf(e, node);
    case K::Negate:
      return -ZV_TRY(evaluate(e, node.children.at(0)));
    default:
      break;
  }
  const double left = ZV_TRY(evaluate(e, node.children.at(0)));
  const double right = ZV_TRY(evaluate(e, node.children.at(1)));
  switch (node.kind) {
    case K::Add:
      return left + right;
    case K::Subtract:
      return left - right;
    case K::Multiply:
      return left * right;
    default:
      // Division is the default case. Plain IEEE division would turn 6.0 / 0.0 into infinity; this
      // test gives NaN instead, and it also matches -0.0, which compares equal to 0.0.
      return right == 0.0 ? std::numeric_limits<double>::quiet_NaN() : left / right;
  }
}

}  // namespace

QResult<double> evaluate_score(Database& db, RowCursor& rows, const PreparedScore& score,
                               const Candidate& candidate, std::optional<StoredRow>& row_slot,
                               std::optional<std::vector<uint8_t>>& record_slot,
                               TextScoreScratch& scratch, BudgetMeter& meter) {
  // The initializers are positional and must follow the field order of Evaluation.
  Evaluation e{db, rows, candidate, row_slot, record_slot, scratch, meter};
  return evaluate(e, score);
}

}  // namespace zorvial::engine
