/*
 * Sets up a fresh compile context for one statement, dispatches it, and decides whether the result
 * may be reused. The caller's notices are moved into the context and back again around the
 * dispatch.
 */
#include "lang/src/statement/compile_statement.h"

#include <utility>
#include <variant>

#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/statement/compile_dispatch.h"

namespace zorvial::lang {

int64_t compile_clock_micros(int64_t micros) { return micros < 0 ? 0 : micros; }

QlResult<CompileOutcome> compile_statement(engine::Database& db, Statement statement,
                                           std::vector<ParamValue> params,
                                           std::vector<std::string>& notices, CompileCall call) {
  CompileContext context(db, std::move(params));
  context.now_micros = db.clock() ? compile_clock_micros(db.clock()->now_unix_micros()) : 0;
  context.bind.seams = std::move(call.seams);
  context.ef_search = call.ef_search;
  context.budget = call.budget;
  context.interrupt = call.interrupt;
  context.notices = std::move(notices);
  auto compiled = compile_dispatch(context, std::move(statement));
  // Handed back before the error check; after it, a failed compilation would leave the caller with
  // a moved-from list.
  notices = std::move(context.notices);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  const bool catalog_answer = std::holds_alternative<CompiledStatement::Catalog>(compiled->value);
  // Overwrites whatever the dispatch set, so catalog answers have to be tested here too.
  compiled->reusable = !context.bind.folded_at_prepare && !catalog_answer;
  return CompileOutcome{std::move(*compiled), std::move(context.rebind_reasons)};
}

}  // namespace zorvial::lang
