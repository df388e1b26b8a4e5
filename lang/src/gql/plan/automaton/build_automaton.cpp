/*
 * Turns a compiled pattern into its automaton in stages: map each slot to the step that first
 * binds it, take the conjuncts off their elements, sort them into one bucket per step, then walk
 * positions and links in order to fill the automaton from the buckets. The map must be complete
 * before the sorting, since a conjunct may read a slot bound further along. Expressions and
 * anonymous slots are added to the planner state only from the last walk on, so a refusal raised
 * while sorting leaves that state unchanged.
 */
#include "lang/src/gql/plan/automaton/build_automaton.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/gql/plan/automaton/pattern_checks.h"

namespace zorvial::lang {

namespace {

// A slot this pattern is the first to bind, with the step that binds it: the slot of position 2
// has step 4, that of link 2 has step 5.
struct MappedSlot {
  uint16_t slot = 0;
  uint64_t step = 0;
};

// A conjunct taken off its element, with the step of that element.
struct PendingConjunct {
  Conjunct conjunct;
  uint64_t step = 0;
};

bool automaton_slot_listed(std::span<const uint16_t> slots, uint16_t slot) {
  return std::find(slots.begin(), slots.end(), slot) != slots.end();
}

std::optional<uint64_t> mapped_step(std::span<const MappedSlot> map, uint16_t slot) {
  for (const MappedSlot& entry : map) {
    if (entry.slot == slot) return entry.step;
  }
  return std::nullopt;
}

// The first repeat (in order) whose steps 2*start..2*end contain `step`.
std::optional<size_t> repeat_of_step(std::span<const Repeat> repeats, uint64_t step) {
  // Both ends are node steps and count as inside: a repeat over positions 1 to 2 holds steps 2, 3
  // and 4, its two nodes and the link between them.
  for (size_t index = 0; index < repeats.size(); ++index) {
    if (2 * uint64_t{repeats[index].start} <= step && step <= 2 * uint64_t{repeats[index].end}) {
      return index;
    }
  }
  return std::nullopt;
}

bool position_in_repeat(std::span<const Repeat> repeats, uint64_t position) {
  return std::any_of(repeats.begin(), repeats.end(), [&](const Repeat& repeat) {
    return repeat.start <= position && position <= repeat.end;
  });
}

// Half open, unlike the test for positions: link i joins positions i and i + 1, so a repeat over
// positions 1 to 3 holds links 1 and 2, while link 3 already leads out of it.
bool link_in_repeat(std::span<const Repeat> repeats, uint64_t link) {
  return std::any_of(repeats.begin(), repeats.end(), [&](const Repeat& repeat) {
    return repeat.start <= link && link < repeat.end;
  });
}

// A variable written in a repeat has a List slot, yet its group slot is recorded with the element
// type. A slot that is no list, such as the unnamed node at either end of a quantified edge, keeps
// its type.
engine::GqlType group_element_type(const engine::GqlType& type) {
  return type.kind() == engine::GqlType::Kind::List ? type.element() : type;
}

QlError later_pattern_refusal(const Scope& scope, uint16_t slot, bool selective) {
  return QlError::unsupported(kernel::str_cat(
      "an inline predicate of this path pattern names ", pattern_slot_text(scope, slot),
      ", which a later pattern binds: a ", selective ? "selective pattern" : "quantifier",
      " applies its inline predicates during the search, before that variable exists; write the "
      "condition in the MATCH's WHERE"));
}

QlError after_quantifier_refusal(const Scope& scope, uint16_t slot) {
  return QlError::unsupported(kernel::str_cat(
      "an inline predicate written inside a quantifier names ", pattern_slot_text(scope, slot),
      ", which is bound after that quantifier: a condition inside a quantifier is tested at "
      "every iteration, so it can name only what is bound by then"));
}

// Registers the AND of a bucket, when it holds anything.
std::optional<ExprId> register_bucket(PlannerState& state, std::vector<GqlExpr> bucket) {
  // An empty bucket registers nothing, and the caller relies on that: without an id the link
  // becomes a PlainEdge and an unnamed position can go without a slot.
  std::optional<GqlExpr> joined = conjoin(std::move(bucket));
  if (!joined) return std::nullopt;
  return state.add_expr(std::move(*joined));
}

}  // namespace

QlResult<AutomatonPlan> build_automaton(CompiledPattern pattern, PlannerState& state,
                                        bool bind_end) {
  const size_t position_count = pattern.positions.size();
  if (position_count == 0) kernel::panic("state 0");
  if (pattern.links.size() + 1 != position_count) kernel::panic("a position per link");
  // Slots bound before this pattern are known at every step, so they never enter the map and never
  // delay a conjunct.
  const std::vector<uint16_t> outer = state.bound_slots;
  const std::span<const Repeat> repeats = pattern.repeats;

  // Where this pattern first binds each of its slots.
  std::vector<MappedSlot> map;
  // The first binding wins. In (a)-[e]->(b)-[f]->(a) the slot of a is mapped to step 0, not 4, so
  // a condition on b that reads a can be tested at step 2.
  auto enter = [&](uint16_t slot, uint64_t step) {
    if (automaton_slot_listed(outer, slot) || mapped_step(map, slot)) return;
    map.push_back(MappedSlot{slot, step});
  };
  for (size_t index = 0; index < position_count; ++index) {
    enter(pattern.positions[index].slot, 2 * index);
    if (index < pattern.links.size()) {
      if (const PatternLink::Edge* edge = pattern.links[index].edge(); edge && edge->slot) {
        enter(*edge->slot, 2 * index + 1);
      }
    }
  }

  // Each conjunct keeps the step of the element it was written on, because the step it is tested
  // at may belong to another element. The lists are cleared since moved-from entries would
  // otherwise stay in them.
  std::vector<PendingConjunct> pending;
  for (size_t index = 0; index < position_count; ++index) {
    for (Conjunct& conjunct : pattern.positions[index].conjuncts) {
      pending.push_back(PendingConjunct{std::move(conjunct), 2 * index});
    }
    pattern.positions[index].conjuncts.clear();
  }
  for (size_t index = 0; index < pattern.links.size(); ++index) {
    if (PatternLink::Edge* edge = pattern.links[index].edge()) {
      for (Conjunct& conjunct : edge->conjuncts) {
        pending.push_back(PendingConjunct{std::move(conjunct), 2 * index + 1});
      }
      edge->conjuncts.clear();
    }
  }

  AutomatonPlan result;
  // One bucket per step: n positions and n - 1 links make 2n - 1 steps, so three positions give
  // buckets 0 to 4.
  std::vector<std::vector<GqlExpr>> buckets(2 * position_count - 1);
  for (PendingConjunct& item : pending) {
    // Starts at the conjunct's own element and only moves later. In (a)-[e]->(b), a condition
    // written on a that reads b goes from step 0 to step 2, while one written on b that reads a
    // stays at step 2.
    uint64_t point = item.step;
    std::optional<uint16_t> unbound;
    for (uint16_t slot : item.conjunct.reads) {
      if (automaton_slot_listed(outer, slot)) continue;
      if (std::optional<uint64_t> step = mapped_step(map, slot)) {
        point = std::max(point, *step);
      } else {
        unbound = slot;
      }
    }
    if (unbound) {
      // A selector refuses an unbound read wherever the conjunct was written; without one, only a
      // conjunct written inside a repeat is refused. The rest are deferred whole, with their
      // reads, so they can still be placed later.
      if (pattern.selector) {
        return std::unexpected(later_pattern_refusal(state.scope, *unbound, true));
      }
      if (repeat_of_step(repeats, item.step)) {
        return std::unexpected(later_pattern_refusal(state.scope, *unbound, false));
      }
      result.deferred.push_back(std::move(item.conjunct));
      continue;
    }
    // Both lookups must give the same repeat, or both none. With a repeat over steps 2 to 4, a
    // conjunct of step 3 whose latest read is bound at step 6 is refused, while one whose latest
    // read is bound at step 4 is placed there.
    if (repeat_of_step(repeats, item.step) != repeat_of_step(repeats, point)) {
      auto named = std::find_if(map.begin(), map.end(),
                                [&](const MappedSlot& entry) { return entry.step == point; });
      // The repeats can differ only if point moved away from the conjunct's own step, and it moves
      // only to the step of a mapped slot, so the search has to find an entry.
      if (named == map.end()) kernel::panic("the target is a slot's position");
      return std::unexpected(after_quantifier_refusal(state.scope, named->slot));
    }
    if (point >= buckets.size()) kernel::panic("a conjunct lies beyond the last step");
    buckets[point].push_back(std::move(item.conjunct.expr));
  }
  // The walk below registers position predicates from index 1 on, so the first bucket is handed
  // over here as plain, unregistered expressions.
  result.start_filters = std::move(buckets[0]);

  engine::PathAutomaton& automaton = result.search.automaton;
  automaton.positions.resize(position_count);
  automaton.links.resize(pattern.links.size());
  result.search.link_edge_types.resize(pattern.links.size());
  result.search.link_type_texts.resize(pattern.links.size());
  std::optional<GqlExpr> cost;
  for (size_t index = 0; index < position_count; ++index) {
    if (index > 0) {
      const PatternPosition& position = pattern.positions[index];
      engine::AutomatonPosition& record = automaton.positions[index];
      record.predicate = register_bucket(state, std::move(buckets[2 * index]));
      const Slot& slot = state.scope.slot(position.slot);
      // A position records its slot only when something needs the node: a predicate, a name, or
      // bind_end at the last position. Without that it is not listed as a group slot either, even
      // inside a repeat.
      const bool binds = record.predicate || slot.name || (index + 1 == position_count && bind_end);
      if (position.labels) record.collections = position.labels->collections;
      if (binds) {
        record.slot = position.slot;
        if (position_in_repeat(repeats, index)) {
          automaton.group_slots.push_back(
              engine::GroupSlot{position.slot, group_element_type(slot.ty)});
        }
      }
    }
    if (index == pattern.links.size()) break;
    PatternLink::Edge* edge = pattern.links[index].edge();
    engine::AutomatonLink& link = automaton.links[index];
    // Only edges add conjuncts or map slots at odd steps, so the bucket of a join is empty and
    // skipping it loses nothing.
    if (!edge) {
      link.kind = engine::AutomatonLink::Kind::SameNode;
      continue;
    }
    const std::optional<ExprId> predicate =
        register_bucket(state, std::move(buckets[2 * index + 1]));
    link.kind = predicate ? engine::AutomatonLink::Kind::EdgeWithPredicate
                          : engine::AutomatonLink::Kind::PlainEdge;
    // A PlainEdge gets 0 here as filler, so the kind must be looked at before this id is used.
    link.predicate = predicate.value_or(0);
    const bool inside = link_in_repeat(repeats, index);
    const bool cost_link = pattern.cost && pattern.cost_link == index;
    std::optional<uint16_t> slot = edge->slot;
    // The slot has no name, so it cannot clash with a variable. Inside a repeat it is bound as a
    // list, like a named edge there, and the step below then records it as a group slot.
    if (!slot && (predicate || cost_link)) {
      const engine::GqlType single = engine::GqlType::edge({});
      auto bound = state.scope.bind(
          Slot{inside ? engine::GqlType::list(single) : single, std::nullopt,
               SlotOrigin::pattern(edge->site.pattern, edge->site.element), false});
      if (!bound) return std::unexpected(std::move(bound.error()));
      slot = *bound;
    }
    if (slot && inside) {
      automaton.group_slots.push_back(
          engine::GroupSlot{*slot, group_element_type(state.scope.slot(*slot).ty)});
    }
    if (cost_link) cost = std::move(pattern.cost);
    link.context = engine::GraphContextId{0};
    link.slot = slot;
    link.direction = static_cast<uint8_t>(edge->direction);
    result.search.link_edge_types[index] = std::move(edge->edge_types);
    result.search.link_type_texts[index] = std::move(edge->types_text);
  }

  for (const Repeat& repeat : repeats) {
    automaton.repeats.push_back(engine::AutomatonRepeat{
        repeat.quantifier.upper, repeat.quantifier.lower, repeat.start, repeat.end});
  }
  automaton.path_slot = pattern.path_slot;
  automaton.mode = static_cast<engine::PathMode>(pattern.mode);
  if (pattern.selector) {
    // Stored one above the PathSelector's number, so a reader takes one off to get the enum back.
    // Without a selector the field stays as constructed.
    result.search.selector = static_cast<uint32_t>(*pattern.selector) + 1;
    if (*pattern.selector == PathSelector::AnyCheapest) {
      if (!cost) kernel::panic("the binder gives ANY CHEAPEST its one COST");
      result.search.cost = state.add_expr(std::move(*cost));
    }
  }
  return result;
}

}  // namespace zorvial::lang
