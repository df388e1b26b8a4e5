#include "core/engine/src/query/exec/rank/ranked_walk.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/src/query/access/driver_walk.h"
#include "core/engine/src/query/access/query_shape.h"
#include "core/engine/src/query/access/text_merge_walk.h"
#include "core/engine/src/query/exec/page/page_row_needs.h"
#include "core/engine/src/query/exec/page/row_cursor.h"
#include "core/engine/src/query/exec/rank/candidate_rank_key.h"
#include "core/engine/src/query/filter/row_filter.h"
#include "core/engine/src/query/filter/text_candidate_score.h"
#include "core/engine/src/query/model/score_expr.h"

namespace zorvial::engine {

namespace {

using DK = CandidateDriverKind;
using OK = QueryOrder::Kind;
using FK = QueryFilter::Kind;

bool has_filter(const PreparedQuery& query, FK kind) {
  return std::ranges::any_of(query.filters,
                             [kind](const QueryFilter& filter) { return filter.kind() == kind; });
}

// A filter that only a candidate can answer: its row alone cannot.
bool some_filter_needs_candidate(const PreparedQuery& query) {
  return std::ranges::any_of(query.filters, [](const QueryFilter& filter) {
    return filter.kind() == FK::Traversal || filter.kind() == FK::Text ||
           (filter.kind() == FK::Scalar && filter.as_scalar().probe);
  });
}

bool scalar_eq_driver(const PreparedQuery& query) {
  const auto* walk = std::get_if<DriverPlan::Scalar>(&query.driver.data);
  return walk != nullptr && walk->predicate.kind == ScalarKeyPredicate::Kind::Eq;
}

// Whether the driver walks the point index of a Distance order, carrying each point.
bool driver_carries_order_points(const PreparedQuery& query) {
  const IndexId index = std::get<QueryOrder::Distance>(query.order.data).index.id;
  if (const auto* nearest = std::get_if<DriverPlan::Nearest>(&query.driver.data))
    return nearest->index.id == index;
  if (const auto* spatial = std::get_if<DriverPlan::Spatial>(&query.driver.data))
    return spatial->index.id == index;
  return false;
}

bool score_reads_row(const PreparedQuery& query) {
  return score_expr_reads_rows(std::get<QueryOrder::Score>(query.order.data).expression,
                               query.driver.summary());
}

// Whether the order's key needs the candidate's row.
bool order_needs_row(const PreparedQuery& query, uint32_t work_shape) {
  switch (query.order.kind()) {
    case OK::Scalar:
      return (work_shape & kShapeOrderRidesScalar) == 0;
    case OK::Distance:
      return !driver_carries_order_points(query);
    case OK::Score:
      return score_reads_row(query);
    default:
      return false;
  }
}

// The drivers whose walk delivers entity order.
bool walks_entity_order(const PreparedQuery& query) {
  switch (query.driver.kind()) {
    case DK::Entities:
    case DK::Graph:
    case DK::Text:
    case DK::Membership:
      return true;
    default:
      return scalar_eq_driver(query);
  }
}

// The drivers whose walk delivers the order or entity order: their candidates come one at a
// time.
bool driver_walks_one_at_a_time(const PreparedQuery& query) {
  if (walks_entity_order(query)) return true;
  const OK order = query.order.kind();
  switch (query.driver.kind()) {
    case DK::Scalar:
      return order == OK::Driver ||
             (order == OK::Scalar && std::get<QueryOrder::Scalar>(query.order.data).index.id ==
                                         std::get<DriverPlan::Scalar>(query.driver.data).index.id);
    case DK::Nearest:
      return order == OK::Distance;
    case DK::Spatial:
    case DK::Geometry:
    case DK::Keys:
      return order == OK::Driver;
    default:
      return false;
  }
}

enum class Verdict : uint8_t { Rejected, Admitted, Undecided };

QueryError missing_candidate_entity() {
  return Error::corrupt("query candidate points to a missing entity");
}

// One walk over an opened cursor.
class RankedWalk {
 public:
  RankedWalk(RankingInputs& inputs, const WalkFlags& flags, DriverCursor& cursor, RowCursor& rows,
             Winners& winners)
      : in_(inputs),
        query_(inputs.query),
        db_(*inputs.query.context),
        flags_(flags),
        cursor_(cursor),
        rows_(rows),
        winners_(winners) {
    if (in_.descending) {
      if (const auto* bm25 = std::get_if<QueryOrder::Bm25>(&query_.order.data)) {
        ranked_text_ = &bm25->query;
        ranked_merge_ = &bm25->merge;
      } else if (const auto* score = std::get_if<QueryOrder::Score>(&query_.order.data);
                 score != nullptr && score->prepared.kind == ScoreExpr::Kind::TextMatchScore) {
        ranked_text_ = &score->prepared.text;
        ranked_merge_ = &score->prepared.merge;
      }
    }
    if (ranked_text_ != nullptr) bound_text_walk_of_order();
  }

