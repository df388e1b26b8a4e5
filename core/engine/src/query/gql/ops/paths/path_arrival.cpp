// Invariants:
// (1) Every write into the working row appends its slot and the replaced value to the undo log,
//     so undoing to a mark restores the row exactly as it stood at the mark.
// (2) Nothing is written before the collection test, so a node outside the position's
//     collections leaves the logs untouched.
// (3) The group log holds one entry per write inside a repeat, in arrival order along the path;
//     truncating it with the undo log keeps it the path's own.
#include "core/engine/src/query/gql/ops/paths/path_arrival.h"

#include <algorithm>
#include <utility>

#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

// Three-valued equality as a join reads it: true only when both sides are non-Null and equal;
// lists element by element, so a Null anywhere in them fails the join.
bool joins_as_equal(const GqlValue& bound, const GqlValue& arriving) {
  if (bound.is_null() || arriving.is_null()) return false;
  if (bound.kind() == GqlValue::Kind::List && arriving.kind() == GqlValue::Kind::List) {
    std::span<const GqlValue> left = bound.as_list().items();
    std::span<const GqlValue> right = arriving.as_list().items();
    if (left.size() != right.size()) return false;
    for (size_t index = 0; index < left.size(); ++index)
      if (!joins_as_equal(left[index], right[index])) return false;
    return true;
  }
  return GqlValue::cmp(bound, arriving) == 0;
}

QResult<bool> arrival_predicate_holds(ExecCtx& ctx, uint32_t predicate, const GqlRow& row) {
  EvalEnv env = ctx.env();
  const Truth truth = ZV_TRY(ctx.host.test(predicate, row, env));
  return truth == Truth::True;
}

}  // namespace

bool position_in_repeat(const PathAutomaton& automaton, uint64_t position) {
  return std::any_of(automaton.repeats.begin(), automaton.repeats.end(),
                     [position](const AutomatonRepeat& repeat) {
                       return repeat.first <= position && position <= repeat.last;
                     });
}

bool link_in_repeat(const PathAutomaton& automaton, uint64_t link) {
  return std::any_of(
      automaton.repeats.begin(), automaton.repeats.end(),
      [link](const AutomatonRepeat& repeat) { return repeat.first <= link && link < repeat.last; });
}

bool bind_slot(GqlRow& row, UndoLog& undo, GroupLog* group_log, uint64_t slot, bool in_repeat,
               GqlValue value) {
  ZV_ASSERT(slot < row.size(), "a path binding's slot ", slot, " lies in its row of ", row.size());
  GqlValue& target = row[slot];
  if (!in_repeat && !target.is_null()) return joins_as_equal(target, value);
  if (in_repeat && group_log != nullptr) group_log->push_back(GroupEntry{slot, value.clone()});
  undo.push_back(UndoEntry{slot, std::move(target)});
  target = std::move(value);
  return true;
}

void undo_bindings(GqlRow& row, UndoLog& undo, size_t mark) {
  while (undo.size() > mark) {
    UndoEntry& entry = undo.back();
    ZV_ASSERT(entry.slot < row.size(), "an undone binding's slot ", entry.slot,
              " lies in its row of ", row.size());
    row[entry.slot] = std::move(entry.previous);
    undo.pop_back();
  }
}

QResult<bool> arrive(ExecCtx& ctx, const PathAutomaton& automaton, GqlRow& row, UndoLog& undo,
                     GroupLog* group_log, uint64_t position, EntityId node, uint64_t link,
                     const EdgeRef* edge) {
  ZV_ASSERT(position < automaton.positions.size(), "an arrival's position ", position,
            " lies in an automaton of ", automaton.positions.size());
  const AutomatonPosition& at = automaton.positions[position];
  if (at.collections && std::find(at.collections->begin(), at.collections->end(),
                                  node.collection) == at.collections->end())
    return false;
  const AutomatonLink* crossed = nullptr;
  if (edge != nullptr) {
    ZV_ASSERT(link < automaton.links.size(), "an arrival's link ", link,
              " lies in an automaton of ", automaton.links.size());
    crossed = &automaton.links[link];
    ZV_ASSERT(crossed->kind != AutomatonLink::Kind::SameNode, "an edge move crosses an edge link");
    if (crossed->slot && !bind_slot(row, undo, group_log, *crossed->slot,
                                    link_in_repeat(automaton, link), GqlValue::edge(*edge)))
      return false;
  }
  if (at.slot && !bind_slot(row, undo, group_log, *at.slot, position_in_repeat(automaton, position),
                            GqlValue::node(node)))
    return false;
  if (crossed != nullptr && crossed->kind == AutomatonLink::Kind::EdgeWithPredicate &&
      !ZV_TRY(arrival_predicate_holds(ctx, crossed->predicate, row)))
    return false;
  if (at.predicate && !ZV_TRY(arrival_predicate_holds(ctx, *at.predicate, row))) return false;
  return true;
}

QResult<void> finish_path_row(GqlBudget& meter, const PathAutomaton& automaton, GqlRow& row,
                              std::vector<std::vector<GqlValue>> lists, StepPtr path) {
  ZV_ASSERT(lists.size() == automaton.group_slots.size(), "a finished row has ", lists.size(),
            " group lists for ", automaton.group_slots.size(), " group slots");
  uint64_t list_bytes = 0;
  for (size_t index = 0; index < lists.size(); ++index) {
    const GroupSlot& group = automaton.group_slots[index];
    ZV_ASSERT(group.slot < row.size(), "a group slot ", group.slot, " lies in its row of ",
              row.size());
    GqlValue list = ZV_TRY(GqlValue::list(std::move(lists[index]), group.element));
    const uint64_t bytes = value_total_bytes(list);
    list_bytes = bytes > kBudgetUnlimited - list_bytes ? kBudgetUnlimited : list_bytes + bytes;
    row[group.slot] = std::move(list);
  }
  if (automaton.path_slot) {
    ZV_ASSERT(*automaton.path_slot < row.size(), "a path slot ", *automaton.path_slot,
              " lies in its row of ", row.size());
    row[*automaton.path_slot] = GqlValue::path(std::move(path));
  }
  if (list_bytes > 0) {
    // A step, then the lists held for a moment: the peak shows them, the holding does not keep
    // them.
    ZV_TRY(meter.charge(BudgetResource::ListBytes, list_bytes));
    meter.release(BudgetResource::ListBytes, list_bytes);
  }
  return {};
}

}  // namespace zorvial::engine
