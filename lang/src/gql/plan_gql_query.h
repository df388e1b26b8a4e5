// The GQL query planner: the body of a GRAPH_TABLE statement, stage by stage over its NEXT
// chain and UNIONs, with the outer SELECT as the last stage, becomes one GqlPlan. Each query
// part's statements, EXISTS subqueries and RETURN are planned by the stage planners; UNION
// branches are checked and assembled; the graph context is resolved; the statement's text is
// rendered once, for EXPLAIN.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/gql/plan/gql_plan.h"
#include "lang/src/syntax/sql/graph_table.h"

namespace zorvial::lang {

// The most stages a body (its NEXT chain and outer SELECT) has.
inline constexpr size_t kMaxGqlStages = 65535;
// The most steps a plan has whose operator tree is assembled once, at planning (`prebuilt`).
inline constexpr size_t kMaxPrebuiltSteps = 4096;

// Plans the statement. The notices of planning (a property graph read as the base graph, a
// graph context with no edge yet) are appended to `notices` and stay there on a failure;
// `ef_search` is the statement's SET LOCAL ef_search setting at planning. Errors: the
// sub-planners' unchanged; unsupported "a GQL body of more than 65,535 stages"; 42P10 "{}
// position {} is not in select list"; the UNION checks' (union_assembly.h); a catalog or
// dictionary failure, converted.
[[nodiscard]] QlResult<GqlPlan> plan_gql_query(engine::Database& db, const GraphTableSelect& query,
                                               std::vector<std::string>& notices,
                                               std::optional<uint64_t> ef_search = std::nullopt);

}  // namespace zorvial::lang
