/*
 * Computes the byte keys and list positions at which index walks start, stop and resume, without
 * reading any stored data. An ascending scalar walk uses the start key or the resume key, a
 * descending one the end key or the resume end key. Limits that must take in a whole value all go
 * through scalar_value_end_key. The functions share no state, so they can be called in any order.
 */
#include "core/engine/src/query/access/walk_keys.h"

#include <limits>

#include "core/engine/src/catalog/format/catalog_keys.h"

namespace zorvial::engine {

namespace {

// The successor of a prefix that has no byte below 0xFF: above every key a walk meets.
constexpr size_t kUnboundedSuccessorLength = 64;

// IsNull and IsMissing both walk the postings under this key, so the key range alone does not tell
// them apart.
constexpr uint8_t kNullValueKey = 0x00;

using PredicateKind = ScalarKeyPredicate::Kind;

void append(std::vector<uint8_t>& key, const std::vector<uint8_t>& bytes) {
  key.insert(key.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> prefix_successor(kernel::Bytes prefix) {
  // Trailing 0xFF bytes are cut because incrementing one would wrap to 0x00 and sort too low:
  // {0x70, 0x01, 0xFF} becomes {0x70, 0x02}.
  for (size_t length = prefix.size(); length > 0; --length) {
    if (prefix[length - 1] != 0xFF) {
      std::vector<uint8_t> successor(prefix.begin(), prefix.begin() + length);
      ++successor.back();
      return successor;
    }
  }
  return std::vector<uint8_t>(kUnboundedSuccessorLength, 0xFF);
}

std::vector<uint8_t> scalar_start_key(IndexId index, const ScalarKeyPredicate& predicate) {
  std::vector<uint8_t> key = scalar_posting_prefix(index);
  switch (predicate.kind) {
    case PredicateKind::Range:
      if (predicate.lower.bounded()) append(key, predicate.lower.key);
      return key;
    case PredicateKind::Eq:
      append(key, predicate.key);
      return key;
    case PredicateKind::IsNull:
    case PredicateKind::IsMissing:
      key.push_back(kNullValueKey);
      return key;
    case PredicateKind::Empty:
      break;
  }
  kernel::panic("an Empty scalar predicate has no start key");
}

std::vector<uint8_t> scalar_value_end_key(IndexId index, kernel::Bytes value) {
  std::vector<uint8_t> key = posting_key(index, value, std::numeric_limits<uint64_t>::max());
  // The extra byte gives the next key after the posting with the largest sequence, so an exclusive
  // limit still lets that posting in.
  key.push_back(0x00);
  return key;
}

std::vector<uint8_t> scalar_end_key(IndexId index, const ScalarKeyPredicate& predicate) {
  static constexpr uint8_t kNull[1] = {kNullValueKey};
  switch (predicate.kind) {
    case PredicateKind::Range: {
      const KeyBound& upper = predicate.upper;
      if (upper.kind == KeyBound::Kind::Included)
        return scalar_value_end_key(index, kernel::Bytes(upper.key.data(), upper.key.size()));
      std::vector<uint8_t> key = scalar_posting_prefix(index);
      if (upper.kind == KeyBound::Kind::Excluded) {
        // With no sequence appended, this key is a proper prefix of each posting of the excluded
        // value and sorts before them, which leaves them out.
        append(key, upper.key);
        return key;
      }
      return prefix_successor(kernel::Bytes(key.data(), key.size()));
    }
    case PredicateKind::Eq:
      return scalar_value_end_key(index, kernel::Bytes(predicate.key.data(), predicate.key.size()));
    case PredicateKind::IsNull:
    case PredicateKind::IsMissing:
      return scalar_value_end_key(index, kernel::Bytes(kNull, 1));
    case PredicateKind::Empty:
      break;
  }
  kernel::panic("an Empty scalar predicate has no end key");
}

std::optional<std::vector<uint8_t>> scalar_resume_key(IndexId index,
                                                      const ScalarKeyPredicate& predicate,
                                                      const ResumeKey& resume) {
  if (resume.key.kind == RankKey::Kind::Scalar)
    return posting_key(index, kernel::Bytes(resume.key.bytes.data(), resume.key.bytes.size()),
                       resume.sequence);
  // An EntityId rank key supplies only the sequence here; Eq fixes the value, so the predicate can
  // complete the posting key.
  if (resume.key.kind == RankKey::Kind::EntityId && predicate.kind == PredicateKind::Eq)
    return posting_key(index, kernel::Bytes(predicate.key.data(), predicate.key.size()),
                       resume.sequence);
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> scalar_resume_end_key(IndexId index, const ResumeKey& resume) {
  if (resume.key.kind != RankKey::Kind::Scalar) return std::nullopt;
  return scalar_value_end_key(index,
                              kernel::Bytes(resume.key.bytes.data(), resume.key.bytes.size()));
}

std::vector<uint8_t> keys_start_key(CollectionId collection, const ScalarKeyPredicate& predicate,
                                    std::optional<kernel::Bytes> resume_key) {
  std::vector<uint8_t> key = collection_key_prefix(kExternalKeyTag, collection);
  // The resumed key replaces the lower bound rather than extending it, since both would fill the
  // same place after the collection prefix.
  if (resume_key)
    key.insert(key.end(), resume_key->begin(), resume_key->end());
  else if (predicate.kind == PredicateKind::Range && predicate.lower.bounded())
    append(key, predicate.lower.key);
  return key;
}

RangeResume point_walk_resume(std::span<const HilbertRange> ranges, uint64_t hilbert) {
  // With ranges [10, 20] and [30, 40], 35 gives {1, true}, 25 falls in the gap and gives {1,
  // false}, and 50 gives {2, false}.
  for (uint64_t i = 0; i < ranges.size(); ++i)
    if (ranges[i].hi >= hilbert) return RangeResume{i, ranges[i].lo <= hilbert};
  return RangeResume{ranges.size(), false};
}

RangeResume geometry_walk_resume(std::span<const CellRange> cells, uint8_t level,
                                 uint64_t hilbert) {
  for (uint64_t i = 0; i < cells.size(); ++i) {
    const CellRange& cell = cells[i];
    // Stopping here relies on the list being ordered by ascending level. Resuming at level 2,
    // value 7 over level 2 [0, 5] then level 4 [8, 9] skips the first and gives {1, false}.
    if (cell.level > level) return RangeResume{i, false};
    if (cell.level == level && cell.range.hi >= hilbert)
      return RangeResume{i, cell.range.lo <= hilbert};
  }
  return RangeResume{cells.size(), false};
}

}  // namespace zorvial::engine
