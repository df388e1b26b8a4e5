// The hashed shape: every group open at once in a table ordered by GroupKey::cmp, folded over
// the whole walk on the first page, finished, ordered, and handed out page by page from the
// plan's pending groups. The table's memory is bounded by the groups budget alone.
//
// A plan that scans every row in storage order in place of a streaming fold (its
// streaming_fallback) holds no more groups than group_cap: when one more unit would pass it, the
// scan gives way to that streaming fold, which runs in the same page, with the groups the scan
// charged given back and a fallback_note saying why. It gives way at kScanGroupUnits already,
// so that a key with many values wastes the scan of few rows.
#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <variant>

#include "core/engine/src/query/aggregate/aggregate_page.h"
#include "core/engine/src/query/aggregate/aggregate_reads.h"
#include "core/engine/src/query/aggregate/group_order.h"

namespace zorvial::engine {

namespace {

struct KeyLess {
  bool operator()(const GroupKey& a, const GroupKey& b) const { return GroupKey::cmp(a, b) < 0; }
};

// The groups units a new key costs: one, and for a Text key one more per whole unit of its
// length.
uint64_t key_units(const GroupKey& key, uint64_t unit) {
  return key.kind() == GroupKey::Kind::Text ? 1 + key.as_text().size() / unit : 1;
}

// The groups of Int keys by value, beside the ordered table: an Int key is equivalent only to
// the same Int, so its group is found without the ordered table's comparisons. Holds pointers
// into the ordered table, whose nodes never move.
class IntGroups {
 public:
  std::vector<Accumulator>* find(int64_t key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = slot_of(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].states == nullptr) return nullptr;
      if (slots_[i].key == key) return slots_[i].states;
    }
  }
  void insert(int64_t key, std::vector<Accumulator>* states) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    place(key, states);
    ++count_;
  }

 private:
  struct Slot {
    int64_t key = 0;
    std::vector<Accumulator>* states = nullptr;
  };
  size_t slot_of(int64_t key) const {
    return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15u) >> shift_);
  }
  void place(int64_t key, std::vector<Accumulator>* states) {
    size_t i = slot_of(key);
    while (slots_[i].states != nullptr) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{key, states};
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    size_t size = old.empty() ? 64 : 2 * old.size();
    slots_.assign(size, Slot{});
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    for (const Slot& slot : old)
      if (slot.states != nullptr) place(slot.key, slot.states);
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  unsigned shift_ = 64;
};

struct ScanGaveWay {};

std::string scan_fallback_note() {
  return "the hashed fold over every row in storage order would have held more than " +
         std::to_string(kScanGroupUnits) +
         " units of the groups budget, or more accumulator sets than the caller's groups budget "
         "allows; the streaming fold ran instead -- the fold this request had before the scan "
         "existed, so a bound here is not a new refusal";
}

// Puts the streaming plan a scan stood in for back in its place.
void restore_streaming(AggregatePlan& plan) {
  StreamingFallback& fallback = *plan.streaming_fallback;
  plan.query = std::move(fallback.query);
  plan.group_key.rides = fallback.key_rides;
  for (size_t i = 0; i < plan.accumulators.size() && i < fallback.accumulator_rides.size(); ++i)
    plan.accumulators[i].rides = fallback.accumulator_rides[i];
  plan.streaming_fallback.reset();
  plan.fallback_note = scan_fallback_note();
  plan.shape = AggregateShape::Streaming;
}

