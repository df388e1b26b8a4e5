/*
 * Estimates by short walks over scalar index postings whether a value or a range matches many
 * rows. Both probes read the collection's sequence span, derive a bound from it, seek a cursor
 * into the index and count matching postings until the bound settles the answer. The walks take
 * their keys through PostingKeySource, so they do not depend on the transaction cursor. A false
 * answer can also mean that no probe was possible.
 */
#include "engine/query/scalar_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/collections/tx_cursor.h"
#include "engine/query/point_cover.h"
#include "engine/query/sequence_span.h"
#include "engine/store/catalog/catalog_keys.h"

namespace zorvial::engine {

namespace {

// The floating-point root can be off by rounding for a large q, so the two loops step it to the
// exact floor. Callers keep q below 2^62, which keeps the squares from overflowing.
uint64_t isqrt(uint64_t q) {
  auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(q)));
  while (root > 0 && root * root > q) --root;
  while ((root + 1) * (root + 1) <= q) ++root;
  return root;
}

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
  // Owns the bytes that the key returned last points into.
  std::optional<kernel::OwnedEntry> last_;
};

// The seek key is the index prefix followed by the value key, so the walk begins at the value's
// first posting rather than at the start of the index.
Result<bool> probe_value(Database& db, uint64_t factor, const ScalarIndexRef& index,
                         kernel::Bytes value_key) {
  uint64_t span = ZV_TRY(read_sequence_span(db, index.collection));
  uint64_t threshold = value_probe_threshold(factor, span);
  std::vector<uint8_t> prefix = key_prefix_p(index.index);
  std::vector<uint8_t> seek = prefix;
  seek.insert(seek.end(), value_key.begin(), value_key.end());
  TxCursorKeys keys(ZV_TRY(tx_cursor_seek(db, seek)));
  return walk_value_postings(keys, prefix, index.kind, value_key, threshold);
}

Result<bool> probe_range(Database& db, CollectionId collection,
                         std::span<const QueryFilter> filters) {
  std::optional<RangeProbePlan> plan = plan_range_probe(filters);
  if (!plan) return false;
  uint64_t span = ZV_TRY(read_sequence_span(db, collection));
  // A span over the limit is answered false before a cursor is opened.
  if (span > kRangeProbeMaxSpan) return false;
  std::vector<uint8_t> prefix = key_prefix_p(plan->index.index);
  std::vector<uint8_t> seek = prefix;
  // Without a seek value the walk starts at the first posting of the index.
  if (plan->seek_value) seek.insert(seek.end(), plan->seek_value->begin(), plan->seek_value->end());
  TxCursorKeys keys(ZV_TRY(tx_cursor_seek(db, seek)));
  return walk_range_postings(keys, prefix, *plan, span);
}

}  // namespace

uint64_t value_probe_threshold(uint64_t factor, uint64_t span) {
  uint64_t product;
  // The result is half the square root of factor times span, then clamped. Factor 100 and span
  // 10,000 give 1,000,000 / 4 = 250,000 and a root of 500. On overflow q takes 2^62 - 1, the
  // largest quotient a product that fits could give.
  uint64_t q =
      __builtin_mul_overflow(factor, span, &product) ? (uint64_t{1} << 62) - 1 : product / 4;
  return std::clamp(isqrt(q), kValueProbeMin, kValueProbeMax);
}

Result<bool> walk_value_postings(PostingKeySource& source, kernel::Bytes prefix, ScalarKind kind,
                                 kernel::Bytes value_key, uint64_t threshold) {
  uint64_t count = 0;
  // At most `threshold` keys are read, so the cost is bounded however common the value is. With a
  // threshold of 3, three matching postings give true and a different value in third place gives
  // false.
  for (uint64_t examined = 0; examined < threshold; ++examined) {
    std::optional<kernel::Bytes> key = ZV_TRY(source.next_key());
    if (!key || !key_has_prefix(*key, prefix)) break;
    kernel::Bytes value = ZV_TRY(split_posting_key(key->subspan(prefix.size()), kind)).value;
    // The whole value must match, since a longer value can begin with the same bytes. Postings of
    // one value are adjacent, so the first other value ends the count.
    if (value.size() != value_key.size() ||
        !std::equal(value.begin(), value.end(), value_key.begin()))
      break;
    ++count;
  }
  return count >= threshold;
}

