/*
 * Matches one predicate of a pattern node against what a seed can use: a bound value for one of
 * the node's properties, or an index that answers a text or spatial search. The two public
 * matchers take the predicate apart by its expression form and answer none as soon as a condition
 * fails, so the caller can leave that predicate as a filter. Comparisons go through
 * seed_node_property for the property side and seed_reads_only for the value side. Searches go on
 * to the text or spatial matcher, which returns the index name, the operation and the resources
 * charged. No state is kept between calls.
 */
#include "lang/src/gql/plan/seeds/seed_matchers.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "lang/src/gql/bind/expr_walks.h"

namespace zorvial::lang {

namespace {

// The position is the operator code used in this file: 0 is `=`, 1 is `<>`, 2 is `<`, and so on to
// 5 for `>=`.
constexpr std::string_view kSeedComparisonTexts[] = {"=", "<>", "<", "<=", ">", ">="};

// The operator that keeps the comparison true when its sides are swapped.
uint8_t mirror_comparison(uint8_t op) {
  // `5 < n.a` has code 2 and becomes 4, which reads `n.a > 5`. Equality and `<>` mean the same
  // either way round, so they keep their code.
  switch (op) {
    case 2:
      return 4;
    case 3:
      return 5;
    case 4:
      return 2;
    case 5:
      return 3;
    default:
      return op;
  }
}

// The value side of a seed comparison: every slot it reads is bound before the seed, and none
// is the seeded node's own (`n.a >= n.a` has no value the seed could look up).
bool seed_reads_only(std::span<const uint16_t> bound, uint16_t node_slot, const GqlExpr& expr) {
  std::vector<uint16_t> read;
  expr_collect(expr, read);
  // An expression that reads no slot passes, because all_of over an empty list is true. That is
  // how a plain literal qualifies even when nothing is bound yet.
  return std::all_of(read.begin(), read.end(), [&](uint16_t slot) {
    return slot != node_slot && std::find(bound.begin(), bound.end(), slot) != bound.end();
  });
}

// A property of the node's slot: its name.
const std::string* seed_node_property(uint16_t node_slot, const GqlExpr& expr) {
  const auto* property = expr.as<GqlExpr::Property>();
  if (!property || property->slot != node_slot) return nullptr;
  return &property->name;
}

// The written radius of ST_DWITHIN as an expression; none for a form no seed reads.
std::optional<GqlExpr> seed_radius_expr(const ValueExpr& value) {
  if (value.get_if<ValueExpr::Null>()) return gql_literal(engine::GqlValue::null());
  if (const auto* num = value.get_if<ValueExpr::Num>()) {
    // A whole number stays an integer only if its exact form fits an i64; otherwise it falls
    // through to the real value below.
    if (num->integer && num->exact) {
      if (auto whole = num->exact->as_i64()) return gql_literal(engine::GqlValue::integer(*whole));
    }
    return gql_literal(engine::GqlValue::real(num->value));
  }
  if (const auto* param = value.get_if<ValueExpr::Param>()) {
    // Parameters are written from $1 but indexed from 0, so `$1` becomes index 0.
    return GqlExpr{GqlExpr::Param{param->index - 1}};
  }
  return std::nullopt;
}

std::optional<MatchedSearch> match_text_seed(uint16_t node_slot, engine::CollectionId collection,
                                             std::span<const engine::IndexDescriptor> indexes,
                                             const TextForm& form) {
  if (form.bm25 || form.node_slot != node_slot) return std::nullopt;
  for (const auto& [label, index_id] : form.indexes) {
    // The first entry for this collection decides. If its index id is not among the collection's
    // indexes, the match ends there and later entries are not tried.
    if (label != collection) continue;
    for (const engine::IndexDescriptor& index : indexes) {
      if (index.id != index_id) continue;
      return MatchedSearch{index.name, SeedIndexOp{SeedIndexOp::Text{index_id, form.query}},
                           "text_postings, text_tokens"};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<MatchedSearch> match_spatial_seed(uint16_t node_slot,
                                                std::span<const engine::IndexDescriptor> indexes,
                                                std::span<const engine::LayoutField> fields,
                                                const SpatialForm& form) {
  const std::string* property = seed_node_property(node_slot, *form.operand);
  if (!property) return std::nullopt;
  auto field = std::find_if(fields.begin(), fields.end(),
                            [&](const engine::LayoutField& f) { return f.name == *property; });
  if (field == fields.end()) return std::nullopt;
  const engine::IndexDescriptor* index = nullptr;
  bool point_index = false;
  // A geometry field accepts the predicate whatever its function. A point field accepts two shapes
  // only, told apart by the function code and by which alternative the geometry variant holds.
  if (field->kind.code == engine::Kind::Geo) {
    index = find_field_index(indexes, *property, engine::IndexFamily::SpatialGeometry);
  } else if (field->kind.code == engine::Kind::Point) {
    const auto tag = form.geometry.value.index();
    const bool dwithin_point = form.function == 0 && tag == 0;
    const bool within_envelope = form.function == 2 && tag == 1;
    if (!dwithin_point && !within_envelope) return std::nullopt;
    index = find_field_index(indexes, *property, engine::IndexFamily::SpatialPoint);
    point_index = true;
  }
  if (!index) return std::nullopt;
  std::optional<GqlExpr> distance;
  // A distance that cannot be turned into an expression refuses the seed, since a search without
  // its radius would ask a different question. A form without a distance keeps `distance` empty
  // and still matches.
  if (form.distance) {
    distance = seed_radius_expr(*form.distance);
    if (!distance) return std::nullopt;
  }
  return MatchedSearch{index->name,
                       SeedIndexOp{SeedIndexOp::Spatial{*index, form.geometry, std::move(distance),
                                                        form.function, point_index}},
                       "spatial_postings"};
}

}  // namespace

std::string_view comparison_operator_text(uint8_t op) {
  // A code past the table gives "?" instead of reading beyond its end.
  return op < std::size(kSeedComparisonTexts) ? kSeedComparisonTexts[op] : "?";
}

std::optional<MatchedComparison> match_comparison(std::span<const uint16_t> bound,
                                                  uint16_t node_slot, const GqlExpr& predicate) {
  const auto* compare = predicate.as<GqlExpr::Compare>();
  // Code 1 is `<>`.
  if (!compare || compare->op == 1) return std::nullopt;
  // When both sides are properties, the bound slots decide. For `n.a = m.b`, seeding n with m
  // bound takes the left property, while seeding m with n bound fails here and matches in the
  // second attempt below.
  if (const std::string* name = seed_node_property(node_slot, *compare->left)) {
    if (seed_reads_only(bound, node_slot, *compare->right)) {
      return MatchedComparison{*name, compare->op, *compare->right};
    }
  }
  if (const std::string* name = seed_node_property(node_slot, *compare->right)) {
    if (seed_reads_only(bound, node_slot, *compare->left)) {
      return MatchedComparison{*name, mirror_comparison(compare->op), *compare->left};
    }
  }
  return std::nullopt;
}

std::optional<MatchedSearch> match_search_predicate(
    uint16_t node_slot, engine::CollectionId collection,
    std::span<const engine::IndexDescriptor> indexes, std::span<const engine::LayoutField> fields,
    const GqlExpr& predicate) {
  const auto* index_form = predicate.as<GqlExpr::Index>();
  if (!index_form) return std::nullopt;
  const IndexForm& form = *index_form->form;
  if (const auto* text = std::get_if<TextForm>(&form)) {
    return match_text_seed(node_slot, collection, indexes, *text);
  }
  if (const auto* spatial = std::get_if<SpatialForm>(&form)) {
    return match_spatial_seed(node_slot, indexes, fields, *spatial);
  }
  return std::nullopt;
}

const engine::IndexDescriptor* find_field_index(std::span<const engine::IndexDescriptor> indexes,
                                                std::string_view field,
                                                engine::IndexFamily family) {
  for (const engine::IndexDescriptor& index : indexes) {
    // An index still being built may lack rows, and an expression index holds computed values, so
    // neither can stand in for the plain field.
    if (index.state == engine::IndexState::Ready && index.field == field && !index.expression &&
        index.family == family) {
      return &index;
    }
  }
  return nullptr;
}

}  // namespace zorvial::lang
