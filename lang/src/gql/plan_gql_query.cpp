/*
 * Plans a whole GRAPH_TABLE statement, one stage for each element of the NEXT chain and a last one
 * for an outer SELECT. Every stage appends its steps to one shared list in the planner state and
 * leaves its returned scope as the template the next stage starts from. A stage's output width
 * depends on how many slots its reader binds, so it is filled in backwards, while the reader is
 * being planned. Once all stages exist, the graph name is resolved, columns and parameter types
 * are collected, and the operator tree is built ahead if it cannot change between runs. Pointers
 * into the parsed tree are dropped last.
 */
#include "lang/src/gql/plan_gql_query.h"

#include <algorithm>
#include <list>
#include <span>
#include <utility>
#include <variant>

#include "core/engine/src/index/graph/edge_table_map.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/gql/bind/expr_analyses.h"
#include "lang/src/gql/bind/resolve_expr.h"
#include "lang/src/gql/plan/match_planner.h"
#include "lang/src/gql/plan/plan_reach.h"
#include "lang/src/gql/plan/planner_state.h"
#include "lang/src/gql/plan/seeds/lineage_pushdown.h"
#include "lang/src/gql/plan/seeds/vector_seed.h"
#include "lang/src/gql/plan/stage_planner.h"
#include "lang/src/gql/plan/union_assembly.h"
#include "lang/src/gql/run/bind_plan.h"
#include "lang/src/syntax/print/gql_print.h"

namespace zorvial::lang {

namespace {

// Recurses through steps nested in OPTIONAL, EXISTS, CALL and UNION steps. The scopes cleared here
// belong to UNION branches; the other kinds are walked because a UNION can sit at any depth inside
// them.
void forget_parsed_tree(std::vector<PlanStep>& steps) {
  for (PlanStep& step : steps) {
    if (auto* optional = std::get_if<OptionalApplyStep>(&step.step)) {
      forget_parsed_tree(optional->inner);
    } else if (auto* exists = std::get_if<ExistsApplyStep>(&step.step)) {
      forget_parsed_tree(exists->inner);
    } else if (auto* call = std::get_if<CallApplyStep>(&step.step)) {
      forget_parsed_tree(call->inner);
    } else if (auto* union_step = std::get_if<UnionStep>(&step.step)) {
      for (UnionBranch& branch : union_step->branches) {
        branch.scope.forget_parsed_tree();
        forget_parsed_tree(branch.steps);
      }
    }
  }
}

// A kept plan outlives the statement it was planned from: its scopes keep no pointer into it.
void forget_parsed_tree(GqlPlan& plan) {
  for (GqlStage& stage : plan.stages) stage.scope.forget_parsed_tree();
  forget_parsed_tree(plan.steps);
}

// The one entry of the body a stage plans.
struct QueryEntry {
  // One of the two pointers is set and the other is null; plan_entry tests `outer` first and
  // otherwise dereferences `chain`.
  const GqlUnion* chain = nullptr;     // a NEXT chain element: a single part or a UNION
  const OuterSelect* outer = nullptr;  // the outer SELECT
};

// The step whose rows the next stage reads: a Project, or a Union with its branches' Projects.
struct PreviousStage {
  bool exists = false;
  // An index into the plan's step list, not necessarily the stage's final step: Distinct, Sort or
  // Page may follow it.
  size_t last_step = 0;
};

// One call's state beyond the shared planner state.
class QueryPlanner {
 public:
  QueryPlanner(engine::Database& db, const GraphTableSelect& query,
               std::vector<std::string>& notices, std::optional<uint64_t> ef_search)
      : state_(db), query_(query), notices_(notices) {
    state_.ef_search = ef_search;
  }

  QlResult<GqlPlan> plan_statement();

 private:
  QlResult<void> plan_entry(const QueryEntry& entry, size_t index, StageReader reader);
  QlResult<StageOutput> plan_part(const GqlPart& part, uint16_t stage, StageReader reader,
                                  bool set_previous_width);
  QlResult<void> plan_union(const GqlUnion::Union& chain, uint16_t stage, StageReader reader);
  QlResult<void> plan_outer_select(const OuterSelect& outer, uint16_t stage);
  // Keeps the stage a query part or the outer SELECT closed (from the current step base) and
  // makes its returned columns, scope and lineage what the next stage reads.
  void record_stage(StageOutput&& output, bool outer_select);
  // The state a query part starts from: the template scope, every inherited slot bound.
  void start_part();
  QlResult<StageOutput> close_stage(const ReturnClause& ret, uint16_t stage, StageReader reader,
                                    bool postgres_names, const AstExpr* extra_condition);
  void set_width(size_t step, uint16_t width);
  // Every part starts again from the template scope, so the maximum over all stages is kept here
  // and later sets the length of the plan's parameter list.
  void note_highest(Scope& scope) {
    highest_parameter_ = std::max(highest_parameter_, scope.highest_parameter());
  }
  QlResult<void> resolve_graph_context();
  std::string statement_text() const;

