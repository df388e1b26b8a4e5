// This folder: budget.h alone, below the records so that every index walk and every query stage
// above can charge it.
//
// The work budget of one statement and the meter that enforces it.
//
// Terms: a QueryBudget is the caller's limits (15 inclusive u64 limits and an optional
// monotonic deadline instant); a QueryWork is the counters of work done (17 u64, row_decodes
// counted but never charged); a BudgetMeter steps and charges the 23 BudgetResources against
// them. A step is one unit of loop progress: it polls the interrupt (when the meter has one)
// and, only when the budget has a deadline, reads the clock at its first step and then at
// every 1024th. A charge is a step plus an addition to one counter.
//
// Invariants:
// (1) A counter never passes its limit: a refused charge leaves it at its last passing value,
//     so the work reported with a refusal never exceeds a limit.
// (2) A refusal is BudgetExceeded {resource, limit, attempted}: attempted is the sum the charge
//     would have reached, the u64 maximum on overflow. For Deadline, limit and attempted are
//     microseconds since the meter was built.
// (3) No budget lifts a fixed cap: membership_bytes is capped at 8 MiB; the plain meter refuses
//     any positive charge of Deadline or of the GQL resources (limit 0), which only GqlBudget
//     counts, against the smaller of the GQL limit and its cap.
// (4) A step does not allocate; without a deadline it never reads the clock and `steps` stays
//     at 1023.
//
// Thread-safety: a meter and a GqlBudget are confined to the statement's thread. The only
// shared state is the interrupt, which another thread may raise; poll() reads it with a plain
// load.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"

namespace zorvial::engine {

inline constexpr uint64_t kBudgetUnlimited = std::numeric_limits<uint64_t>::max();
inline constexpr uint64_t kMembershipBytesCap = 8388608;
inline constexpr uint64_t kQueueEntriesCap = 262144;
inline constexpr uint64_t kPredecessorArcsCap = 104857;
inline constexpr uint64_t kSortBytesCap = 8388608;
inline constexpr uint64_t kListBytesCap = 8388608;
inline constexpr uint64_t kDeadlineCheckInterval = 1024;

using MonoClock = std::chrono::steady_clock;
using MonoInstant = MonoClock::time_point;

// The text name of a resource, as plan explanations print it ("candidates", "rows_written").
const char* budget_resource_text_name(BudgetResource r);

// The caller's limits. A default budget leaves every resource unbounded and has no deadline.
struct QueryBudget {
  uint64_t candidates = kBudgetUnlimited;
  uint64_t primary_reads = kBudgetUnlimited;
  uint64_t scalar_postings = kBudgetUnlimited;
  uint64_t graph_edges = kBudgetUnlimited;
  uint64_t graph_visited = kBudgetUnlimited;
  uint64_t spatial_postings = kBudgetUnlimited;
  uint64_t text_postings = kBudgetUnlimited;
  uint64_t text_tokens = kBudgetUnlimited;
  uint64_t vector_locators = kBudgetUnlimited;
  uint64_t vector_sidecars = kBudgetUnlimited;
  uint64_t vector_lanes = kBudgetUnlimited;
  uint64_t key_postings = kBudgetUnlimited;
  uint64_t rows_written = kBudgetUnlimited;
  uint64_t groups = kBudgetUnlimited;
  uint64_t output_bytes = kBudgetUnlimited;
  // An instant, not a duration: the caller adds its allowance to the clock.
  std::optional<MonoInstant> deadline;

  // The limit of resources 0 to 13 and 15; REQUIRES: one of those.
  uint64_t limit(BudgetResource r) const;
  uint64_t& limit(BudgetResource r);
};

struct QueryWork {
  uint64_t candidates = 0;
  uint64_t primary_reads = 0;
  uint64_t row_decodes = 0;
  uint64_t scalar_postings = 0;
  uint64_t graph_edges = 0;
  uint64_t graph_visited = 0;
  uint64_t spatial_postings = 0;
  uint64_t text_postings = 0;
  uint64_t text_tokens = 0;
  uint64_t vector_locators = 0;
  uint64_t vector_sidecars = 0;
  uint64_t vector_lanes = 0;
  uint64_t key_postings = 0;
  uint64_t rows_written = 0;
  uint64_t groups = 0;
  uint64_t membership_bytes = 0;
  uint64_t output_bytes = 0;

