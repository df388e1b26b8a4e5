#include "lang/src/statement/language_seams.h"

#include <memory>
#include <utility>

#include "lang/src/gql/plan_gql_query.h"
#include "lang/src/statement/gql_statement.h"
#include "lang/src/statement/standard_seams.h"

namespace zorvial::lang {

CompileSeams language_compile_seams(const ReadSettings& settings) {
  CompileSeams seams = standard_compile_seams(settings);
  seams.plan_gql_query = [](engine::Database& db, const GraphTableSelect& query,
                            std::vector<std::string>& notices,
                            std::optional<uint64_t> ef_search) -> QlResult<GraphTablePlan> {
    GqlPlan plan = ZV_TRY(plan_gql_query(db, query, notices, ef_search));
    return GraphTablePlan{std::make_shared<const GqlPlan>(std::move(plan))};
  };
  seams.gql_composite_json = gql_value_json;
  return seams;
}

}  // namespace zorvial::lang
