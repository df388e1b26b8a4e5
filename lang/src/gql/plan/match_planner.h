// The MATCH planner: the statements of one query part (MATCH, OPTIONAL MATCH, LET, FILTER, FOR,
// CALL), in written order, become steps of the current step list (PlannerState::steps). Every
// pattern starts from a seed (a key lookup, index postings, a bound variable or a label scan)
// and grows edge by edge; an element predicate runs at the first step after which every slot it
// reads is bound; a conjunct of the MATCH's WHERE becomes part of a seed or is tested once,
// after the whole pattern. A pattern that could only start by testing a predicate on every row
// of a label is refused with the index that would answer it.
//
// EXISTS subqueries become ExistsApply steps (filter mode for a whole conjunct, value mode into
// a hidden BOOLEAN slot otherwise); their bodies are planned by this same planner.
//
// Every function answers success or the first error; on an error the caller discards the plan,
// so the state left behind does not matter.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/gql/plan/automaton/compiled_pattern.h"
#include "lang/src/gql/plan/planner_state.h"
#include "lang/src/gql/plan/seeds/seed_choice.h"
#include "lang/src/syntax/sql/gql_ast.h"

namespace zorvial::lang {

// The deepest AND the planner joins: the parser's cap on an expression's operator depth.
inline constexpr uint32_t kMaxPlannedFilterDepth = 256;

// Plans the statements in written order into the current step list. `pattern_counter` numbers
// the path patterns of a query part, its CALL bodies and EXISTS bodies in one sequence;
// `notices` receives the compile's notices.
[[nodiscard]] QlResult<void> plan_match(PlannerState& state,
                                        std::span<const GqlStatement> statements, uint32_t stage,
                                        uint16_t& pattern_counter,
                                        std::vector<std::string>& notices);

// One MATCH whose EXISTS subqueries the caller has taken out: its path patterns compiled, each
// part seeded and expanded, then the trailing filter of the predicates left.
[[nodiscard]] QlResult<void> plan_match_clause(PlannerState& state, const MatchClause& match,
                                               uint16_t& pattern_counter,
                                               std::vector<std::string>& notices);

// The steps of an EXISTS body, moved out of the step list; the body's slots are hidden and the
// bound list cut back after it. Error: unsupported "CALL inside an EXISTS body: ..." for a CALL
// at the body's top level, before anything is planned.
[[nodiscard]] QlResult<std::vector<PlanStep>> plan_exists_body(PlannerState& state,
                                                               std::span<const GqlStatement> body,
                                                               uint32_t stage,
                                                               uint16_t& pattern_counter,
                                                               std::vector<std::string>& notices);

// Value-mode applies for the outermost EXISTS of the expressions, appended at the end of the
// step list; equal subqueries share one slot and one apply.
[[nodiscard]] QlResult<void> plan_value_exists(PlannerState& state,
                                               std::span<const AstExpr* const> exprs,
                                               uint32_t stage, uint16_t& pattern_counter,
                                               std::vector<std::string>& notices);

// The EXISTS of a RETURN (its items, GROUP BY keys and ORDER BY keys), before its stage steps.
[[nodiscard]] QlResult<void> plan_return_exists(PlannerState& state, const ReturnClause& ret,
                                                uint32_t stage, uint16_t& pattern_counter,
                                                std::vector<std::string>& notices);

// The conjuncts whose slots are all bound; the others are appended to `deferred` in order.
std::vector<GqlExpr> split_ready_predicates(std::span<const uint16_t> bound,
                                            std::vector<Conjunct> conjuncts,
                                            std::vector<Conjunct>& deferred);

// The AND of the expressions in order, refused when it would be deeper than the parser lets one
// expression be: unsupported "a filter the planner joins chains more than 256 operators: split
// its conditions over several MATCH or FILTER statements". None for an empty list.
[[nodiscard]] QlResult<std::optional<GqlExpr>> join_planned_conjuncts(std::vector<GqlExpr> exprs);

// Appends one Filter with `placement` for the AND of the expressions; nothing for none.
[[nodiscard]] QlResult<void> push_conjunction_filter(PlannerState& state,
                                                     std::vector<GqlExpr> exprs,
                                                     FilterPlacement placement);

// The operator depth of a resolved expression, counted as the parser counts it.
uint32_t planned_expr_height(const GqlExpr& expr);

// The collections a Seed reads: the labels' collections, or, with no label, every collection
// of the graph in the catalog's order (listed once, cached in the state). Errors: the catalog's,
// converted.
[[nodiscard]] QlResult<std::vector<engine::CollectionId>> seed_collections(
    PlannerState& state, const PatternPosition& node);

// The unsupported error refusing a label scan that tests `predicate` on every row of the node's
// label, with the DDL or the rewrite that answers it. The suggested DDL quotes a label or
// property that is not a simple identifier, so pasting it creates the index it names.
QlError label_scan_refusal(const PatternPosition& node, const GqlExpr& predicate);

}  // namespace zorvial::lang
