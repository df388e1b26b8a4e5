// The checks run in a fixed order and stop at the first failure, so an automaton broken in two
// ways always names the same rule. Slots are sorted into two lists while checking: outer slots
// (positions and links outside repeats, and the path slot) and group-bound slots (inside
// repeats). An outer slot may occur twice (the variable joins); a group-bound one may not.
#include "core/engine/src/query/gql/ops/paths/path_automaton.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/src/query/gql/ops/build_operator.h"
#include "core/engine/src/query/gql/ops/expand.h"
#include "core/engine/src/query/gql/ops/paths/link_scan_lists.h"
#include "core/engine/src/query/gql/ops/paths/path_arrival.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

std::unexpected<Error> refuse_pattern(const char* reason) {
  return refuse(std::string("a path pattern ") + reason);
}

// Copies typed ids to plain integers so that collection ids and edge type ids share one
// distinctness check.
template <class Id>
Result<void> check_ids_once(const std::vector<Id>& ids) {
  std::vector<uint64_t> values;
  values.reserve(ids.size());
  for (const Id& id : ids) values.push_back(id.value);
  return check_distinct_ids(values);
}

Result<void> check_repeats(const PathAutomaton& automaton, bool has_selector) {
  const size_t positions = automaton.positions.size();
  for (size_t index = 0; index < automaton.repeats.size(); ++index) {
    const AutomatonRepeat& repeat = automaton.repeats[index];
    // This comes first because the checks below read links[first - 1] and links[last]. With 4
    // positions, first 1 and last 2 pass; last 3 is refused, as no position would follow the
    // repeat.
    if (repeat.first == 0 || repeat.last <= repeat.first || repeat.last + 1u >= positions)
      return refuse_pattern("repeats a run that has no position before and after it");
    // Repeats must be in ascending order with a free position between them: after one ending at 2,
    // the next may start at 4, not 3. moves_from leaves to last + 1 and enters from first - 1, so
    // adjoining repeats would bypass the second one's entry and skip moves.
    if (index > 0 && repeat.first < automaton.repeats[index - 1].last + 2u)
      return refuse_pattern("nests or joins quantifiers, which v1 refuses (Q10)");
    using Kind = AutomatonLink::Kind;
    // moves_from steps over the entering and leaving links without looking at them, so an edge
    // there would never be read.
    if (automaton.links[repeat.first - 1].kind != Kind::SameNode ||
        automaton.links[repeat.last].kind != Kind::SameNode)
      return refuse_pattern("enters or leaves a repeat across an edge");
    bool crosses_edge = false;
    // The leaving link, `last`, is not counted. An iteration without an edge would come back to
    // the same node, and TRAIL and ACYCLIC test only edge moves, so they would not stop an
    // unbounded loop of such iterations.
    for (uint16_t link = repeat.first; link < repeat.last; ++link)
      crosses_edge = crosses_edge || automaton.links[link].kind != Kind::SameNode;
    if (!crosses_edge) return refuse_pattern("repeats a group that crosses no edge");
    if (repeat.upper && *repeat.upper < repeat.lower)
      return refuse_pattern("has a quantifier whose upper bound is below its lower bound");
    // On a graph with a cycle, this combination would let the enumerating search produce ever
    // longer paths without end.
    if (!repeat.upper && automaton.mode == PathMode::Walk && !has_selector)
      return refuse_pattern(
          "has an unbounded quantifier under WALK: use TRAIL, ACYCLIC or a selector");
  }
  return {};
}

}  // namespace

