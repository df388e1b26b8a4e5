// Scalar posting probes: bounded walks over a scalar index's postings that query preparation
// runs before it chooses a plan. Neither changes anything.
//
// Posting key, as read here: 'p' (0x70), ord_u64(IndexId), the scalar key of the value, then a
// row part that is not read. Keys are compared by bytes only.
//
// The value probe asks whether one value is frequent: with span s (the collection's highest
// assigned entity sequence) and factor f, q = f * s / 4 (2^62 - 1 when f * s overflows) and
// t = clamp(isqrt(q), 64, 1024); it answers true when the first t postings at or after the
// value all carry it. The range probe asks whether the first eligible scalar filter of a query
// matches a large share of a small collection: for s <= 65535 and T = s / 16 it answers true
// when more than T non-NULL postings lie in the filter's range within T + 4097 entries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/query/model/key_range.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr uint64_t kValueProbeMin = 64;
inline constexpr uint64_t kValueProbeMax = 1024;
inline constexpr uint64_t kRangeProbeMaxSpan = 65535;
inline constexpr uint64_t kRangeProbeSlack = 4097;

// Keys in ascending byte order, each valid until the next call. Nothing: the end.
class PostingKeySource {
 public:
  virtual ~PostingKeySource() = default;
  [[nodiscard]] virtual Result<std::optional<kernel::Bytes>> next_key() = 0;
};

// The number of postings t the value probe examines for factor f and span s.
uint64_t value_probe_threshold(uint64_t factor, uint64_t span);

// The value probe's walk over `source`, positioned at the first key at or after
// prefix + value_key (`prefix`: scalar_posting_prefix of the index, catalog/format/catalog_keys.h).
// Errors: the scalar key decoder's Corrupt texts.
[[nodiscard]] Result<bool> walk_value_postings(PostingKeySource& source, kernel::Bytes prefix,
                                               ScalarKind kind, kernel::Bytes value_key,
                                               uint64_t threshold);

// What the range probe walks: the candidate filter's index, its range of value keys and the
// value key to seek to after the prefix (nothing: the bare prefix).
struct RangeProbePlan {
  IndexDescriptor index;
  ScalarKeyPredicate range;
  std::optional<std::vector<uint8_t>> seek_value;
};

// The plan of the first eligible scalar filter (a Range or an Eq), or nothing when the probe
// answers false without reading the index (no filters, a filter of another kind or shape,
// IS NULL among them, no candidate). Alias filters are passed over, and so are point filters
// whose cover is bounded (a point filter whose cover fails or is the whole world answers
// false).
std::optional<RangeProbePlan> plan_range_probe(std::span<const QueryFilter> filters);

// The range probe's walk over `source`, positioned at the plan's seek key; T = span / 16.
[[nodiscard]] Result<bool> walk_range_postings(PostingKeySource& source, kernel::Bytes prefix,
                                               const RangeProbePlan& plan, uint64_t span);

}  // namespace zorvial::engine
