// This folder: the GQL planner, whose entry is gql/plan_gql_query.h, with the plan model, what
// every planner fills and binding and EXPLAIN read: the plan (this file), the planner state the
// sub-planners share while a plan is built (planner_state.h), the plan's own small walks, and what
// a run of it measures (gql_work.h). The stage planners (stage_planner.h), the seeds (seeds/), the
// path automata (automaton/), the reachability decision (reach_decision.h) and UNION assembly
// (union_assembly.h) sit beside it.
//
// GqlPlan: what a prepared GRAPH_TABLE statement keeps, planned once and immutable after. It is
// a flat structure of lists that refer to each other by index: steps name expressions and seed
// specifications by u32 index, stages name steps by index. Everything it holds it owns; names
// are copied out of the parsed statement.
//
// Invariants: (1) every expression id in a step or seed is below exprs.size(), and expr_texts
// has one entry per expression; (2) stages' first_step never decreases and is at most
// steps.size(); (3) every stage's last step (its Project, or its Union and the Projects of the
// union's branches) carries the width of the rows it passes on; (4) a slot number in a step is
// below the slot count of its stage's scope; (5) param_types has no entry beyond the highest
// parameter read, and every count parameter is below its length; (6) prebuilt is present only
// when the context is Resolved, every edge-type reference of every Expand, Reach and PathSearch
// (inner steps and branch steps included) is an Id, and the plan has a stage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/bind/scope.h"
#include "lang/src/syntax/sql/text_spatial.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

struct PlanStep;
using ExprId = uint32_t;

// An edge type as plan time found it: an id of the store's edge-type dictionary, or a name the
// dictionary did not hold, looked up again at every open.
struct EdgeTypeRef {
  struct Id {
    engine::EdgeTypeId id;
  };
  struct Name {
    std::string name;
  };
  std::variant<Id, Name> ref;
};

// Which graph context the steps walk.
struct GraphContextRef {
  struct Resolved {
    engine::GraphContextId id;  // 0: the base graph
  };
  struct Named {
    std::string name;  // not in the dictionary at plan time
  };
  std::variant<Resolved, Named> ref;
};

// One index operation of an index seed; several in one spec are intersected.
struct SeedIndexOp {
  struct Scalar {
    engine::IndexDescriptor index;
    std::string property;
    uint8_t op = 0;  // after mirroring: 0 = ... 5 >=
    GqlExpr value;
  };
  struct Text {
    engine::IndexId index;
    TsQuery query;
  };
  struct Spatial {
    engine::IndexDescriptor index;
    GeoArg geometry;
    std::optional<GqlExpr> distance;
    uint8_t function = 0;  // 0 ST_DWITHIN .. 4 &&
    bool point_index = false;
  };
  std::variant<Scalar, Text, Spatial> op;
};

// An index seed over one collection.
struct IndexedSeed {
  engine::CollectionId collection;
  std::vector<SeedIndexOp> ops;  // in the order found
};

// A seed that delivers rows in vector-distance order.
struct VectorSeed {
  engine::CollectionId collection;
  std::vector<SeedIndexOp> ops;
  std::optional<engine::IndexDescriptor> exact;        // the field's exact vector index
  std::optional<engine::IndexDescriptor> approximate;  // its Vamana index, else quantized
  GqlExpr query;                                       // reads no slot
  uint32_t dimension = 0;
  uint8_t op = 0;  // 0 <=>, 1 <->, 2 <#>
};

using SeedSpec = std::variant<IndexedSeed, VectorSeed>;

enum class FilterPlacement : uint8_t {
  AfterSeed = 0,
  AfterPattern = 1,
  FilterStatement = 2,
  OuterWhere = 3,
  OuterHaving = 4,
};

// The EXPLAIN text of a placement.
std::string_view filter_placement_text(FilterPlacement placement);

// A list of collections a step reads, with the text EXPLAIN prints; none means every
// collection.
struct CollectionSet {
  std::optional<std::vector<engine::CollectionId>> ids;
  std::string text;
};

struct SeedStep {
  enum class Source : uint16_t { KeyLookup = 0, Index = 1, Bound = 2, Scan = 3 };
  // What EXPLAIN says of the seed.
  struct IndexEntry {
    std::string index;
    std::string text;
  };
  struct KeyDescription {};
  struct IndexDescription {
    std::vector<IndexEntry> entries;  // several: an intersection
    std::string charges;
  };
  struct BoundDescription {};
  struct ScanDescription {};
  using Description =
      std::variant<KeyDescription, IndexDescription, BoundDescription, ScanDescription>;