  // The counter of resources 0 to 15; REQUIRES: one of those.
  uint64_t counter(BudgetResource r) const;
  uint64_t& counter(BudgetResource r);
  // Adds every counter of `other` (saturating at the u64 maximum).
  void add(const QueryWork& other);
  // Folds another run's counters into these: sums (saturating), but groups and
  // membership_bytes, which are peaks, keep the larger value.
  void absorb(const QueryWork& other);
  bool operator==(const QueryWork&) const = default;
};

// The statement's cancel check. Both operations answer alike: true when the statement must stop.
class Interrupt {
 public:
  virtual ~Interrupt() = default;
  virtual bool is_set() const = 0;
  virtual bool poll() const = 0;
};

class NoInterrupt final : public Interrupt {
 public:
  bool is_set() const override { return false; }
  bool poll() const override { return false; }
};

// A flag another thread raises (a statement's cancel).
class InterruptFlag final : public Interrupt {
 public:
  void raise() { flag_.store(true, std::memory_order_relaxed); }
  void clear() { flag_.store(false, std::memory_order_relaxed); }
  bool is_set() const override { return flag_.load(std::memory_order_relaxed); }
  bool poll() const override { return is_set(); }

 private:
  std::atomic<bool> flag_{false};
};

// Forwards both operations to the inner interrupt's poll() (the meter that reaches its
// interrupt through one more reference).
class ForwardingInterrupt final : public Interrupt {
 public:
  explicit ForwardingInterrupt(const Interrupt& inner) : inner_(inner) {}
  bool is_set() const override { return inner_.poll(); }
  bool poll() const override { return inner_.poll(); }

 private:
  const Interrupt& inner_;
};

class BudgetMeter {
 public:
  // Counters 0, steps 1023, the budget copied; `started` is now when the budget has a
  // deadline. `interrupt` null: the member that polls no interrupt. The interrupt must outlive
  // the meter.
  explicit BudgetMeter(const QueryBudget& budget, const Interrupt* interrupt = nullptr);

  // One unit of progress. Errors: Cancelled (the interrupt is raised; nothing counted),
  // BudgetExceeded Deadline (a clock reading at or past the deadline).
  [[nodiscard]] QResult<void> step();
  // A step, then `amount` added to the resource's counter under invariants (1) to (3).
  [[nodiscard]] QResult<void> charge(BudgetResource resource, uint64_t amount);

  const QueryWork& work() const { return work_; }
  QueryWork& work() { return work_; }
  uint64_t steps() const { return steps_; }
  uint64_t spare() const { return spare_; }
  const QueryBudget& budget() const { return budget_; }
  const Interrupt* interrupt() const { return interrupt_; }
  const std::optional<MonoInstant>& started() const { return started_; }

 private:
  QueryWork work_;
  uint64_t steps_ = kDeadlineCheckInterval - 1;
  uint64_t spare_ = 0;
  const Interrupt* interrupt_;
  QueryBudget budget_;
  std::optional<MonoInstant> started_;
};

// Whole microseconds of `to - from`: 0 when negative, the u64 maximum when too large.
uint64_t micros_between(MonoInstant from, MonoInstant to);

// The six GQL limits and the budget of the QueryBudget resources.
struct GqlLimits {
  uint64_t binding_rows = kBudgetUnlimited;
  uint64_t path_states = kBudgetUnlimited;
  uint64_t queue_entries = kBudgetUnlimited;
  uint64_t predecessor_arcs = kBudgetUnlimited;
  uint64_t sort_bytes = kBudgetUnlimited;
  uint64_t list_bytes = kBudgetUnlimited;
  QueryBudget budget;
};

// An operator's memory and group claim, charged at most once per execution stamp.
struct HoldClaim {
  uint64_t sort_bytes = 0;
  uint64_t list_bytes = 0;
  uint64_t groups = 0;
  uint64_t queue_entries = 0;
  uint64_t predecessor_arcs = 0;
  uint64_t stamp = 0;
};

// The budget of one run of a bound GQL plan: a meter over the QueryBudget resources (polling
// the statement's interrupt through a forwarding wrapper) plus the six GQL resources. Counters
// of binding_rows and path_states only grow; the four held resources keep a current holding
// and its peak.
class GqlBudget {
 public:
  // REQUIRES: `interrupt` outlives the budget.
  GqlBudget(const GqlLimits& limits, const Interrupt& interrupt);
  GqlBudget(const GqlBudget&) = delete;
  GqlBudget& operator=(const GqlBudget&) = delete;

