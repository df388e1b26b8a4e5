// A SQL session over a private database for tests: a fresh directory, one SqlDatabase over
// the open database, and `run`, which runs one statement through the statement runner the way a
// statement run on its own is run: as one write, unlimited and uninterrupted, committed after
// success and rolled back after failure. `explain` answers the EXPLAIN text of the C interface's
// EXPLAIN call, settled alike. `restart` closes the database and opens the same directory again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "core/kernel/src/testing/temp_dir.h"
#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/src/statement/sql_database.h"

namespace zorvial::lang::testing {

class SqlSession {
 public:
  SqlSession();
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;

  // Runs `sql` with `params` as $1, $2, … (SqlDatabase::sql); on success the transaction is
  // committed and the statement settings cleared, on failure the catalog is restored from what
  // is durable. A failing commit is the statement's failure.
  [[nodiscard]] QlResult<StatementOutcome> run(std::string_view sql,
                                               std::vector<ParamValue> params = {});

  // The EXPLAIN text of `sql`, committed or rolled back as `run` does: a row SELECT or an
  // aggregate, with or without EXPLAIN, runs to its end and is explained; an EXPLAIN of a
  // predicated UPDATE or DELETE answers its prepared description and writes nothing. Any other
  // statement is refused with the C call's Unsupported text before anything of it runs.
  [[nodiscard]] QlResult<std::string> explain(std::string_view sql,
                                              std::vector<ParamValue> params = {});

  // Prepares `sql` once (prepare_sql) and runs it with each of `lists` in turn, the first
  // compiling the plan and every later one rebinding it; each run committed or rolled back as
  // `run` does. A failed rebind drops the plan, and the next run prepares it again.
  [[nodiscard]] std::vector<QlResult<StatementOutcome>> run_prepared(
      std::string_view sql, std::vector<std::vector<ParamValue>> lists);

  // Closes the database and opens its directory again.
  void restart();

  engine::Database& db() { return *db_; }
  SqlDatabase& sql() { return *sql_; }
  const std::string& path() const { return path_; }

 private:
  template <class T>
  [[nodiscard]] QlResult<T> settled(std::string_view sql, QlResult<T> outcome);
  void open();

  kernel::testing::TempDir dir_;
  std::string path_;
  std::optional<engine::Database> db_;
  std::optional<SqlDatabase> sql_;
};

}  // namespace zorvial::lang::testing
