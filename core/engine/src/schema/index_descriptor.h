// IndexDescriptor: the decoded catalog record of one secondary index, to which every index
// reference is resolved. This unit holds the in-memory descriptor that the record readers,
// the index families and the queries share; its stored form and the replica reads belong to
// the catalog.
//
// (1) id and collection are never 0.
// (2) Only a scalar index may be unique, and only scalar and spatial point indexes own a
//     tree of their own.
// (3) The version says which optional parts are present: 1 none, 2 a per-index tree,
//     3 a tree and Lower, 4 a tree and JsonMember.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/engine/src/base/ids.h"

namespace zorvial::engine {

// In-memory order; the stored family code is the order plus one.
enum class IndexFamily : uint8_t {
  Scalar = 0,
  ExactVector = 1,
  SpatialPoint = 2,
  Text = 3,
  QuantizedVector = 4,
  SpatialGeometry = 5,
  VamanaGraph = 6,
};

inline uint8_t index_family_code(IndexFamily f) { return static_cast<uint8_t>(f) + 1; }

enum class IndexState : uint8_t { Building = 0, Ready = 1, Dropping = 2 };

struct IndexExpression {
  enum class Kind : uint8_t { Lower = 1, JsonMember = 2 };
  Kind kind = Kind::Lower;
  std::string member;  // JsonMember only
  bool operator==(const IndexExpression&) const = default;
};

// A B-tree of the index's own: tree id at least 2; root page 0 until the tree has a page.
struct PerIndexTree {
  uint16_t tree_id = 0;
  uint32_t root_page = 0;
  bool operator==(const PerIndexTree&) const = default;
};

struct IndexDescriptor {
  IndexId id;
  CollectionId collection;
  IndexFamily family = IndexFamily::Scalar;
  uint16_t version = 1;
  IndexState state = IndexState::Building;
  uint64_t build_cursor = 0;  // Building only
  engine::Kind kind;          // the indexed value's kind
  bool unique = false;
  std::string name;
  std::string field;
  std::optional<IndexExpression> expression;
  std::optional<PerIndexTree> tree;
};

}  // namespace zorvial::engine
