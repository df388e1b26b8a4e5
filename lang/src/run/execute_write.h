// This folder: compiled SQL plans run below the statement runner: the dispatcher of compiled
// writes (this file) with the transaction words, bulk scopes and SET LOCAL, the handlers of row
// writes and schema changes in the subfolders below it (writes/, schema/), a compiled SELECT run
// (read_settings.h), and what every executor shares (statement_outcome.h).
//
// execute_write_plan: one compiled write executed against a database held exclusively by the
// single writer, answering Written or Message. Row writes stay in the open transaction for the
// caller to commit; schema changes, COMMIT and the outermost END BULK commit here. The
// compiler's `notices` are reported only when the answer is a Message. `interrupt` (null: none)
// stops a long write within one batch. A statement that fails after changing the store since its
// last commit marks the writer failed (engine error Failed until a rollback), so none of its rows
// can become durable; one that fails before its first write leaves the writer usable. COMMIT and
// ROLLBACK clear `settings`, SET LOCAL sets them; the bulk scope depth is the database's.
#pragma once

#include <span>
#include <string>

#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/run/read_settings.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/src/sql/plan/write/write_plan.h"

namespace zorvial::lang {

[[nodiscard]] QlResult<StatementOutcome> execute_write_plan(engine::Database& db,
                                                            ReadSettings& settings,
                                                            const WritePlan& plan,
                                                            std::span<const std::string> notices,
                                                            const engine::QueryBudget& budget,
                                                            const engine::Interrupt* interrupt);

}  // namespace zorvial::lang
