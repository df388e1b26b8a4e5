// Identity types and small enumerations whose printed forms error texts and diagnostics show.
// How ids are allocated belongs to the catalog; their key forms to the key encodings
// (keys/ord_u64.h, records/row_keys.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/kernel/src/base/debug_fmt.h"

namespace zorvial::engine {

using kernel::DebugFmt;

struct CollectionId {
  uint32_t value = 0;
  auto operator<=>(const CollectionId&) const = default;
  void debug(DebugFmt& f) const;
};

struct EntityId {
  CollectionId collection;
  uint64_t sequence = 0;
  auto operator<=>(const EntityId&) const = default;
  void debug(DebugFmt& f) const;
};

struct IndexId {
  uint64_t value = 0;
  auto operator<=>(const IndexId&) const = default;
  void debug(DebugFmt& f) const;
};

struct EdgeTypeId {
  uint64_t value = 0;
  auto operator<=>(const EdgeTypeId&) const = default;
  void debug(DebugFmt& f) const;
};

struct GraphContextId {
  uint64_t value = 0;
  auto operator<=>(const GraphContextId&) const = default;
  void debug(DebugFmt& f) const;
};

struct EdgeKey {
  EntityId source;
  GraphContextId context;
  EdgeTypeId edge_type;
  EntityId destination;
  auto operator<=>(const EdgeKey&) const = default;
  void debug(DebugFmt& f) const;
};

enum class SortDirection : uint8_t { Ascending = 0, Descending = 1 };
void debug_sort_direction(DebugFmt& f, SortDirection d);

// Column kinds; the numbers are the in-memory codes (the layout descriptor swaps point and
// vector).
struct Kind {
  enum Code : uint8_t {
    Text = 0,
    Int = 1,
    Real = 2,
    Bool = 3,
    Json = 4,
    Geo = 5,
    Point = 6,
    Vector = 7
  };
  Code code = Text;
  uint64_t dimension = 0;  // Vector only

  static Kind vector(uint64_t dim) { return Kind{Vector, dim}; }
  bool operator==(const Kind&) const = default;
  void debug(DebugFmt& f) const;
};

// The 23 metered resources of a statement, in their fixed order.
enum class BudgetResource : uint8_t {
  Candidates,
  PrimaryReads,
  ScalarPostings,
  GraphEdges,
  GraphVisited,
  SpatialPostings,
  TextPostings,
  TextTokens,
  VectorLocators,
  VectorSidecars,
  VectorLanes,
  KeyPostings,
  RowsWritten,
  Groups,
  MembershipBytes,
  OutputBytes,
  Deadline,
  BindingRows,
  PathStates,
  QueueEntries,
  PredecessorArcs,
  SortBytes,
  ListBytes,
};
inline constexpr size_t kBudgetResourceCount = 23;
const char* budget_resource_name(BudgetResource r);

}  // namespace zorvial::engine
