// The EXPLAIN text of a GQL statement that has run: the frame around the plan's slot and step
// lines, with the run's measured rows and work. The run itself is the caller's (the statement
// runner binds and pulls the plan, folding every page into a GqlRunTotals); nothing here reads
// a row.
#pragma once

#include <span>
#include <string>

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/gql/plan/gql_plan.h"
#include "lang/src/gql/plan/gql_work.h"

namespace zorvial::lang {

// The lines, each ending in a line feed:
//   "GQL plan over graph `{}` ({}), {} stage{s}" -- "the base graph" for the name base in any
//     letter case, else "not read: no pattern has an edge" when no pattern has one, else "a
//     property graph, read as the base graph" when the name is a property graph's (the plan
//     holds the base graph's context), else "a named context", or "a named context no edge has
//     used yet: looked up again each time the statement runs" when the plan names a context
//     the dictionary did not hold;
//   "statement: {}";
//   per stage k: "outer SELECT: reads the rows stage {k-1} returned, as the relation's columns,
//     and nothing else of them" and "stage {k} (the outer SELECT):", or, after the first,
//     "NEXT: stage {k} reads the rows stage {k-1} returned, and nothing else of them" and
//     "stage {k}:"; "  slots:" with the slot lines; "  branch {j} slots:" with the slot lines of
//     each branch of a union in it; "  operators, first to last:" with the step lines;
//   "  columns: {name} {type}, ...";
//   the budget line; "rebind: yes -- ..." with ", and the names no edge has used yet are looked
//     up again then" when a context or an edge type is pending;
//   "rows: {} in {} page(s)"; the work line with the six GQL counters appended;
//   "notice: {}" per notice.
// Error: a failing collection lookup of a slot line; nothing is answered then. REQUIRES: every
// stage's first step is at most the next stage's and within the step list (a panic otherwise).
[[nodiscard]] QlResult<std::string> explain_gql(engine::Database& db, const GqlPlan& plan,
                                                std::span<const std::string> notices,
                                                const GqlRunTotals& run);

}  // namespace zorvial::lang
