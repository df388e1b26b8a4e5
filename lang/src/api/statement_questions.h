// The questions the C calls ask of a compiled statement, answered here so that no caller switches
// over the compiled kinds: whether it answers rows a query or a cursor may hand out, whether an
// explicit transaction may run it, the write plan a prepared statement runs directly, and the
// transaction word a statement's text opens with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lang/src/run/statement_outcome.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/statement/prepared_plan.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

inline constexpr std::string_view kExplainPagesNoRows =
    "an EXPLAIN pages no rows: it is one text answer";
inline constexpr std::string_view kNotRowSelect =
    "this statement is not a row SELECT and pages no rows";

// Whether the plan is an EXPLAIN of a catalog listing (one text answer).
bool is_explained_listing(const PreparedPlan& plan);

// None when a query cursor can page the plan's rows (a row or edge-table SELECT, a GQL query, a
// catalog listing that is not explained); else why not (kExplainPagesNoRows or kNotRowSelect).
std::optional<std::string_view> paging_refusal(const PreparedPlan& plan);

// None when the plan answers rows a query hands out (a row, aggregate, edge-table or GQL SELECT,
// a catalog listing that is not explained); else the outcome its kind would answer (a Written
// count for a write, a Plan for the rest), so that a query refuses it as it refuses that outcome.
std::optional<StatementOutcome> query_refused_shape(const PreparedPlan& plan);

// Why an explicit transaction refuses the plan: a schema change commits on its own, a
// transaction word would end or nest the transaction. None for every other plan.
std::optional<std::string> transaction_refusal_reason(const PreparedPlan& plan);

// The write plan of a Write plan, null for every other kind.
const WritePlan* write_plan_of(const PreparedPlan& plan);

// The first word of `sql` (after leading Unicode White_Space, the longest run of ASCII letters,
// upper-cased) when it is BEGIN, START, COMMIT, ROLLBACK or END, read from the first token of
// the parse of `sql` that filled `facts`. Only where that white space holds a character the
// lexer does not skip (a vertical tab, a White_Space character outside ASCII) is the rest after
// it scanned again for its first token.
std::optional<std::string_view> leading_transaction_word(std::string_view sql,
                                                         const ParseFacts& facts);

}  // namespace zorvial::lang
