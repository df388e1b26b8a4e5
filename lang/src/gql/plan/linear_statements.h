// The statements of a query part other than a plain MATCH, as branches of plan_match's loop:
// LET, FILTER, FOR and CALL, and a MATCH together with the placement of the EXISTS subqueries
// its predicates hold. Each appends its steps after those of the statements before it; the
// ExistsApply steps of a MATCH are the only steps inserted among steps already planned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/gql/plan/planner_state.h"
#include "lang/src/syntax/sql/gql_ast.h"

namespace zorvial::lang {

// A MATCH (or OPTIONAL MATCH, unwrapped) with its EXISTS subqueries: filter-mode applies for
// whole EXISTS conjuncts, value-mode applies into hidden slots for EXISTS inside others, each
// inserted after the last step binding a variable its body names. Error: unsupported "EXISTS
// { ... } in the WHERE of an element inside a quantifier, ..." for an EXISTS a path search
// would run.
[[nodiscard]] QlResult<void> plan_match_with_exists(PlannerState& state, const MatchClause& match,
                                                    uint32_t stage, uint16_t& pattern_counter,
                                                    std::vector<std::string>& notices);

// One Let step for all items, each read against the scope before the LET. Error: 42703 "`{}`
// reads `{}`, which the same LET assigns: ..." for an item reading another item's new name.
[[nodiscard]] QlResult<void> plan_let_statement(PlannerState& state, const GqlStatement::Let& let,
                                                uint32_t stage, uint16_t& pattern_counter,
                                                std::vector<std::string>& notices);

// The predicate's conjuncts moved into seeds where an index answers them, the rest one Filter;
// its EXISTS conjuncts filter-mode applies after it.
[[nodiscard]] QlResult<void> plan_filter_statement(PlannerState& state,
                                                   const GqlStatement::Filter& filter,
                                                   uint32_t stage, uint16_t& pattern_counter,
                                                   std::vector<std::string>& notices);

// An Unnest step. Error: 42804 "FOR {} IN {}: {1} is {}, not a list".
[[nodiscard]] QlResult<void> plan_for_statement(PlannerState& state, const GqlStatement::For& each,
                                                uint32_t stage, uint16_t& pattern_counter,
                                                std::vector<std::string>& notices);

// A CallApply over the body planned with only its imports visible. Errors: 42703 "CALL imports
// `{}`, which is not bound before the CALL"; 42712 for a returned name still visible outside.
[[nodiscard]] QlResult<void> plan_call_statement(PlannerState& state,
                                                 const GqlStatement::Call& call, uint32_t stage,
                                                 uint16_t& pattern_counter,
                                                 std::vector<std::string>& notices);

}  // namespace zorvial::lang
