// The matchers seed choice rests on: a comparison of one node's property with a value the
// bound slots determine, an index-backed search predicate on the node, and the plain-field
// index of a field. Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/engine/src/query/api.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/engine/src/schema/layout.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/plan/gql_plan.h"

namespace zorvial::lang {

// A comparison answered by a property of the node.
struct MatchedComparison {
  std::string property;
  uint8_t op = 0;  // mirrored when the property was on the right; never `<>`
  GqlExpr value;   // the other side, which reads only bound slots
};

// A comparison of a property of `node_slot` with an expression reading only `bound` slots other
// than `node_slot` itself,
// the left side tried first; `<>` never matches.
std::optional<MatchedComparison> match_comparison(std::span<const uint16_t> bound,
                                                  uint16_t node_slot, const GqlExpr& predicate);

// An index-backed search predicate a collection's index answers.
struct MatchedSearch {
  std::string index_name;
  SeedIndexOp op;
  std::string resources;  // the budget resource names it charges
};

// A text match (not a bm25 score) on the node, through the index its form names for the
// collection; or a spatial predicate on a geometry field (any function) or a point field
// (ST_DWITHIN with a point, ST_WITHIN with an envelope) through the field's ready index.
// ST_DISTANCE, vector distances and bm25 never match.
std::optional<MatchedSearch> match_search_predicate(
    uint16_t node_slot, engine::CollectionId collection,
    std::span<const engine::IndexDescriptor> indexes, std::span<const engine::LayoutField> fields,
    const GqlExpr& predicate);

// The first index, in the catalog's order, that is ready, over the plain field named `field`
// (byte for byte, not an expression), of `family`; none otherwise.
const engine::IndexDescriptor* find_field_index(std::span<const engine::IndexDescriptor> indexes,
                                                std::string_view field, engine::IndexFamily family);

// The text of a comparison operator code: "=", "<>", "<", "<=", ">", ">=".
std::string_view comparison_operator_text(uint8_t op);

}  // namespace zorvial::lang
