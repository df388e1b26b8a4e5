// The small operations that ranking hands to the vector index walks it starts, and its own
// row-filter step:
//
// - MembershipPrefilter: the candidate test of a quantized search whose every residual filter
//   is answered by a built membership set; the search scores only the entries it admits.
// - SearchBudgetHook and PrefilterBudgetHook: the progress callbacks (walk_progress.h) that
//   charge the statement's meter for the work a walk reports, over charge_walk_progress and
//   charge_filtered_walk_progress (budget.h). A hook answers a walk only success or
//   Cancelled: a budget refusal it meets is parked in the hook's slot, and settle() reports it
//   in preference to whatever the walk returned. A raised interrupt is Cancelled and parks
//   nothing.
// - admit_fetched_row: the residual row filters run on a row record the ranking walk has
//   just read.
//
// A hook and its slot live for one walk; a prefilter borrows the query's membership sets for
// one search. Everything runs on the statement's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/vector/quantized_shortlist.h"
#include "core/engine/src/index/vector/walk_progress.h"
#include "core/engine/src/query/filter/candidate_filter.h"
#include "core/engine/src/query/filter/row_filter.h"
#include "core/engine/src/query/model/prepared_query.h"
#include "core/engine/src/query/sets/membership_set.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// Admits a sequence when every listed set holds it (no sets: every sequence); a Sorted set by
// binary search, a Bitmap by bit sequence - 1 (never sequence 0), any other form holds
// nothing. Borrows the sets.
class MembershipPrefilter final : public CandidateFilter {
 public:
  explicit MembershipPrefilter(std::vector<const MembershipSet*> sets) : sets_(std::move(sets)) {}
  bool admits(uint64_t sequence) const override;
  size_t size() const { return sets_.size(); }

 private:
  std::vector<const MembershipSet*> sets_;
};

// The prefilter of a query whose filters are all folded aliases or Scalar and Point filters
// with a built (Sorted or Bitmap) membership set: the sets of the non-alias filters in filter
// order. Nothing when any other filter, or an unbuilt set, stands in the way. Panics when a
// Scalar or Point filter has no membership slot.
std::optional<MembershipPrefilter> membership_prefilter(const PreparedQuery& query);

// A progress callback with its error slot, charging the statement's meter through `charge`.
class WalkBudgetHook : public WalkProgress {
 public:
  WalkBudgetHook(const WalkBudgetHook&) = delete;
  WalkBudgetHook& operator=(const WalkBudgetHook&) = delete;

  // Errors: Cancelled (a raised interrupt, or a budget refusal now parked).
  Result<void> report(uint8_t kind, uint64_t count) override {
    return charge_(state_, kind, count);
  }

  // The parked refusal, if any.
  const std::optional<Error>& parked() const { return parked_; }

  // The statement's answer after the walk: the parked refusal when there is one, whatever the
  // walk returned; else the walk's own result.
  template <class T>
  QResult<T> settle(Result<T> walked) {
    if (parked_) return std::unexpected(QueryError(*parked_));
    return QResult<T>(std::move(walked));
  }

 protected:
  WalkBudgetHook(BudgetMeter& meter, uint64_t dimension, BudgetResource per_score,
                 MeteredWalkProgress::Charge charge)
      : state_{meter, parked_, dimension, per_score}, charge_(charge) {}

 private:
  std::optional<Error> parked_;
  WalkCharge state_;
  MeteredWalkProgress::Charge charge_;
};

// The callback of the Vamana search, of the quantized search without a prefilter
// (per_score vector_locators) and of the exact scan (vector_sidecars). Kind 1 (count vectors
// scored): count candidates, count per_score, count x dimension vector_lanes (u64 max on
// overflow), each a step and a charge; any other kind: count vector_locators.
class SearchBudgetHook final : public WalkBudgetHook {
 public:
  SearchBudgetHook(BudgetMeter& meter, uint64_t dimension, BudgetResource per_score)
      : WalkBudgetHook(meter, dimension, per_score, charge_walk_progress) {}
};

// The callback of a quantized search with a MembershipPrefilter. Kind 1: count x dimension
// vector_lanes; any other kind (entries the prefilter tested): count candidates, then count
// vector_locators.
class PrefilterBudgetHook final : public WalkBudgetHook {
 public:
  PrefilterBudgetHook(BudgetMeter& meter, uint64_t dimension)
      : WalkBudgetHook(meter, dimension, BudgetResource::VectorLocators,
                       charge_filtered_walk_progress) {}
};

// What admit_fetched_row binds once per candidate.
struct FetchedRowContext {
  Database& db;
  std::span<const QueryFilter> filters;
  std::span<const MembershipState> membership;
  std::optional<uint64_t> satisfied;  // the filter the candidate's own walk decided
  uint64_t sequence = 0;
  FilterScratch& scratch;
  BudgetMeter& meter;
};

// admits_row of `record` in `context`, its answer and errors unchanged.
[[nodiscard]] QResult<RowAdmission> admit_fetched_row(const FetchedRowContext& context,
                                                      kernel::Bytes record);

}  // namespace zorvial::engine
