/*
 * Collects the input on the first pull, then serves rows from the back of a vector. collect fills
 * entries_ through keep, which charges each entry's bytes; arrange then puts the first row to
 * leave at the back, and next releases the same bytes as it pops. A non-null input_ also marks
 * that collecting is still to be done.
 */
#include "core/engine/src/query/gql/ops/sort.h"

#include <algorithm>
#include <memory>

#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/engine/src/query/gql/value/value_bytes.h"

namespace zorvial::engine {

namespace {

constexpr uint64_t kSortEntryBytes = 64;
// Runs shorter than this are sorted by insertion.
constexpr size_t kSortInsertionRun = 21;

// The strict order that the heap and sort calls need. Arrival settles ties, so it does not matter
// that std::sort is unstable.
bool sort_entry_before(const SortEntry& a, const SortEntry& b) {
  return compare_sort_rows(a, b) < 0;
}

uint64_t sort_entry_bytes(const SortEntry& entry) {
  uint64_t bytes = kSortEntryBytes;
  SeenSteps seen;
  for (const GqlValue& key : entry.keys) bytes += kSlotBytes + value_bytes(key, seen);
  for (const GqlValue& slot : entry.row) bytes += value_total_bytes(slot);
  return bytes;
}

class SortOperator final : public Operator {
 public:
  SortOperator(OperatorPtr input, const std::vector<SortKey>& keys, std::optional<uint64_t> bound,
               std::optional<uint32_t> ordered_input_test)
      // The entries share the plan's key list, which outlives the operator: no owner to count.
      : input_(std::move(input)),
        keys_(std::shared_ptr<const void>(), &keys),
        bound_(bound),
        ordered_input_test_(ordered_input_test) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    // Comes before the rest, since the entries may have been held on an earlier page than the
    // current one.
    ZV_TRY(carry_held(ctx, held_));
    if (input_) {
      QResult<void> collected = collect(ctx);
      // Dropped on failure as well, so a later call skips collecting, finds entries_ empty and
      // reports the end.
      input_.reset();
      if (!collected) {
        entries_.clear();
        release_all_memory(ctx, held_);
        return std::unexpected(std::move(collected).error());
      }
      arrange();
    }
    if (entries_.empty()) return std::nullopt;
    SortEntry entry = std::move(entries_.back());
    entries_.pop_back();
    release_memory(ctx, held_, BudgetResource::SortBytes, entry.bytes);
    return std::move(entry.row);
  }

 private:
  // Reads the input to its end (or to the ordered stop) into entries_: a list without a bound,
  // a max-heap under sort_entry_before with one.
  QResult<void> collect(ExecCtx& ctx) {
    EvalEnv env = ctx.env();
    for (uint64_t arrival = 0;; ++arrival) {
      std::optional<GqlRow> row = ZV_TRY(input_->next(ctx));
      if (!row) return {};
      if (arrival == 0 && ordered_input_test_) {
        GqlValue answer = ZV_TRY(ctx.host.eval(*ordered_input_test_, *row, env));
        // A Null or other non-Bool answer counts as unordered: the input is then read to its end.
        ordered_ = answer.kind() == GqlValue::Kind::Bool && answer.as_bool();
      }
      SortEntry entry;
      entry.keys.reserve(keys_->size());
      for (const SortKey& key : *keys_)
        entry.keys.push_back(ZV_TRY(ctx.host.eval(key.expression, *row, env)));
      entry.key_list = keys_;
      // The row moves out only here, because the test and the keys are evaluated against it.
      entry.row = std::move(*row);
      entry.arrival = arrival;
      if (!bound_) {
        ZV_TRY(keep(ctx, std::move(entry)));
        continue;
      }
      // Without this, a bound of 0 would go on to call front() on an empty vector.
      if (*bound_ == 0) continue;
      if (entries_.size() < *bound_) {
        ZV_TRY(keep(ctx, std::move(entry)));
        std::push_heap(entries_.begin(), entries_.end(), sort_entry_before);
        continue;
      }
      const SortEntry& worst = entries_.front();
      // Only a strictly later first key ends the reading. With bound 2 and ascending kept keys 3
      // and 5, a 7 stops it, while another 5 goes on to the full comparison, where a further key
      // may still let it in.
      if (ordered_ && !keys_->empty() &&
          compare_sort_key(entry.keys[0], worst.keys[0], (*keys_)[0].descending()) > 0)
        return {};
      // A row equal to the worst on all keys arrived later, so it stays out.
      if (!sort_entry_before(entry, worst)) continue;
      std::pop_heap(entries_.begin(), entries_.end(), sort_entry_before);
      // pop_heap has moved the worst entry to the back, where its bytes are read before it is
      // destroyed.
      release_memory(ctx, held_, BudgetResource::SortBytes, entries_.back().bytes);
      entries_.pop_back();
      ZV_TRY(keep(ctx, std::move(entry)));
      std::push_heap(entries_.begin(), entries_.end(), sort_entry_before);
    }
  }

  // Measures and holds an entry, then appends it.
  QResult<void> keep(ExecCtx& ctx, SortEntry entry) {
    // Stored in the entry so that its release gives back exactly the amount held here.
    entry.bytes = sort_entry_bytes(entry);
    ZV_TRY(hold_memory(ctx, held_, BudgetResource::SortBytes, entry.bytes));
    entries_.push_back(std::move(entry));
    return {};
  }

  // Orders the kept entries so that the next to hand out is at the back.
  void arrange() {
    // sort_heap relies on the heap that collect left and turns it into ascending order in place.
    if (bound_)
      std::sort_heap(entries_.begin(), entries_.end(), sort_entry_before);
    else if (entries_.size() < kSortInsertionRun)
      sort_rows_insertion(entries_);
    else
      std::sort(entries_.begin(), entries_.end(), sort_entry_before);
    // Ascending 1, 2, 3 becomes 3, 2, 1, so pop_back yields 1 first without shifting the others.
    std::reverse(entries_.begin(), entries_.end());
  }

  OperatorPtr input_;
  std::shared_ptr<const std::vector<SortKey>> keys_;
  std::optional<uint64_t> bound_;
  std::optional<uint32_t> ordered_input_test_;
  std::vector<SortEntry> entries_;
  HeldMemory held_;
  bool ordered_ = false;
};

}  // namespace

OperatorPtr make_sort(OperatorPtr input, const std::vector<SortKey>& keys,
                      std::optional<uint64_t> bound, std::optional<uint32_t> ordered_input_test) {
  return std::make_unique<SortOperator>(std::move(input), keys, bound, ordered_input_test);
}

}  // namespace zorvial::engine
