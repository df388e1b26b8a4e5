/*
 * Meters the work of a statement and refuses whatever would pass a limit, a fixed cap or the
 * deadline. Each charge first takes a step, which polls for cancellation and now and then reads
 * the clock, and then goes through one checked addition that changes the counter only on success.
 * GqlBudget routes resources up to Deadline to its inner BudgetMeter and counts the later ones
 * itself, using the same step. The walk callbacks at the end translate search progress into
 * charges and set budget refusals aside for the caller.
 */
#include "core/engine/src/budget/budget.h"

#include <algorithm>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/saturating.h"

namespace zorvial::engine {

namespace {

using R = BudgetResource;

// Adds `amount` to `counter` against `limit` under the meter's refusal rules.
QResult<void> add_within(uint64_t& counter, uint64_t amount, uint64_t limit, BudgetResource r) {
  // The sum is built in a local so that a refusal leaves the counter untouched. With counter 90
  // and limit 100, adding 10 passes because limits are inclusive, while adding 11 is refused with
  // attempted 101 and the counter stays at 90.
  uint64_t sum;
  // Overflow is refused even when the limit is kBudgetUnlimited, which no sum that fits could
  // exceed.
  if (__builtin_add_overflow(counter, amount, &sum))
    return std::unexpected(QueryError::budget_exceeded(r, limit, kBudgetUnlimited));
  if (sum > limit) return std::unexpected(QueryError::budget_exceeded(r, limit, sum));
  counter = sum;
  return {};
}

// The slot of a held GQL resource (19 to 22) in GqlBudget's arrays.
size_t held_slot(BudgetResource r) {
  // The slot numbers must match the order of current_ and peak_. Any resource that is not held
  // panics, and current(), peak(), add_gql() and release() rely on that for their own argument
  // checks.
  switch (r) {
    case R::QueueEntries:
      return 0;
    case R::PredecessorArcs:
      return 1;
    case R::SortBytes:
      return 2;
    case R::ListBytes:
      return 3;
    default:
      kernel::panic("only queue_entries, predecessor_arcs, sort_bytes and list_bytes are held");
  }
}

}  // namespace

const char* budget_resource_text_name(BudgetResource r) {
  // Must stay in BudgetResource order, like the table behind budget_resource_name().
  static constexpr const char* kNames[kBudgetResourceCount] = {
      "candidates",       "primary_reads", "scalar_postings", "graph_edges",     "graph_visited",
      "spatial_postings", "text_postings", "text_tokens",     "vector_locators", "vector_sidecars",
      "vector_lanes",     "key_postings",  "rows_written",    "groups",          "membership_bytes",
      "output_bytes",     "deadline",      "binding_rows",    "path_states",     "queue_entries",
      "predecessor_arcs", "sort_bytes",    "list_bytes"};
  return kNames[static_cast<size_t>(r)];
}

namespace {

// The member of a limits or counters struct that stands for `r`, or null when the struct has
// none: the two structs name their fields alike, and only the counters keep membership bytes.
template <class Fields>
uint64_t* resource_field(Fields& f, BudgetResource r) {
  switch (r) {
    case R::Candidates:
      return &f.candidates;
    case R::PrimaryReads:
      return &f.primary_reads;
    case R::ScalarPostings:
      return &f.scalar_postings;
    case R::GraphEdges:
      return &f.graph_edges;
    case R::GraphVisited:
      return &f.graph_visited;
    case R::SpatialPostings:
      return &f.spatial_postings;
    case R::TextPostings:
      return &f.text_postings;
    case R::TextTokens:
      return &f.text_tokens;
    case R::VectorLocators:
      return &f.vector_locators;
    case R::VectorSidecars:
      return &f.vector_sidecars;
    case R::VectorLanes:
      return &f.vector_lanes;
    case R::KeyPostings:
      return &f.key_postings;
    case R::RowsWritten:
      return &f.rows_written;
    case R::Groups:
      return &f.groups;
    case R::MembershipBytes:
      // The member test is resolved at compile time for each struct, so one switch serves both:
      // QueryWork yields its field, while QueryBudget falls through to null and its limit()
      // panics.
      if constexpr (requires { f.membership_bytes; }) return &f.membership_bytes;
      return nullptr;
    case R::OutputBytes:
      return &f.output_bytes;
    default:
      return nullptr;
  }
}

}  // namespace

uint64_t QueryBudget::limit(BudgetResource r) const {
  // The cast lets both overloads share one lookup. The field is only read here, so a const object
  // is never modified.
  return const_cast<QueryBudget*>(this)->limit(r);
}

uint64_t& QueryBudget::limit(BudgetResource r) {
  uint64_t* field = resource_field(*this, r);
  if (field == nullptr) kernel::panic("a caller limit exists only for resources 0 to 13 and 15");
  return *field;
}

uint64_t QueryWork::counter(BudgetResource r) const {
  return const_cast<QueryWork*>(this)->counter(r);
}

uint64_t& QueryWork::counter(BudgetResource r) {
  uint64_t* field = resource_field(*this, r);
  if (field == nullptr) kernel::panic("a work counter exists only for resources 0 to 15");
  return *field;
}

void QueryWork::add(const QueryWork& o) {
  // The two arrays are paired by position, so a new counter must be added to both at the same
  // index.
  uint64_t* mine[] = {&candidates,   &primary_reads,   &row_decodes,      &scalar_postings,
                      &graph_edges,  &graph_visited,   &spatial_postings, &text_postings,
                      &text_tokens,  &vector_locators, &vector_sidecars,  &vector_lanes,
                      &key_postings, &rows_written,    &groups,           &membership_bytes,
                      &output_bytes};
  // These are values copied before the first write, so adding an object to itself doubles each
  // counter correctly.
  const uint64_t theirs[] = {
      o.candidates,       o.primary_reads,    o.row_decodes,   o.scalar_postings, o.graph_edges,
      o.graph_visited,    o.spatial_postings, o.text_postings, o.text_tokens,     o.vector_locators,
      o.vector_sidecars,  o.vector_lanes,     o.key_postings,  o.rows_written,    o.groups,
      o.membership_bytes, o.output_bytes};
  for (size_t i = 0; i < std::size(theirs); ++i)
    *mine[i] = kernel::saturating_add(*mine[i], theirs[i]);
}

void QueryWork::absorb(const QueryWork& o) {
  // The peaks are taken before add(), which would overwrite them with sums. Runs with 5 and 3
  // groups leave 5, not 8, while candidates of 5 and 3 become 8.
  const uint64_t group_peak = std::max(groups, o.groups);
  const uint64_t membership_peak = std::max(membership_bytes, o.membership_bytes);
  add(o);
  groups = group_peak;
  membership_bytes = membership_peak;
}

uint64_t micros_between(MonoInstant from, MonoInstant to) {
  // Returning early keeps a negative difference from turning into a huge unsigned number. Below,
  // the division drops the fraction, so 1999 ns counts as 1.
  if (to <= from) return 0;
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  return static_cast<uint64_t>(nanos) / 1000;
}

BudgetMeter::BudgetMeter(const QueryBudget& budget, const Interrupt* interrupt)
    : interrupt_(interrupt), budget_(budget) {
  if (budget_.deadline) started_ = MonoClock::now();
}

QResult<void> BudgetMeter::step() {
  // Polled on every step and ahead of the clock, so a raised interrupt is reported as Cancelled
  // even if the deadline has passed too.
  if (interrupt_ != nullptr && interrupt_->poll()) return std::unexpected(QueryError::cancelled());
  if (!budget_.deadline || !started_) return {};
  // steps_ starts at 1023, so the first step already reaches 1024 and reads the clock; after the
  // reset the next 1023 steps return here.
  if (++steps_ < kDeadlineCheckInterval) return {};
  steps_ = 0;
  MonoInstant now = MonoClock::now();
  if (now < *budget_.deadline) return {};
  // Both figures count from the meter's start. A deadline 5 ms after it, noticed at 7 ms, reports
  // limit 5000 and attempted 7000; one that was past at the start reports limit 0.
  return std::unexpected(QueryError::budget_exceeded(
      R::Deadline, micros_between(*started_, *budget_.deadline), micros_between(*started_, now)));
}

QResult<void> BudgetMeter::charge(BudgetResource resource, uint64_t amount) {
  ZV_TRY(step());
  auto index = static_cast<uint8_t>(resource);
  if (index <= static_cast<uint8_t>(R::OutputBytes)) {
    // MembershipBytes has to be singled out because QueryBudget has no such limit and
    // budget_.limit() would panic on it.
    uint64_t limit = resource == R::MembershipBytes ? kMembershipBytesCap : budget_.limit(resource);
    return add_within(work_.counter(resource), amount, limit, resource);
  }
  // With limit 0 only a zero amount passes, so spare_ remains 0.
  return add_within(spare_, amount, 0, resource);
}

GqlBudget::GqlBudget(const GqlLimits& limits, const Interrupt& interrupt)
    : forward_(interrupt), meter_(limits.budget, &forward_), limits_(limits) {}

uint64_t GqlBudget::effective_limit(BudgetResource r) const {
  switch (r) {
    case R::BindingRows:
      return limits_.binding_rows;
    case R::PathStates:
      return limits_.path_states;
    case R::QueueEntries:
      // A caller's limit can only tighten the cap: an unlimited queue_entries becomes 262144, and
      // 1000 stays 1000.
      return std::min(limits_.queue_entries, kQueueEntriesCap);
    case R::PredecessorArcs:
      return std::min(limits_.predecessor_arcs, kPredecessorArcsCap);
    case R::SortBytes:
      return std::min(limits_.sort_bytes, kSortBytesCap);
    case R::ListBytes:
      return std::min(limits_.list_bytes, kListBytesCap);
    default:
      kernel::panic("a GQL limit exists only for resources 17 to 22");
  }
}

uint64_t GqlBudget::current(BudgetResource r) const {
  if (r == R::BindingRows) return binding_rows_;
  if (r == R::PathStates) return path_states_;
  return current_[held_slot(r)];
}

uint64_t GqlBudget::peak(BudgetResource r) const { return peak_[held_slot(r)]; }

QResult<void> GqlBudget::add_gql(BudgetResource r, uint64_t amount) {
  ZV_TRY(meter_.step());
  uint64_t limit = effective_limit(r);
  if (r == R::BindingRows) return add_within(binding_rows_, amount, limit, r);
  if (r == R::PathStates) return add_within(path_states_, amount, limit, r);
  size_t slot = held_slot(r);
  ZV_TRY(add_within(current_[slot], amount, limit, r));
  // Reached only after a successful addition, so a refused amount never shows in the peak. Holding
  // 5, releasing 5 and holding 3 leaves current 3 and peak 5.
  peak_[slot] = std::max(peak_[slot], current_[slot]);
  return {};
}

QResult<void> GqlBudget::charge(BudgetResource r, uint64_t amount) {
  if (static_cast<uint8_t>(r) <= static_cast<uint8_t>(R::Deadline)) return meter_.charge(r, amount);
  return add_gql(r, amount);
}

QResult<void> GqlBudget::hold(HoldClaim& claim, uint64_t stamp) {
  // A new claim carries stamp 0, so a call with stamp 0 charges nothing for it; executions need
  // nonzero stamps that differ from the previous one.
  if (claim.stamp == stamp) return {};
  claim.stamp = stamp;
  if (claim.sort_bytes != 0) ZV_TRY(add_gql(R::SortBytes, claim.sort_bytes));
  if (claim.list_bytes != 0) ZV_TRY(add_gql(R::ListBytes, claim.list_bytes));
  if (claim.groups != 0) {
    ZV_TRY(meter_.step());
    ZV_TRY(add_within(meter_.work().groups, claim.groups, meter_.budget().groups, R::Groups));
  }
  if (claim.queue_entries != 0) ZV_TRY(add_gql(R::QueueEntries, claim.queue_entries));
  if (claim.predecessor_arcs != 0) ZV_TRY(add_gql(R::PredecessorArcs, claim.predecessor_arcs));
  return {};
}

void GqlBudget::carry(uint64_t binding_rows, uint64_t path_states) {
  binding_rows_ = binding_rows;
  path_states_ = path_states;
}

void GqlBudget::release(BudgetResource r, uint64_t amount) {
  // Groups are counted in the meter's work rather than in current_, so they are given back there.
  // Peaks are not lowered.
  uint64_t& holding = r == R::Groups ? meter_.work().groups : current_[held_slot(r)];
  // Taking the smaller value stops the unsigned subtraction from wrapping when more is released
  // than is held.
  holding -= std::min(holding, amount);
}

namespace {

// A meter failure as a progress callback answers it: a budget refusal is parked.
Error progress_error(WalkCharge& state, QueryError error) {
  if (error.kind() == QueryError::Kind::BudgetExceeded) {
    state.parked = error.to_error();
    // The search sees a plain cancellation and the real refusal waits in parked, so a caller must
    // check parked before it reports Cancelled.
    return Error::cancelled();
  }
  return error.to_error();
}

}  // namespace

Result<void> charge_walk_progress(WalkCharge& state, uint8_t kind, uint64_t amount) {
  // The lambda gives ZV_TRY a QResult to return through, so a failure of any charge reaches the
  // single conversion below. Charges made before the failing one stay counted.
  auto charged = [&]() -> QResult<void> {
    if (kind != 1) return state.meter.charge(R::VectorLocators, amount);
    ZV_TRY(state.meter.charge(R::Candidates, amount));
    ZV_TRY(state.meter.charge(state.walk_resource, amount));
    return state.meter.charge(R::VectorLanes,
                              kernel::saturating_mul(amount, state.lanes_per_vector));
  }();
  if (!charged) return std::unexpected(progress_error(state, std::move(charged).error()));
  return {};
}

Result<void> charge_filtered_walk_progress(WalkCharge& state, uint8_t kind, uint64_t amount) {
  auto charged = [&]() -> QResult<void> {
    if (kind == 1)
      return state.meter.charge(R::VectorLanes,
                                kernel::saturating_mul(amount, state.lanes_per_vector));
    ZV_TRY(state.meter.charge(R::Candidates, amount));
    return state.meter.charge(R::VectorLocators, amount);
  }();
  if (!charged) return std::unexpected(progress_error(state, std::move(charged).error()));
  return {};
}

Error missing_sidecar_error() {
  return Error::corrupt("exact vector locator points to missing sidecar");
}

}  // namespace zorvial::engine
