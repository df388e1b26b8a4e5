// These files: the questions the GQL planners ask of parsed expressions before resolving them:
// their children in one fixed order, whether they hold an aggregate or an EXISTS, which
// variables they read, their distinct aggregate calls and EXISTS subqueries (by structural
// equality, ast_expr_eq), the names an EXISTS body mentions, and the split of an element's
// WHERE that lifts its EXISTS tests out. All but the split read the tree and change nothing.
#pragma once

#include <string>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/syntax/sql/gql_ast.h"

namespace zorvial::lang {

// The direct sub-expressions: binary forms left then right; Not, Neg, IsNull, Cast, PathCall
// their operand; InList the tested expression then the items; Case the operand, each arm's
// WHEN and THEN, the ELSE; Coalesce, ScalarCall, List their elements; an Aggregate its argument
// (none for COUNT(*)); an IndexCall its expression operands. An EXISTS body is not walked.
std::vector<const AstExpr*> expr_children(const AstExpr& expr);

// Whether the expression is or holds an aggregate call, outside EXISTS bodies.
bool expr_contains_aggregate(const AstExpr& expr);
// Whether the expression is or holds an EXISTS subquery, aggregate arguments included.
bool expr_contains_exists(const AstExpr& expr);

// Appends each variable read (a Name, the variable of a Property) not in the list yet, in walk
// order (an expression before its children).
void collect_variable_names(const AstExpr& expr, std::vector<std::string>& names);

// Appends each aggregate call (not walked further) unless an equal one is listed already.
void collect_aggregates(const AstExpr& expr, std::vector<const AstExpr*>& calls);
// The same for EXISTS subqueries.
void collect_exists(const AstExpr& expr, std::vector<const AstExpr*>& subqueries);

// Appends, duplicates kept, every name the statements mention, in order (see the planner's
// EXISTS placement): path variables, element variables and the names in their WHERE and COST,
// the MATCH's WHERE, LET, FILTER and FOR expressions, CALL imports; an EXISTS inside an
// expression contributes its own body's names.
void names_mentioned(const std::vector<GqlStatement>& statements, std::vector<std::string>& names);

// Whether a node's WHERE, an edge's WHERE or COST, or any element of a group holds an EXISTS.
bool element_has_exists(const PatternElement& element);

// Takes the EXISTS conjuncts out of an element's WHERE into `lifted`, leaving the others as a
// left-deep AND (no WHERE when none stays). `restricted`: the element is inside a quantifier,
// a quantified edge, in a selective path pattern, or the predicate is a COST. Error: the
// unsupported EXISTS-in-a-path-search text when restricted and an EXISTS is there (the WHERE
// is dropped with it).
[[nodiscard]] QlResult<void> lift_exists_conjuncts(std::optional<AstExpr>& where, bool restricted,
                                                   std::vector<AstExpr>& lifted);

// An AND's conjuncts, left operand's first; any other expression is one conjunct.
void split_ast_conjuncts(AstExpr expr, std::vector<AstExpr>& out);
// The left-deep AND of the conjuncts; none for an empty list.
std::optional<AstExpr> join_conjuncts(std::vector<AstExpr> conjuncts);

}  // namespace zorvial::lang