  // Resources 0 to 16 through the meter; 17 to 22 a meter step, then the addition against the
  // effective limit (the GQL limit, capped for 19 to 22), raising the peak of 19 to 22.
  [[nodiscard]] QResult<void> charge(BudgetResource resource, uint64_t amount);
  // Charges `claim` unless it was charged under `stamp` already: the stamp is recorded first,
  // then each nonzero amount in the order sort_bytes, list_bytes, groups, queue_entries,
  // predecessor_arcs is stepped and added; amounts added before a failure stay added.
  [[nodiscard]] QResult<void> hold(HoldClaim& claim, uint64_t stamp);
  // Gives back `amount` of a held resource (19 to 22) or of groups, never below 0.
  void release(BudgetResource resource, uint64_t amount);
  // Starts the binding_rows and path_states counters at what earlier pages of the same run
  // counted, so that their limits bind the whole run and a refusal reports the run's count.
  // REQUIRES: nothing was charged yet.
  void carry(uint64_t binding_rows, uint64_t path_states);

  // The effective limit of resources 17 to 22.
  uint64_t effective_limit(BudgetResource resource) const;
  // The current holding (19 to 22) or counter (17, 18) of a GQL resource.
  uint64_t current(BudgetResource resource) const;
  // The peak holding of resources 19 to 22.
  uint64_t peak(BudgetResource resource) const;

  BudgetMeter& meter() { return meter_; }
  const GqlLimits& limits() const { return limits_; }

 private:
  // The meter step and then the addition to a GQL resource.
  QResult<void> add_gql(BudgetResource resource, uint64_t amount);

  uint64_t binding_rows_ = 0;
  uint64_t path_states_ = 0;
  uint64_t peak_[4] = {0, 0, 0, 0};     // queue_entries, predecessor_arcs, sort_bytes, list_bytes
  uint64_t current_[4] = {0, 0, 0, 0};  // in the same order
  ForwardingInterrupt forward_;
  BudgetMeter meter_;
  GqlLimits limits_;
};

// The state a vector search's progress callbacks charge through. `parked` receives a budget
// refusal, which the ranking executor reports in preference to the search's own Cancelled.
struct WalkCharge {
  BudgetMeter& meter;
  std::optional<Error>& parked;
  uint64_t lanes_per_vector = 0;
  BudgetResource walk_resource = BudgetResource::VectorLocators;  // charge_walk_progress only
};

// Report kind 1: candidates, walk_resource and vector_lanes (amount * lanes); any other kind:
// vector_locators. Stops at the first failure. Errors: Cancelled for a raised interrupt; a
// budget refusal is parked and answered as Cancelled, so the search stops.
[[nodiscard]] Result<void> charge_walk_progress(WalkCharge& state, uint8_t kind, uint64_t amount);
// Report kind 1: vector_lanes (amount * lanes); any other kind: candidates, then
// vector_locators. Errors as charge_walk_progress's.
[[nodiscard]] Result<void> charge_filtered_walk_progress(WalkCharge& state, uint8_t kind,
                                                         uint64_t amount);

// Corrupt "exact vector locator points to missing sidecar".
Error missing_sidecar_error();

}  // namespace zorvial::engine
