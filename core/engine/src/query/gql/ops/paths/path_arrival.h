// Arrival: how a path search advances onto a position of its automaton with a node (and,
// after an edge move, the edge it crossed). Arrival tests the position's collections, writes
// the edge and the node into their slots of the search's working row, joins with slots that
// already hold a value, and runs the edge and node predicates through the host. Every write is
// logged so that a search takes it back when it backtracks; writes inside a repeat also go to
// the group log, whose order is the arrival order along the path, so that a finished row turns
// them into one list per group variable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/paths/path_automaton.h"
#include "core/engine/src/query/gql/value/gql_value.h"

namespace zorvial::engine {

// One write into the working row: its slot and the value it replaced.
struct UndoEntry {
  uint64_t slot = 0;
  GqlValue previous;
};
using UndoLog = std::vector<UndoEntry>;

// One write inside a repeat: its slot and the value written, in arrival order.
struct GroupEntry {
  uint64_t slot = 0;
  GqlValue value;
};
using GroupLog = std::vector<GroupEntry>;

// True when position `position` lies inside one of the automaton's repeats.
bool position_in_repeat(const PathAutomaton& automaton, uint64_t position);
// True when link `link` lies inside one of the automaton's repeats.
bool link_in_repeat(const PathAutomaton& automaton, uint64_t link);

// Writes `value` into `slot` of `row`. Outside a repeat a slot that already holds a non-Null
// value is left alone and the bind succeeds only when the two values are equal (three-valued:
// a Null on either side fails); a Null slot is written and logged. Inside a repeat the value is
// appended to `group_log` (when given), logged and written over the previous iteration's value;
// that always succeeds. REQUIRES: slot < row.size().
bool bind_slot(GqlRow& row, UndoLog& undo, GroupLog* group_log, uint64_t slot, bool in_repeat,
               GqlValue value);

// Takes back every write logged after `mark`, newest first, and truncates the log to it.
void undo_bindings(GqlRow& row, UndoLog& undo, size_t mark);

// Arrives at `position` with `node` and, after an edge move over link `link`, with `edge`
// (null for a step move; `link` is then ignored). False: the path may not go on (the node is
// outside the position's collections, a join failed, or a predicate answered FALSE or NULL).
// On false or an error the caller undoes to the mark it took before the call. Errors: the
// host's.
[[nodiscard]] QResult<bool> arrive(ExecCtx& ctx, const PathAutomaton& automaton, GqlRow& row,
                                   UndoLog& undo, GroupLog* group_log, uint64_t position,
                                   EntityId node, uint64_t link, const EdgeRef* edge);

// Finishes a produced row: each of `lists` (one per GroupSlot, in the automaton's order)
// becomes a List value in its group slot, and `path` goes to the path slot when there is one.
// The lists' byte sizes are checked transiently against list_bytes. Errors: Cancelled,
// BudgetExceeded ListBytes, InvalidInput for a list nested too deep.
[[nodiscard]] QResult<void> finish_path_row(GqlBudget& meter, const PathAutomaton& automaton,
                                            GqlRow& row, std::vector<std::vector<GqlValue>> lists,
                                            StepPtr path);

}  // namespace zorvial::engine