  QResult<void> one_at_a_time() {
    for (;;) {
      std::optional<Candidate> candidate = ZV_TRY(take(flags_.membership_test));
      if (!candidate) return {};
      if (ZV_TRY(rank(*candidate, Verdict::Undecided))) return {};
    }
  }

  QResult<void> in_batches() {
    const uint64_t bound = std::min(in_.winner_reserve, kRankBatchLimit);
    const bool membership_test = has_filter(query_, FK::Boolean);
    std::vector<Candidate> batch;
    std::vector<BatchOrder> order;
    const RowFilters filters{query_.filters, query_.membership, in_.frontiers};
    for (;;) {
      if (bound == 0) return {};
      batch.clear();
      bool ended = false;
      while (batch.size() < bound) {
        std::optional<Candidate> candidate = ZV_TRY(take(membership_test));
        if (!candidate) {
          ended = true;
          break;
        }
        batch.push_back(std::move(*candidate));
      }
      if (batch.empty()) return {};
      ZV_TRY(
          fetch_row(db_, rows_, filters, flags_.keep_rows, batch, order, in_.scratch, in_.meter));
      for (Candidate& candidate : batch) {
        const Verdict verdict = !candidate.row_admitted   ? Verdict::Undecided
                                : *candidate.row_admitted ? Verdict::Admitted
                                                          : Verdict::Rejected;
        if (ZV_TRY(rank(candidate, verdict))) return {};
      }
      if (ended) return {};
    }
  }

 private:
  // The next candidate of the query's collection that passes the membership test, or none at
  // the end of the walk.
  QResult<std::optional<Candidate>> take(bool membership_test) {
    for (;;) {
      std::optional<Candidate> candidate = ZV_TRY(cursor_.next_candidate(in_.meter));
      if (!candidate) return std::nullopt;
      ZV_TRY(in_.meter.charge(BudgetResource::Candidates, 1));
      if (candidate->entity.collection != query_.collection)
        return std::unexpected(Error::corrupt("query driver crossed collection boundary"));
      if (membership_test && !ZV_TRY(in_every_set(*candidate))) continue;
      return candidate;
    }
  }

  // Whether the candidate is in the set of every boolean filter but the one its own walk
  // answered.
  QResult<bool> in_every_set(const Candidate& candidate) {
    for (uint64_t position = 0; position < query_.filters.size(); ++position) {
      if (query_.filters[position].kind() != FK::Boolean) continue;
      if (candidate.satisfied_filter == position) continue;
      if (!ZV_TRY(query_.membership.at(position).contains(candidate.entity.sequence))) return false;
    }
    return true;
  }

  QResult<Verdict> read_row_first(const Candidate& candidate,
                                  std::optional<std::vector<uint8_t>>& record_slot) {
    ZV_TRY(in_.meter.charge(BudgetResource::PrimaryReads, 1));
    const EntityId entity = candidate.entity;
    std::optional<std::vector<uint8_t>> record =
        ZV_TRY(read_candidate_row(rows_, entity.sequence, entity.collection));
    if (!record) return std::unexpected(missing_candidate_entity());
    const RowAdmission answer =
        ZV_TRY(admits_row(db_, query_.filters, query_.membership, candidate.satisfied_filter,
                          entity.sequence, kernel::Bytes(*record), in_.scratch, in_.meter));
    if (answer == RowAdmission::Undecided) {
      record_slot = std::move(record);  // the candidate test reads it instead of reading again
      return Verdict::Undecided;
    }
    return answer == RowAdmission::Admitted ? Verdict::Admitted : Verdict::Rejected;
  }