  PlannerState state_;
  const GraphTableSelect& query_;
  std::vector<std::string>& notices_;
  PreviousStage previous_;
  uint64_t highest_parameter_ = 0;
  // The RETURN clauses built for an outer SELECT; the scopes may keep pointers into them
  // while the call lasts.
  std::list<ReturnClause> built_returns_;
};

// Resets the per-part state. Each branch of a UNION calls this too, and so begins with the same
// inherited slots whatever the branch before it bound.
void QueryPlanner::start_part() {
  state_.scope = state_.template_scope;
  state_.bound_slots.clear();
  for (size_t slot = 0; slot < state_.scope.slot_count(); ++slot) {
    state_.bound_slots.push_back(static_cast<uint16_t>(slot));
  }
  state_.step_base = state_.plan.steps.size();
  state_.steps = &state_.plan.steps;
  // Only the first stage has no earlier rows to read; its branches, if it is a UNION, each start
  // from one row as well.
  state_.starts_from_one_row = !previous_.exists;
}

// Sets the row width of a finished stage to what its reader needs. If a stage returns 2 columns
// and the next part uses 5 slots, the Project gets width 5, leaving slots 2 to 4 for what that
// part binds.
void QueryPlanner::set_width(size_t step, uint16_t width) {
  if (step >= state_.plan.steps.size()) {
    kernel::panic("plan_gql_query: a stage's last step is outside the step list");
  }
  PlanStep& last = state_.plan.steps[step];
  if (auto* project = std::get_if<ProjectStep>(&last.step)) {
    project->width = width;
    return;
  }
  auto* union_step = std::get_if<UnionStep>(&last.step);
  if (!union_step) kernel::panic("plan_gql_query: a stage ends with a Project or a Union");
  union_step->width = width;
  // All branches feed the same reader, so their closing Projects get the width of the Union
  // itself. The index counts within the branch's own steps, and names the narrowing Project if one
  // was added.
  for (UnionBranch& branch : union_step->branches) {
    if (branch.project_step >= branch.steps.size()) {
      kernel::panic("plan_gql_query: a branch's Project is outside its steps");
    }
    std::get<ProjectStep>(branch.steps[branch.project_step].step).width = width;
  }
}

QlResult<StageOutput> QueryPlanner::close_stage(const ReturnClause& ret, uint16_t stage,
                                                StageReader reader, bool postgres_names,
                                                const AstExpr* extra_condition) {
  StageRequest request;
  request.ret = &ret;
  request.stage = stage;
  request.reader = reader;
  request.postgres_names = postgres_names;
  request.extra_condition = extra_condition;
  // A view of the planner's records, not a copy; record_stage replaces them only after this call
  // has returned.
  request.lineage = state_.lineage;
  PlannerState& state = state_;
  // The callback holds a reference to the planner state, which is fine because the request does
  // not outlive this method.
  request.seed_planner = [&state](const GqlExpr& key, bool descending) {
    return plan_vector_seed(state, key, descending);
  };
  auto output =
      plan_stages(state_.plan, state_.plan.steps, state_.scope, state_.param_table, request);
  if (!output) return std::unexpected(std::move(output.error()));
  // Both scopes are asked, since the input scope and the returned scope each keep their own
  // highest parameter number.
  note_highest(state_.scope);
  note_highest(output->scope);
  return output;
}

QlResult<StageOutput> QueryPlanner::plan_part(const GqlPart& part, uint16_t stage,
                                              StageReader reader, bool set_previous_width) {
  start_part();
  // Passed by reference to both calls below, so patterns in the RETURN's EXISTS continue the
  // numbering of those in the statements.
  uint16_t pattern_counter = 0;
  ZV_TRY(plan_match(state_, part.statements, stage, pattern_counter, notices_));
  ZV_TRY(plan_return_exists(state_, part.ret, stage, pattern_counter, notices_));
  // The slot count is read only now, after the statements and the RETURN's EXISTS subqueries have
  // added their slots; taken earlier, it could leave the previous stage's rows too narrow.
  if (set_previous_width && previous_.exists) {
    set_width(previous_.last_step, static_cast<uint16_t>(state_.scope.slot_count()));
  }
  return close_stage(part.ret, stage, reader, false, nullptr);
}

// Plans each branch at the end of the shared step list, moves its steps out into the branch, then
// appends a single Union step holding them all. The branches are checked against each other only
// after every one is planned.
QlResult<void> QueryPlanner::plan_union(const GqlUnion::Union& chain, uint16_t stage,
                                        StageReader reader) {
  std::vector<UnionBranch> branches;
  std::vector<StageOutput> outputs;
  branches.reserve(chain.parts.size());
  outputs.reserve(chain.parts.size());
  for (const GqlPart& part : chain.parts) {
    // A branch's FILTER moves only into the branch's own seeds: no record of an earlier stage,
    // whose seeds every branch shares, is visible to it.
    state_.lineage.clear();
    const size_t start = state_.plan.steps.size();
    start_part();
    uint16_t pattern_counter = 0;
    ZV_TRY(plan_match(state_, part.statements, stage, pattern_counter, notices_));
    ZV_TRY(plan_return_exists(state_, part.ret, stage, pattern_counter, notices_));
    // Taken before the stage is closed, as plan_part does for a single part; the widest of these
    // counts later sets the width of the previous stage.
    const auto slot_count = static_cast<uint16_t>(state_.scope.slot_count());
    StageOutput output = ZV_TRY(close_stage(part.ret, stage, reader, false, nullptr));

    UnionBranch branch;
    auto first = state_.plan.steps.begin() + static_cast<std::ptrdiff_t>(start);
    branch.steps.assign(std::make_move_iterator(first),
                        std::make_move_iterator(state_.plan.steps.end()));
    // Cutting the list back to `start` removes the moved-from steps and lets the next branch begin
    // at the same index.
    state_.plan.steps.erase(first, state_.plan.steps.end());
    branch.scope = state_.scope;
    branch.columns = output.column_names;
    // Rebased from the plan's list to the branch's: with start 4, a Project at index 6 becomes
    // index 2.
    branch.project_step = output.project_step - start;
    branch.slot_count = slot_count;
    // Provisional width that still includes hidden sort columns. If no narrowing Project is added,
    // set_width overwrites it later; otherwise it stays as the input width of the narrowing one.
    std::get<ProjectStep>(branch.steps[branch.project_step].step).width =
        static_cast<uint16_t>(output.scope.slot_count());
    branches.push_back(std::move(branch));
    outputs.push_back(std::move(output));
  }
  // Unlike record_stage, a UNION hands no lineage on, so the next stage begins without records.
  state_.lineage.clear();

  std::vector<UnionBranchOutput> views;
  for (const StageOutput& output : outputs) {
    // Each view points at a scope inside `outputs`, which must not grow or be moved while the
    // views are in use.
    views.push_back(UnionBranchOutput{&output.scope, output.returned_names, output.returned_types});
  }
  UnionColumns columns = ZV_TRY(check_union_branches(views));
  Scope scope = ZV_TRY(union_scope(&state_.db, views, columns, stage));
  const auto column_count = static_cast<uint16_t>(columns.types.size());
  for (size_t index = 0; index < branches.size(); ++index) {
    narrow_union_branch(state_.plan, branches[index], outputs[index].scope, column_count);
  }

  // Rows of an earlier stage are read by every branch, so they must fit the largest: branches
  // using 3, 5 and 4 slots give width 5. A UNION in the first stage has no such rows and is not
  // buffered.
  const bool buffered = previous_.exists;
  if (buffered) {
    uint16_t widest = 0;
    for (const UnionBranch& branch : branches) widest = std::max(widest, branch.slot_count);
    set_width(previous_.last_step, widest);
  }

  const size_t first_step = state_.plan.steps.size();
  UnionStep step;
  step.branches = std::move(branches);
  step.stage = stage;
  step.column_count = column_count;
  step.all = chain.all;
  step.buffered = buffered;
  // Remembered before a Distinct may be appended, because set_width accepts a Project or a Union
  // and would panic on the Distinct.
  const size_t union_index = state_.plan.steps.size();
  state_.plan.steps.push_back(PlanStep{std::move(step)});
  if (!chain.all) state_.plan.steps.push_back(PlanStep{StageOp{StageOp::Distinct{}}});

  const StageOutput& first = outputs[0];
  // Branch 1's names can stand for all, since the check found them equal; entries past
  // column_count are its hidden sort columns and are left out.
  std::vector<std::optional<std::string>> names(first.column_names.begin(),
                                                first.column_names.begin() + column_count);
  note_highest(scope);
  state_.plan.stages.push_back(GqlStage{scope, names, first_step, false});
  // Copied here and moved on the next line, so the order of these uses of `scope` matters.
  state_.scope = scope;
  state_.template_scope = std::move(scope);
  state_.last_columns = std::move(names);
  state_.last_column_types = std::move(columns.types);
  previous_ = PreviousStage{true, union_index};
  return {};
}

// An integer literal written with digits only, as a GROUP BY or ORDER BY position.
std::optional<const ValueExpr::Num*> position_literal(const AstExpr& expr) {
  const auto* literal = expr.get_if<AstExpr::Literal>();
  if (!literal) return std::nullopt;
  const auto* number = std::get_if<ValueExpr::Num>(&literal->value.value);
  if (!number || !number->integer) return std::nullopt;
  return number;
}

// Replaces a position by a copy of the select item's expression. Error: 42P10.
QlResult<void> replace_position(AstExpr& expr, const std::vector<OutputItem>& items,
                                const char* clause) {
  auto number = position_literal(expr);
  if (!number) return {};
  const ValueExpr::Num& num = **number;
  // A literal without an exact value, or a negative one, counts as out of range and is refused,
  // not treated as a constant.
  uint64_t value = 0;
  bool in_range = false;
  if (num.exact && !num.exact->negative) {
    value = num.exact->magnitude;
    in_range = value >= 1 && value <= items.size();
  }
  if (!in_range) {
    std::string written;
    write_expr(expr, written);
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat(clause, " position ", written, " is not in select list"), "42P10"));
  }
  // Positions count from 1, so with three items 2 copies items[1], while 0 and 4 fail with 42P10.
  // The copy is not looked at again: if the item is itself the literal 3, it is not taken as
  // another position.
  expr = items[value - 1].expr;
  return {};
}