  uint16_t slot = 0;
  CollectionSet collections;
  Source source = Source::Scan;
  uint16_t source_slot = 0;  // Bound: the slot that holds the node
  uint32_t argument = 0;     // KeyLookup: the key's expression id; Index: the index in seeds
  Description description = ScanDescription{};
  uint32_t lineage = 0;  // the lineage identity of its node
};

struct ExpandStep {
  uint16_t near_slot = 0;
  std::optional<uint16_t> edge_slot;
  uint8_t direction = 0;                               // 0 outgoing, 1 incoming, 2 either
  std::optional<std::vector<EdgeTypeRef>> edge_types;  // none: any type
  std::string edge_type_text;
  uint16_t far_slot = 0;
  bool far_bound = false;  // ExpandInto
  CollectionSet far_collections;
  std::optional<ExprId> edge_filter;
  std::optional<ExprId> far_filter;
};

struct FilterStep {
  ExprId predicate = 0;
  FilterPlacement placement = FilterPlacement::AfterPattern;
};

struct ProjectStep {
  std::vector<ExprId> columns;  // returned columns first, then hidden sort columns
  uint16_t width = 0;           // set once the reader of the rows is planned
};

// The automaton a PathSearch walks, as the plan keeps it: the engine's automaton with every
// edge link's graph context 0 and edge types absent, and per link the edge-type references
// (absent for joins and for edges that named no type) that binding resolves into the link's
// types at every open, with their text for EXPLAIN. Selector 0 every path, 1 ANY, 2 ANY
// SHORTEST, 3 ANY CHEAPEST; cost is the COST's expression id under 3.
struct SearchAutomaton {
  engine::PathAutomaton automaton;
  std::vector<std::optional<std::vector<EdgeTypeRef>>> link_edge_types;  // one per link
  std::vector<std::optional<std::string>> link_type_texts;               // one per link
  uint32_t selector = 0;
  ExprId cost = 0;
};

// The path search over an automaton, from the node in start_slot.
struct PathSearchStep {
  uint16_t start_slot = 0;
  std::optional<uint16_t> path_slot;
  std::optional<ExprId> cost;
  // None: every path; else the selector's keyword code (3 ANY, 4 ANY SHORTEST, 5 ANY
  // CHEAPEST), which stops at a first path and so may drop rows a later filter would keep.
  std::optional<uint8_t> selector;
  uint8_t path_mode = 0;        // 0 Walk, 1 Trail, 2 Acyclic
  uint32_t node_positions = 0;  // the automaton's node positions, for EXPLAIN
  struct Refusal {
    uint16_t rule = 0;
    std::string reason;
  };
  std::optional<Refusal> reach_refusal;
  SearchAutomaton automaton;
};

struct ReachStep {
  uint16_t start_slot = 0;
  std::optional<std::vector<EdgeTypeRef>> edge_types;
  uint8_t direction = 0;
  uint32_t lo = 0;
  uint32_t hi = 0;  // at most 64
  uint8_t path_mode = 0;
  std::optional<uint16_t> end_slot;
  std::optional<CollectionSet> end_labels;
  std::optional<ExprId> end_test;
  std::string rows_note;
  std::string depth_note;
};

// A count of OFFSET or LIMIT: a literal or a parameter (zero-based).
struct PageCount {
  struct Literal {
    uint64_t value = 0;
  };
  struct Param {
    uint64_t index = 0;
  };
  std::variant<Literal, Param> count;
};

// One stage tail step.
struct StageOp {
  struct Let {
    std::vector<std::pair<ExprId, uint16_t>> assignments;  // (expression, slot)
  };
  struct Unnest {
    ExprId list = 0;
    uint16_t element_slot = 0;
  };
  // The operator's own record: function, argument expression id (not for COUNT(*)), DISTINCT,
  // the element type of ARRAY_AGG.
  using Accumulator = engine::AggregateItem;
  struct Aggregate {
    std::vector<ExprId> keys;
    std::vector<std::string> key_texts;
    std::vector<Accumulator> accumulators;
    std::vector<std::string> descriptions;  // one per accumulator
    uint16_t width = 0;                     // keys first, then accumulators
  };
  struct Distinct {};
  struct SortKey {
    ExprId expr = 0;
    bool descending = false;
  };
  struct Sort {
    std::vector<SortKey> keys;
    std::vector<std::string> key_texts;
    std::optional<std::string> early_stop;
    // The condition under which the input arrives in the first key's order (its text above,
    // when it is not a literal).
    std::optional<ExprId> early_stop_condition;
  };
  struct Page {
    std::optional<PageCount> offset;
    std::optional<PageCount> limit;
  };
  std::variant<Let, Unnest, Aggregate, Distinct, Sort, Page> op;
};