  void count_ring_verdict(bool admitted) {
    auto* nearest = std::get_if<NearestWalk>(&cursor_.walk());
    if (nearest == nullptr || nearest->ring == nullptr) return;
    ++nearest->ring->tested;
    if (admitted) ++nearest->ring->admitted;
  }

  // The winner takes the candidate's decoded row when the page projects fields.
  QResult<void> attach_row(Winner& winner, std::optional<StoredRow>& row_slot,
                           std::optional<std::vector<uint8_t>>& record_slot) {
    if (!flags_.projects) return {};
    if (row_slot)
      winner.row = std::move(row_slot);
    else if (record_slot)
      winner.row = ZV_TRY(decode_row(db_, std::move(*record_slot)));
    return {};
  }

  // Whether the candidate cannot become a winner, so that it is dropped unscored: the page
  // keeps its best keep_bound by a descending BM25 score (a BM25 order, or a score expression
  // that is one BM25 leaf, which scores 0 where the row does not match), that many are kept,
  // and the bound of
  // the candidate's score from the term frequencies its text walk carried (bm25_score_bound)
  // lies below the worst kept score. Its score would then rank after that winner, which keeps
  // its place; a score equal to the worst is never dropped here, so ties keep their order. A
  // dropped candidate costs no norm read, row read or filter test.
  bool bm25_bound_excludes(const Candidate& candidate) {
    if (ranked_text_ == nullptr || !candidate.text_evidence || winners_.size() < in_.keep_bound)
      return false;
    const TextEvidence& evidence = *candidate.text_evidence;
    if (!text_evidence_applies(*ranked_text_, *ranked_merge_, evidence) ||
        ranked_text_->idf.size() != evidence.term_count)
      return false;
    const Winner* worst = winners_.peek_worst();
    if (worst == nullptr || worst->key.kind != RankKey::Kind::Distance) return false;
    const std::span<const uint32_t> frequencies(evidence.frequencies.data(), evidence.term_count);
    return bm25_score_bound(frequencies, ranked_text_->idf, ranked_text_->avgdl) <
           worst->key.number;
  }

  // Gives the driver's text walk the bounds of the order's terms when the walk's frequencies
  // are the order's own (text_evidence_applies), so that it passes over what cannot be kept.
  void bound_text_walk_of_order() {
    auto* text = std::get_if<TextWalk>(&cursor_.walk());
    if (text == nullptr || !text->carries_frequencies || !(ranked_text_->avgdl > 0.0)) return;
    const TextEvidence probe{text->evidence_source, {}, static_cast<uint8_t>(text->terms.size())};
    if (!text_evidence_applies(*ranked_text_, *ranked_merge_, probe) ||
        ranked_text_->idf.size() != text->terms.size())
      return;
    std::vector<double> bounds;
    for (double idf : ranked_text_->idf) bounds.push_back(bm25_term_bound(idf));
    bound_text_walk(*text, std::move(bounds));
    if (!text->score_bounds.empty()) text_walk_ = text;
  }

  // Raises the bounded text walk's floor to the worst kept score once the winners are full.
  void raise_text_floor() {
    if (text_walk_ == nullptr || winners_.size() < in_.keep_bound) return;
    const Winner* worst = winners_.peek_worst();
    if (worst != nullptr && worst->key.kind == RankKey::Kind::Distance &&
        std::isfinite(worst->key.number) && worst->key.number > text_walk_->score_floor)
      text_walk_->score_floor = worst->key.number;
  }

