/*
 * Computes one page of an aggregate run: it prepares the filters, works out how many groups may
 * still be returned, lets the plan's shape produce them and records the progress in the plan. The
 * meter is new on each page, so whatever must outlast a page lives in the plan, and
 * begin_aggregate_run has to clear it before an execution. The remaining functions are building
 * blocks for the shapes: opening the driver, testing candidates, charging the group budget and
 * handing out groups that were computed ahead.
 */
#include "core/engine/src/query/aggregate/aggregate_page.h"

#include <algorithm>
#include <limits>

#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/src/query/filter/candidate_filter.h"
#include "core/engine/src/query/graph/graph_driver.h"
#include "core/engine/src/query/membership/membership_build.h"
#include "core/engine/src/query/plan/text_statistics.h"

namespace zorvial::engine {

namespace {

bool traverses(const PreparedQuery& query) {
  return std::any_of(query.filters.begin(), query.filters.end(), [](const QueryFilter& filter) {
    return filter.kind() == QueryFilter::Kind::Traversal;
  });
}

// The membership pre-pass of a page that reads candidates: every set still Unbuilt is built
// (nothing is left after the run's first page), then the traversal filters are walked once for
// the run.
QResult<void> prepare_filters(AggregatePlan& plan, BudgetMeter& meter) {
  ZV_TRY(build_membership_sets(plan.query, meter));
  // The presence of frontiers marks the traversals as done: later pages reuse them, and
  // begin_aggregate_run resets them so that the next run walks the graph again.
  if (plan.frontiers) return {};
  if (traverses(plan.query)) {
    plan.frontiers = ZV_TRY(walk_traversals(*plan.query.context, plan.query.filters, false, meter));
  } else {
    // No graph is walked here, but frontiers must still become present, because
    // admits_aggregate_candidate asserts it as soon as the plan has a filter.
    plan.frontiers.emplace(plan.query.filters.size());
  }
  return {};
}

BudgetMeter page_meter(const AggregatePlan& plan, const AggregateRunLimits& limits) {
  QueryBudget budget;
  budget.groups = plan.group_cap;
  budget.deadline = limits.deadline;
  return BudgetMeter(budget, limits.interrupt);
}

QResult<ShapePage> shape_page(AggregatePlan& plan, uint64_t bound, BudgetMeter& meter) {
  switch (plan.shape) {
    case AggregateShape::PostingJoin:
      return posting_join_page(plan, bound, meter);
    case AggregateShape::Hashed:
      return hashed_page(plan, bound, meter);
    case AggregateShape::SkipScan:
      // A finished skip-scan or streaming run gets an empty last page without its walk being
      // called; the two cases above are called whatever `done` says.
      if (plan.done) return ShapePage{{}, true};
      return skip_scan_page(plan, bound, meter);
    case AggregateShape::Streaming:
      break;
  }
  if (plan.done) return ShapePage{{}, true};
  return streaming_page(plan, bound, meter);
}

}  // namespace

// A count(*) has source None, needs no value and so causes no row read. Rows and postings can both
// be needed: grouping by the driving index while summing another field makes this function and
// reads_postings true.
bool reads_rows(const AggregatePlan& plan) {
  if (!plan.query.filters.empty()) return true;
  if (plan.group_key.kind != GroupKeyPlan::Kind::None && !plan.group_key.rides) return true;
  return std::any_of(plan.accumulators.begin(), plan.accumulators.end(),
                     [](const PlannedAccumulator& accumulator) {
                       return accumulator.source != PlannedAccumulator::Source::None &&
                              !accumulator.rides;
                     });
}

bool reads_postings(const AggregatePlan& plan) {
  if (plan.group_key.kind != GroupKeyPlan::Kind::None && plan.group_key.rides) return true;
  return std::any_of(plan.accumulators.begin(), plan.accumulators.end(),
                     [](const PlannedAccumulator& accumulator) {
                       return accumulator.source != PlannedAccumulator::Source::None &&
                              accumulator.rides;
                     });
}

QResult<DriverCursor> open_aggregate_driver(const AggregatePlan& plan,
                                            const std::optional<ResumeKey>& resume) {
  const PreparedQuery& query = plan.query;
  DriverOpenOptions options{};
  options.carry.scalar_keys = reads_postings(plan);
  options.carry.rows = reads_rows(plan);
  if (resume) options.resume.emplace(*resume);
  if (plan.frontiers) options.graph_results = *plan.frontiers;
  return open_query_driver(query, std::move(options));
}

QResult<bool> admits_aggregate_candidate(const AggregatePlan& plan, AggregateCandidate& at,
                                         FilterScratch& scratch, BudgetMeter& meter) {
  const PreparedQuery& query = plan.query;
  // Leaves before the assertion: a plan without filters admits the candidate with nothing read or
  // charged.
  if (query.filters.empty()) return true;
  ZV_ASSERT(plan.frontiers.has_value(), "the page's pre-pass walked the traversals");
  return admits_candidate(*query.context, at.rows, query.filters, query.membership, at.candidate,
                          at.row, at.candidate.stored_row, *plan.frontiers, scratch, meter);
}

QResult<void> begin_aggregate_run(AggregatePlan& plan) {
  // This is the step whose error is passed on, so it goes first; after the resets, a failure would
  // leave the run state half cleared.
  ZV_TRY(refresh_text_statistics(plan.query));
  reset_membership_sets(plan.query);
  plan.frontiers.reset();
  plan.pending_groups.reset();
  plan.resume.reset();
  plan.groups_seen = 0;
  plan.groups_emitted = 0;
  plan.done = false;
  return {};
}

QResult<void> charge_groups(BudgetMeter& meter, uint64_t units) {
  return meter.charge(BudgetResource::Groups, units);
}

// Pays for growth in whole units: with a unit of 800 and a remainder of 2000 it charges twice and
// leaves 400 for a later call to add to. The remainder shrinks after a charge has succeeded, so on
// an error it still holds what was not paid. The unit must be above zero, or the remainder would
// not shrink.
QResult<void> charge_growth(BudgetMeter& meter, uint64_t unit, uint64_t& remainder) {
  while (remainder >= unit) {
    ZV_TRY(meter.charge(BudgetResource::Groups, 1));
    remainder -= unit;
  }
  return {};
}

QResult<std::optional<FinishedGroup>> empty_unkeyed_group(const AggregatePlan& plan) {
  return ZV_TRY(
      finish_accumulator_set(plan.having, new_accumulator_set(plan.accumulators, std::nullopt)));
}

ShapePage take_pending_page(AggregatePlan& plan, uint64_t bound) {
  ZV_ASSERT(plan.pending_groups.has_value(), "the fold just filled it");
  std::vector<FinishedGroup>& pending = *plan.pending_groups;
  // The minimum keeps the iterators inside the list. With 10000 pending groups and a bound of
  // 8192, the first call hands out 8192 groups and the second the other 1808, reporting last.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(bound, pending.size()));
  ShapePage page;
  page.groups.assign(std::make_move_iterator(pending.begin()),
                     std::make_move_iterator(pending.begin() + static_cast<ptrdiff_t>(n)));
  // The front of the list now holds moved-from groups; erasing them puts the next page's first
  // group at the start.
  pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(n));
  page.last = pending.empty();
  return page;
}

