// The state one call of the GQL query planner threads through its sub-planners (the MATCH, EXISTS
// and stage planners, seed choice, vector seeds): the stage under work and the plan growing.
// It lives for one planning call; a failed call discards it with the plan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/gql/bind/param_types.h"
#include "lang/src/gql/bind/scope.h"
#include "lang/src/gql/plan/gql_plan.h"

namespace zorvial::lang {

struct PlannerState {
  engine::Database& db;  // the store snapshot the catalog and dictionaries are read through
  GqlPlan plan;          // the lists being filled
  Scope scope;           // the stage being planned

  // The statement's parameter constraints as resolution unifies them (StageTypes reads it).
  ParamTable param_table;
  std::vector<uint16_t> bound_slots;  // in binding order
  size_t step_base = 0;               // where the current statement list's steps begin
  uint32_t seed_counter = 0;          // one more per Seed step; numbers the seed
  std::vector<LineageRecord> lineage;
  // The graph's node collections, listed the first time a seed without a label needs them.
  std::optional<std::vector<engine::CollectionId>> node_collections;
  bool reads_edges = false;  // set once a pattern has an edge
  // The statement's SET LOCAL ef_search setting at planning; the vector seed's mode text
  // follows it (the run follows the setting at run time).
  std::optional<uint64_t> ef_search;
  Scope template_scope;  // the scope the next stage starts from
  // The output of the stage planned last.
  std::vector<std::optional<std::string>> last_columns;
  std::vector<engine::GqlType> last_column_types;
  // The current step list: the plan's, or an inner body's while the planner is inside one.
  std::vector<PlanStep>* steps = nullptr;
  // Whether the stage being planned starts from one row: the first stage and its UNION
  // branches. A later stage's seed runs once per row of the stage before, so its rows are
  // ordered only within each of those rows.
  bool starts_from_one_row = true;

  explicit PlannerState(engine::Database& database)
      : db(database), scope(&database), template_scope(&database), steps(&plan.steps) {}
  PlannerState(const PlannerState&) = delete;
  PlannerState& operator=(const PlannerState&) = delete;

  // Adds an expression to the table with its printed text (through the current scope's slot
  // names) and answers its id.
  ExprId add_expr(GqlExpr expr);
};

}  // namespace zorvial::lang
