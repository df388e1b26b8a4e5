#include "core/engine/src/query/plan/driver_probes.h"

#include <optional>
#include <vector>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/query/plan/scalar_probe.h"
#include "core/engine/src/query/reads/index_reads.h"
#include "core/engine/src/query/reads/sequence_span.h"

namespace zorvial::engine {

namespace {

// Posting keys from a transaction cursor; each key stays valid until the next call.
class TxCursorKeys final : public PostingKeySource {
 public:
  explicit TxCursorKeys(TxCursor cursor) : cursor_(std::move(cursor)) {}
  ~TxCursorKeys() override { cursor_.close(); }

  Result<std::optional<kernel::Bytes>> next_key() override {
    last_ = ZV_TRY(cursor_.next());
    if (!last_) return std::optional<kernel::Bytes>();
    return std::optional<kernel::Bytes>(kernel::Bytes(last_->key));
  }

 private:
  TxCursor cursor_;
  std::optional<kernel::OwnedEntry> last_;
};

// The postings of `index` from prefix + `value_key`, in the index's own tree when it has one.
Result<TxCursor> seek_postings(Database& db, const IndexDescriptor& index,
                               const std::vector<uint8_t>& prefix, kernel::Bytes value_key) {
  std::vector<uint8_t> seek = prefix;
  seek.insert(seek.end(), value_key.begin(), value_key.end());
  return tx_cursor_seek(db, index_tree_of(index), kernel::Bytes(seek.data(), seek.size()));
}

}  // namespace

Result<bool> nearest_equality_probe(Database& db, uint64_t limit, const IndexDescriptor& equality,
                                    kernel::Bytes key) {
  const uint64_t span = ZV_TRY(read_sequence_span(db, equality.collection));
  const std::vector<uint8_t> prefix = scalar_posting_prefix(equality.id);
  TxCursorKeys keys(ZV_TRY(seek_postings(db, equality, prefix, key)));
  return walk_value_postings(keys, prefix, static_cast<ScalarKind>(scalar_kind_of(equality.kind)),
                             key, value_probe_threshold(limit, span));
}

Result<bool> approximate_filter_probe(Database& db, CollectionId collection,
                                      std::span<const QueryFilter> filters) {
  std::optional<RangeProbePlan> plan = plan_range_probe(filters);
  if (!plan) return false;
  const uint64_t span = ZV_TRY(read_sequence_span(db, collection));
  if (span > kRangeProbeMaxSpan) return false;
  const std::vector<uint8_t> prefix = scalar_posting_prefix(plan->index.id);
  std::vector<uint8_t> start = plan->seek_value.value_or(std::vector<uint8_t>{});
  TxCursorKeys keys(ZV_TRY(seek_postings(db, plan->index, prefix, start)));
  return walk_range_postings(keys, prefix, *plan, span);
}

}  // namespace zorvial::engine