// The finished groups in emission order, or, for a scan that would pass group_cap, a give-way.
QResult<std::variant<std::vector<FinishedGroup>, ScanGaveWay>> fold_hashed(AggregatePlan& plan,
                                                                           BudgetMeter& meter) {
  Database& db = *plan.query.context;
  DriverCursor cursor = ZV_TRY(open_aggregate_driver(plan, std::nullopt));
  RowCursor rows(db);
  const uint64_t unit = group_unit(plan.accumulators.size());
  std::map<GroupKey, std::vector<Accumulator>, KeyLess> table;
  IntGroups int_groups;
  RowInputs row_inputs{row_input_names(plan.group_key, plan.accumulators), {}, {}};
  std::optional<std::vector<Accumulator>> unkeyed;
  uint64_t remainder = 0;
  uint64_t opened = 0;
  std::vector<std::optional<GroupKey>> inputs;
  FilterScratch scratch;
  const bool scan = plan.streaming_fallback.has_value();
  const uint64_t groups_before = meter.work().groups;
  // Whether `units` more would pass group_cap; the scan's groups are then given back.
  auto passes_cap = [&](uint64_t units) {
    if (!scan) return false;
    const uint64_t held = meter.work().groups;
    const uint64_t limit = std::min(plan.group_cap, kScanGroupUnits);
    if (held <= kBudgetUnlimited - units && held + units <= limit) return false;
    meter.work().groups = groups_before;
    return true;
  };
  while (true) {
    std::optional<Candidate> next = ZV_TRY(cursor.next_candidate(meter));
    if (!next) break;
    ZV_TRY(meter.charge(BudgetResource::Candidates, 1));
    Candidate& candidate = *next;
    if (candidate.entity.collection.value != plan.query.collection.value)
      return std::unexpected(Error::corrupt("an aggregate driver crossed collection boundary"));
    std::optional<StoredRow> row;
    AggregateCandidate at{candidate, row, rows, row_inputs.names.empty() ? nullptr : &row_inputs};
    if (!ZV_TRY(admits_aggregate_candidate(plan, at, scratch, meter))) continue;
    std::optional<GroupKey> key = ZV_TRY(read_group_key(db, plan.group_key, at, meter));
    ZV_TRY(read_accumulator_inputs(db, plan.accumulators, at, meter, inputs));
    std::vector<Accumulator>* states = nullptr;
    if (!key) {
      if (!unkeyed) {
        ZV_TRY(charge_groups(meter, 1));
        unkeyed = new_accumulator_set(plan.accumulators, std::nullopt).states;
        ++opened;
      }
      states = &*unkeyed;
    } else {
      const bool int_key = key->kind() == GroupKey::Kind::Int;
      if (int_key) states = int_groups.find(key->as_int());
      if (states == nullptr) {
        auto found = table.find(*key);
        if (found == table.end()) {
          if (passes_cap(key_units(*key, unit))) return ScanGaveWay{};
          ZV_TRY(charge_groups(meter, key_units(*key, unit)));
          found = table.emplace(*key, new_accumulator_set(plan.accumulators, std::nullopt).states)
                      .first;
          ++opened;
        }
        states = &found->second;
        if (int_key) int_groups.insert(key->as_int(), states);
      }
    }
    for (size_t i = 0; i < states->size() && i < inputs.size(); ++i) {
      const GroupKey* input = inputs[i] ? &*inputs[i] : nullptr;
      remainder += ZV_TRY((*states)[i].fold(input));
    }
    if (passes_cap(remainder / unit)) return ScanGaveWay{};
    ZV_TRY(charge_growth(meter, unit, remainder));
  }
  plan.groups_seen =
      plan.groups_seen > kBudgetUnlimited - opened ? kBudgetUnlimited : plan.groups_seen + opened;
  std::vector<FinishedGroup> finished;
  auto keep = [&](OpenGroup group) -> QResult<void> {
    std::optional<FinishedGroup> done =
        ZV_TRY(finish_accumulator_set(plan.having, std::move(group)));
    if (done) finished.push_back(std::move(*done));
    return {};
  };
  if (unkeyed) {
    ZV_TRY(keep(OpenGroup{std::move(*unkeyed), std::nullopt}));
  } else if (plan.group_key.kind == GroupKeyPlan::Kind::None) {
    // No candidate: the one unkeyed group still answers, from its initial states.
    ZV_TRY(charge_groups(meter, 1));
    plan.groups_seen =
        plan.groups_seen == kBudgetUnlimited ? kBudgetUnlimited : plan.groups_seen + 1;
    std::optional<FinishedGroup> empty = ZV_TRY(empty_unkeyed_group(plan));
    if (empty) finished.push_back(std::move(*empty));
  }
  for (auto& [key, states] : table) ZV_TRY(keep(OpenGroup{std::move(states), key}));
  order_groups(plan.group_order, finished);
  return std::variant<std::vector<FinishedGroup>, ScanGaveWay>(std::move(finished));
}

}  // namespace

QResult<ShapePage> hashed_page(AggregatePlan& plan, uint64_t bound, BudgetMeter& meter) {
  if (!plan.pending_groups) {
    auto folded = ZV_TRY(fold_hashed(plan, meter));
    if (std::holds_alternative<ScanGaveWay>(folded)) {
      restore_streaming(plan);
      return streaming_page(plan, bound, meter);
    }
    plan.pending_groups = std::move(std::get<std::vector<FinishedGroup>>(folded));
  }
  return take_pending_page(plan, bound);
}

}  // namespace zorvial::engine
