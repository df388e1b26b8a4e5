// PreparedPlan: a SQL statement compiled once and kept, so that it runs many times with new
// parameters. It is owned by exactly one holder at a time (a plan-cache entry, a prepared
// statement handle, or the call running it) and never shared.
//
// StatementKind numbers the ten compiled kinds in their fixed order; it is the compiled
// statement's own variant index.
//
// rebind: in place when the plan has no reason against it and serves again (the typed slots of
// a row or aggregate plan rewritten, a GQL plan's parameter list replaced, the other kinds
// unchanged), otherwise by compiling a copy of the kept parsed form again (never parsing the
// text again), so a value folded or a listing built at prepare is made afresh. A failed in-place
// rebind leaves the plan partly rebound: its holder discards it (or recompiles it) and never runs
// it; a failed recompile leaves the plan as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/budget/budget.h"
#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/compiled/compiled_statement.h"
#include "lang/src/statement/sql_database.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

enum class StatementKind : uint8_t {
  Rows,
  ExplainRows,
  Aggregate,
  ExplainAggregate,
  CatalogListing,
  Write,
  Notice,
  Gql,
  ExplainGql,
  Edges,
};

struct PreparedPlan {
  CompiledStatement compiled;
  std::vector<std::string> notices;  // the compile's notices
  std::vector<std::string> reasons;  // why new parameters cannot go in place; empty: they can
  std::optional<Statement> parsed;   // kept for a recompile; absent in one-shot plans
  uint64_t param_count = 0;          // the highest `$n` the statement names: the count it takes

  StatementKind kind() const { return static_cast<StatementKind>(compiled.kind()); }
  // Whether the plan may be served again from the plan cache or a prepared handle without
  // compiling: false for plans holding a value computed at prepare (the clock, pgcrypto, a
  // scalar subquery, a semi-join walk) and for every catalog listing.
  bool serves_again() const;
  // Whether the plan's kind keeps its parameters in typed slots that a rebind rewrites in place:
  // a row or aggregate SELECT (and their EXPLAIN), a GQL plan, a predicated UPDATE or DELETE.
  bool keeps_typed_slots() const;
  // Whether running the plan changes the catalog (the schema, edge-table and property-graph
  // kinds of a Write), so that every plan compiled before it is stale.
  bool changes_catalog() const;
  // The transaction word of a Begin, Commit, Rollback, BeginBulk or EndBulk write ("BEGIN",
  // "COMMIT", "ROLLBACK", "BEGIN", "END"); none for every other plan.
  std::optional<std::string_view> transaction_word() const;

  // New parameters for the next run. Errors: a count other than `param_count`
  // (parameter_count_fault), the binder's (in place), the compiler's (by recompiling), or
  // recompile's refusal of a plan without its parsed form; a plan whose kind keeps no typed slot
  // and that still names a parameter is refused rather than run on its old values.
  [[nodiscard]] QlResult<void> rebind(SqlDatabase& db, std::vector<ParamValue> params);
  // As `rebind`, a recompile running under `budget` and `interrupt` (null: none).
  [[nodiscard]] QlResult<void> rebind(SqlDatabase& db, std::vector<ParamValue> params,
                                      const engine::QueryBudget& budget,
                                      const engine::Interrupt* interrupt);
  // Compiles a copy of the kept parsed form again with `params`, whatever the reasons (the
  // catalog changed since the plan was compiled). Unsupported "this prepared statement cannot be
  // rebound and did not keep its parsed form" without one; a failure leaves the plan as it was.
  [[nodiscard]] QlResult<void> recompile(SqlDatabase& db, std::vector<ParamValue> params);
  // As `recompile`, under `budget` and `interrupt` (null: none).
  [[nodiscard]] QlResult<void> recompile(SqlDatabase& db, std::vector<ParamValue> params,
                                         const engine::QueryBudget& budget,
                                         const engine::Interrupt* interrupt);
};

// Every work limit at the largest u64 and no deadline: what the C calls compile and run under,
// except a service handle's zorvial_execute and zorvial_tx_execute.
engine::QueryBudget unlimited_budget();

// The parameter fault of a call that gives `given` parameters to a statement whose highest
// `$n` is `taken`: "{given} parameter(s) given, but the statement takes {taken}: ...", naming
// its highest `$n`, or that it names none. None when the two agree.
std::optional<QlError> parameter_count_fault(uint64_t taken, size_t given);

// Compiles `statement`, whose highest `$n` is `param_count`, into a one-shot plan (no parsed form
// kept) under `budget` and `interrupt` (null: none), with the database's statement settings.
// A plan of a kind that keeps no typed slot (every write but the predicated UPDATE and DELETE,
// a catalog listing, a notice, an edge-table read) and that names a parameter gets a rebind
// reason, so a new parameter list compiles it again. Errors: parameter_count_fault's, the
// compiler's.
[[nodiscard]] QlResult<PreparedPlan> compile_plan(SqlDatabase& db, Statement statement,
                                                  uint64_t param_count,
                                                  std::vector<ParamValue> params,
                                                  const engine::QueryBudget& budget,
                                                  const engine::Interrupt* interrupt);

// Parses `text` (exactly one statement), keeps a copy of the parsed form and compiles it with
// `params` under `budget`, uninterrupted. Errors: the parser's, the compiler's.
[[nodiscard]] QlResult<PreparedPlan> prepare_sql(SqlDatabase& db, std::string_view text,
                                                 std::vector<ParamValue> params,
                                                 const engine::QueryBudget& budget);

}  // namespace zorvial::lang
