// The two planning probes over scalar postings that driver choice asks before it trusts one
// walk over another: bounded reads of one scalar index, in its own tree when it has one, that
// change nothing. The walks themselves are those of query/plan/scalar_probe.h.
//
// span is the highest entity sequence assigned in the collection (read_sequence_span).
//
// nearest_equality_probe: whether an equality is frequent enough that walking the nearest
//   rings beats walking its postings: with n = span * limit / 4 (saturating) and
//   s = clamp(isqrt(n), 64, 1024), true when the first s postings at the key all carry it.
// approximate_filter_probe: whether the query's first scalar filter matches more than
//   span / 16 rows of a small collection (span at most 65,535), so that the approximate vector
//   index drives rather than the filter: it counts the non-NULL entries inside the filter's
//   key range, stopping once the count exceeds span / 16 or after span / 16 + 4097 entries.
//   Every filter must be a scalar Range or Eq, an Alias, or a point filter with a bounded
//   cover, and one must be scalar; otherwise, or without filters, false without a read.
#pragma once

#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// Errors: read_sequence_span's, the cursor's, and the key decoder's Corrupt texts for a
// malformed posting ("truncated scalar value key" among them).
[[nodiscard]] Result<bool> nearest_equality_probe(Database& db, uint64_t limit,
                                                  const IndexDescriptor& equality,
                                                  kernel::Bytes key);

// Errors as nearest_equality_probe's.
[[nodiscard]] Result<bool> approximate_filter_probe(Database& db, CollectionId collection,
                                                    std::span<const QueryFilter> filters);

}  // namespace zorvial::engine