// Rewrites the outer SELECT as a RETURN so that close_stage can plan it like any other stage. The
// WHERE is handled first, against the columns the graph query returned; HAVING travels separately
// as the extra condition.
QlResult<void> QueryPlanner::plan_outer_select(const OuterSelect& outer, uint16_t stage) {
  start_part();
  if (outer.filter) {
    StageTypes types{state_.scope, state_.param_table};
    auto resolved = resolve_expr(types, *outer.filter, ResolveCtx::Mode::NoAggregate, std::nullopt,
                                 ExprPlace::Condition, "");
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    ZV_TRY(push_predicate_into_seeds(state_, std::move(*resolved), FilterPlacement::OuterWhere,
                                     "the outer WHERE"));
  }

  // A std::list never moves its elements, so pointers the scopes keep into this clause stay valid
  // while the planner lives.
  ReturnClause& ret = built_returns_.emplace_back();
  ret.distinct = outer.distinct;
  ret.offset = outer.offset;
  ret.limit = outer.limit;
  ret.order_by = outer.order_by;
  ret.group_by = outer.group_by;
  if (outer.star) {
    for (size_t slot = 0; slot < state_.scope.slot_count(); ++slot) {
      const auto number = static_cast<uint16_t>(slot);
      const Slot& named = state_.scope.slot(number);
      // Unnamed and hidden slots are not part of what `*` shows, and an unnamed one could not be
      // written as a name expression.
      if (!named.name || state_.scope.is_hidden(number)) continue;
      ret.items.push_back(OutputItem{AstExpr{AstExpr::Name{*named.name}}, std::nullopt});
    }
  } else {
    ret.items = outer.items;
  }
  // Positions are replaced after `*` is expanded, so they count the expanded columns.
  if (ret.group_by) {
    for (AstExpr& key : *ret.group_by) ZV_TRY(replace_position(key, ret.items, "GROUP BY"));
  }
  for (OrderItem& item : ret.order_by) {
    ZV_TRY(replace_position(item.expr, ret.items, "ORDER BY"));
  }
  // An aggregate or a HAVING without GROUP BY still groups. `SELECT count(*)` gets a group_by that
  // is present but has no keys, which differs from none at all: close_stage needs it present
  // whenever a HAVING is passed.
  if (!ret.group_by) {
    bool aggregates = outer.having.has_value();
    for (const OutputItem& item : ret.items) {
      aggregates = aggregates || expr_contains_aggregate(item.expr);
    }
    for (const OrderItem& item : ret.order_by) {
      aggregates = aggregates || expr_contains_aggregate(item.expr);
    }
    if (aggregates) ret.group_by.emplace();
  }

  if (previous_.exists) {
    set_width(previous_.last_step, static_cast<uint16_t>(state_.scope.slot_count()));
  }
  const AstExpr* having = outer.having ? &*outer.having : nullptr;
  StageOutput output = ZV_TRY(close_stage(ret, stage, StageReader::Final, true, having));
  record_stage(std::move(output), true);
  return {};
}

