// PreparedStatement: one SQL text named once and run many times with new parameters, the body of
// the host's prepared statement handle.
//
// Preparing parses the text as one statement and keeps the parsed form; the first run compiles
// that form into a plan that the statement keeps (with the parsed form, for its recompiles), and
// every later run makes that plan ready for its parameters. The text is parsed once, at prepare.
// The statement does not use the plan cache.
//
// States: prepared (the parsed form, no plan) -> compiled (a plan, with the catalog generation it
// was compiled under) -> released. A run that cannot make its plan ready (a failed compile,
// rebind or recompile) leaves the statement prepared, so the next run compiles afresh from the
// parsed form.
// (1) A plan never runs with parameters it was not made ready for: a rebind that failed half way
//     drops the plan rather than leaving it partly rebound.
// (2) A plan compiled under an older catalog generation is compiled again from its kept parsed
//     form before it runs, so it never reads collections or indexes a DDL statement replaced.
// (3) A plan that may not serve again (a value computed at prepare, a catalog listing) is
//     compiled again at every run.
// (4) Every run is unlimited and uninterrupted; a run through the writer is one write,
//     committed after success and rolled back after any failure.
// Thread-safety: one thread at a time (any thread); the Db must outlive the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dist/ffi/db_error.h"
#include "dist/src/service/db.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

// What zorvial_stmt_rebindable answers.
enum class Rebindable : int32_t {
  kRecompiles = 0,  // the plan is compiled again at each run
  kInPlace = 1,     // the plan takes new parameters into its slots
  kNotCompiled = 2,
};

class PreparedStatement {
 public:
  // A statement of `text` once it parses as exactly one statement, keeping the parsed form.
  // Errors: the parser's (Ql).
  [[nodiscard]] static DbResult<PreparedStatement> prepare(std::string_view text);

  // One run for rows on `db`'s read view: the compact JSON text of the rows' objects as one
  // array. Errors: the compile's, rebind's or run's (Ql); Unsupported "a writing statement runs
  // through `SqlDatabase::sql`, which takes the mutable borrow one writer needs" for a write
  // (nothing runs); the Refused answers of query_result for an EXPLAIN or a notice; the read
  // view's refusal when the calling thread holds the writer (single mode).
  [[nodiscard]] DbResult<std::string> query(Db& db, std::vector<lang::ParamValue> params);

  // One run through `db`'s writer as one write: the rows written. On a service handle a compiled
  // transaction word is refused before it runs, and the write records one unnamed statement
  // with its rows for the change feed. A plan that changes the catalog makes the guard's end
  // invalidate the handle's plans, whether it succeeded or not. Errors: the compile's, rebind's
  // or run's (Ql); the service barrier's Statement message; the Refused answers of
  // execute_result (a SELECT: "the statement returns rows: use Db::query or Db::stream");
  // the writer's and the commit's. Nothing of a failed run is committed.
  [[nodiscard]] DbResult<uint64_t> execute(Db& db, std::vector<lang::ParamValue> params);

  // How the next run binds; reads nothing but the statement.
  Rebindable rebindable() const;

  const std::string& sql() const { return sql_; }
  bool compiled() const { return plan_.has_value(); }

 private:
  PreparedStatement(std::string sql, lang::Statement parsed, uint64_t param_count)
      : sql_(std::move(sql)), parsed_(std::move(parsed)), param_count_(param_count) {}

  // The plan made ready for `params` on `view`. `generation` is the catalog generation the view
  // is known to be at (none when it moved while the view was taken: the plan is compiled again);
  // a plan compiled now is labelled `label`. On failure the statement is left without a plan
  // (invariant 1).
  [[nodiscard]] lang::QlResult<const lang::PreparedPlan*> ready(
      lang::SqlDatabase& view, std::optional<uint64_t> generation, uint64_t label,
      std::vector<lang::ParamValue> params);

  std::string sql_;
  // The parsed form while there is no plan (the plan keeps it otherwise).
  std::optional<lang::Statement> parsed_;
  uint64_t param_count_ = 0;  // the highest `$n` the text names
  std::optional<lang::PreparedPlan> plan_;
  uint64_t generation_ = 0;  // the catalog generation plan_ was compiled under
};

}  // namespace zorvial::dist
