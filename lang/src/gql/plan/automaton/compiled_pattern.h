// This folder: path patterns compiled against a stage's scope and the catalog: the compiled
// pattern (this file), its compilation with the profile checks of path patterns
// (compile_path_pattern.h, pattern_checks.h), and the decision between a chain of expansions
// and a path search.
//
// CompiledPattern: one path pattern as a line of node positions joined by links, with
// quantified runs of positions (repeats). Node position i is step 2i, the link from position i
// to position i+1 is step 2i+1, so a pattern of n positions has 2n-1 steps. Element predicates
// stay on their elements as conjuncts until a path search places them.
//
// Invariants once compile_path_pattern returns it: (1) at least one position, exactly one link
// fewer than positions, link i joins position i to i+1; (2) repeats are in increasing order of
// start, each has 1 <= start < end < positions-1, the links entering (start-1) and leaving
// (end) it are joins, at least one link inside it is an edge, and a repeat starts at least two
// positions after the previous one's end; (3) no conjunct is attached to a join; (4) under ANY
// CHEAPEST exactly one link is an edge and it carries the COST, under any other keyword there
// is no COST.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/bind/scope.h"
#include "lang/src/gql/plan/gql_plan.h"
#include "lang/src/syntax/sql/gql_ast.h"

namespace zorvial::lang {

// One AND-operand of a predicate with the slots it reads (each once, in order of first
// reading). A planner marks it taken once a step tests it.
struct Conjunct {
  std::vector<uint16_t> reads;
  GqlExpr expr;
  bool taken = false;
};

// Which path pattern and which written element bound a slot, for the binder's messages.
struct ElementSite {
  uint16_t pattern = 0;
  uint16_t element = 0;
};

// A quantified run of positions start..end (links start..end-1, steps 2*start to 2*end),
// walked between the quantifier's bounds.
struct Repeat {
  Quantifier quantifier;
  uint16_t start = 0;
  uint16_t end = 0;
};

struct PatternLabels {
  std::string text;                               // distinct names joined by "|"
  std::vector<engine::CollectionId> collections;  // one per name, same order
};

struct PatternPosition {
  std::vector<Conjunct> conjuncts;      // the node's WHERE, split at AND
  std::optional<PatternLabels> labels;  // none: any collection
  uint16_t slot = 0;                    // anonymous positions have anonymous slots
};

struct PatternLink {
  // The two positions are one node; no edge is crossed.
  struct Join {};
  struct Edge {
    std::vector<Conjunct> conjuncts;                     // the edge's WHERE, split at AND
    std::optional<std::vector<EdgeTypeRef>> edge_types;  // none: any type
    std::optional<std::string> types_text;               // distinct names joined by "|"
    std::optional<uint16_t> slot;                        // the edge's variable, when written
    ElementSite site;
    EdgeDirection direction = EdgeDirection::Right;
  };
  std::variant<Join, Edge> link;

  bool is_edge() const { return std::holds_alternative<Edge>(link); }
  const Edge* edge() const { return std::get_if<Edge>(&link); }
  Edge* edge() { return std::get_if<Edge>(&link); }
};

enum class PathMode : uint8_t { Walk = 0, Trail = 1, Acyclic = 2 };
enum class PathSelector : uint8_t { Any = 0, AnyShortest = 1, AnyCheapest = 2 };

// Where an element predicate sits: on a node position or on a link.
enum class PatternElementKind : uint8_t { Position = 0, Link = 1 };

struct CompiledPattern {
  std::vector<PatternPosition> positions;
  std::vector<PatternLink> links;
  std::vector<Repeat> repeats;
  uint64_t cost_link = 0;       // meaningful when `cost` is present
  std::optional<GqlExpr> cost;  // only under ANY CHEAPEST
  std::optional<uint16_t> path_slot;
  PathMode mode = PathMode::Walk;
  std::optional<PathSelector> selector;  // none: every path

  // The slots bound inside the repeat holding the position or link `index`: the slots of its
  // positions start..end, then those of its edge links start..end-1 that have one; empty when
  // no repeat holds it.
  std::vector<uint16_t> repeat_slots(PatternElementKind kind, uint64_t index) const;

  // Whether the pattern reads the same when searched from its last node: no path variable, no
  // variable and no predicate inside a repeat (so no list or placement depends on the order).
  bool reads_the_same_reversed(const Scope& scope) const;
  // The pattern written from its last node to its first: positions, links and repeats in
  // reverse order, each edge's direction turned.
  void reverse();
};

}  // namespace zorvial::lang
