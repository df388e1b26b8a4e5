/*
 * Gives the plan model its shared helpers: the EXPLAIN wording of filter placements, walks over
 * nested step lists, appenders for seed specifications, and the lookup that turns edge-type
 * references into ids at open. The walks split the work: flattening enters OPTIONAL and EXISTS
 * bodies, and the search for unresolved names adds CALL bodies and UNION branches by recursion.
 * Seeds are referred to by their position in the plan's list, so the appenders add at the end and
 * never reorder.
 */
#include "lang/src/gql/plan/gql_plan.h"

#include <algorithm>

#include "core/engine/src/index/graph/graph_dictionary.h"
#include "lang/src/catalog/relation_names.h"

namespace zorvial::lang {

std::string_view filter_placement_text(FilterPlacement placement) {
  switch (placement) {
    case FilterPlacement::AfterSeed:
      return "right after the seed";
    case FilterPlacement::AfterPattern:
      return "after the pattern";
    case FilterPlacement::FilterStatement:
      return "as the FILTER statement";
    case FilterPlacement::OuterWhere:
      return "as the outer WHERE, over the relation's rows (not pushed into the search)";
    case FilterPlacement::OuterHaving:
      return "as the outer HAVING, over the finished group";
  }
  // The switch has no default, so a compiler can warn when a new placement lacks a text; this line
  // serves a value outside the enumerators.
  return "";
}

namespace {

// The parent goes in before its inner steps. The pointers lead into the vectors walked, so they
// hold until one of those lists grows, moves its steps or dies.
void flatten_into(const std::vector<PlanStep>& steps, std::vector<const PlanStep*>& out) {
  for (const PlanStep& step : steps) {
    out.push_back(&step);
    if (const auto* optional = std::get_if<OptionalApplyStep>(&step.step)) {
      flatten_into(optional->inner, out);
    } else if (const auto* exists = std::get_if<ExistsApplyStep>(&step.step)) {
      flatten_into(exists->inner, out);
    }
  }
}

bool names_a_name(const std::optional<std::vector<EdgeTypeRef>>& types) {
  // An absent list means any type, so there is no name left to look up.
  if (!types) return false;
  return std::ranges::any_of(*types, [](const EdgeTypeRef& type) {
    return std::holds_alternative<EdgeTypeRef::Name>(type.ref);
  });
}

}  // namespace

std::vector<const PlanStep*> flatten_steps(const std::vector<PlanStep>& steps) {
  std::vector<const PlanStep*> out;
  flatten_into(steps, out);
  return out;
}

bool names_unresolved_edge_types(const std::vector<PlanStep>& steps) {
  // Flattening stops at CallApply and Union, so those two recurse below, while OPTIONAL and EXISTS
  // bodies are already in the list and need no case here.
  for (const PlanStep* step : flatten_steps(steps)) {
    if (const auto* expand = std::get_if<ExpandStep>(&step->step)) {
      if (names_a_name(expand->edge_types)) return true;
    } else if (const auto* reach = std::get_if<ReachStep>(&step->step)) {
      if (names_a_name(reach->edge_types)) return true;
    } else if (const auto* call = std::get_if<CallApplyStep>(&step->step)) {
      if (names_unresolved_edge_types(call->inner)) return true;
    } else if (const auto* union_step = std::get_if<UnionStep>(&step->step)) {
      for (const UnionBranch& branch : union_step->branches) {
        if (names_unresolved_edge_types(branch.steps)) return true;
      }
    }
    if (const auto* search = std::get_if<PathSearchStep>(&step->step)) {
      for (const auto& types : search->automaton.link_edge_types) {
        if (names_a_name(types)) return true;
      }
    }
  }
  return false;
}

// Built in place: GCC 12 reads a moved-in variant temporary's other alternative as
// maybe-uninitialized.
uint32_t push_seed_spec(GqlPlan& plan, IndexedSeed seed) {
  plan.seeds.emplace_back(std::in_place_type<IndexedSeed>, std::move(seed));
  return static_cast<uint32_t>(plan.seeds.size() - 1);
}

uint32_t push_seed_spec(GqlPlan& plan, VectorSeed seed) {
  plan.seeds.emplace_back(std::in_place_type<VectorSeed>, std::move(seed));
  return static_cast<uint32_t>(plan.seeds.size() - 1);
}

uint32_t push_indexed_seed(GqlPlan& plan, engine::CollectionId collection) {
  std::get<IndexedSeed>(plan.seeds.emplace_back(std::in_place_type<IndexedSeed>)).collection =
      collection;
  return static_cast<uint32_t>(plan.seeds.size() - 1);
}

QlResult<std::optional<std::vector<engine::EdgeTypeId>>> resolve_edge_types(
    engine::Database& db, const std::optional<std::vector<EdgeTypeRef>>& types) {
  if (!types) return std::optional<std::vector<engine::EdgeTypeId>>{};
  std::vector<engine::EdgeTypeId> ids;
  for (const EdgeTypeRef& type : *types) {
    std::optional<engine::EdgeTypeId> id;
    if (const auto* known = std::get_if<EdgeTypeRef::Id>(&type.ref)) {
      id = known->id;
    } else {
      auto found = engine::lookup_edge_type(db, std::get<EdgeTypeRef::Name>(type.ref).name);
      if (!found) return std::unexpected(sql_error_from_engine(std::move(found.error())));
      id = *found;
    }
    // For the list Id 3, an unknown name, a name that resolves to 3, Id 5, the result is 3, 5: the
    // unknown name leaves id empty and the second 3 is found already.
    if (id && std::ranges::find(ids, *id) == ids.end()) ids.push_back(*id);
  }
  return std::optional<std::vector<engine::EdgeTypeId>>{std::move(ids)};
}

}  // namespace zorvial::lang