// The first scalar filter supplies the plan, but the loop still visits the rest, because one
// filter of an unsupported kind, or a point filter without a limited cover, cancels the probe.
// Alias filters are passed over, and without a scalar filter there is no plan.
std::optional<RangeProbePlan> plan_range_probe(std::span<const QueryFilter> filters) {
  std::optional<RangeProbePlan> candidate;
  for (const QueryFilter& filter : filters) {
    switch (filter.kind()) {
      case QueryFilter::Kind::Alias:
        continue;
      case QueryFilter::Kind::Point: {
        auto cover = radius_cell_ranges(filter.as_point().filter);
        if (!cover || cover->whole_world) return std::nullopt;
        continue;
      }
      case QueryFilter::Kind::Scalar: {
        const auto& scalar = filter.as_scalar();
        const ScalarKeyPredicate& p = scalar.predicate;
        RangeProbePlan plan{scalar.index, p, std::nullopt};
        switch (p.kind) {
          case ScalarKeyPredicate::Kind::Range:
            // An excluded lower bound seeks to its own key too; the walk then skips the postings
            // that lie before the range.
            if (p.lower.bounded()) plan.seek_value = p.lower.key;
            break;
          case ScalarKeyPredicate::Kind::Eq:
            plan.seek_value = p.key;
            break;
          case ScalarKeyPredicate::Kind::IsNull:
            plan.seek_value = std::vector<uint8_t>{kScalarNullKey};
            break;
          default:
            return std::nullopt;
        }
        if (!candidate) candidate = std::move(plan);
        continue;
      }
      default:
        return std::nullopt;
    }
  }
  return candidate;
}

Result<bool> walk_range_postings(PostingKeySource& source, kernel::Bytes prefix,
                                 const RangeProbePlan& plan, uint64_t span) {
  // More than a sixteenth of the span must match. For a span of 1,600 `enough` is 100, so the
  // 101st counted posting gives true. Skipped postings also use up `limit`, and the slack leaves
  // room for some of them.
  const uint64_t enough = span / 16;
  const uint64_t limit = enough + kRangeProbeSlack;
  uint64_t count = 0;
  for (uint64_t examined = 0; examined < limit; ++examined) {
    std::optional<kernel::Bytes> key = ZV_TRY(source.next_key());
    if (!key || !key_has_prefix(*key, prefix)) break;
    kernel::Bytes value =
        ZV_TRY(split_posting_key(key->subspan(prefix.size()), plan.index.kind)).value;
    KeyPosition position = plan.range.position_of(value);
    if (position == KeyPosition::Before) continue;
    if (position == KeyPosition::After) break;
    // Null postings inside the range are passed over without being counted.
    if (value.size() == 1 && value[0] == kScalarNullKey) continue;
    if (++count > enough) break;
  }
  return count > enough;
}

QResult<bool> probe_scalar_value_postings(Database& db, uint64_t factor,
                                          const ScalarIndexRef& index, kernel::Bytes value_key) {
  auto answer = probe_value(db, factor, index, value_key);
  if (!answer) return std::unexpected(QueryError(std::move(answer).error()));
  return *answer;
}

QResult<bool> probe_scalar_range_postings(Database& db, CollectionId collection,
                                          std::span<const QueryFilter> filters) {
  if (filters.empty()) return false;
  auto answer = probe_range(db, collection, filters);
  if (!answer) return std::unexpected(QueryError(std::move(answer).error()));
  return *answer;
}

}  // namespace zorvial::engine
