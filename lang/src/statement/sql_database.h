// This folder: the statement level, the one place a SQL statement runs on an open database:
// SqlDatabase (this file), the dispatcher with its routing (compile_dispatch.h), prepared plans
// with their rebind (prepared_plan.h, rebind_plan.h), the EXPLAIN of the C interface's EXPLAIN
// call (explain_call.h) and the run and EXPLAIN of GQL statements (gql_statement.h).
//
// SqlDatabase: an open engine Database seen from SQL, with the handle's statement settings. It
// borrows the database, which must outlive it. `sql`, `compile` followed by `run`, and
// `execute_compiled` need exclusive access (the single writer, or a reader snapshot's mutex for a
// read-only database); `query` needs shared access and never writes. The runner keeps no state
// between statements but the statement settings.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/run/read_settings.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/src/sql/plan/write/write_plan.h"

namespace zorvial::lang {

struct PreparedPlan;

class SqlDatabase {
 public:
  explicit SqlDatabase(engine::Database& db) : db_(db) {}
  // A face whose statements start with `settings` in force (a read view of the thread that holds
  // the writer in an open transaction takes the writer's).
  SqlDatabase(engine::Database& db, ReadSettings settings) : db_(db), settings_(settings) {}

  engine::Database& db() { return db_; }
  const ReadSettings& settings() const { return settings_; }

  // Parses `text` (one statement, an optional `;`), compiles it with `params` as $1, $2, … under
  // `budget` and `interrupt` (null: none), and runs it by its kind: rows, a write's count, an
  // EXPLAIN or notice text, or a message. Errors: the parser's, the compiler's, the run's.
  [[nodiscard]] QlResult<StatementOutcome> sql(std::string_view text,
                                               std::vector<ParamValue> params,
                                               const engine::QueryBudget& budget,
                                               const engine::Interrupt* interrupt);

  // The two halves of `sql`, for callers that look at the compiled kind before it runs (the
  // service barrier, the catalog-change note): a one-shot plan (no parsed form kept), then its
  // run with the budget's deadline and `interrupt` reaching the engine.
  [[nodiscard]] QlResult<PreparedPlan> compile(std::string_view text,
                                               std::vector<ParamValue> params,
                                               const engine::QueryBudget& budget,
                                               const engine::Interrupt* interrupt);
  [[nodiscard]] QlResult<StatementOutcome> run(const PreparedPlan& plan,
                                               const engine::QueryBudget& budget,
                                               const engine::Interrupt* interrupt);

  // Runs a prepared, bound plan of any kind that does not write, unlimited and uninterrupted; the
  // plan is only read. A Write plan is refused with Unsupported "a writing statement runs through
  // `SqlDatabase::sql`, which takes the mutable borrow one writer needs" and nothing runs.
  [[nodiscard]] QlResult<StatementOutcome> query(const PreparedPlan& plan);

  // Executes one compiled write (execute_write_plan over this database and its settings).
  [[nodiscard]] QlResult<StatementOutcome> execute_compiled(const WritePlan& plan,
                                                            std::span<const std::string> notices,
                                                            const engine::QueryBudget& budget,
                                                            const engine::Interrupt* interrupt);

  // The writer's commit, rollback and release clear the statement settings.
  void clear_statement_settings() { settings_ = {}; }

 private:
  // Runs a plan of a kind that does not write under `stop`.
  [[nodiscard]] QlResult<StatementOutcome> read(const PreparedPlan& plan,
                                                const engine::StatementStop& stop);

  engine::Database& db_;
  ReadSettings settings_;
};

}  // namespace zorvial::lang
