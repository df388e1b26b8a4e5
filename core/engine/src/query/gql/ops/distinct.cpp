/*
 * Removes duplicates while streaming: the hash narrows the search to a few stored rows, a
 * slot-by-slot compare decides, and a new row is stored and returned at once. Memory therefore
 * grows with the number of different rows, not with the input's length.
 */
#include "core/engine/src/query/gql/ops/distinct.h"

#include <memory>
#include <unordered_map>

#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/engine/src/query/gql/value/value_hash.h"

namespace zorvial::engine {

namespace {

// The stored rows are keyed by their keyed SipHash, which needs no further mixing.
struct DistinctHashAsIs {
  size_t operator()(uint64_t hash) const { return static_cast<size_t>(hash); }
};

bool distinct_rows_equal(const GqlRow& a, const GqlRow& b) {
  if (a.size() != b.size()) return false;
  for (size_t slot = 0; slot < a.size(); ++slot)
    if (GqlValue::cmp(a[slot], b[slot]) != 0) return false;
  return true;
}

class DistinctOperator final : public Operator {
 public:
  explicit DistinctOperator(OperatorPtr input)
      : input_(std::move(input)), keys_(fresh_hash_keys()) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    ZV_TRY(carry_held(ctx, held_));
    while (true) {
      std::optional<GqlRow> row = ZV_TRY(input_->next(ctx));
      if (!row) {
        seen_.clear();
        // The keys may change only while the set is empty, since stored hashes were made under the
        // old ones.
        keys_ = fresh_hash_keys();
        release_all_memory(ctx, held_);
        return std::nullopt;
      }
      uint64_t hash = hash_row(*row, keys_);
      // Different rows can share a hash, so the multimap keeps them side by side and each is
      // compared until one proves equal.
      auto [first, last] = seen_.equal_range(hash);
      bool found = false;
      for (auto stored = first; stored != last && !found; ++stored)
        found = distinct_rows_equal(stored->second, *row);
      if (found) continue;
      // Held before the insert, so a refused hold leaves the row out of the set.
      ZV_TRY(hold_memory(ctx, held_, BudgetResource::SortBytes, row_bytes(*row)));
      seen_.emplace(hash, *row);
      return row;
    }
  }

 private:
  OperatorPtr input_;
  HashKeys keys_;
  std::unordered_multimap<uint64_t, GqlRow, DistinctHashAsIs> seen_;
  HeldMemory held_;
};

}  // namespace

OperatorPtr make_distinct(OperatorPtr input) {
  return std::make_unique<DistinctOperator>(std::move(input));
}

}  // namespace zorvial::engine
