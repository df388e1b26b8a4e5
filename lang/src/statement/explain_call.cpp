#include "lang/src/statement/explain_call.h"

#include <utility>

#include "core/engine/src/query/api.h"
#include "lang/src/explain/explain_statement.h"
#include "lang/src/statement/gql_statement.h"
#include "lang/src/statement/prepared_plan.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

namespace {

// The statements the call runs to explain them, or describes (an EXPLAIN of a predicated
// UPDATE or DELETE). Any other is refused after it compiled, so a parameter or compile error
// is reported first, and nothing of it runs.
bool explained_by_the_call(Statement::Tag tag) {
  using Tag = Statement::Tag;
  return tag == Tag::Select || tag == Tag::ExplainSelect || tag == Tag::ExplainWrite ||
         tag == Tag::ExplainDropTable || tag == Tag::ExplainAlterTable || tag == Tag::GraphSelect ||
         tag == Tag::ExplainGraphSelect;
}

QlError explain_call_refusal() { return QlError::unsupported(std::string(kExplainCallRefusal)); }

}  // namespace

QlResult<std::string> explain_statement(SqlDatabase& db, std::string_view text,
                                        std::vector<ParamValue> params) {
  uint64_t param_count = 0;
  Statement statement = ZV_TRY(parse(text, param_count));
  const Statement::Tag tag = statement.tag();
  // Compiling runs nothing: a write's plan is dropped below, unexecuted.
  const PreparedPlan plan = ZV_TRY(compile_plan(db, std::move(statement), param_count,
                                                std::move(params), unlimited_budget(), nullptr));
  if (!explained_by_the_call(tag)) return std::unexpected(explain_call_refusal());
  // Unlimited and uninterrupted: only the engine's fixed caps bound the run.
  const engine::StatementStop stop;
  using C = CompiledStatement;
  const C::Variant& kind = plan.compiled.value;
  if (const auto* rows = std::get_if<C::Select>(&kind))
    return explain_rows(db.db(), rows->plan, db.settings(), plan.notices, plan.reasons, stop);
  if (const auto* rows = std::get_if<C::ExplainSelect>(&kind))
    return explain_rows(db.db(), rows->plan, db.settings(), plan.notices, plan.reasons, stop);
  if (const auto* groups = std::get_if<C::Aggregate>(&kind))
    return explain_aggregate(db.db(), groups->plan, plan.notices, plan.reasons, stop);
  if (const auto* groups = std::get_if<C::ExplainAggregate>(&kind))
    return explain_aggregate(db.db(), groups->plan, plan.notices, plan.reasons, stop);
  // The prepared description of a predicated write, a DROP TABLE or an ALTER TABLE; the notice
  // of an edge-table EXPLAIN is not one.
  if (const auto* described = std::get_if<C::Text>(&kind);
      described &&
      (tag == Statement::Tag::ExplainWrite || tag == Statement::Tag::ExplainDropTable ||
       tag == Statement::Tag::ExplainAlterTable))
    return described->text;
  if (const auto* gql = std::get_if<C::Gql>(&kind))
    return explain_gql_statement(db.db(), *gql->plan.plan, gql->params, plan.notices, stop,
                                 db.settings().ef_search);
  if (const auto* gql = std::get_if<C::ExplainGql>(&kind))
    return explain_gql_statement(db.db(), *gql->plan.plan, gql->params, plan.notices, stop,
                                 db.settings().ef_search);
  return std::unexpected(explain_call_refusal());
}

}  // namespace zorvial::lang
