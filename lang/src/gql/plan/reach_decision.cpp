/*
 * Decides whether a PathSearch can become a Reach, a breadth-first walk over nodes that reports
 * each end once, without changing the rows the query finally returns. decide_reach checks seven
 * rules in order and answers with the first refusal or a finished ReachStep. The helpers work on
 * the flat step list: slots_bound_before looks back from the search, while read_after_pattern and
 * rows_per_end look ahead. Nothing is modified while deciding. apply_reach_decisions later walks
 * the nested steps in the same order and either swaps in the Reach or records the refusal on the
 * search.
 */
#include "lang/src/gql/plan/reach_decision.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/gql/plan/read_slots.h"
#include "lang/src/syntax/print/gql_print.h"

namespace zorvial::lang {

namespace {

using ReachLinkKind = engine::AutomatonLink::Kind;
using ReachAggregateFunction = StageOp::Accumulator::Function;

// Inclusive limit. The two refusal texts of rule 7 spell out 64, so they must change together with
// it.
constexpr uint32_t kReachMaxHops = 64;

ReachDecision reach_refused(uint16_t rule, std::string reason) {
  return ReachDecision{ReachDecision::Refused{rule, std::move(reason)}};
}

// Keeps the list free of duplicates and in order of first appearance; a slot shared by two
// positions is listed once.
void reach_append_slot(std::vector<uint16_t>& slots, uint16_t slot) {
  if (std::ranges::find(slots, slot) == slots.end()) slots.push_back(slot);
}

// A step that lays out rows anew numbers its columns from 0, so a count of 3 gives slots 0, 1 and
// 2.
std::vector<uint16_t> reach_column_slots(size_t count) {
  std::vector<uint16_t> slots;
  slots.reserve(count);
  for (size_t slot = 0; slot < count; ++slot) slots.push_back(static_cast<uint16_t>(slot));
  return slots;
}

// The slots a search binds: its positions' in position order, its links', then its path slot.
std::vector<uint16_t> slots_a_search_binds(const PathSearchStep& search) {
  // Slots are optional on positions and links, and an element without one adds nothing. The path
  // slot may be recorded on the automaton or on the step, so both are looked at.
  std::vector<uint16_t> slots;
  const engine::PathAutomaton& automaton = search.automaton.automaton;
  for (const engine::AutomatonPosition& position : automaton.positions) {
    if (position.slot) reach_append_slot(slots, *position.slot);
  }
  for (const engine::AutomatonLink& link : automaton.links) {
    if (link.slot) reach_append_slot(slots, *link.slot);
  }
  if (automaton.path_slot) reach_append_slot(slots, *automaton.path_slot);
  if (search.path_slot) reach_append_slot(slots, *search.path_slot);
  return slots;
}

// The slots the steps before `index` leave bound; a step that lays its rows out anew (a
// Project, a Union, an Aggregate) replaces the list with its own columns.
std::vector<uint16_t> slots_bound_before(std::span<const PlanStep* const> flat, size_t index) {
  // The flat list also holds the inner steps of apply steps, and what they bind counts here too.
  // Listing a slot too many can only lead rule 2 to a refusal, which keeps the original search.
  std::vector<uint16_t> bound;
  for (size_t position = 0; position < index; ++position) {
    const PlanStep& step = *flat[position];
    if (const auto* seed = std::get_if<SeedStep>(&step.step)) {
      reach_append_slot(bound, seed->slot);
    } else if (const auto* expand = std::get_if<ExpandStep>(&step.step)) {
      if (expand->edge_slot) reach_append_slot(bound, *expand->edge_slot);
      if (!expand->far_bound) reach_append_slot(bound, expand->far_slot);
    } else if (const auto* search = std::get_if<PathSearchStep>(&step.step)) {
      for (uint16_t slot : slots_a_search_binds(*search)) reach_append_slot(bound, slot);
    } else if (const auto* reach = std::get_if<ReachStep>(&step.step)) {
      if (reach->end_slot) reach_append_slot(bound, *reach->end_slot);
    } else if (const auto* op = std::get_if<StageOp>(&step.step)) {
      if (const auto* let = std::get_if<StageOp::Let>(&op->op)) {
        for (const auto& [expression, slot] : let->assignments) reach_append_slot(bound, slot);
      } else if (const auto* unnest = std::get_if<StageOp::Unnest>(&op->op)) {
        reach_append_slot(bound, unnest->element_slot);
      } else if (const auto* aggregate = std::get_if<StageOp::Aggregate>(&op->op)) {
        // Assigns instead of appending, since the earlier slots are gone after an Aggregate: 2
        // keys and 1 accumulator leave exactly slots 0, 1 and 2.
        bound = reach_column_slots(aggregate->keys.size() + aggregate->accumulators.size());
      }
    } else if (const auto* call = std::get_if<CallApplyStep>(&step.step)) {
      for (uint16_t slot : call->output_slots) reach_append_slot(bound, slot);
    } else if (const auto* project = std::get_if<ProjectStep>(&step.step)) {
      bound = reach_column_slots(project->width);
    } else if (const auto* union_step = std::get_if<UnionStep>(&step.step)) {
      bound = reach_column_slots(union_step->width);
    }
  }
  return bound;
}

// The first slot of `watched` that a step after `index` reads, up to and including the first
// Project, Union or Aggregate (what follows one sees only its output).
std::optional<uint16_t> read_after_pattern(std::span<const PlanStep* const> flat, size_t index,
                                           const GqlPlan& plan,
                                           const std::vector<uint16_t>& watched) {
  for (size_t position = index + 1; position < flat.size(); ++position) {
    const PlanStep& step = *flat[position];
    // The reads of a Project, Union or Aggregate are tested before the loop stops at it, because
    // such a step still takes its input from the search's rows.
    for (uint16_t slot : step_read_slots(step, plan)) {
      if (std::ranges::find(watched, slot) != watched.end()) return slot;
    }
    // Past this step the same slot numbers name new columns. Going on would mistake a read of
    // output column 2 for a read of the search's slot 2.
    const auto* op = std::get_if<StageOp>(&step.step);
    if (std::holds_alternative<ProjectStep>(step.step) ||
        std::holds_alternative<UnionStep>(step.step) ||
        (op && std::holds_alternative<StageOp::Aggregate>(op->op))) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Rule 4: why the later steps see one row per end, or the refusal.
std::variant<std::string, ReachDecision> rows_per_end(std::span<const PlanStep* const> flat,
                                                      size_t index, uint32_t selector) {
  // Holds the first reason found why duplicate rows do no harm. Finding one does not end the scan,
  // because a later step can still refuse.
  std::optional<std::string> note;
  // ANY and ANY SHORTEST already keep one path per end, so they supply the reason up front.
  // Selectors without a case leave it empty, and a later step has to provide it.
  switch (selector) {
    case 1:
      note = "ANY";
      break;
    case 2:
      note = "ANY SHORTEST";
      break;
    case 3:
      return reach_refused(4,
                           "ANY CHEAPEST evaluates COST on every edge it relaxes, and a bad cost "
                           "is an error the node BFS would not raise");
    default:
      break;
  }
  // Runs to the end of the list and does not stop at a Project, since projecting rows changes
  // neither their number nor their order.
  for (size_t position = index + 1; position < flat.size(); ++position) {
    const PlanStep& step = *flat[position];
    if (std::holds_alternative<UnionStep>(step.step)) {
      return reach_refused(4,
                           "a UNION after it reads its rows in branches, which may count them or "
                           "keep their order");
    }
    const auto* op = std::get_if<StageOp>(&step.step);
    if (!op) continue;
    // Refused even when a reason is already known: with LIMIT 1 the row kept depends on which end
    // arrives first, not on duplicates.
    if (std::holds_alternative<StageOp::Page>(op->op)) {
      return reach_refused(4,
                           "a LIMIT or OFFSET keeps rows in the order they arrive, and the node "
                           "BFS delivers them in another");
    }
    // Duplicates are gone from here on, so a later count sees the same rows either way. The scan
    // goes on because a LIMIT or ARRAY_AGG may still follow.
    if (std::holds_alternative<StageOp::Distinct>(op->op)) {
      if (!note) note = "a Distinct";
      continue;
    }
    const auto* aggregate = std::get_if<StageOp::Aggregate>(&op->op);
    if (!aggregate) continue;
    const auto& items = aggregate->accumulators;
    // Tested before the shortcut on `note`, since the order of arrival matters to ARRAY_AGG even
    // when each end comes once.
    if (std::ranges::any_of(items, [](const StageOp::Accumulator& item) {
          return item.function == ReachAggregateFunction::ArrayAgg;
        })) {
      return reach_refused(4,
                           "ARRAY_AGG keeps rows in the order they arrive, and the node BFS "
                           "delivers them in another");
    }
    // With one row per end already assured, counts and sums give the same result, so the folds
    // need no check.
    if (note) continue;
    // These folds ignore repeats. For paths ending in a, a and b, a distinct count is 2 with or
    // without the second a, while a plain count would drop from 3 to 2. An Aggregate with keys and
    // no accumulators passes as well, because grouping alone removes duplicates.
    const bool identity_folds = std::ranges::all_of(items, [](const StageOp::Accumulator& item) {
      return item.function == ReachAggregateFunction::Min ||
             item.function == ReachAggregateFunction::Max ||
             (item.function == ReachAggregateFunction::Count && item.distinct);
    });
    if (!identity_folds) {
      return reach_refused(4,
                           "an aggregate that counts or sums rows sees one row per path, and the "
                           "node BFS gives one per end");
    }
    note = "an aggregate of identity folds";
  }
  if (!note) {
    return reach_refused(4,
                         "every path is a row and nothing after it removes duplicates: the node "
                         "BFS gives one row per end");
  }
  return std::move(*note);
}

// Whether the end's labels leave out every label the start's type allows.
bool end_labels_exclude_start(const engine::AutomatonPosition& end, const Slot& start) {
  // An end without a label set may be any node, the start included, so nothing is excluded. The
  // next test does the same for a start whose labels are not known.
  if (!end.collections) return false;
  if (start.ty.kind() != engine::GqlType::Kind::Node || start.ty.labels().empty()) return false;
  // One shared label is enough to fail: start labels {1, 2} against end collections {3} answer
  // true, against {2, 3} false.
  return std::ranges::none_of(start.ty.labels(), [&](engine::CollectionId label) {
    return std::ranges::find(*end.collections, label) != end.collections->end();
  });
}

}  // namespace

// The checks up to the first rule are preconditions and panic, since a wrong index or slot table
// is a planner error and not a property of the query. Later code depends on them: rule 5 reads
// slots[start_slot] without another check.
ReachDecision decide_reach(std::span<const PlanStep* const> flat, size_t index, const GqlPlan& plan,
                           std::span<const Slot> slots) {
  if (index >= flat.size()) {
    kernel::panic(
        kernel::str_cat("decide_reach: step ", index, " is past a flat list of ", flat.size()));
  }
  const auto* search = std::get_if<PathSearchStep>(&flat[index]->step);
  if (!search) {
    kernel::panic("internal error: entered unreachable code: decide is asked of a PathSearch");
  }
  if (search->start_slot >= slots.size()) {
    kernel::panic(kernel::str_cat("decide_reach: the start slot ", search->start_slot,
                                  " is past the branch's ", slots.size(), " slots"));
  }
  const SearchAutomaton& plan_automaton = search->automaton;
  const engine::PathAutomaton& automaton = plan_automaton.automaton;

  // Rule 1: one quantified edge of one type between two nodes, with nothing to keep per path.
  if (search->path_slot || automaton.path_slot) {
    return reach_refused(1, "a path variable: the node BFS keeps no path to bind it");
  }
  const auto& positions = automaton.positions;
  const auto& links = automaton.links;
  // The accepted shape is position 0 for the start, 1 and 2 for the two ends of the repeated edge,
  // and 3 for the end. Links 0 and 2 only tie positions on the same node together, and link 1 is
  // the edge itself. Position 0 must be bare because a ReachStep carries just the start's slot and
  // has no place for a test on it.
  const bool one_edge = positions.size() == 4 && links.size() == 3 &&
                        automaton.repeats.size() == 1 && links[0].kind == ReachLinkKind::SameNode &&
                        links[2].kind == ReachLinkKind::SameNode &&
                        links[1].kind != ReachLinkKind::SameNode &&
                        automaton.repeats[0].first == 1 && automaton.repeats[0].last == 2 &&
                        !positions[0].predicate && !positions[0].collections && !positions[0].slot;
  if (!one_edge) {
    return reach_refused(1, "not one quantified edge: the node BFS crosses one edge per hop");
  }
  // The COST of ANY CHEAPEST sits on the one edge, as a predicate does.
  if (links[1].kind == ReachLinkKind::EdgeWithPredicate || plan_automaton.selector == 3) {
    return reach_refused(
        1, "an edge predicate: the node BFS evaluates none of this profile's expressions");
  }
  // The list runs parallel to the links, so entry 1 belongs to the edge accepted above. The length
  // check makes that index valid.
  if (plan_automaton.link_edge_types.size() != links.size()) {
    kernel::panic(kernel::str_cat("decide_reach: ", plan_automaton.link_edge_types.size(),
                                  " edge-type lists for ", links.size(), " links"));
  }
  // No list at all is accepted and handed to the Reach as it is.
  const std::optional<std::vector<EdgeTypeRef>>& edge_types = plan_automaton.link_edge_types[1];
  if (edge_types && edge_types->size() >= 2) {
    return reach_refused(1, "edge type alternatives: the node BFS walks one type");
  }

  // Rule 2: the end is found by the walk, not tested against a node bound before it.
  const engine::AutomatonPosition& end = positions[3];
  // An end without a slot cannot have been bound earlier, so the rule has nothing to test.
  if (end.slot) {
    const std::vector<uint16_t> bound = slots_bound_before(flat, index);
    // The start slot is compared separately, so a pattern that ends where it starts is refused
    // even if no earlier step in the list binds that slot.
    if (*end.slot == search->start_slot || std::ranges::find(bound, *end.slot) != bound.end()) {
      return reach_refused(
          2, kernel::str_cat("the end ", display_to_string(*end.slot, slots),
                             " is bound before the search, which runs point to point to it; the "
                             "node BFS answers from the start alone and never reports the start "
                             "again"));
    }
  }

  // Rule 3: nothing the search binds but the end is read after it, nor by the end's own test,
  // which runs after the walk.
  std::vector<uint16_t> watched = slots_a_search_binds(*search);
  // The end is the one value a Reach still binds, so reading it is allowed. If the edge has slot 5
  // and the end slot 6, only 5 stays watched.
  if (end.slot) std::erase(watched, *end.slot);
  std::optional<uint16_t> read;
  if (end.predicate) {
    for (uint16_t slot : slots_of_expr(plan.exprs, *end.predicate)) {
      if (std::ranges::find(watched, slot) != watched.end()) {
        read = slot;
        break;
      }
    }
  }
  // Skipped when the end's own predicate already gave a slot, so the refusal names that one first.
  if (!read) read = read_after_pattern(flat, index, plan, watched);
  if (read) {
    return reach_refused(3, kernel::str_cat(display_to_string(*read, slots),
                                            " is read after the pattern: the node BFS binds only "
                                            "the start and the end"));
  }

  // Rule 4.
  auto rows = rows_per_end(flat, index, plan_automaton.selector);
  // The variant holds either a refusal or the reason text. The refusal is passed on unchanged,
  // which makes the std::get below valid.
  if (auto* refused = std::get_if<ReachDecision>(&rows)) return std::move(*refused);
  std::string rows_note = std::move(std::get<std::string>(rows));

  // Rule 5: the BFS reports each node at its first depth only, and the start never again.
  const engine::AutomatonRepeat& repeat = automaton.repeats[0];
  std::string depth_note;
  // With zero hops allowed the start is itself a result at depth 0, so a cycle leading back to it
  // adds no new end.
  if (repeat.lower == 0) {
    depth_note = "lo = 0";
  } else if (repeat.lower == 1 && automaton.mode == engine::PathMode::Acyclic) {
    // An acyclic path visits no node twice, so it cannot come back to the start.
    depth_note = "ACYCLIC";
  } else if (repeat.lower == 1) {
    // The last way to accept lo = 1: if the end's labels rule out the start, a path returning to
    // it would not have matched anyway.
    if (!end_labels_exclude_start(end, slots[search->start_slot])) {
      return reach_refused(5,
                           "lo = 1 without ACYCLIC: a cycle can return to the start, which the "
                           "node BFS never reports again");
    }
    depth_note = "the end's labels exclude the start";
  } else {
    // With lo = 2, a node one hop away may also be reached by a path of two hops. The search would
    // report it, but the BFS has it at depth 1 only, below the bound, and would lose the row.
    return reach_refused(5, kernel::str_cat("lo = ", repeat.lower,
                                            ": the node BFS sees a node at its first depth only"));
  }

  // Rule 6.
  if (positions[1].collections || positions[1].predicate || positions[2].collections ||
      positions[2].predicate) {
    // Positions 1 and 2 lie inside the repeat, so a test there cuts off paths midway. A test on
    // position 3 is fine, as it applies to the end alone.
    return reach_refused(6,
                         "a label or predicate inside the repeat tests every intermediate node; "
                         "the node BFS tests the end only, after the walk");
  }

  // Rule 7.
  if (!repeat.upper) {
    // Has to come before the comparison below, which dereferences the bound.
    return reach_refused(7, "an unbounded quantifier: the node BFS stops at 64 hops");
  }
  // 64 is still accepted, 65 is refused.
  if (*repeat.upper > kReachMaxHops) {
    return reach_refused(
        7, kernel::str_cat("hi = ", *repeat.upper, ": the node BFS stops at 64 hops"));
  }

  // Built only once every rule has passed, so hi is present and at most 64, and lo is 0 or 1.
  ReachStep reach;
  reach.start_slot = search->start_slot;
  reach.edge_types = edge_types;
  reach.direction = links[1].direction;
  reach.lo = repeat.lower;
  reach.hi = *repeat.upper;
  reach.path_mode = static_cast<uint8_t>(automaton.mode);
  reach.end_slot = end.slot;
  if (end.collections) reach.end_labels = CollectionSet{end.collections, std::string()};
  // Carries over the expression's id, not a copy; it still refers to the plan's expression table.
  reach.end_test = end.predicate;
  reach.rows_note = std::move(rows_note);
  reach.depth_note = std::move(depth_note);
  return ReachDecision{std::move(reach)};
}

namespace {

// `next` is shared by reference through the recursion, so searches in inner bodies use up
// decisions at the place where their apply step stands. Steps of other kinds take none.
void apply_reach_into(std::vector<PlanStep>& steps, std::span<const ReachDecision> decisions,
                      size_t& next) {
  for (PlanStep& step : steps) {
    if (auto* optional = std::get_if<OptionalApplyStep>(&step.step)) {
      apply_reach_into(optional->inner, decisions, next);
      continue;
    }
    if (auto* exists = std::get_if<ExistsApplyStep>(&step.step)) {
      apply_reach_into(exists->inner, decisions, next);
      continue;
    }
    auto* search = std::get_if<PathSearchStep>(&step.step);
    if (!search) continue;
    // Running out of decisions means the list was flattened in a different way than it is walked
    // here. Stopping is better than giving a search the decision made for another.
    if (next >= decisions.size()) kernel::panic("a decision per search");
    const ReachDecision& decision = decisions[next++];
    if (const auto* refused = std::get_if<ReachDecision::Refused>(&decision.outcome)) {
      // The search stays in place and still runs as planned; only the rule number and the reason
      // are noted on it.
      search->reach_refusal = PathSearchStep::Refusal{refused->rule, refused->reason};
    } else {
      // The assignment destroys the PathSearchStep that `search` points to, so `search` must not
      // be used after it.
      step.step = std::get<ReachStep>(decision.outcome);
    }
  }
}

}  // namespace

// Counts from 0 for each call, so a call needs exactly the decisions of its own list. Union
// branches and CALL bodies are not entered; the steps of a branch need a call of their own.
void apply_reach_decisions(std::vector<PlanStep>& steps, std::span<const ReachDecision> decisions) {
  size_t next = 0;
  apply_reach_into(steps, decisions, next);
}

}  // namespace zorvial::lang
