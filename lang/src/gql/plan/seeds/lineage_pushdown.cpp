/*
 * Tries to answer each conjunct of a late predicate with an index operation in the seed that
 * produces the node it reads, and leaves the rest in one Filter at the end of the step list. A
 * conjunct is first rewritten into the slots of the seed's stage, then its seed is found by
 * lineage identity, the steps after that seed are checked, and an index is matched. The plan is
 * written only after the last possible refusal, so a refused conjunct leaves its seed as it was.
 * Conjuncts run in order, and each sees the seeds as the earlier ones left them.
 */
#include "lang/src/gql/plan/seeds/lineage_pushdown.h"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/kernel/src/base/panic.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/gql/bind/gql_expr_text.h"
#include "lang/src/gql/plan/seeds/seed_matchers.h"

namespace zorvial::lang {

namespace {

// A conjunct rewritten over the seed's stage, with the lineage identity of the node it reads.
struct TracedConjunct {
  GqlExpr expr;
  uint32_t lineage = 0;
};

std::optional<TracedConjunct> trace_conjunct(std::span<const LineageRecord> records,
                                             const GqlExpr& conjunct) {
  // Both sides of a comparison are translated with the same identity, since the result can go to
  // one seed only. If it is still empty afterwards, there is no seed to look for and the conjunct
  // stays.
  std::optional<uint32_t> shared;
  if (const auto* compare = conjunct.as<GqlExpr::Compare>()) {
    auto left = lineage_translate_expr(records, *compare->left, shared);
    if (!left) return std::nullopt;
    auto right = lineage_translate_expr(records, *compare->right, shared);
    if (!right || !shared) return std::nullopt;
    return TracedConjunct{
        GqlExpr{GqlExpr::Compare{compare->op, std::move(*left), std::move(*right)}}, *shared};
  }
  const auto* index = conjunct.as<GqlExpr::Index>();
  if (!index) return std::nullopt;
  if (const auto* spatial = std::get_if<SpatialForm>(&*index->form)) {
    auto operand = lineage_translate_expr(records, *spatial->operand, shared);
    if (!operand || !shared) return std::nullopt;
    SpatialForm moved{spatial->function, std::move(*operand), spatial->geometry, spatial->distance};
    return TracedConjunct{GqlExpr{GqlExpr::Index{IndexForm{std::move(moved)}}}, *shared};
  }
  if (const auto* text = std::get_if<TextForm>(&*index->form)) {
    // A text form with bm25 set is not traced and so stays in the Filter.
    if (text->bm25) return std::nullopt;
    // A text form names its node by slot number, not by an expression. The number is wrapped as a
    // Slot expression to be translated, and the result must again be a plain slot to fit back into
    // node_slot.
    auto node = lineage_translate_operand(records, gql_slot(text->node_slot));
    if (!node) return std::nullopt;
    const auto* node_slot = node->first.as<GqlExpr::Slot>();
    if (!node_slot) return std::nullopt;
    TextForm moved = *text;
    moved.node_slot = node_slot->slot;
    return TracedConjunct{GqlExpr{GqlExpr::Index{IndexForm{std::move(moved)}}}, node->second};
  }
  return std::nullopt;
}

// The slot names of the stage that holds step `step` of the current list: the stage being
// planned from the step base on, an earlier stage of the plan's own list before it.
std::span<const Slot> seed_stage_slots(const PlannerState& state, size_t step) {
  // The step number can be compared with the stages only when the current list is the plan's own,
  // hence the pointer test. Walking backwards finds the last stage that starts at or before the
  // step: with stages starting at 0, 4 and 9, step 6 belongs to the one starting at 4.
  if (state.steps == &state.plan.steps && step < state.step_base) {
    for (auto stage = state.plan.stages.rbegin(); stage != state.plan.stages.rend(); ++stage) {
      if (stage->first_step <= step) return stage->scope.slots();
    }
  }
  return state.scope.slots();
}

// Keeps each resource listed once: two scalar operations on one seed still give just
// "scalar_postings".
void extend_seed_charges(std::string& charges, std::string_view names) {
  if (charges.empty()) {
    charges = names;
  } else if (charges.find(names) == std::string::npos) {
    charges += ", ";
    charges += names;
  }
}

// Moves one conjunct into a seed; false when it stays where it was written.
QlResult<bool> move_conjunct_into_seed(PlannerState& state, const GqlExpr& conjunct,
                                       std::string_view origin) {
  auto traced = trace_conjunct(state.lineage, conjunct);
  if (!traced) return false;
  std::vector<PlanStep>& steps = *state.steps;
  // The list's size stands for "no seed found".
  size_t seed_index = steps.size();
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto* seed = std::get_if<SeedStep>(&steps[i].step);
    if (seed && seed->lineage == traced->lineage) {
      seed_index = i;
      break;
    }
  }
  if (seed_index == steps.size()) return false;
  // Moving a filter ahead of a step that picks or combines rows changes the result. If a Page
  // keeps 10 rows and the filter follows it, filtering in the seed would give 10 matching rows
  // instead of the matches among the first 10. A seed that is the last step leaves an empty span,
  // which passes.
  if (!steps_allow_seed_order(std::span<const PlanStep>(steps).subspan(seed_index + 1))) {
    return false;
  }
  auto* seed = std::get_if<SeedStep>(&steps[seed_index].step);
  if (!seed) kernel::panic("internal error: entered unreachable code: found as a seed");