QlResult<void> QueryPlanner::plan_entry(const QueryEntry& entry, size_t index, StageReader reader) {
  // Stages count from 1 and the number must fit 16 bits; the limit check in plan_statement comes
  // before this call for that reason.
  const auto stage = static_cast<uint16_t>(index + 1);
  if (entry.outer) return plan_outer_select(*entry.outer, stage);
  if (const auto* chain = std::get_if<GqlUnion::Union>(&entry.chain->value)) {
    return plan_union(*chain, stage, reader);
  }
  const auto* single = std::get_if<GqlUnion::Single>(&entry.chain->value);
  if (!single) kernel::panic("internal error: entered unreachable code: a union is planned above");
  StageOutput output = ZV_TRY(plan_part(single->part, stage, reader, true));
  record_stage(std::move(output), false);
  return {};
}

void QueryPlanner::record_stage(StageOutput&& output, bool outer_select) {
  // Stores the scope the stage worked in, while the template scope below takes the one it
  // returned. The last columns come from the returned names, so hidden sort columns do not show up
  // among them.
  state_.plan.stages.push_back(
      GqlStage{state_.scope, output.column_names, state_.step_base, outer_select});
  state_.last_columns.assign(output.returned_names.begin(), output.returned_names.end());
  state_.last_column_types = output.returned_types;
  state_.template_scope = std::move(output.scope);
  state_.lineage = std::move(output.lineage);
  previous_ = PreviousStage{true, output.project_step};
}