struct OptionalApplyStep {
  std::vector<PlanStep> inner;
  std::vector<uint16_t> null_slots;  // set to NULL when the inner side gives no row
};

struct ExistsApplyStep {
  std::vector<PlanStep> inner;
  std::optional<uint16_t> hidden_slot;  // receives TRUE/FALSE (value mode)
  bool negated = false;
};

struct CallApplyStep {
  std::vector<PlanStep> inner;
  std::vector<uint16_t> output_slots;  // the slots the body's rows add to the input row
  std::vector<std::string> columns;    // the body's column names
};

struct UnionBranch {
  std::vector<PlanStep> steps;  // moved out of the plan's list when the branch is finished
  Scope scope{nullptr};
  std::vector<std::optional<std::string>> columns;
  size_t project_step = 0;  // index of its Project within `steps`
  uint16_t slot_count = 0;  // the row width the branch needs from its start
};

struct UnionStep {
  std::vector<UnionBranch> branches;
  uint16_t stage = 0;  // the UNION's own stage; a buffered union reads the stage before it
  uint16_t column_count = 0;
  uint16_t width = 0;  // set by the query planner
  bool all = false;
  bool buffered = false;
};

// The variants in this order: planners, binding and EXPLAIN switch on the index.
struct PlanStep {
  std::variant<SeedStep, ExpandStep, FilterStep, ProjectStep, PathSearchStep, ReachStep, StageOp,
               OptionalApplyStep, ExistsApplyStep, CallApplyStep, UnionStep>
      step;
};

struct GqlStage {
  Scope scope{nullptr};
  // The returned columns in order, then the hidden sort columns, which have no name. A UNION
  // stage has branch 1's.
  std::vector<std::optional<std::string>> columns;
  size_t first_step = 0;
  bool outer_select = false;
};

struct GqlPlan {
  std::vector<GqlExpr> exprs;
  std::vector<SeedSpec> seeds;
  std::vector<std::string> expr_texts;  // one per expression
  std::vector<PlanStep> steps;          // every stage's, stage after stage
  std::vector<GqlStage> stages;         // the outer SELECT's, when there is one, last
  std::vector<std::string> columns;
  std::vector<engine::GqlType> column_types;
  std::vector<std::optional<engine::GqlType>> param_types;  // entry n: $n+1
  std::vector<uint64_t> count_params;  // zero-based, each once, in the order first met
  std::string graph;
  std::string statement_text;
  GraphContextRef context{GraphContextRef::Resolved{}};
  std::optional<engine::OperatorPlan> prebuilt;
  uint16_t width = 0;  // the first stage's slot count
  bool reads_edges = false;
};

// Each step in order, with, right after an OptionalApply or an ExistsApply, the flattening of
// its inner steps at any depth; a CallApply's inner steps and a Union's branches are not
// entered.
std::vector<const PlanStep*> flatten_steps(const std::vector<PlanStep>& steps);

// Whether an Expand, Reach or PathSearch at any depth (CallApply bodies and union branches
// included) names an edge type plan time did not resolve.
bool names_unresolved_edge_types(const std::vector<PlanStep>& steps);

// Appends a seed specification and answers its index.
uint32_t push_seed_spec(GqlPlan& plan, IndexedSeed seed);
uint32_t push_seed_spec(GqlPlan& plan, VectorSeed seed);

// Appends an index seed over `collection` with no operation yet, built in place, and answers
// its index.
uint32_t push_indexed_seed(GqlPlan& plan, engine::CollectionId collection);

// The ids of an edge-type list at open: none stays none (any type); a Name is looked up (not
// found is skipped; a failed lookup is the engine error as a QlError); ids are distinct, in
// first-seen order. A list whose names all fail to resolve is empty and matches no edge.
[[nodiscard]] QlResult<std::optional<std::vector<engine::EdgeTypeId>>> resolve_edge_types(
    engine::Database& db, const std::optional<std::vector<EdgeTypeRef>>& types);

}  // namespace zorvial::lang
