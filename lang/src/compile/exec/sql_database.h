// This folder: SQL statement execution: SqlDatabase, the SQL face of an open database, and the
// dispatcher of compiled writes with the transaction words, bulk scopes and SET LOCAL; the
// handlers of row writes and schema changes sit in the subfolders below it.
//
// SqlDatabase: an open engine Database seen from SQL, with the handle's statement settings.
// It borrows the database, which must outlive it; the caller holds it exclusively (the single
// writer) for every write.
#pragma once

#include <span>
#include <string>

#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/compile/exec/frame/statement_outcome.h"
#include "lang/src/compile/walk/read_settings.h"
#include "lang/src/compile/write/write_plan.h"
#include "lang/src/lexer/ql_error.h"

namespace zorvial::lang {

class SqlDatabase {
 public:
  explicit SqlDatabase(engine::Database& db) : db_(db) {}

  engine::Database& db() { return db_; }
  const ReadSettings& settings() const { return settings_; }

  // Executes one compiled write against the database and answers Written or Message. Row
  // writes stay in the open transaction for the caller to commit; schema changes, COMMIT and
  // the outermost END BULK commit here. The compiler's `notices` are reported only when the
  // answer is a Message. `interrupt` (null: none) stops a long write within one batch.
  // A statement that fails after changing the store since its last commit marks the writer
  // failed (engine error Failed until a rollback), so none of its rows can become durable; one
  // that fails before its first write leaves the writer usable. COMMIT and ROLLBACK clear the
  // statement settings, SET LOCAL sets them; the bulk scope depth is the database's.
  [[nodiscard]] QlResult<StatementOutcome> execute_compiled(const WritePlan& plan,
                                                            std::span<const std::string> notices,
                                                            const engine::QueryBudget& budget,
                                                            const engine::Interrupt* interrupt);

  // The writer's commit clears the statement settings.
  void clear_statement_settings() { settings_ = {}; }

 private:
  engine::Database& db_;
  ReadSettings settings_;
};

}  // namespace zorvial::lang
