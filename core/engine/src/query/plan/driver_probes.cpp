#include "engine/query/plan/driver_probes.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/collections/tx_cursor.h"
#include "engine/index/scalar/index_values.h"
#include "engine/query/point_cover.h"
#include "engine/query/sequence_span.h"
#include "engine/store/catalog/catalog_keys.h"

namespace zorvial::engine {

namespace {

uint64_t isqrt(uint64_t n) {
  auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (root > 0 && root > n / root) --root;
  while (root + 1 <= n / (root + 1)) ++root;
  return root;
}

// A forward cursor over the postings of `index` at prefix + `value_key`, in the index's own
// tree when it has one.
Result<TxCursor> seek_postings(Database& db, const IndexDescriptor& index,
                               const std::vector<uint8_t>& prefix, kernel::Bytes value_key) {
  std::vector<uint8_t> seek = prefix;
  seek.insert(seek.end(), value_key.begin(), value_key.end());
  TreeSelector tree = index.tree ? TreeSelector(*index.tree) : TreeSelector(MainTree{});
  return tx_cursor_seek(db, tree, kernel::Bytes(seek.data(), seek.size()));
}

// The value key of a posting key under `prefix`, or none past the prefix or the end.
Result<std::optional<std::vector<uint8_t>>> next_value_key(TxCursor& cursor,
                                                           const std::vector<uint8_t>& prefix,
                                                           uint8_t kind) {
  auto entry = ZV_TRY(cursor.next());
  if (!entry || !key_has_prefix(entry->key, prefix)) return std::nullopt;
  kernel::Bytes rest = kernel::Bytes(entry->key).subspan(prefix.size());
  kernel::Bytes value = ZV_TRY(split_posting_key(rest, kind)).value;
  return std::vector<uint8_t>(value.begin(), value.end());
}

// The filter whose range the filter probe walks, or none when the probe answers false unread.
const QueryFilter::Scalar* filter_probe_candidate(std::span<const QueryFilter> filters) {
  const QueryFilter::Scalar* candidate = nullptr;
  for (const QueryFilter& filter : filters) {
    switch (filter.kind()) {
      case QueryFilter::Kind::Alias:
        continue;
      case QueryFilter::Kind::Point: {
        auto cover = radius_cell_ranges(filter.as_point().filter);
        if (!cover || cover->whole_world) return nullptr;
        continue;
      }
      case QueryFilter::Kind::Scalar: {
        const QueryFilter::Scalar& scalar = filter.as_scalar();
        if (scalar.predicate.kind != ScalarKeyPredicate::Kind::Range &&
            scalar.predicate.kind != ScalarKeyPredicate::Kind::Eq)
          return nullptr;
        if (!candidate) candidate = &scalar;
        continue;
      }
      default:
        return nullptr;
    }
  }
  return candidate;
}

}  // namespace

uint64_t equality_probe_threshold(uint64_t span, uint64_t limit) {
  uint64_t product;
  uint64_t n = __builtin_mul_overflow(span, limit, &product) ? UINT64_MAX / 4 : product / 4;
  return std::clamp(isqrt(n), kEqualityProbeMin, kEqualityProbeMax);
}

Result<bool> nearest_equality_probe(Database& db, uint64_t limit, const IndexDescriptor& equality,
                                    kernel::Bytes key) {
  const uint64_t span = ZV_TRY(read_sequence_span(db, equality.collection));
  const uint64_t needed = equality_probe_threshold(span, limit);
  const std::vector<uint8_t> prefix = key_prefix_p(equality.id);
  const uint8_t kind = scalar_kind_of(equality.kind);
  TxCursor cursor = ZV_TRY(seek_postings(db, equality, prefix, key));
  uint64_t count = 0;
  while (count < needed) {
    auto value = ZV_TRY(next_value_key(cursor, prefix, kind));
    if (!value || !std::equal(value->begin(), value->end(), key.begin(), key.end())) break;
    ++count;
  }
  cursor.close();
  return count >= needed;
}

Result<bool> approximate_filter_probe(Database& db, CollectionId collection,
                                      std::span<const QueryFilter> filters) {
  const QueryFilter::Scalar* filter = filter_probe_candidate(filters);
  if (!filter) return false;
  const uint64_t span = ZV_TRY(read_sequence_span(db, collection));
  if (span > kFilterProbeMaxSpan) return false;
  const uint64_t enough = span / 16;
  const ScalarKeyPredicate& predicate = filter->predicate;
  std::vector<uint8_t> start;
  if (predicate.kind == ScalarKeyPredicate::Kind::Eq)
    start = predicate.key;
  else if (predicate.lower.bounded())
    start = predicate.lower.key;
  const std::vector<uint8_t> prefix = key_prefix_p(filter->index.id);
  const uint8_t kind = scalar_kind_of(filter->index.kind);
  TxCursor cursor = ZV_TRY(seek_postings(db, filter->index, prefix, start));
  uint64_t count = 0;
  for (uint64_t steps = 0; steps < enough + kFilterProbeSlack && count <= enough; ++steps) {
    auto value = ZV_TRY(next_value_key(cursor, prefix, kind));
    if (!value) break;
    KeyPosition position = predicate.position_of(*value);
    if (position == KeyPosition::Before) continue;
    if (position == KeyPosition::After) break;
    if (value->size() == 1 && (*value)[0] == kScalarNullKey) continue;
    ++count;
  }
  cursor.close();
  return count > enough;
}

}  // namespace zorvial::engine
