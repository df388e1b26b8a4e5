// RankKey, Winner and ResumeKey: the key a ranked row is ordered by, one kept row of a page,
// and the position after which the next page continues; with the one order of winners that
// every ranked page, heap and resume test uses.
//
// RankKey kinds by tag: 0 EntityId (no payload, entity-id order); 1 Scalar (a scalar value
// key); 2 Distance (an f64: a distance, a BM25 score or a score value); 3 Cell (a u32 Hilbert
// index); 4 GeomCell (a level byte and a u32 Hilbert index); 5 ExternalKey (the external key's
// bytes); 6 Edge (a present flag and an f64); 7 Missing (no payload: a Distance-ordered row
// without a value). A resume position carries one of kinds 0 to 5.
//
// The winner order (compare_rank):
// (1) Both keys are of one kind, except that Distance and Missing mix; any other pair is a
//     broken invariant (a prepared order creates one kind of key).
// (2) Byte keys compare as unsigned bytes, a proper prefix first; u32 and (u8, u32) keys by
//     value, the level first; numbers by IEEE totalOrder (-0 before +0).
// (3) Descending reverses only the comparison of two values in (2). Whatever the direction a
//     NaN ranks after every number (two NaNs tie), Missing after every Distance key, and an
//     absent Edge value after every present one (two absent tie).
// (4) Equal keys rank by collection, then sequence, both ascending in either direction; so the
//     order is total over the winners of distinct entities.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/model/candidate.h"
#include "core/engine/src/query/reads/row_fetch.h"

namespace zorvial::engine {

struct Winner;

struct RankKey {
  enum class Kind : uint8_t {
    EntityId = 0,
    Scalar = 1,
    Distance = 2,
    Cell = 3,
    GeomCell = 4,
    ExternalKey = 5,
    Edge = 6,
    Missing = 7,
  };
  Kind kind = Kind::EntityId;
  std::vector<uint8_t> bytes;  // Scalar, ExternalKey
  double number = 0;           // Distance, Edge
  uint32_t hilbert = 0;        // Cell, GeomCell
  uint8_t level = 0;           // GeomCell
  bool present = false;        // Edge

  // The winner order of a and b under a's descending flag: less means a ranks first.
  // Panics on keys of two kinds other than Distance with Missing.
  static std::weak_ordering cmp(const Winner& a, const Winner& b);
};

// One kept row of a page. It owns its key's bytes and its row, and holds one reference to the
// edge document.
struct Winner {
  RankKey key;
  uint64_t sequence = 0;
  CollectionId collection;
  EdgeDocument edge_document;    // the edge that reached the row; null when none was attached
  std::optional<StoredRow> row;  // the stored row, when an earlier stage read it already
  bool descending = false;       // the page's direction, the same in every winner of one page
};

// Where a page resumes: the last delivered winner's key with its row.
struct ResumeKey {
  RankKey key;
  uint64_t sequence = 0;
  CollectionId collection;
};

// The order of the keys alone, rules (1) to (3): equal keys answer equivalent.
std::weak_ordering compare_keys(const RankKey& a, const RankKey& b, bool descending);

// The winner order of a and b under `descending`, rules (1) to (4).
std::weak_ordering compare_rank(const Winner& a, const Winner& b, bool descending);

// True when `key` alone ranks strictly after the key of `worst` (no entity tie-break); a driver
// that delivers its keys in order can stop once this holds for the worst kept winner.
bool key_ranks_after(const RankKey& key, bool descending, const Winner& worst);

// The resume position of a winner: an owned copy of its key, with its entity.
ResumeKey resume_key_of(const Winner& winner);

// True when `candidate` ranks strictly after `resume` under the candidate's direction: the
// only candidates a continuing page admits.
bool ranks_after_resume(const Winner& candidate, const ResumeKey& resume);

}  // namespace zorvial::engine
