// The operator plan: the tree of nodes the GQL planner makes and build_operator turns into
// operators. One node per operator, kinds numbered 0 Unit to 19 Replay. Each node owns its
// children. Operators keep references into the plan (seed sources, hop specs, sort keys), so a
// plan outlives every operator tree built from it; it is read-only once made, and concurrent
// executions share it.
//
// Slots are u16, expression ids u32 (indexes into the host's expression table), seed arguments
// u32 (indexes into the host's seed specs).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/gql/ops/paths/path_automaton.h"
#include "core/engine/src/query/gql/value/gql_type.h"
#include "core/engine/src/query/gql/value/sort_rows.h"

namespace zorvial::engine {

struct OperatorPlan;
using PlanPtr = std::unique_ptr<OperatorPlan>;

// Where a Seed finds the nodes its node position may take.
struct SeedSource {
  enum class Kind : uint16_t { Key = 0, Index = 1, Bound = 2, Scan = 3 };
  Kind kind = Kind::Scan;
  uint16_t source_slot = 0;  // Bound: the slot of the node bound earlier
  uint32_t argument = 0;     // Key: the key expression; Index: the seed spec's index
  // The collections the position may take, in the planner's order. Absent: every collection
  // (Bound only; Key and Scan always list theirs).
  std::optional<std::vector<CollectionId>> collections;
};

// One hop of a pattern: the edges an Expand crosses from its near node.
struct HopSpec {
  enum class Direction : uint8_t { Outgoing = 0, Incoming = 1, Either = 2 };
  GraphContextId context;
  Direction direction = Direction::Outgoing;
  // The resolved edge types; absent: any type. Empty: none resolved, the hop matches nothing.
  std::optional<std::vector<EdgeTypeId>> edge_types;
  // The far node's collections; absent: any; empty: none.
  std::optional<std::vector<CollectionId>> far_collections;
  std::optional<uint32_t> edge_filter;  // a predicate over the row with the edge in its slot
  std::optional<uint32_t> far_filter;   // a predicate over the row with the far node in its slot
  bool into = false;                    // ExpandInto: the far node is already in the row
};

struct AggregateItem {
  enum class Function : uint8_t { CountAll, Count, Sum, Avg, Min, Max, ArrayAgg };
  Function function = Function::CountAll;
  uint32_t argument = 0;  // every function but CountAll
  bool distinct = false;  // Count only: COUNT(DISTINCT ...)
  GqlType element;        // ArrayAgg: the element type of the list it makes
};

struct CountSource {
  enum class Kind : uint8_t { Literal = 0, Parameter = 1, None = 2 };
  Kind kind = Kind::None;
  int64_t literal = 0;     // Literal
  uint32_t parameter = 0;  // Parameter: a 0-based index into the bound parameters
};

struct ReachSpec {
  std::optional<uint32_t> end_predicate;
  GraphContextId context;
  std::optional<std::vector<EdgeTypeId>> edge_types;
  std::optional<std::vector<CollectionId>> labels;
  uint32_t min_hops = 0;
  uint32_t max_hops = 0;
  uint8_t direction = 0;  // 0 outgoing, 1 incoming, 2 both
};

struct LetAssignment {
  uint16_t slot = 0;
  uint32_t expression = 0;
};

// How an ExistsApply uses the inner side's answer: keep the rows whose answer equals `keep_when`
// (TRUE for EXISTS, FALSE for NOT EXISTS), or write it into `slot` and keep every row.
struct ExistsMode {
  enum class Kind : uint8_t { KeepWhen, ExistsSlot };
  Kind kind = Kind::KeepWhen;
  bool keep_when = true;
  uint16_t slot = 0;
};

struct UnitNode {
  uint16_t width = 0;
};
struct SeedNode {
  SeedSource source;
  PlanPtr input;
  uint16_t slot = 0;
};
struct ExpandNode {
  HopSpec hop;
  PlanPtr input;
  uint16_t from_slot = 0;
  uint16_t to_slot = 0;
  std::optional<uint16_t> edge_slot;
};
struct FilterNode {
  PlanPtr input;
  uint32_t predicate = 0;
};
struct LetNode {
  PlanPtr input;
  std::vector<LetAssignment> assignments;
};
struct ProjectNode {
  PlanPtr input;
  std::vector<uint32_t> columns;
  uint16_t width = 0;
};
struct AggregateNode {
  PlanPtr input;
  std::vector<uint32_t> keys;
  std::vector<AggregateItem> aggregates;
  uint16_t width = 0;
};
struct DistinctNode {
  PlanPtr input;
};
struct SortNode {
  std::optional<uint32_t> ordered_input_test;
  PlanPtr input;
  std::vector<SortKey> keys;
};
struct PageNode {
  CountSource offset;
  CountSource limit;
  PlanPtr input;
};
struct UnnestNode {
  PlanPtr input;
  uint32_t list = 0;
  uint16_t slot = 0;
};
struct PathSearchNode {
  PathAutomaton automaton;
  uint8_t selector = 0;  // 0 every path, 1 ANY, 2 ANY SHORTEST, 3 ANY CHEAPEST
  uint32_t cost = 0;     // ANY CHEAPEST: the COST expression
  PlanPtr input;
  uint16_t start_slot = 0;
};
struct ReachNode {
  ReachSpec spec;
  PlanPtr input;
  std::optional<uint16_t> end_slot;
  uint16_t from_slot = 0;
};
struct OptionalApplyNode {
  PlanPtr outer;
  PlanPtr inner;
  std::vector<uint16_t> null_slots;
};
struct ArgumentNode {
  uint16_t width = 0;
};
struct ExistsApplyNode {
  PlanPtr outer;
  PlanPtr inner;
  ExistsMode mode;
};
struct CallApplyNode {
  PlanPtr outer;
  PlanPtr inner;
  std::vector<uint16_t> output_slots;
};
struct UnionNode {
  std::vector<PlanPtr> branches;
  uint16_t width = 0;
};
struct BufferedNode {
  PlanPtr input;
  PlanPtr body;  // a Union
};
struct ReplayNode {
  uint16_t width = 0;
};

struct OperatorPlan {
  enum class Kind : uint8_t {
    Unit,
    Seed,
    Expand,
    Filter,
    Let,
    Project,
    Aggregate,
    Distinct,
    Sort,
    Page,
    Unnest,
    PathSearch,
    Reach,
    OptionalApply,
    Argument,
    ExistsApply,
    CallApply,
    Union,
    Buffered,
    Replay,
  };
  // The alternatives in the order of the kind numbers.
  using Body = std::variant<UnitNode, SeedNode, ExpandNode, FilterNode, LetNode, ProjectNode,
                            AggregateNode, DistinctNode, SortNode, PageNode, UnnestNode,
                            PathSearchNode, ReachNode, OptionalApplyNode, ArgumentNode,
                            ExistsApplyNode, CallApplyNode, UnionNode, BufferedNode, ReplayNode>;
  Body body;

  Kind kind() const { return static_cast<Kind>(body.index()); }

  template <class Node>
  static PlanPtr make(Node node) {
    return std::make_unique<OperatorPlan>(OperatorPlan{Body(std::move(node))});
  }
};

}  // namespace zorvial::engine
