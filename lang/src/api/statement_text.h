// StatementText: a statement's text read once, for a call that asks of it before it compiles. The
// one parse answers the statement (or the parse's error) with the count of parameters it takes,
// and the transaction word the text opens with, which stands whether or not the rest parses (the
// service barrier refuses "COMMIT xyz" by its word, not as a syntax error).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/src/budget/budget.h"
#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/statement/prepared_plan.h"
#include "lang/src/statement/sql_database.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

struct StatementText {
  QlResult<Statement> statement;
  uint64_t param_count = 0;  // the highest `$n` the text names
  // BEGIN, START, COMMIT, ROLLBACK or END when the text's first word (after leading Unicode
  // White_Space, its run of ASCII letters, upper-cased) is one of them.
  std::optional<std::string_view> transaction_word;
};

// `text` parsed once (exactly one statement).
StatementText read_statement(std::string_view text);

// Compiles the statement `read` holds with `params` under `budget` and `interrupt` (null: none).
// With `keep_parsed` the plan keeps a copy of the parsed form, so that it may be rebound by
// compiling again (a plan that may go to the plan cache). Errors: the parser's, the compiler's.
[[nodiscard]] QlResult<PreparedPlan> compile_read_statement(SqlDatabase& db, StatementText read,
                                                            std::vector<ParamValue> params,
                                                            const engine::QueryBudget& budget,
                                                            const engine::Interrupt* interrupt,
                                                            bool keep_parsed);

}  // namespace zorvial::lang
