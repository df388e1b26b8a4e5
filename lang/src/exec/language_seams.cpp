/*
 * Takes the standard compile seams for the given settings and sets two GQL hooks on them: one
 * plans a graph query, the other supplies JSON for composite values.
 */
#include "lang/src/exec/language_seams.h"

#include <memory>
#include <utility>

#include "lang/src/compile/exec/standard_seams.h"
#include "lang/src/exec/gql_statement.h"
#include "lang/src/gql/plan/plan_gql_query.h"

namespace zorvial::lang {

CompileSeams language_compile_seams(const ReadSettings& settings) {
  CompileSeams seams = standard_compile_seams(settings);
  seams.plan_gql_query = [](engine::Database& db, const GraphTableSelect& query,
                            std::vector<std::string>& notices,
                            std::optional<uint64_t> ef_search) -> QlResult<GraphTablePlan> {
    GqlPlan plan = ZV_TRY(plan_gql_query(db, query, notices, ef_search));
    // The plan moves into a shared const object, so copies of the GraphTablePlan can share it and
    // none can alter it through this pointer.
    return GraphTablePlan{std::make_shared<const GqlPlan>(std::move(plan))};
  };
  seams.gql_composite_json = gql_value_json;
  return seams;
}

}  // namespace zorvial::lang
