/*
 * Reads posting keys for just long enough to tell whether a predicate matches many entries,
 * without counting them all. plan_range_probe picks the predicate and the value to seek to; the
 * two walk functions then read keys from a source that the caller has already positioned, and stop
 * at a bound derived from a span.
 */
#include "core/engine/src/query/plan/scalar_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/query/model/point_cover.h"

namespace zorvial::engine {

namespace {

uint64_t isqrt(uint64_t q) {
  auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(q)));
  while (root > 0 && root * root > q) --root;
  while ((root + 1) * (root + 1) <= q) ++root;
  return root;
}

}  // namespace

uint64_t value_probe_threshold(uint64_t factor, uint64_t span) {
  uint64_t product;
  // Half the square root of factor * span: factor 4 and span 10000 give q = 10000 and a root of
  // 100 before the clamp. On overflow q takes 2^62 - 1, the largest quotient a fitting product can
  // give, so the squares in isqrt stay within 64 bits.
  uint64_t q =
      __builtin_mul_overflow(factor, span, &product) ? (uint64_t{1} << 62) - 1 : product / 4;
  return std::clamp(isqrt(q), kValueProbeMin, kValueProbeMax);
}

Result<bool> walk_value_postings(PostingKeySource& source, kernel::Bytes prefix, ScalarKind kind,
                                 kernel::Bytes value_key, uint64_t threshold) {
  uint64_t count = 0;
  // A threshold of 0 reads nothing and returns true.
  for (uint64_t examined = 0; examined < threshold; ++examined) {
    std::optional<kernel::Bytes> key = ZV_TRY(source.next_key());
    if (!key || !key_has_prefix(*key, prefix)) break;
    kernel::Bytes value = ZV_TRY(split_posting_key(key->subspan(prefix.size()), kind)).value;
    if (value.size() != value_key.size() ||
        !std::equal(value.begin(), value.end(), value_key.begin()))
      break;
    ++count;
  }
  return count >= threshold;
}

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
            if (p.lower.bounded()) plan.seek_value = p.lower.key;
            break;
          case ScalarKeyPredicate::Kind::Eq:
            plan.seek_value = p.key;
            break;
          default:
            return std::nullopt;
        }
        // The first scalar filter wins, but the loop goes on, since a later filter may still rule
        // the probe out.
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
  const uint64_t enough = span / 16;
  // With a span of 160, `enough` is 10 and the eleventh match settles the answer as true. The
  // slack pays for keys that are read but not counted: those before the range and null entries.
  const uint64_t limit = enough + kRangeProbeSlack;
  uint64_t count = 0;
  for (uint64_t examined = 0; examined < limit; ++examined) {
    std::optional<kernel::Bytes> key = ZV_TRY(source.next_key());
    if (!key || !key_has_prefix(*key, prefix)) break;
    kernel::Bytes value =
        ZV_TRY(split_posting_key(key->subspan(prefix.size()), scalar_kind_of(plan.index.kind)))
            .value;
    KeyPosition position = plan.range.position_of(value);
    if (position == KeyPosition::Before) continue;
    if (position == KeyPosition::After) break;
    if (value.size() == 1 && value[0] == kScalarNullKey) continue;
    if (++count > enough) break;
  }
  return count > enough;
}

}  // namespace zorvial::engine
