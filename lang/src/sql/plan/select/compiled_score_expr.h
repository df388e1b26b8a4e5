// This folder: a SELECT over one table compiled into a row plan (select_plan.h) with its
// ranking order (ranking_order.h), and the score expression of a ranking order with its typed
// slots (this file).
//
// CompiledScoreExpr: the engine's ranking expression as a score order binds it, with the typed
// slots of its leaves kept beside the tree (the engine's nodes carry no slots). A slot names its
// node by the node's position in a depth-first walk, left operand before right, the root at 0.
// The tree has one node per node of the SQL expression, and each node means what the SQL
// means: a VectorDistance node is the distance itself. The engine's vector leaf answers the
// negated distance (a similarity), so the plan layer hands the engine Negate(leaf) in its place.
//
// Invariants: (1) every slot names a node of the expression whose kind matches the slot's role
// (TextQuery a text-match score, Vector a vector distance, Centre a geodesic distance); (2) a
// Centre slot holds two typed slots, longitude then latitude, every other role one; (3) slots
// are in walk order.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/bind_context.h"

namespace zorvial::lang {

struct ScoreSlot {
  enum class Role : uint8_t { TextQuery, Vector, Centre };
  uint32_t node = 0;  // the node's walk position
  Role role = Role::TextQuery;
  std::vector<TypedSlot> slots;  // invariant (2)
  // TextQuery: the parse flags the query was read with, kept for a rebind.
  bool tsquery_syntax = false;
  bool fuzzy = false;

  bool operator==(const ScoreSlot&) const = default;
};

struct CompiledScoreExpr {
  engine::ScoreExpr expression;
  std::vector<ScoreSlot> slots;  // invariants (1) to (3)

  // The node at walk position `position`, or null past the last node.
  engine::ScoreExpr* node_at(uint32_t position);
  // The number of nodes of the tree.
  static uint32_t node_count(const engine::ScoreExpr& expression);

  // Node for node and field for field, slots included.
  bool operator==(const CompiledScoreExpr& other) const;
};

// Whether two engine score expressions are the same tree with the same fields.
bool same_score_expr(const engine::ScoreExpr& a, const engine::ScoreExpr& b);

}  // namespace zorvial::lang
