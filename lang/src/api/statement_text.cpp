/*
 * Parses a statement once and later compiles what that parse gave. read_statement gathers the
 * parse result, parameter count and transaction word; compile_read_statement consumes them,
 * passing a parse error on unchanged.
 */
#include "lang/src/api/statement_text.h"

#include <utility>

#include "lang/src/api/statement_questions.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

StatementText read_statement(std::string_view text) {
  ParseFacts facts;
  // Must run before the facts are read: it fills the count and the first token used below.
  QlResult<Statement> statement = parse(text, facts);
  return StatementText{std::move(statement), facts.highest_param,
                       leading_transaction_word(text, facts)};
}

QlResult<PreparedPlan> compile_read_statement(SqlDatabase& db, StatementText read,
                                              std::vector<ParamValue> params,
                                              const engine::QueryBudget& budget,
                                              const engine::Interrupt* interrupt,
                                              bool keep_parsed) {
  if (!read.statement) return std::unexpected(std::move(read.statement).error());
  if (!keep_parsed)
    return compile_plan(db, std::move(*read.statement), read.param_count, std::move(params), budget,
                        interrupt);
  // The statement is passed without a move here, so that it is still whole when it moves into the
  // plan below.
  PreparedPlan plan = ZV_TRY(
      compile_plan(db, *read.statement, read.param_count, std::move(params), budget, interrupt));
  plan.parsed = std::move(*read.statement);
  return plan;
}

}  // namespace zorvial::lang