// Must run after all entries are planned, because reads_edges is only final then, and before the
// tree is prebuilt, which needs the resolved id.
QlResult<void> QueryPlanner::resolve_graph_context() {
  const std::string& graph = query_.graph;
  // Matches the four letters in any ASCII case, so `Base` and `BASE` also mean the base graph.
  auto is_base = [&] {
    if (graph.size() != 4) return false;
    static constexpr char kBase[] = "base";
    for (size_t i = 0; i < 4; ++i) {
      char c = graph[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kBase[i]) return false;
    }
    return true;
  };
  // Context 0 is the default and stays in place on each early return below, including for a name
  // that has edge tables.
  state_.plan.context = GraphContextRef{GraphContextRef::Resolved{0}};
  if (is_base()) return {};
  auto tables = engine::edge_table_lookup(state_.db, graph);
  if (!tables) return std::unexpected(sql_error_from_engine(std::move(tables.error())));
  if (!tables->empty()) {
    notices_.push_back(
        kernel::str_cat("property graph `", graph,
                        "` is read as the base graph: a label outside its tables is not refused "
                        "(docs/core/EDGE_TABLES.md §5.2)"));
    return {};
  }
  // Without edge reads the name makes no difference to the rows, so an unknown context is neither
  // looked up nor noticed.
  if (!state_.reads_edges) return {};
  auto context = engine::lookup_graph_context(state_.db, graph);
  if (!context) return std::unexpected(sql_error_from_engine(std::move(context.error())));
  if (*context) {
    state_.plan.context = GraphContextRef{GraphContextRef::Resolved{**context}};
    return {};
  }
  notices_.push_back(kernel::str_cat(
      "graph context `", graph,
      "` has no edge yet: every hop matches nothing until one is written, and the name is "
      "looked up again each time the statement runs"));
  // Keeping the name instead of an id defers the lookup to each run and also stops plan_statement
  // from prebuilding the tree.
  state_.plan.context = GraphContextRef{GraphContextRef::Named{graph}};
  return {};
}

// Prints the statement back from the parsed tree, so its layout follows the printers and not the
// text the user typed.
std::string QueryPlanner::statement_text() const {
  std::string text;
  const OuterSelect* outer = query_.outer ? &*query_.outer : nullptr;
  if (outer) {
    text += "SELECT ";
    write_distinct_list(outer->distinct, outer->star, outer->items, text);
    text += " FROM ";
  }
  text += "GRAPH_TABLE (";
  text += query_.graph;
  text += ' ';
  print_gql_union(query_.body, text);
  text += ')';
  if (query_.alias) {
    text += " AS ";
    text += *query_.alias;
  }
  if (outer) {
    if (outer->filter) {
      text += " WHERE ";
      write_expr(*outer->filter, text);
    }
    write_group_order(outer->group_by, outer->having, outer->order_by, outer->offset, outer->limit,
                      text);
  }
  return text;
}

