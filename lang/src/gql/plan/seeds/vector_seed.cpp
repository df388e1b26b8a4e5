/*
 * Rewrites the first step of a stage so that its rows come out in the order of a vector distance.
 * plan_vector_seed first checks the sort key, the stage's position in the plan, the lineage of the
 * column, the steps after the seed and the collection's indexes, and answers none without touching
 * the plan if one of them does not fit. Only then does it turn a scan into an index seed if
 * needed, extend the description and replace the seed spec. The two public helpers find the
 * field's dimension and the approximate index.
 */
#include "lang/src/gql/plan/seeds/vector_seed.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/gql/bind/gql_expr_text.h"
#include "lang/src/gql/plan/seeds/lineage_pushdown.h"
#include "lang/src/gql/plan/seeds/seed_matchers.h"

namespace zorvial::lang {

namespace {

bool vector_operand_is_constant(const GqlExpr& expr) {
  std::vector<uint16_t> read;
  expr_collect(expr, read);
  // An operand that reads no slot does not vary from row to row, which is what lets one query
  // vector order the whole stage.
  return read.empty();
}

std::string approximate_mode_text(uint64_t ef, const std::string& index) {
  std::string text = "APPROXIMATE (ef=";
  kernel::str_append(text, ef);
  text +=
      ") through `" + index + "` under SET LOCAL ef_search: the shortlist bounds the whole answer";
  return text;
}

}  // namespace

std::optional<uint32_t> find_vector_field(std::span<const engine::LayoutField> fields,
                                          std::string_view field) {
  for (const engine::LayoutField& f : fields) {
    // Name and kind are tested together, so a field of that name with another kind does not end
    // the search.
    if (f.name == field && f.kind.code == engine::Kind::Vector) {
      return static_cast<uint32_t>(f.kind.dimension);
    }
  }
  return std::nullopt;
}

std::optional<engine::IndexDescriptor> pick_approximate_index(
    const engine::IndexDescriptor* vamana, std::span<const engine::IndexDescriptor> indexes,
    std::string_view field) {
  // The descriptor is copied out, so the result does not depend on how long the caller's index
  // list lives.
  if (vamana) return *vamana;
  if (const auto* quantized =
          find_field_index(indexes, field, engine::IndexFamily::QuantizedVector)) {
    return *quantized;
  }
  return std::nullopt;
}

QlResult<std::optional<GqlExpr>> plan_vector_seed(PlannerState& state, const GqlExpr& key,
                                                  bool descending) {
  const auto* index_form = key.as<GqlExpr::Index>();
  const auto* distance = index_form ? std::get_if<VectorForm>(&*index_form->form) : nullptr;
  // The seed delivers nearest rows first, so a descending key cannot use it. The steps pointer
  // differs from the plan's own list when a nested list is being planned, and the rewrite below
  // works on the plan's list.
  if (!distance || descending || state.steps != &state.plan.steps) return std::nullopt;
  // A seed fed by many rows orders its rows within each of them, never the stage's whole.
  if (!state.starts_from_one_row) return std::nullopt;

  const GqlExpr* query = nullptr;
  const GqlExpr* column = nullptr;
  // The distance may be written either way round; the right operand is tried first as the query
  // vector, and the other one becomes the column.
  if (vector_operand_is_constant(*distance->right)) {
    query = &*distance->right;
    column = &*distance->left;
  } else if (vector_operand_is_constant(*distance->left)) {
    query = &*distance->left;
    column = &*distance->right;
  } else {
    return std::nullopt;
  }

  // The key may name a column that earlier stages passed along. Tracing it through the lineage
  // gives the original property, and the lineage number and slot must both agree with the first
  // step's seed, or another node would be the one ordered.
  auto traced = lineage_translate_operand(state.lineage, *column);
  if (!traced) return std::nullopt;
  const auto* property = traced->first.as<GqlExpr::Property>();
  if (!property) return std::nullopt;

  std::vector<PlanStep>& steps = state.plan.steps;
  // Steps before step_base belong to earlier planning; the seed to change is the first one from
  // there on.
  const size_t first = state.step_base;
  if (first >= steps.size()) return std::nullopt;
  const auto* seed_view = std::get_if<SeedStep>(&steps[first].step);
  if (!seed_view || seed_view->lineage != traced->second || seed_view->slot != property->slot) {
    return std::nullopt;
  }
  // An ordered seed is of use only if the steps after it keep that order up to the sort.
  if (!steps_allow_seed_order(std::span<const PlanStep>(steps).subspan(first + 1))) {
    return std::nullopt;
  }

  engine::CollectionId collection;
  if (seed_view->source == SeedStep::Source::Index) {
    if (seed_view->argument >= state.plan.seeds.size()) {
      kernel::panic("plan_vector_seed: a seed spec outside the plan's seeds");
    }
    const auto* spec = std::get_if<IndexedSeed>(&state.plan.seeds[seed_view->argument]);
    if (!spec) return std::nullopt;
    // An index belongs to one collection, so the seed has to name exactly one: an indexed seed
    // does already, and a scan qualifies only when its id list has one entry.
    collection = spec->collection;
  } else if (seed_view->source == SeedStep::Source::Scan && seed_view->collections.ids &&
             seed_view->collections.ids->size() == 1) {
    collection = (*seed_view->collections.ids)[0];
  } else {
    return std::nullopt;
  }

  auto layout = engine::collection_layout(state.db, collection);
  if (!layout) return std::unexpected(sql_error_from_engine(std::move(layout.error())));
  auto dimension = find_vector_field(layout->fields, property->name);
  if (!dimension) return std::nullopt;
  auto indexes = engine::collection_indexes(state.db, collection);
  if (!indexes) return std::unexpected(sql_error_from_engine(std::move(indexes.error())));

  const engine::IndexDescriptor* exact_found =
      find_field_index(*indexes, property->name, engine::IndexFamily::ExactVector);
  std::optional<engine::IndexDescriptor> exact;
  // Copies are taken because both descriptors are later moved into the VectorSeed.
  if (exact_found) exact = *exact_found;
  std::optional<engine::IndexDescriptor> approximate = pick_approximate_index(
      find_field_index(*indexes, property->name, engine::IndexFamily::VamanaGraph), *indexes,
      property->name);
  if (!exact && !approximate) return std::nullopt;

  std::string mode;
  // The mode text follows the two facts that matter, an exact index and ef_search. With an exact
  // index and no ef_search it is "exact"; with ef_search = 100 and an approximate index it starts
  // with "APPROXIMATE (ef=100)".
  if (exact) {
    if (!state.ef_search) {
      mode = "exact";
    } else if (approximate) {
      mode = approximate_mode_text(*state.ef_search, approximate->name);
    } else {
      mode = "exact: SET LOCAL ef_search is unused, the column has no approximate index";
    }
  } else if (state.ef_search) {
    mode = approximate_mode_text(*state.ef_search, approximate->name);
  } else {
    mode =
        "exact: the column has no exact index, so the rows are read unordered and sorted "
        "whole; SET LOCAL ef_search reads `" +
        approximate->name +
        "` in order, APPROXIMATELY, and CREATE INDEX ... USING exact reads it in order "
        "exactly";
  }
  // Both values are read here because `exact` and `approximate` are moved from further down, while
  // the name and the final answer still need them.
  const bool has_exact = exact.has_value();
  const std::string named = has_exact ? exact->name : approximate->name;

  // The plan is changed from this line on. The checks that answer none and the catalog reads that
  // can fail all come earlier, so a refused key leaves the seed as it was.
  auto& seed = std::get<SeedStep>(steps[first].step);
  if (seed.source == SeedStep::Source::Scan) {
    // A scan has no entry in the plan's seeds, so it gets one first; the description is reset to
    // the index kind so that the block below can add its entry.
    seed.argument = push_indexed_seed(state.plan, collection);
    seed.source = SeedStep::Source::Index;
    seed.description = SeedStep::IndexDescription{};
  }
  if (seed.source != SeedStep::Source::Index) {
    kernel::panic("internal error: entered unreachable code: an index seed now");
  }
  if (auto* description = std::get_if<SeedStep::IndexDescription>(&seed.description)) {
    std::string text = "ordered by ";
    key.to_text(state.scope.slots(), text);
    text += ", ";
    text += mode;
    description->entries.push_back(SeedStep::IndexEntry{named, std::move(text)});
    // The new charges are appended after those already listed, with a comma only when there are
    // some.
    description->charges = description->charges.empty()
                               ? std::string("vector_sidecars, vector_lanes")
                               : description->charges + ", vector_sidecars, vector_lanes";
  }
  SeedSpec& spec = state.plan.seeds[seed.argument];
  // The indexed seed is moved into a local before `spec` is overwritten, because the new value is
  // built from parts of the old one. Its operations carry over, so the rows stay restricted as
  // before.
  IndexedSeed indexed = std::move(std::get<IndexedSeed>(spec));
  spec = VectorSeed{indexed.collection,
                    std::move(indexed.ops),
                    std::move(exact),
                    std::move(approximate),
                    *query,
                    *dimension,
                    distance->op};

  // With an exact index the order holds on each execution, so the condition is a literal TRUE.
  // Without one it depends on ef_search being set when the plan runs.
  if (has_exact) return std::optional<GqlExpr>(gql_literal(engine::GqlValue::boolean(true)));
  return std::optional<GqlExpr>(GqlExpr{GqlExpr::Index{IndexForm{EfSearchSet{}}}});
}

}  // namespace zorvial::lang
