// RankKey and Winner: the key a ranked row is ordered by and the ranked row itself, as the
// prepared query keeps them between pages (the stash of winners kept beyond a page, and the
// resume key of the last delivered row) and as a driver's opener reads a resume position.
//
// RankKey kinds by tag: 0 EntityId (no payload, entity-id order); 1 Scalar (a scalar value
// key); 2 Distance (an f64 distance or score); 3 Cell (a u32 Hilbert index); 4 GeomCell (a
// level byte and a u32 Hilbert index); 5 ExternalKey (the external key's bytes); 6 Edge (a
// present flag and an f64); 7 Missing (no payload, after every present key). A resume
// position carries one of kinds 0 to 5.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/lib/ids.h"

namespace zorvial::engine {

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
};

// One ranked row: its key, the row, and the order's descending flag.
struct Winner {
  RankKey key;
  uint64_t sequence = 0;
  CollectionId collection;
  bool descending = false;
};

// Where a page resumes: the last delivered winner's key with its row.
struct ResumeKey {
  RankKey key;
  uint64_t sequence = 0;
  CollectionId collection;
};

}  // namespace zorvial::engine