QResult<AggregatePage> run_aggregate_page(AggregatePlan& plan, const AggregateRunLimits& limits) {
  BudgetMeter meter = page_meter(plan, limits);
  ZV_TRY(meter.step());
  AggregatePage page;
  // The answer is a row count the plan already holds, so no driver is opened. Setting done makes
  // it a one-time answer: a second call gives an empty last page.
  if (plan.live_count) {
    if (!plan.done) {
      plan.done = true;
      plan.groups_seen = 1;
      // Finished like every other group, so that HAVING may reject it.
      OpenGroup counted = new_accumulator_set(plan.accumulators, std::nullopt);
      // plan_aggregate sets live_count only when all accumulators are count(*), which is why
      // std::get may take these states for CountState without a test.
      for (Accumulator& state : counted.states)
        std::get<CountState>(state.state).count = *plan.live_count;
      std::optional<FinishedGroup> group =
          ZV_TRY(finish_accumulator_set(plan.having, std::move(counted)));
      if (group) {
        if (plan.groups_emitted != std::numeric_limits<uint64_t>::max()) ++plan.groups_emitted;
        page.groups.push_back(std::move(*group));
      }
    }
    page.last = true;
    page.work = meter.work();
    return page;
  }
  ZV_TRY(prepare_filters(plan, meter));
  uint64_t remaining = std::numeric_limits<uint64_t>::max();
  // With a limit of 10000 and 8192 groups emitted, 1808 remain and become the bound of this page.
  // Comparing before subtracting keeps the unsigned difference from wrapping once the limit is
  // reached.
  if (plan.group_limit)
    remaining =
        *plan.group_limit > plan.groups_emitted ? *plan.group_limit - plan.groups_emitted : 0;
  if (remaining == 0) {
    page.last = true;
    page.work = meter.work();
    return page;
  }
  ShapePage shaped = ZV_TRY(shape_page(plan, std::min(remaining, kAggregatePageGroups), meter));
  const uint64_t count = shaped.groups.size();
  // Tested before the addition, since a wrapped sum would be a small number and make the group
  // limit look far away.
  if (plan.groups_emitted > std::numeric_limits<uint64_t>::max() - count)
    return std::unexpected(Error::invalid_input("aggregate group count overflow"));
  plan.groups_emitted += count;
  // Reaching the limit ends the run even if the shape has more groups, which spares the caller one
  // further, empty page.
  page.last = shaped.last || (plan.group_limit && plan.groups_emitted >= *plan.group_limit);
  if (page.last) plan.done = true;
  page.groups = std::move(shaped.groups);
  page.work = meter.work();
  return page;
}

}  // namespace zorvial::engine
