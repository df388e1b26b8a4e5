// The streaming shape: groups arrive in the order in which the driver walks the group key's own
// scalar index, so one group is open at a time and closes when the key changes. A page ends
// right after the group that filled it closes; the next page resumes strictly after that
// group's last folded posting, so the candidate that revealed the next key is delivered again.
#include <algorithm>
#include <cstring>

#include "core/engine/src/query/aggregate/aggregate_input.h"
#include "core/engine/src/query/aggregate/aggregate_page.h"
#include "core/engine/src/query/aggregate/aggregate_reads.h"

namespace zorvial::engine {

namespace {

// A walk position: the posting's value bytes, then the row.
struct FoldedPosition {
  std::vector<uint8_t> key;
  uint64_t sequence = 0;
};

// Whether (key, collection, sequence) lies strictly after `resume`.
bool follows_resume(const ResumeKey& resume, const std::vector<uint8_t>& key,
                    CollectionId collection, uint64_t sequence) {
  const std::vector<uint8_t>& at = resume.key.bytes;
  if (key != at) return key > at;
  if (collection.value != resume.collection.value)
    return collection.value > resume.collection.value;
  return sequence > resume.sequence;
}

struct StreamingFold {
  AggregatePlan& plan;
  BudgetMeter& meter;
  uint64_t bound;
  ShapePage page;
  std::optional<OpenGroup> open;
  std::vector<uint8_t> open_bytes;  // the carried key bytes of the open group
  std::optional<FoldedPosition> last_folded;
  std::optional<FoldedPosition> carry;
  uint64_t opened = 0;
  uint64_t remainder = 0;
  bool charged = false;

  bool rides_posting() const {
    return plan.group_key.kind != GroupKeyPlan::Kind::None && plan.group_key.index &&
           plan.group_key.rides;
  }
  bool carried() const {
    return rides_posting() && plan.group_key.kind == GroupKeyPlan::Kind::Plain;
  }

  // Closes the open group; answers whether the page is full.
  QResult<bool> close() {
    if (!open) return false;
    if (rides_posting()) carry = last_folded;
    std::optional<FinishedGroup> finished =
        ZV_TRY(finish_accumulator_set(plan.having, std::move(*open)));
    open.reset();
    if (finished) page.groups.push_back(std::move(*finished));
    return page.groups.size() >= bound;
  }

  QResult<void> open_group(std::optional<GroupKey> key) {
    if (!charged) {
      ZV_TRY(charge_groups(meter, 1));
      charged = true;
    }
    open = new_accumulator_set(plan.accumulators, std::move(key));
    ++opened;
    return {};
  }
};

}  // namespace

QResult<ShapePage> streaming_page(AggregatePlan& plan, uint64_t bound, BudgetMeter& meter) {
  Database& db = *plan.query.context;
  StreamingFold fold{plan, meter, bound, {}, {}, {}, {}, {}, 0, 0, false};
  fold.page.groups.reserve(static_cast<size_t>(std::min<uint64_t>(bound, 64)));
  const std::optional<ResumeKey> resume = plan.resume;
  DriverCursor cursor = ZV_TRY(open_aggregate_driver(plan, resume));
  RowCursor rows(db);
  const bool rides = fold.rides_posting();
  const bool carried = fold.carried();
  const uint64_t unit = group_unit(plan.accumulators.size());
  std::vector<std::optional<GroupKey>> inputs;
  FilterScratch scratch;
  bool exhausted = false;
  while (true) {
    std::optional<Candidate> next = ZV_TRY(cursor.next_candidate(meter));
    if (!next) {
      exhausted = true;
      break;
    }
    ZV_TRY(meter.charge(BudgetResource::Candidates, 1));
    Candidate& candidate = *next;
    if (candidate.entity.collection.value != plan.query.collection.value)
      return std::unexpected(Error::corrupt("an aggregate driver crossed collection boundary"));
    const WalkData::ScalarPostingKey* posting = nullptr;
    if (rides) {
      posting = carried_posting(candidate, plan.group_key.index->id);
      if (posting == nullptr)
        return std::unexpected(Error::corrupt("a streaming aggregate lost its scalar posting key"));
      if (resume && !follows_resume(*resume, posting->value_key, candidate.entity.collection,
                                    candidate.entity.sequence))
        continue;
    }
    std::optional<StoredRow> row;
    AggregateCandidate at{candidate, row, rows, nullptr};
    if (!ZV_TRY(admits_aggregate_candidate(plan, at, scratch, meter))) continue;
    bool same = false;
    std::optional<GroupKey> key;
    if (carried) {
      same = fold.open && posting->value_key == fold.open_bytes;
    } else {
      key = ZV_TRY(read_group_key(db, plan.group_key, at, meter));
      if (fold.open) {
        if (key.has_value() != fold.open->key.has_value())
          return std::unexpected(Error::corrupt("an aggregate group key changed shape"));
        same = !key || GroupKey::cmp(*key, *fold.open->key) == 0;
      }
    }
    if (!same) {
      if (ZV_TRY(fold.close())) break;
      if (carried) {
        fold.open_bytes = posting->value_key;
        key = ZV_TRY(group_key_from_key(
            *plan.group_key.index, kernel::Bytes(fold.open_bytes.data(), fold.open_bytes.size())));
      }
      ZV_TRY(fold.open_group(std::move(key)));
    }
    ZV_TRY(read_accumulator_inputs(db, plan.accumulators, at, meter, inputs));
    ZV_ASSERT(fold.open.has_value(), "an open group");
    std::vector<Accumulator>& states = fold.open->states;
    for (size_t i = 0; i < states.size() && i < inputs.size(); ++i) {
      const GroupKey* input = inputs[i] ? &*inputs[i] : nullptr;
      fold.remainder += ZV_TRY(states[i].fold(input));
    }
    ZV_TRY(charge_growth(meter, unit, fold.remainder));
    if (rides) {
      // Assigned in place: the buffer of the last position is reused from row to row.
      if (!fold.last_folded) fold.last_folded.emplace();
      fold.last_folded->key.assign(posting->value_key.begin(), posting->value_key.end());
      fold.last_folded->sequence = candidate.entity.sequence;
    }
  }
  if (exhausted) {
    const bool unkeyed = plan.group_key.kind == GroupKeyPlan::Kind::None;
    if (unkeyed && !fold.open && fold.opened == 0 && plan.groups_seen == 0 &&
        plan.groups_emitted == 0) {
      // No candidate: the one unkeyed group still answers, from its initial states.
      ZV_TRY(charge_groups(meter, 1));
      fold.opened = 1;
      std::optional<FinishedGroup> finished = ZV_TRY(empty_unkeyed_group(plan));
      if (finished) fold.page.groups.push_back(std::move(*finished));
    } else {
      ZV_TRY(fold.close());
    }
    fold.page.last = true;
  }
  plan.groups_seen = plan.groups_seen > kBudgetUnlimited - fold.opened
                         ? kBudgetUnlimited
                         : plan.groups_seen + fold.opened;
  plan.resume.reset();
  if (fold.carry) {
    ResumeKey next;
    next.key.kind = RankKey::Kind::Scalar;
    next.key.bytes = std::move(fold.carry->key);
    next.sequence = fold.carry->sequence;
    next.collection = plan.query.collection;
    plan.resume = std::move(next);
  }
  return std::move(fold.page);
}

}  // namespace zorvial::engine