Result<void> check_path_automaton(const PathAutomaton& automaton, uint16_t width,
                                  bool has_selector) {
  if (automaton.positions.empty() || automaton.links.size() + 1 != automaton.positions.size())
    return refuse_pattern("needs one link fewer than it has node positions");
  // Must follow the size check, since it indexes links by the positions of each repeat.
  ZV_TRY(check_repeats(automaton, has_selector));

  std::vector<uint16_t> outer;
  std::vector<uint16_t> grouped;
  for (size_t index = 0; index < automaton.positions.size(); ++index) {
    const AutomatonPosition& position = automaton.positions[index];
    if (position.collections) ZV_TRY(check_ids_once(*position.collections));
    if (!position.slot) {
      if (position.predicate)
        return refuse_pattern("has a node predicate with no slot for its node");
      continue;
    }
    ZV_TRY(check_slot_in_row(width, *position.slot));
    (position_in_repeat(automaton, index) ? grouped : outer).push_back(*position.slot);
  }
  for (size_t index = 0; index < automaton.links.size(); ++index) {
    const AutomatonLink& link = automaton.links[index];
    if (link.kind == AutomatonLink::Kind::SameNode) continue;
    if (link.edge_types) ZV_TRY(check_ids_once(*link.edge_types));
    if (!link.slot) {
      if (link.kind == AutomatonLink::Kind::EdgeWithPredicate)
        return refuse_pattern("has an edge predicate with no slot for its edge");
      continue;
    }
    ZV_TRY(check_slot_in_row(width, *link.slot));
    (link_in_repeat(automaton, index) ? grouped : outer).push_back(*link.slot);
  }
  if (automaton.path_slot) {
    const uint16_t path = *automaton.path_slot;
    ZV_TRY(check_slot_in_row(width, path));
    // Added before counting, so its own entry accounts for one; a second means that an element
    // outside the repeats uses the slot.
    outer.push_back(path);
    if (std::count(outer.begin(), outer.end(), path) > 1 ||
        std::find(grouped.begin(), grouped.end(), path) != grouped.end())
      return refuse_pattern("binds its path slot to an element too");
  }
  std::sort(grouped.begin(), grouped.end());
  if (has_adjacent_duplicate(grouped))
    return refuse_pattern("binds one group variable at two positions");
  std::vector<uint16_t> declared;
  declared.reserve(automaton.group_slots.size());
  for (const GroupSlot& group : automaton.group_slots) declared.push_back(group.slot);
  std::sort(declared.begin(), declared.end());
  // Both lists are sorted, so the declaration order is free. As `grouped` has no duplicates here,
  // a slot declared twice also fails: {3, 3} differs from {3}.
  if (declared != grouped)
    return refuse_pattern("declares group slots other than the ones bound inside repeats");
  for (uint16_t slot : grouped)
    if (std::find(outer.begin(), outer.end(), slot) != outer.end())
      return refuse_pattern("binds one slot inside and outside a repeat");
  return {};
}

std::pair<Move, Move> PathAutomaton::moves_from(uint64_t position, uint32_t iteration) const {
  auto step = [](uint64_t target, uint32_t count) {
    return Move{Move::Kind::Step, target, count, 0};
  };
  const Move none;
  ZV_ASSERT(position < positions.size(), "a path state's position ", position,
            " lies in an automaton of ", positions.size());
  // Also keeps links[position] below in range, since there is one link fewer than positions.
  if (position + 1 == positions.size()) return {none, none};
  for (const AutomatonRepeat& repeat : repeats) {
    if (repeat.last != position) continue;
    // Standing on `last` completes the current iteration, which `iteration` does not count yet.
    const uint32_t done = iteration + 1;
    const Move leave = done >= repeat.lower ? step(position + 1, 0) : none;
    // Without an upper bound the count stops at `lower`, as higher counts allow the same moves.
    // For lower 2 it runs 1, 2, 2, so WALK's visited states in the selective search do not
    // multiply with each loop.
    if (!repeat.upper) return {step(repeat.first, std::min(repeat.lower, done)), leave};
    // For bounds 2 to 3, arriving with 0 only loops, with 1 loops or leaves, and with 2 only
    // leaves. `leave` is a real move here because upper is never below lower.
    if (done >= *repeat.upper) return {leave, none};
    // A none first move takes the second's place, so the second is none whenever the first is.
    return {step(repeat.first, done), leave};
  }
  for (const AutomatonRepeat& repeat : repeats) {
    if (repeat.first != position + 1) continue;
    // Skipping lands beyond the repeat on the same node: for first 1 and last 3, position 0 steps
    // to 4.
    const Move skip = repeat.lower == 0 ? step(repeat.last + 1u, 0) : none;
    // An upper bound of 0 implies a lower bound of 0, so `skip` is a real move here.
    if (repeat.upper && *repeat.upper == 0) return {skip, none};
    return {step(position + 1, 0), skip};
  }
  // The link's index equals the position it leaves. The move carries no iteration; the searches
  // pass on the count of the state they expand.
  if (links[position].kind != AutomatonLink::Kind::SameNode)
    return {Move{Move::Kind::Edge, 0, 0, position}, none};
  // Inside a repeat the count must survive the step; outside it is 0 already.
  return {step(position + 1, iteration), none};
}

std::vector<std::vector<LinkScan>> link_scan_lists(const PathAutomaton& automaton) {
  std::vector<std::vector<LinkScan>> lists;
  lists.reserve(automaton.links.size());
  for (const AutomatonLink& link : automaton.links) {
    if (link.kind == AutomatonLink::Kind::SameNode) {
      // The empty entry keeps the lists aligned with the links, since the searches index them by
      // link number.
      lists.emplace_back();
      continue;
    }
    ZV_ASSERT(link.direction <= 2, "a link's direction ", int(link.direction), " is 0, 1 or 2");
    lists.push_back(edge_scans(static_cast<HopSpec::Direction>(link.direction), link.edge_types));
  }
  return lists;
}

}  // namespace zorvial::engine