  // Admits, ranks and keeps one candidate; true when the walk ends with it.
  QResult<bool> rank(Candidate& candidate, Verdict verdict) {
    if (bm25_bound_excludes(candidate)) return false;
    std::optional<StoredRow> row_slot;
    std::optional<std::vector<uint8_t>> record_slot = std::move(candidate.stored_row);
    candidate.stored_row.reset();
    if (flags_.rows_first && !record_slot && verdict == Verdict::Undecided)
      verdict = ZV_TRY(read_row_first(candidate, record_slot));
    if (verdict == Verdict::Undecided) {
      const bool admitted =
          query_.filters.empty() ||
          ZV_TRY(admits_candidate(db_, rows_, query_.filters, query_.membership, candidate,
                                  row_slot, record_slot, in_.frontiers, in_.scratch, in_.meter));
      verdict = admitted ? Verdict::Admitted : Verdict::Rejected;
    }
    if (flags_.ring_statistics) count_ring_verdict(verdict == Verdict::Admitted);
    if (verdict != Verdict::Admitted) return false;

    std::optional<RankKey> key = ZV_TRY(candidate_rank_key(
        db_, rows_, query_.order, candidate, row_slot, record_slot, in_.scratch, in_.meter));
    if (!key) return false;
    Winner winner{std::move(*key),
                  candidate.entity.sequence,
                  candidate.entity.collection,
                  candidate.edge_document,
                  std::nullopt,
                  in_.descending};
    if (query_.page.resume && !ranks_after_resume(winner, *query_.page.resume)) return false;

    if (in_.walk_order == WalkOrder::kKeyOrderBackwards && winners_.size() >= in_.winner_reserve) {
      const Winner* worst = winners_.peek_worst();
      if (worst != nullptr && key_ranks_after(winner.key, in_.descending, *worst)) return true;
    }
    if (winners_.size() < in_.keep_bound) {
      ZV_TRY(attach_row(winner, row_slot, record_slot));
      winners_.push(in_.winner_reserve, std::move(winner));
      raise_text_floor();
    } else if (const Winner* worst = winners_.peek_worst();
               worst != nullptr && RankKey::cmp(winner, *worst) < 0) {
      winners_.pop_worst();
      ZV_TRY(attach_row(winner, row_slot, record_slot));
      winners_.push(in_.winner_reserve, std::move(winner));
      raise_text_floor();
    }
    return in_.walk_order == WalkOrder::kWinnerOrder && winners_.size() >= in_.winner_reserve;
  }

  RankingInputs& in_;
  PreparedQuery& query_;
  Database& db_;
  const WalkFlags& flags_;
  DriverCursor& cursor_;
  RowCursor& rows_;
  Winners& winners_;
  // The BM25 query and merge source the page ranks by, descending; null for other orders.
  const TextQuery* ranked_text_ = nullptr;
  const MergeSource* ranked_merge_ = nullptr;
  TextWalk* text_walk_ = nullptr;  // the driver's walk, when bound_text_walk bounded it
};

}  // namespace

bool fetches_rows_in_batches(const PreparedQuery& query, uint32_t work_shape) {
  if (driver_walks_one_at_a_time(query)) return false;
  if (!page_needs_rows(query)) {
    switch (query.order.kind()) {
      case OK::EntityId:
      case OK::ExactVector:
      case OK::ApproximateVector:
      case OK::Bm25:
      case OK::Driver:
      case OK::Edge:
        return false;
      case OK::Scalar:
      case OK::Distance:
      case OK::Score:
        if (!order_needs_row(query, work_shape)) return false;
        break;
    }
  }
  return !some_filter_needs_candidate(query);
}

WalkFlags walk_flags(const PreparedQuery& query, uint32_t work_shape) {
  WalkFlags flags;
  flags.projects = !query.projection.empty() || !query.fields.empty();
  flags.batch = fetches_rows_in_batches(query, work_shape);
  flags.keep_rows = flags.projects || order_needs_row(query, work_shape);
  flags.rows_first = !flags.projects && !flags.batch && !flags.keep_rows &&
                     page_needs_rows(query) && !some_filter_needs_candidate(query);
  const bool nearest = query.driver.kind() == DK::Nearest;
  flags.membership_test = has_filter(query, FK::Boolean) && (flags.batch || !nearest);
  flags.ring_statistics = nearest && !query.filters.empty();
  flags.sequential = walks_entity_order(query);
  return flags;
}

QResult<void> walk_candidates(RankingInputs& inputs, const WalkFlags& flags, DriverCursor& cursor,
                              RowCursor& rows, Winners& winners) {
  RankedWalk walk(inputs, flags, cursor, rows, winners);
  return flags.batch ? walk.in_batches() : walk.one_at_a_time();
}

}  // namespace zorvial::engine