QlResult<GqlPlan> QueryPlanner::plan_statement() {
  std::vector<QueryEntry> entries;
  for (const GqlUnion& chain : query_.body.unions) entries.push_back(QueryEntry{&chain, nullptr});
  if (query_.outer) entries.push_back(QueryEntry{nullptr, &*query_.outer});

  for (size_t index = 0; index < entries.size(); ++index) {
    if (index == kMaxGqlStages) {
      return std::unexpected(QlError::unsupported("a GQL body of more than 65,535 stages"));
    }
    // In `A NEXT B` under an outer SELECT, A is read by NextStage, B by OuterSelect and the SELECT
    // by Final; without the outer SELECT, B is Final.
    StageReader reader = StageReader::NextStage;
    if (index + 1 == entries.size()) {
      reader = StageReader::Final;
    } else if (entries[index + 1].outer) {
      reader = StageReader::OuterSelect;
    }
    ZV_TRY(plan_entry(entries[index], index, reader));
  }
  if (state_.plan.stages.empty()) kernel::panic("a body has a stage");
  // No later stage sets the last one's width, so it gets exactly its own returned slots, hidden
  // sort columns included.
  set_width(previous_.last_step, static_cast<uint16_t>(state_.template_scope.slot_count()));
  plan_reach_decisions(state_.plan);

  ZV_TRY(resolve_graph_context());
  GqlPlan& plan = state_.plan;
  plan.statement_text = statement_text();
  plan.columns.clear();
  for (size_t column = 0; column < state_.last_columns.size(); ++column) {
    const auto& name = state_.last_columns[column];
    if (!name) kernel::panic("plan_gql_query: a returned column has a name");
    plan.columns.push_back(*name);
  }
  plan.column_types = state_.last_column_types;
  // A parameter may be used without having an entry in the type table: with two entries and $3 as
  // the highest number, the list has three places and the third stays untyped.
  const size_t params = std::max<size_t>(state_.param_table.size(), highest_parameter_);
  plan.param_types.assign(params, std::nullopt);
  for (size_t index = 0; index < state_.param_table.size(); ++index) {
    const ParamConstraint& entry = state_.param_table[index];
    if (entry.state == ParamConstraint::State::Typed) plan.param_types[index] = entry.type;
  }
  plan.graph = query_.graph;
  // The width of the single row the first stage starts from; the prebuilt tree below uses it for
  // its unit node.
  plan.width = static_cast<uint16_t>(plan.stages.front().scope.slot_count());
  plan.reads_edges = state_.reads_edges;
  plan.prebuilt.reset();
  // A plan whose graph context and edge types all resolved opens the same tree every time:
  // it is assembled once, here. The tree nests one node per step and is built and dropped
  // recursively, so a plan of very many steps is left to be assembled when it opens.
  if (const auto* resolved = std::get_if<GraphContextRef::Resolved>(&plan.context.ref);
      resolved && plan.steps.size() <= kMaxPrebuiltSteps &&
      !names_unresolved_edge_types(plan.steps)) {
    engine::PlanPtr tree = ZV_TRY(build_stage_steps(
        state_.db, resolved->id, engine::OperatorPlan::make(engine::UnitNode{plan.width}),
        plan.width, plan.steps));
    plan.prebuilt.emplace(std::move(*tree));
  }
  // Comes after everything above that still uses the scopes. Their pointers may lead into the
  // caller's query or into built_returns_, which is destroyed with the planner.
  forget_parsed_tree(plan);
  // `plan` is a reference to a member, so without the move the whole plan would be copied; the
  // planner cannot be used again afterwards.
  return std::move(plan);
}

}  // namespace

QlResult<GqlPlan> plan_gql_query(engine::Database& db, const GraphTableSelect& query,
                                 std::vector<std::string>& notices,
                                 std::optional<uint64_t> ef_search) {
  // A planner serves one call. Notices go straight into the caller's list, so those added before
  // an error remain there.
  QueryPlanner planner(db, query, notices, ef_search);
  return planner.plan_statement();
}

}  // namespace zorvial::lang
