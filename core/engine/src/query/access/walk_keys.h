// The keys at which driver walks start and end: the successor of a key prefix, the start and
// end keys of scalar and external-key walks, and where point and geometry walks over a list
// of ranges resume.
//
// Keys compare bytewise as unsigned bytes, a proper prefix first. Every walk is bounded by a
// prefix (a tag byte and an order-preserving id); its exclusive upper end is the prefix's
// successor. A scalar posting key is 'p' ord(index), the value key, ord(sequence); the NULL
// value key is the one byte 0x00.
//
// A resume position restarts a walk at (not after) the resumed row where the walk can name
// it; the page layer keeps only the rows strictly after it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/model/geometry_cover.h"
#include "core/engine/src/query/model/key_range.h"
#include "core/engine/src/query/model/rank_key.h"
#include "core/engine/src/query/model/ring_ranges.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The smallest key above every key that starts with `prefix`: the last byte below 0xFF
// incremented and everything after it cut; 64 bytes of 0xFF when there is no such byte (an
// empty prefix or one of only 0xFF bytes).
std::vector<uint8_t> prefix_successor(kernel::Bytes prefix);

// The first key of an ascending scalar walk over `predicate`: 'p' ord(index) followed by the
// lower bound's key (a Range with a bound), by nothing (an unbounded Range), by the key (Eq),
// or by 0x00 (IsNull, IsMissing). REQUIRES: the predicate is not Empty.
std::vector<uint8_t> scalar_start_key(IndexId index, const ScalarKeyPredicate& predicate);

// The key below which a descending scalar walk starts: above every posting of the upper value
// (posting key (index, value, u64 maximum) then 0x00) for an Included upper bound, Eq, IsNull
// and IsMissing (the value 0x00); 'p' ord(index) and the bound for an Excluded one;
// prefix_successor of 'p' ord(index) for an unbounded one. REQUIRES: not Empty.
std::vector<uint8_t> scalar_end_key(IndexId index, const ScalarKeyPredicate& predicate);

// Above every posting of value key `value` in `index`: posting key (index, value, u64
// maximum) followed by one 0x00 byte.
std::vector<uint8_t> scalar_value_end_key(IndexId index, kernel::Bytes value);

// Where an ascending scalar walk resumes, when the resumed row names its posting: the posting
// key (index, value key, resumed sequence) for a resume key of the Scalar kind, or for an
// EntityId one over an Eq predicate (its key); none otherwise (the start key stays).
std::optional<std::vector<uint8_t>> scalar_resume_key(IndexId index,
                                                      const ScalarKeyPredicate& predicate,
                                                      const ResumeKey& resume);

// Where a descending scalar walk resumes: below the end of the resumed value's group
// (scalar_value_end_key) for a resume key of the Scalar kind, so the group's rows are read
// again and the ranking orders them; none otherwise.
std::optional<std::vector<uint8_t>> scalar_resume_end_key(IndexId index, const ResumeKey& resume);

// The first key of an external-key walk: 0x20 ord(collection), followed by the lower end's key
// for a Range with a lower end, or by the resumed external key when there is one.
std::vector<uint8_t> keys_start_key(CollectionId collection, const ScalarKeyPredicate& predicate,
                                    std::optional<kernel::Bytes> resume_key);

// Where a walk over a list of ranges resumes: the first range to walk (the list's length when
// none is left) and whether the resumed position lies inside it, so that the walk's first
// seek starts at the resumed posting.
struct RangeResume {
  uint64_t first = 0;
  bool inside = false;
  bool operator==(const RangeResume&) const = default;
};

// A point walk resumed at Hilbert value `hilbert`: the first range whose `hi` is not below
// it, inside when its `lo` is not above it.
RangeResume point_walk_resume(std::span<const HilbertRange> ranges, uint64_t hilbert);

// A geometry walk resumed at cell (`level`, `hilbert`): the first range in list order whose
// level is above `level`, or whose level is `level` and whose `hi` is not below `hilbert`;
// inside when that range has the level `level` and a `lo` not above `hilbert`.
RangeResume geometry_walk_resume(std::span<const CellRange> cells, uint8_t level, uint64_t hilbert);

}  // namespace zorvial::engine