  // An index belongs to one collection, so the seed must be an index seed already or a scan of
  // exactly one collection. Key lookups, bound seeds and wider scans refuse.
  engine::CollectionId collection;
  if (seed->source == SeedStep::Source::Index) {
    if (seed->argument >= state.plan.seeds.size()) {
      kernel::panic("push_predicate_into_seeds: a seed spec outside the plan's seeds");
    }
    const auto* spec = std::get_if<IndexedSeed>(&state.plan.seeds[seed->argument]);
    if (!spec) return false;  // a vector seed keeps its order and its filters
    collection = spec->collection;
  } else if (seed->source == SeedStep::Source::Scan && seed->collections.ids &&
             seed->collections.ids->size() == 1) {
    collection = (*seed->collections.ids)[0];
  } else {
    return false;
  }

  // A catalog error fails the whole push; it does not count as a refusal that would leave the
  // conjunct in the Filter.
  auto layout = engine::collection_layout(state.db, collection);
  if (!layout) return std::unexpected(sql_error_from_engine(std::move(layout.error())));
  auto indexes = engine::collection_indexes(state.db, collection);
  if (!indexes) return std::unexpected(sql_error_from_engine(std::move(indexes.error())));

  std::optional<SeedIndexOp> op;
  std::string index_name;
  std::string resources;
  if (traced->expr.is<GqlExpr::Compare>()) {
    auto matched = match_comparison(state.bound_slots, seed->slot, traced->expr);
    // A `_key` comparison is refused here and stays in the Filter; this path never turns a seed
    // into a key lookup.
    if (!matched || matched->property == "_key") return false;
    const engine::IndexDescriptor* index =
        find_field_index(*indexes, matched->property, engine::IndexFamily::Scalar);
    if (!index) return false;
    index_name = index->name;
    resources = "scalar_postings";
    op = SeedIndexOp{SeedIndexOp::Scalar{*index, std::move(matched->property), matched->op,
                                         std::move(matched->value)}};
  } else {
    auto search =
        match_search_predicate(seed->slot, collection, *indexes, layout->fields, traced->expr);
    if (!search) return false;
    index_name = std::move(search->index_name);
    resources = std::move(search->resources);
    op = std::move(search->op);
  }

  // The text is rendered from the rewritten conjunct, so its slot numbers must be resolved against
  // the names of the seed's stage and not those of the current one.
  std::string text = gql_expr_text(traced->expr, seed_stage_slots(state, seed_index));
  text += " -- moved from ";
  text += origin;
  text += " by lineage";

  // The first conjunct to move turns the scan into an index seed with a new specification and an
  // empty description. The next one for the same seed finds Source::Index and adds its operation
  // to that same specification.
  if (seed->source == SeedStep::Source::Scan) {
    seed->argument = push_indexed_seed(state.plan, collection);
    seed->source = SeedStep::Source::Index;
    seed->description = SeedStep::IndexDescription{};
  }
  if (seed->source != SeedStep::Source::Index) {
    kernel::panic("internal error: entered unreachable code: an index seed now");
  }
  if (auto* description = std::get_if<SeedStep::IndexDescription>(&seed->description)) {
    description->entries.push_back(SeedStep::IndexEntry{std::move(index_name), std::move(text)});
    extend_seed_charges(description->charges, resources);
  }
  // The get cannot fail: an existing specification was checked to be an IndexedSeed above, and a
  // scan has just been given one.
  std::get<IndexedSeed>(state.plan.seeds[seed->argument]).ops.push_back(std::move(*op));
  return true;
}

}  // namespace

// Step types not named here refuse, among them Reach, CallApply and Union, so a new type blocks
// the move until it is listed. Of the stage operations only Let and Unnest pass; a Sort,
// Aggregate, Distinct or Page refuses. A path search passes only without a selector.
bool steps_allow_seed_order(std::span<const PlanStep> steps) {
  for (const PlanStep& step : steps) {
    const bool keeps = std::visit(
        [](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, SeedStep> || std::is_same_v<T, ExpandStep> ||
                        std::is_same_v<T, FilterStep> || std::is_same_v<T, ProjectStep> ||
                        std::is_same_v<T, OptionalApplyStep> ||
                        std::is_same_v<T, ExistsApplyStep>) {
            return true;
          } else if constexpr (std::is_same_v<T, StageOp>) {
            return std::holds_alternative<StageOp::Let>(s.op) ||
                   std::holds_alternative<StageOp::Unnest>(s.op);
          } else if constexpr (std::is_same_v<T, PathSearchStep>) {
            return !s.selector.has_value();
          } else {
            return false;
          }
        },
        step.step);
    if (!keeps) return false;
  }
  return true;
}

QlResult<void> push_predicate_into_seeds(PlannerState& state, GqlExpr predicate,
                                         FilterPlacement placement, std::string_view origin) {
  std::vector<GqlExpr> conjuncts;
  split_conjuncts(std::move(predicate), conjuncts);
  std::vector<GqlExpr> stayed;
  for (GqlExpr& conjunct : conjuncts) {
    // The conjunct is passed as const, so it is still whole when it has to stay. An error returns
    // at once and does not undo the moves already made.
    bool moved = ZV_TRY(move_conjunct_into_seed(state, conjunct, origin));
    if (!moved) stayed.push_back(std::move(conjunct));
  }
  // For three conjuncts of which only the second stays, the Filter holds just that one.
  if (auto joined = conjoin(std::move(stayed))) {
    ExprId id = state.add_expr(std::move(*joined));
    state.steps->push_back(PlanStep{FilterStep{id, placement}});
  }
  return {};
}

}  // namespace zorvial::lang
