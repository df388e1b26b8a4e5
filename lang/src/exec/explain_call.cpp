#include "lang/src/exec/explain_call.h"

#include <utility>

#include "core/engine/src/query/api.h"
#include "lang/src/compile/exec/standard_seams.h"
#include "lang/src/compile/explain/explain_statement.h"
#include "lang/src/compile/mod/compile_statement.h"
#include "lang/src/exec/prepared_plan.h"
#include "lang/src/parser/parser.h"

namespace zorvial::lang {

namespace {

constexpr std::string_view kGqlRuntimeMissing =
    "GQL statements need the GQL runtime, which this build does not have yet";

// The statements the call runs to explain them, or describes (an EXPLAIN of a predicated
// UPDATE or DELETE). Any other is refused before it is compiled, so nothing of it runs.
bool explained_by_the_call(Statement::Tag tag) {
  using Tag = Statement::Tag;
  return tag == Tag::Select || tag == Tag::ExplainSelect || tag == Tag::ExplainWrite ||
         tag == Tag::GraphSelect || tag == Tag::ExplainGraphSelect;
}

QlError explain_call_refusal() { return QlError::unsupported(std::string(kExplainCallRefusal)); }

}  // namespace

QlResult<std::string> explain_statement(SqlDatabase& db, std::string_view text,
                                        std::vector<ParamValue> params) {
  Statement statement = ZV_TRY(parse(text));
  const Statement::Tag tag = statement.tag();
  if (!explained_by_the_call(tag)) return std::unexpected(explain_call_refusal());
  std::vector<std::string> notices;
  CompileCall call;
  call.seams = standard_compile_seams(db.settings());
  call.ef_search = db.settings().ef_search;
  call.budget = unlimited_budget();
  const CompileOutcome compiled =
      ZV_TRY(compile_statement(db.db(), std::move(statement), std::move(params), notices, call));
  // Unlimited and uninterrupted: only the engine's fixed caps bound the run.
  const engine::StatementStop stop;
  using C = CompiledStatement;
  const C::Variant& kind = compiled.statement.value;
  if (const auto* rows = std::get_if<C::Select>(&kind))
    return explain_rows(db.db(), rows->plan, db.settings(), notices, compiled.rebind_reasons, stop);
  if (const auto* rows = std::get_if<C::ExplainSelect>(&kind))
    return explain_rows(db.db(), rows->plan, db.settings(), notices, compiled.rebind_reasons, stop);
  if (const auto* groups = std::get_if<C::Aggregate>(&kind))
    return explain_aggregate(db.db(), groups->plan, notices, compiled.rebind_reasons, stop);
  if (const auto* groups = std::get_if<C::ExplainAggregate>(&kind))
    return explain_aggregate(db.db(), groups->plan, notices, compiled.rebind_reasons, stop);
  // The prepared description of a predicated write; the notice of an edge-table EXPLAIN is not.
  if (const auto* described = std::get_if<C::Text>(&kind);
      described && tag == Statement::Tag::ExplainWrite)
    return described->text;
  if (std::holds_alternative<C::Gql>(kind) || std::holds_alternative<C::ExplainGql>(kind))
    return std::unexpected(QlError::unsupported(std::string(kGqlRuntimeMissing)));
  return std::unexpected(explain_call_refusal());
}

}  // namespace zorvial::lang
