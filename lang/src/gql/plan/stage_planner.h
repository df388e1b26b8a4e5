// These files: the planners that turn one query part into steps: the MATCH planner with its
// seeds and expansions, the EXISTS subqueries, the linear statements (LET, FILTER, FOR, CALL,
// OPTIONAL MATCH) and the stage planner of a RETURN (this file). They call each other, so they
// live together.
//
// The stage planner plans one RETURN over the steps the statements of its part left: it names
// and checks the returned columns against their reader, places each ORDER BY key over the
// projected row or in a hidden sort column, groups and aggregates, types every column, and
// appends the closing steps in this order: Aggregate (with the outer HAVING's Filter right
// after it), Project, Distinct, Sort, Page. It answers the scope the next reader resolves
// names in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/gql/bind/param_types.h"
#include "lang/src/gql/bind/scope.h"
#include "lang/src/gql/plan/gql_plan.h"
#include "lang/src/syntax/sql/gql_ast.h"

namespace zorvial::lang {

// Who reads a stage's columns. A reader that names columns gets each column named once; SQL
// readers (OuterSelect, Final) take no element values.
enum class StageReader : uint8_t { NextStage = 0, OuterSelect = 1, Final = 2, AfterCall = 3 };

// "the next stage", "the outer SELECT", "", "the statements after the CALL".
std::string_view stage_reader_words(StageReader reader);

struct StageOutput {
  Scope scope{nullptr};                                  // one slot per column, in column order
  std::vector<std::optional<std::string>> column_names;  // hidden sort columns: none
  size_t project_step = 0;  // index of the Project step in the plan's step list
  std::vector<std::string> returned_names;
  std::vector<engine::GqlType> returned_types;
  // The seed lineage of the output slots, for a stage that does not group (empty otherwise).
  std::vector<LineageRecord> lineage;
};

// Asked for the first ORDER BY key of a stage that may be fed in that key's order: the key's
// column expression (over the stage's input scope) and its direction. Answers the condition,
// constant for one execution, under which the rows arrive in that order, or none.
using SortSeedPlanner =
    std::function<QlResult<std::optional<GqlExpr>>(const GqlExpr& key, bool descending)>;

struct StageRequest {
  const ReturnClause* ret = nullptr;
  uint16_t stage = 1;  // counted from 1; quoted by messages
  StageReader reader = StageReader::Final;
  bool postgres_names = false;  // name unnamed items as PostgreSQL names select items
  // The outer SELECT's HAVING, tested on the grouped rows; given together with a group_by.
  const AstExpr* extra_condition = nullptr;
  std::span<const LineageRecord> lineage;  // of the input scope's slots
  SortSeedPlanner seed_planner;            // empty: no vector seed is tried
};

// Plans the RETURN: expressions join the plan's table (their texts printed through the scope
// they are resolved in), steps are appended to `steps`, parameter types are unified into
// `params` and the scope's highest parameter number is raised. Errors: the first refusal of the
// column names, sort keys, grouping, column types and counts (see the .cpp), and resolution,
// typing, binding and seed-planner errors unchanged. On failure the steps appended so far stay.
[[nodiscard]] QlResult<StageOutput> plan_stages(GqlPlan& plan, std::vector<PlanStep>& steps,
                                                Scope& scope, ParamTable& params,
                                                const StageRequest& request);

}  // namespace zorvial::lang
