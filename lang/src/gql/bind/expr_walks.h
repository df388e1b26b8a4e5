// The walks the planners make over resolved expressions: the children of a node in their fixed
// order, the slots an expression reads, whether it holds an index form a predicate accepts,
// conjunct splitting and joining, and the translation of an expression through a seed's slot
// lineage. Pure functions of their arguments; they allocate only their results. The depth they
// recurse is the tree's, which the parser caps.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/gql_expr.h"

namespace zorvial::lang {

// The direct children, in this order: binary forms left then right; Not, Neg, IsNull, Cast,
// GraphFn and HorizontalAggregate their operand; InList the subject then the items; Case the
// operand, each WHEN and its THEN, the ELSE; Coalesce, ScalarFn, ListLiteral their arguments;
// an IndexForm its resolved operands (a spatial form and ST_DISTANCE one, a vector distance
// two, a text form and the ef_search test none).
std::vector<const GqlExpr*> gql_expr_children(const GqlExpr& expr);

// Appends each slot the expression reads, once, in order of first reading: Slot,
// FoldedElement, Property and EdgeProperty their slot, a text form its node slot.
void expr_collect(const GqlExpr& expr, std::vector<uint16_t>& slots);

// Whether some index form at any depth satisfies `accept`; a form is offered before its
// children are walked.
bool expr_any(std::span<const GqlExpr* const> exprs,
              const std::function<bool(const IndexForm&)>& accept);

// Appends the conjuncts: an And's left operand split first, then its right; any other
// expression whole.
void split_conjuncts(GqlExpr expr, std::vector<GqlExpr>& out);

// The left-deep AND of the sequence: none for an empty one, the one expression itself.
std::optional<GqlExpr> conjoin(std::vector<GqlExpr> exprs);

// Where a slot's value comes from, in terms of the seed's stage.
struct LineageRecord {
  uint16_t slot = 0;
  GqlExpr expr;
  uint32_t lineage = 0;
};

// A Slot or a Property (whose record's expression is itself a Slot) through its record: the
// translated expression and the record's lineage; none for anything else or without a record.
std::optional<std::pair<GqlExpr, uint32_t>> lineage_translate_operand(
    std::span<const LineageRecord> records, const GqlExpr& expr);

// A Slot or Property as lineage_translate_operand translates it, when its lineage agrees with
// `shared` (which it then sets); a constant (an expression that reads no slot) copied, `shared`
// unchanged; none otherwise.
std::optional<GqlExpr> lineage_translate_expr(std::span<const LineageRecord> records,
                                              const GqlExpr& expr, std::optional<uint32_t>& shared);

// The collections' names in order, or the first catalog error converted.
[[nodiscard]] QlResult<std::vector<std::string>> label_names(
    std::span<const engine::CollectionId> labels, engine::Database& db);

}  // namespace zorvial::lang
