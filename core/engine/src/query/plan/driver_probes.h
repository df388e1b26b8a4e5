// The two planning probes over scalar postings that driver choice asks before it trusts an
// index walk over another: bounded reads of one scalar index, in its own tree when it has
// one, that change nothing.
//
// span is the highest entity sequence assigned in the collection (read_sequence_span).
//
// nearest_equality_probe: whether an equality is frequent enough that walking the nearest
//   rings beats walking its postings: with n = span * limit / 4 (saturating) and
//   s = clamp(isqrt(n), 64, 1024), true when the first s postings at the key all carry it.
// approximate_filter_probe: whether the query's first scalar filter matches more than
//   span / 16 rows of a small collection (span at most 65,535), so that the approximate vector
//   index should drive rather than the filter: it counts the non-NULL entries inside the
//   filter's key range, stopping once the count exceeds span / 16 or after span / 16 + 4097
//   entries. Every filter must be a scalar Range or Eq, an Alias, or a point filter with a
//   bounded cover, and one must be scalar; otherwise, or without filters, false unread.
#pragma once

#include <cstdint>
#include <span>

#include "engine/collections/database.h"
#include "engine/lib/error.h"
#include "engine/lib/index_descriptor.h"
#include "engine/query/plan/query_filter.h"
#include "kernel/base/bytes.h"

namespace zorvial::engine {

inline constexpr uint64_t kEqualityProbeMin = 64;
inline constexpr uint64_t kEqualityProbeMax = 1024;
inline constexpr uint64_t kFilterProbeMaxSpan = 65535;
inline constexpr uint64_t kFilterProbeSlack = 4097;

// The number of leading postings s that nearest_equality_probe needs.
uint64_t equality_probe_threshold(uint64_t span, uint64_t limit);

// Errors: read_sequence_span's, the cursor's, and Corrupt "truncated scalar value key" (and
// the other key decoder texts) for a malformed posting.
[[nodiscard]] Result<bool> nearest_equality_probe(Database& db, uint64_t limit,
                                                  const IndexDescriptor& equality,
                                                  kernel::Bytes key);

// Errors as nearest_equality_probe's.
[[nodiscard]] Result<bool> approximate_filter_probe(Database& db, CollectionId collection,
                                                    std::span<const QueryFilter> filters);

}  // namespace zorvial::engine
