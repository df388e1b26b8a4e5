// This folder: what a GQL stage binds and what its expressions become once their names are
// resolved: the slots of a stage and its scope (scope.h), the resolved expression GqlExpr (this
// file) with its text (gql_expr_text.h), and the walks the planners make over it
// (expr_walks.h); the resolution itself (resolve_expr.h), the static types (expr_type.h) and the
// questions asked of parsed expressions before it (expr_analyses.h).
//
// GqlExpr: a GQL expression with its names resolved. A variable is the number of its slot, a
// parameter its zero-based index, a property read names its slot, and an index-backed call
// carries what the catalog chose for it. The tree owns its children (single children boxed,
// lists as vectors); a copy is a deep copy. It is built at prepare time and never changed once
// a plan holds it.
//
// The operator, function and cast codes are the parser's, copied unchanged: comparison 0 `=`,
// 1 `<>`, 2 `<`, 3 `<=`, 4 `>`, 5 `>=`; arithmetic 0 `+`, 1 `-`, 2 `*`, 3 `/`, 4 `%`, 5 `^`;
// cast targets 0 TEXT, 1 BIGINT, 2 DOUBLE PRECISION, 3 BOOLEAN, 4 JSONB, 5 DATE, 6 TIMESTAMPTZ;
// scalar functions 0 to 10 (ABS ... CONCAT), graph functions 0 to 12 (PATH_LENGTH ...
// ARRAY_LENGTH), aggregates 0 COUNT, 1 SUM, 2 AVG, 3 MIN, 4 MAX, 5 ARRAY_AGG; spatial functions
// 0 ST_DWITHIN, 1 ST_INTERSECTS, 2 ST_WITHIN, 3 ST_CONTAINS, 4 `&&`; vector operators 0 `<=>`,
// 1 `<->`, 2 `<#>`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/syntax/sql/box.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/text_spatial.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

struct GqlExpr;
struct Slot;

// The index-backed operations a resolved expression holds, in this order.
struct TextForm {
  uint16_t node_slot = 0;
  std::string field;
  // The READY text index chosen for each label of the node, in label order.
  std::vector<std::pair<engine::CollectionId, engine::IndexId>> indexes;
  TsQuery query;  // as written: its source a literal or a parameter
  bool bm25 = false;
};
struct SpatialForm {
  uint8_t function = 0;
  Box<GqlExpr> operand;
  GeoArg geometry;                    // as written
  std::optional<ValueExpr> distance;  // the three-argument form only
};
struct DistanceForm {  // ST_DISTANCE
  Box<GqlExpr> operand;
  GeoArg geometry;
};
struct VectorForm {
  uint8_t op = 0;
  Box<GqlExpr> left;
  Box<GqlExpr> right;
};
struct EfSearchSet {};  // whether SET LOCAL ef_search is set; built by the vector-seed planner
using IndexForm = std::variant<TextForm, SpatialForm, DistanceForm, VectorForm, EfSearchSet>;

struct GqlExpr {
  struct Literal {
    engine::GqlValue value;
  };
  struct Param {
    uint64_t index = 0;  // zero-based: $1 is 0
  };
  struct Slot {
    uint16_t slot = 0;
  };
  struct Property {
    std::string name;
    uint16_t slot = 0;
  };
  struct EdgeProperty {
    std::string name;
    uint16_t slot = 0;
  };
  struct Compare {
    uint8_t op = 0;
    Box<GqlExpr> left;
    Box<GqlExpr> right;
  };
  struct Not {
    Box<GqlExpr> operand;
  };
  struct And {
    Box<GqlExpr> left;
    Box<GqlExpr> right;
  };
  struct Or {
    Box<GqlExpr> left;
    Box<GqlExpr> right;
  };
  struct Neg {
    Box<GqlExpr> operand;
  };
  struct Arith {
    uint8_t op = 0;
    Box<GqlExpr> left;
    Box<GqlExpr> right;
  };
  struct Concat {
    Box<GqlExpr> left;
    Box<GqlExpr> right;
  };
  struct IsNull {
    Box<GqlExpr> operand;
  };
  struct InList {
    Box<GqlExpr> subject;
    std::vector<GqlExpr> items;
  };
  struct InExpr {
    Box<GqlExpr> subject;
    Box<GqlExpr> list;
  };
  struct Case {
    std::optional<Box<GqlExpr>> operand;
    std::vector<std::pair<GqlExpr, GqlExpr>> arms;  // (WHEN, THEN)
    std::optional<Box<GqlExpr>> otherwise;
  };
  struct Cast {
    Box<GqlExpr> operand;
    uint8_t target = 0;
  };
  struct Coalesce {
    std::vector<GqlExpr> args;
  };
  struct NullIf {
    Box<GqlExpr> left;
    Box<GqlExpr> right;
  };
  struct ScalarFn {
    uint8_t function = 0;
    std::vector<GqlExpr> args;
  };
  struct GraphFn {
    uint8_t function = 0;
    Box<GqlExpr> arg;
  };
  struct ListLiteral {
    std::vector<GqlExpr> items;
  };
  struct Index {
    Box<IndexForm> form;
  };
  struct HorizontalAggregate {
    Box<GqlExpr> arg;
    uint16_t folded_slot = 0;
    uint8_t function = 0;
    bool distinct = false;
  };
  struct FoldedElement {
    uint16_t slot = 0;
  };

  // The variants in their declaration order (the tag is the index).
  using Node =
      std::variant<Literal, Param, Slot, Property, EdgeProperty, Compare, Not, And, Or, Neg, Arith,
                   Concat, IsNull, InList, InExpr, Case, Cast, Coalesce, NullIf, ScalarFn, GraphFn,
                   ListLiteral, Index, HorizontalAggregate, FoldedElement>;
  Node node;

  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(node);
  }

  // The canonical text, each slot named through `slots` (gql_expr_text.h).
  void to_text(std::span<const lang::Slot> slots, std::string& out) const;
  // The direct children in their fixed order (expr_walks.h).
  std::vector<const GqlExpr*> children() const;
};

// Builders for the common shapes, so the resolver and tests read in one line each.
GqlExpr gql_slot(uint16_t slot);
GqlExpr gql_literal(engine::GqlValue value);
GqlExpr gql_not(GqlExpr operand);
GqlExpr gql_and(GqlExpr left, GqlExpr right);

// Graph function codes the typing and the checks name: the parser's path function codes.
using GraphFnCode = PathFn::Code;

}  // namespace zorvial::lang
