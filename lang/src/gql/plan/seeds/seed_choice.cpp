/*
 * Chooses how the rows of a pattern node are first produced: from a slot already bound, by key
 * lookup, by index operations on its one collection, or by a label scan. Each of the node's own
 * predicates and then each further conjunct not yet taken is offered in turn, and either sets the
 * key lookup, adds to one shared index candidate or changes nothing. The candidate is weighed only
 * after all offers, so a key lookup wins wherever it appears in the predicates.
 */
#include "lang/src/gql/plan/seeds/seed_choice.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/kernel/src/base/debug_fmt.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/gql/bind/gql_expr_text.h"
#include "lang/src/gql/plan/seeds/seed_matchers.h"

namespace zorvial::lang {

namespace {

// The catalog reads of one plan_scalar_seed call, each made at most once.
struct ScalarSeedCatalog {
  engine::Database& db;
  engine::CollectionId collection;
  std::optional<std::vector<engine::IndexDescriptor>> indexes;
  std::optional<std::vector<engine::LayoutField>> fields;

  // An empty list still counts as loaded and is not read again, while a failed read is not
  // remembered. The returned span points into this struct and is valid only while it lives.
  QlResult<std::span<const engine::IndexDescriptor>> index_list() {
    if (!indexes) {
      auto loaded = engine::collection_indexes(db, collection);
      if (!loaded) return std::unexpected(sql_error_from_engine(std::move(loaded.error())));
      indexes = std::move(*loaded);
    }
    return std::span<const engine::IndexDescriptor>(*indexes);
  }
  QlResult<std::span<const engine::LayoutField>> field_list() {
    if (!fields) {
      auto layout = engine::collection_layout(db, collection);
      if (!layout) return std::unexpected(sql_error_from_engine(std::move(layout.error())));
      fields = std::move(layout->fields);
    }
    return std::span<const engine::LayoutField>(*fields);
  }
};

bool is_spatial_seed_form(const GqlExpr& predicate) {
  const auto* index = predicate.as<GqlExpr::Index>();
  return index && std::holds_alternative<SpatialForm>(*index->form);
}

}  // namespace

QlResult<SeedChoice> plan_scalar_seed(PlannerState& state, uint32_t node_index,
                                      const SeedNode& node, std::span<const SeedConjunct> further) {
  if (std::find(state.bound_slots.begin(), state.bound_slots.end(), node.slot) !=
      state.bound_slots.end()) {
    return SeedChoice{SeedChoice::Bound{}};
  }
  const bool one_collection = node.collections.size() == 1;
  // Without exactly one collection the id is only a default value, so both lists may be asked for
  // only after one_collection has been checked, as offer does.
  ScalarSeedCatalog catalog{state.db, one_collection ? node.collections[0] : engine::CollectionId{},
                            std::nullopt, std::nullopt};
  SeedChoice best;
  SeedChoice::Indexed indexed;
  if (one_collection) indexed.collection = node.collections[0];

  // Plain success also covers a predicate that no seed can use; only a catalog error or a badly
  // typed key literal fails.
  auto offer = [&](const GqlExpr& predicate, SeedPredicateOrigin origin) -> QlResult<void> {
    if (auto matched = match_comparison(state.bound_slots, node.slot, predicate)) {
      if (matched->property == "_key") {
        // Operator 0 is equality. Any other comparison on `_key` ends here without effect and
        // never reaches the index search.
        if (matched->op != 0) return {};
        // Only literals can be checked at this point: `_key = 5` is an error, while a null literal
        // or an operand that is not a literal passes.
        if (const auto* literal = matched->value.as<GqlExpr::Literal>()) {
          const auto kind = literal->value.kind();
          if (kind != engine::GqlValue::Kind::Null && kind != engine::GqlValue::Kind::Text) {
            return std::unexpected(QlError::unsupported("`_key` is text and is compared with " +
                                                        kernel::debug_string(literal->value) +
                                                        ": a key seed looks up a text key"));
          }
        }
        // The first key equality wins. With `_key = 'a'` and then `_key = 'b'`, the lookup uses
        // 'a' and the second origin is not recorded.
        if (std::holds_alternative<SeedChoice::LabelScan>(best.choice)) {
          best.choice = SeedChoice::KeyLookup{std::move(matched->value), origin};
        }
        return {};
      }
      // This test follows the `_key` branch because a key lookup is allowed over several
      // collections, an index operation only over one.
      if (!one_collection) return {};
      auto indexes = ZV_TRY(catalog.index_list());
      const engine::IndexDescriptor* index =
          find_field_index(indexes, matched->property, engine::IndexFamily::Scalar);
      if (!index) return {};
      // The text must be built before the operation below moves the property and the value out of
      // the match.
      std::string text = matched->property;
      text += ' ';
      text += comparison_operator_text(matched->op);
      text += ' ';
      matched->value.to_text(state.scope.slots(), text);
      if (matched->op == 0) indexed.has_equality = true;
      // Entries, resources, origins and operations each grow by one per accepted predicate, so
      // equal positions describe the same predicate.
      indexed.entries.push_back(SeedStep::IndexEntry{index->name, std::move(text)});
      indexed.resources.emplace_back("scalar_postings");
      indexed.origins.push_back(origin);
      indexed.ops.push_back(SeedIndexOp{SeedIndexOp::Scalar{
          *index, std::move(matched->property), matched->op, std::move(matched->value)}});
      return {};
    }
    if (!one_collection || !predicate.is<GqlExpr::Index>()) return {};
    std::span<const engine::LayoutField> fields;
    // The layout is read for spatial forms alone; other forms are matched with an empty field
    // list.
    if (is_spatial_seed_form(predicate)) {
      auto loaded = ZV_TRY(catalog.field_list());
      fields = loaded;
    }
    auto indexes = ZV_TRY(catalog.index_list());
    auto search = match_search_predicate(node.slot, indexed.collection, indexes, fields, predicate);
    if (!search) return {};
    indexed.entries.push_back(SeedStep::IndexEntry{std::move(search->index_name),
                                                   gql_expr_text(predicate, state.scope.slots())});
    indexed.resources.push_back(std::move(search->resources));
    indexed.origins.push_back(origin);
    indexed.ops.push_back(std::move(search->op));
    return {};
  };

  for (uint32_t i = 0; i < node.predicates.size(); ++i) {
    ZV_TRY(offer(node.predicates[i], {SeedPredicateOrigin::List::Own, node_index, i}));
  }
  for (uint32_t i = 0; i < further.size(); ++i) {
    // Skipped conjuncts still use up an index, so an origin holds the position in `further`: if
    // the first is taken, the second is recorded as 1.
    if (further[i].taken || !further[i].expr) continue;
    ZV_TRY(offer(*further[i].expr, {SeedPredicateOrigin::List::Further, node_index, i}));
  }
  // With `_key = 'a'` and an indexed `age > 3`, the key lookup stays and the gathered index
  // candidate is dropped.
  if (one_collection && !indexed.ops.empty() &&
      std::holds_alternative<SeedChoice::LabelScan>(best.choice)) {
    best.choice = std::move(indexed);
  }
  return best;
}

}  // namespace zorvial::lang
