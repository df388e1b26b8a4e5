/*
 * Plans the MATCH, LET, FILTER, FOR and CALL statements of a GQL stage by appending steps to the
 * list state.steps points at and binding slots in state.scope. Statements must be planned in their
 * written order, because each resolves its names against the scope the earlier ones left. An
 * EXISTS takes one of two forms: as a whole conjunct it becomes an apply that filters rows, and
 * inside a larger expression it becomes an apply that writes a Bool slot which that expression
 * reads. The second form needs its slot before the expression is resolved. CALL plans its body in
 * a separate step list with part of the scope hidden.
 */
#include "lang/src/gql/plan/linear_statements.h"

#include <algorithm>
#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/gql/bind/expr_analyses.h"
#include "lang/src/gql/bind/expr_type.h"
#include "lang/src/gql/bind/gql_expr_text.h"
#include "lang/src/gql/bind/resolve_expr.h"
#include "lang/src/gql/plan/match_planner.h"
#include "lang/src/gql/plan/seeds/lineage_pushdown.h"
#include "lang/src/gql/plan/stage_planner.h"
#include "lang/src/syntax/print/gql_print.h"

namespace zorvial::lang {

namespace {

using engine::GqlType;

// Keeps bound_slots free of duplicates, so a slot may be reported more than once.
void add_bound(PlannerState& state, uint16_t slot) {
  if (std::find(state.bound_slots.begin(), state.bound_slots.end(), slot) ==
      state.bound_slots.end()) {
    state.bound_slots.push_back(slot);
  }
}

// The EXISTS a conjunct is as a whole (NOT EXISTS negated), or none.
const AstExpr::Exists* whole_exists(const AstExpr& conjunct, bool& negated) {
  // One NOT is looked through and no more: NOT NOT EXISTS gives null here and is then handled as
  // an EXISTS inside a larger conjunct.
  negated = false;
  if (const auto* exists = conjunct.get_if<AstExpr::Exists>()) return exists;
  if (const auto* inverted = conjunct.get_if<AstExpr::Not>()) {
    if (const auto* exists = inverted->operand->get_if<AstExpr::Exists>()) {
      negated = true;
      return exists;
    }
  }
  return nullptr;
}

// The EXISTS node of the statement's own tree equal to `copy`: the scope's EXISTS table keeps a
// pointer, so it points into the parsed statement, which outlives the plan.
const AstExpr* original_exists(std::span<const AstExpr* const> originals, const AstExpr& copy) {
  for (const AstExpr* original : originals) {
    // Equality is by content, not address, so two EXISTS written alike both map to the first of
    // them.
    if (ast_expr_eq(*original, copy)) return original;
  }
  kernel::panic("an EXISTS of a statement's copy is in the statement");
}

// Gathers the EXISTS nodes of a pattern in element order, going down into groups; the pointers
// lead into the elements given, so these must be the parsed statement's, not a copy's.
void collect_element_exists(const std::vector<PatternElement>& elements,
                            std::vector<const AstExpr*>& out) {
  for (const PatternElement& element : elements) {
    if (const auto* node = std::get_if<NodePattern>(&element.value)) {
      if (node->where_) collect_exists(*node->where_, out);
    } else if (const auto* edge = std::get_if<EdgePattern>(&element.value)) {
      if (edge->where_) collect_exists(*edge->where_, out);
      if (edge->cost) collect_exists(*edge->cost, out);
    } else {
      collect_element_exists(std::get<PatternElement::Group>(element.value).elements, out);
    }
  }
}

// Moves EXISTS conjuncts out of the element conditions into `lifted`, editing the elements, so it
// runs on a copy of the MATCH. `restricted` can turn on but not off on the way down: a quantified
// edge, a COST and everything inside a group are restricted even when the pattern itself is not.
QlResult<void> lift_element_exists(std::vector<PatternElement>& elements, bool restricted,
                                   std::vector<AstExpr>& lifted) {
  for (PatternElement& element : elements) {
    if (auto* node = std::get_if<NodePattern>(&element.value)) {
      if (node->where_ && expr_contains_exists(*node->where_)) {
        ZV_TRY(lift_exists_conjuncts(node->where_, restricted, lifted));
      }
    } else if (auto* edge = std::get_if<EdgePattern>(&element.value)) {
      if (edge->where_ && expr_contains_exists(*edge->where_)) {
        ZV_TRY(lift_exists_conjuncts(edge->where_, restricted || edge->quantifier.has_value(),
                                     lifted));
      }
      if (edge->cost && expr_contains_exists(*edge->cost)) {
        ZV_TRY(lift_exists_conjuncts(edge->cost, true, lifted));
      }
    } else {
      ZV_TRY(lift_element_exists(std::get<PatternElement::Group>(element.value).elements, true,
                                 lifted));
    }
  }
  return {};
}

bool match_has_exists(const MatchClause& match) {
  if (match.where_ && expr_contains_exists(*match.where_)) return true;
  for (const PathPattern& pattern : match.patterns) {
    for (const PatternElement& element : pattern.elements) {
      if (element_has_exists(element)) return true;
    }
  }
  return false;
}

// The slots a step binds, for placing an apply after it.
std::vector<uint16_t> step_binds(const PlanStep& step) {
  if (const auto* seed = std::get_if<SeedStep>(&step.step)) return {seed->slot};
  if (const auto* expand = std::get_if<ExpandStep>(&step.step)) {
    std::vector<uint16_t> slots{expand->far_slot};
    if (expand->edge_slot) slots.push_back(*expand->edge_slot);
    return slots;
  }
  if (const auto* search = std::get_if<PathSearchStep>(&step.step)) {
    // A path search binds many slots in one step: its start, whatever its positions and links
    // name, and the path. An apply that needs one of them has to wait for the whole search.
    std::vector<uint16_t> slots{search->start_slot};
    const engine::PathAutomaton& automaton = search->automaton.automaton;
    for (const engine::AutomatonPosition& position : automaton.positions) {
      if (position.slot) slots.push_back(*position.slot);
    }
    for (const engine::AutomatonLink& link : automaton.links) {
      if (link.slot) slots.push_back(*link.slot);
    }
    if (search->path_slot) slots.push_back(*search->path_slot);
    return slots;
  }
  return {};
}

// One EXISTS taken out of a MATCH. With a slot the apply writes its truth value there; without one
// it drops rows, and `negated` tells which.
struct MatchSubquery {
  const AstExpr* exists = nullptr;  // an Exists node
  bool negated = false;
  std::optional<uint16_t> slot;  // value mode
  size_t position = 0;           // among the MATCH's steps: the apply goes before this one
};

QlResult<GqlExpr> resolve_statement_expr(PlannerState& state, const AstExpr& expr,
                                         ResolveCtx::Mode mode, ExprPlace place) {
  StageTypes types{state.scope, state.param_table};
  return resolve_expr(types, expr, mode, std::nullopt, place, "");
}

}  // namespace

QlResult<void> plan_match_with_exists(PlannerState& state, const MatchClause& match, uint32_t stage,
                                      uint16_t& pattern_counter,
                                      std::vector<std::string>& notices) {
  // Without an EXISTS the clause needs neither the copy nor the reordering below.
  if (!match_has_exists(match)) return plan_match_clause(state, match, pattern_counter, notices);

  // Collected from the caller's clause before it is copied, so that each EXISTS met in the copy
  // can be traced back to a node that stays alive.
  std::vector<const AstExpr*> originals;
  if (match.where_) collect_exists(*match.where_, originals);
  for (const PathPattern& pattern : match.patterns) {
    collect_element_exists(pattern.elements, originals);
  }

  MatchClause planned = match;
  std::vector<AstExpr> lifted;
  for (PathPattern& pattern : planned.patterns) {
    // A selector keeps some of the matching paths, so a condition inside such a pattern cannot
    // simply be tested after the search; its elements are therefore lifted as restricted.
    const bool selective = pattern.selector_or_mode && is_selector(*pattern.selector_or_mode);
    ZV_TRY(lift_element_exists(pattern.elements, selective, lifted));
  }
  std::vector<AstExpr> conjuncts;
  if (planned.where_) split_ast_conjuncts(std::move(*planned.where_), conjuncts);
  // The lifted conjuncts join those of the WHERE, so the loop below treats both alike.
  for (AstExpr& conjunct : lifted) conjuncts.push_back(std::move(conjunct));

  std::vector<MatchSubquery> subqueries;
  std::vector<AstExpr> kept;
  for (const AstExpr& conjunct : conjuncts) {
    bool negated = false;
    if (whole_exists(conjunct, negated)) {
      const AstExpr& exists = negated ? *conjunct.get_if<AstExpr::Not>()->operand : conjunct;
      subqueries.push_back(
          MatchSubquery{original_exists(originals, exists), negated, std::nullopt, 0});
      continue;
    }
    // An EXISTS within a larger conjunct, as in EXISTS {...} OR a.x = 1, cannot drop rows by
    // itself. It gets a Bool slot, and the conjunct stays in the WHERE.
    std::vector<const AstExpr*> inside;
    collect_exists(conjunct, inside);
    for (const AstExpr* exists : inside) {
      const AstExpr* original = original_exists(originals, *exists);
      // Equal EXISTS in value mode share one slot and one apply. Those that are whole conjuncts
      // have no slot and are passed over here.
      const bool seen = std::any_of(subqueries.begin(), subqueries.end(), [&](const auto& s) {
        return s.slot && ast_expr_eq(*s.exists, *original);
      });
      if (seen) continue;
      // The slot is not nullable, since EXISTS gives TRUE or FALSE. It has no name, so a query
      // cannot refer to it.
      auto slot = state.scope.bind(Slot{
          GqlType(GqlType::Kind::Bool), std::nullopt,
          SlotOrigin::of_stage(SlotOrigin::Kind::Exists, static_cast<uint16_t>(stage)), false});
      if (!slot) return std::unexpected(std::move(slot.error()));
      // Entered before the MATCH is planned, because the kept conjuncts are resolved there and
      // have to find the slot of their EXISTS.
      state.scope.exists_slots().push_back(ExistsSlot{original, *slot});
      subqueries.push_back(MatchSubquery{original, false, *slot, 0});
    }
    kept.push_back(conjunct);
  }
  planned.where_ = join_conjuncts(std::move(kept));

  // Steps before this index belong to earlier statements and are left in place; positions below
  // count from here.
  const size_t step_start = state.steps->size();
  ZV_TRY(plan_match_clause(state, planned, pattern_counter, notices));
  const size_t step_count = state.steps->size() - step_start;

  // Each apply goes after the last step binding a name its body mentions, past the filters
  // right after it, never past the trailing filter.
  for (MatchSubquery& subquery : subqueries) {
    std::vector<std::string> names;
    names_mentioned(subquery.exists->get_if<AstExpr::Exists>()->statements, names);
    std::vector<uint16_t> slots;
    for (const std::string& name : names) {
      if (auto slot = state.scope.find_visible(name)) slots.push_back(*slot);
    }
    // With the steps Seed a, Filter AfterSeed, Expand to b, Filter AfterPattern, a body that
    // mentions a gets position 1, moved to 2 past the filter; one that mentions b gets 3 and stays
    // before the last filter. A body that mentions no slot bound here keeps 0 and goes before the
    // first step.
    size_t position = 0;
    for (size_t index = 0; index < step_count; ++index) {
      for (uint16_t bound : step_binds((*state.steps)[step_start + index])) {
        if (std::find(slots.begin(), slots.end(), bound) != slots.end()) position = index + 1;
      }
    }
    // At position 0 no step of this MATCH is needed by the body, so there are no filters to pass.
    if (position > 0) {
      while (position < step_count) {
        const auto* filter = std::get_if<FilterStep>(&(*state.steps)[step_start + position].step);
        // Passing the earlier filters spares the body the rows they drop. A filter placed
        // AfterPattern may read the slot the apply fills, so the apply has to come before it.
        if (!filter || filter->placement == FilterPlacement::AfterPattern) break;
        ++position;
      }
    }
    subquery.position = position;
  }

  // The bodies are planned after the pattern, when the names it binds are in the scope for them to
  // read. applies[i] belongs to subqueries[i].
  std::vector<PlanStep> applies;
  for (const MatchSubquery& subquery : subqueries) {
    auto inner = plan_exists_body(state, subquery.exists->get_if<AstExpr::Exists>()->statements,
                                  stage, pattern_counter, notices);
    if (!inner) return std::unexpected(std::move(inner.error()));
    applies.push_back(
        PlanStep{ExistsApplyStep{std::move(*inner), subquery.slot, subquery.negated}});
  }
  // The MATCH's steps are moved out and its tail cut off, so the list can be refilled with the
  // applies between them.
  std::vector<PlanStep> match_steps(std::make_move_iterator(state.steps->begin() + step_start),
                                    std::make_move_iterator(state.steps->end()));
  state.steps->resize(step_start);
  // Runs one past the last step, so that an apply whose position equals step_count is still
  // emitted. Applies with the same position keep the order of their subqueries.
  for (size_t position = 0; position <= step_count; ++position) {
    for (size_t index = 0; index < subqueries.size(); ++index) {
      if (subqueries[index].position == position) state.steps->push_back(std::move(applies[index]));
    }
    if (position < step_count) state.steps->push_back(std::move(match_steps[position]));
  }
  // The slots are reported as bound only now, after the pattern and the bodies have been planned.
  for (const MatchSubquery& subquery : subqueries) {
    if (subquery.slot) add_bound(state, *subquery.slot);
  }
  return {};
}

QlResult<void> plan_let_statement(PlannerState& state, const GqlStatement::Let& let, uint32_t stage,
                                  uint16_t& pattern_counter, std::vector<std::string>& notices) {
  // Looks for a binding that reads a name which this LET introduces. LET x = 1, y = x is refused
  // when x is new; when x was visible before, y reads that earlier x and the check lets it pass. A
  // binding that reads its own new name is left to the resolver.
  for (const LetBinding& reader : let.bindings) {
    std::vector<std::string> reads;
    collect_variable_names(reader.value, reads);
    for (const LetBinding& assigned : let.bindings) {
      if (assigned.variable == reader.variable) continue;
      if (state.scope.find_visible(assigned.variable)) continue;
      if (std::find(reads.begin(), reads.end(), assigned.variable) == reads.end()) continue;
      return std::unexpected(QlError::sqlstate(
          kernel::str_cat("`", reader.variable, "` reads `", assigned.variable,
                          "`, which the same LET assigns: every expression of one LET reads the "
                          "scope before it; write a second LET (`LET ",
                          assigned.variable, " = ... LET ", reader.variable, " = ...`)"),
          "42703"));
    }
  }
  // The pointers lead into the statement's own bindings, so no search for originals is needed. The
  // applies come before the LET step, whose expressions read their slots.
  std::vector<const AstExpr*> values;
  for (const LetBinding& binding : let.bindings) {
    if (expr_contains_exists(binding.value)) values.push_back(&binding.value);
  }
  if (!values.empty()) ZV_TRY(plan_value_exists(state, values, stage, pattern_counter, notices));

  struct Resolved {
    GqlExpr expr;
    GqlType type;
    bool nullable = false;
  };
  // Every value is resolved and typed before the first variable is bound. Binding inside this loop
  // would let a later expression see an earlier variable of the same LET.
  std::vector<Resolved> resolved;
  for (const LetBinding& binding : let.bindings) {
    auto expr = resolve_statement_expr(state, binding.value, ResolveCtx::Mode::Horizontal,
                                       ExprPlace::Plain);
    if (!expr) return std::unexpected(std::move(expr.error()));
    auto type = type_of(state.scope, *expr);
    if (!type) return std::unexpected(std::move(type.error()));
    const bool nullable = is_nullable(state.scope, *expr, *type);
    resolved.push_back(Resolved{std::move(*expr), std::move(*type), nullable});
  }
  StageOp::Let step;
  for (size_t index = 0; index < resolved.size(); ++index) {
    const ExprId id = state.add_expr(std::move(resolved[index].expr));
    auto slot = state.scope.bind(
        Slot{std::move(resolved[index].type), let.bindings[index].variable,
             SlotOrigin::of_stage(SlotOrigin::Kind::Let, static_cast<uint16_t>(stage)),
             resolved[index].nullable});
    if (!slot) return std::unexpected(std::move(slot.error()));
    add_bound(state, *slot);
    // The pair ties the expression to its slot, and one Let step carries all pairs of the
    // statement.
    step.assignments.emplace_back(id, *slot);
  }
  state.steps->push_back(PlanStep{StageOp{std::move(step)}});
  return {};
}

// Splits the condition into conjuncts and emits them in a fixed order: applies that compute
// values, the plain predicate that may read them, then the applies that filter by themselves.
QlResult<void> plan_filter_statement(PlannerState& state, const GqlStatement::Filter& filter,
                                     uint32_t stage, uint16_t& pattern_counter,
                                     std::vector<std::string>& notices) {
  std::vector<const AstExpr*> originals;
  collect_exists(filter.condition, originals);
  std::vector<AstExpr> conjuncts;
  split_ast_conjuncts(filter.condition, conjuncts);
  std::vector<std::pair<const AstExpr*, bool>> filter_subqueries;
  std::vector<AstExpr> kept;
  std::vector<const AstExpr*> value_subqueries;
  for (const AstExpr& conjunct : conjuncts) {
    bool negated = false;
    if (whole_exists(conjunct, negated)) {
      const AstExpr& exists = negated ? *conjunct.get_if<AstExpr::Not>()->operand : conjunct;
      filter_subqueries.emplace_back(original_exists(originals, exists), negated);
      continue;
    }
    std::vector<const AstExpr*> inside;
    collect_exists(conjunct, inside);
    for (const AstExpr* exists : inside) {
      value_subqueries.push_back(original_exists(originals, *exists));
    }
    kept.push_back(conjunct);
  }
  if (!value_subqueries.empty()) {
    ZV_TRY(plan_value_exists(state, value_subqueries, stage, pattern_counter, notices));
  }
  // Empty when every conjunct was a whole EXISTS; the statement then adds no predicate at all.
  if (std::optional<AstExpr> predicate = join_conjuncts(std::move(kept))) {
    auto resolved = resolve_statement_expr(state, *predicate, ResolveCtx::Mode::Horizontal,
                                           ExprPlace::Condition);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // The predicate may end up in the seeds instead of a step of its own, which is why it goes
    // through this call and not straight onto the list.
    ZV_TRY(push_predicate_into_seeds(state, std::move(*resolved), FilterPlacement::FilterStatement,
                                     "FILTER"));
  }
  // Coming after the plain predicate, these bodies are not run for rows it has already dropped.
  // The absent slot makes the apply filter the rows instead of writing a value.
  for (const auto& [exists, negated] : filter_subqueries) {
    auto inner = plan_exists_body(state, exists->get_if<AstExpr::Exists>()->statements, stage,
                                  pattern_counter, notices);
    if (!inner) return std::unexpected(std::move(inner.error()));
    state.steps->push_back(PlanStep{ExistsApplyStep{std::move(*inner), std::nullopt, negated}});
  }
  return {};
}

QlResult<void> plan_for_statement(PlannerState& state, const GqlStatement::For& each,
                                  uint32_t stage, uint16_t& pattern_counter,
                                  std::vector<std::string>& notices) {
  if (expr_contains_exists(each.list)) {
    const AstExpr* exprs[] = {&each.list};
    ZV_TRY(plan_value_exists(state, exprs, stage, pattern_counter, notices));
  }
  // The list is resolved before the variable is bound, so it cannot read the variable it feeds.
  auto list =
      resolve_statement_expr(state, each.list, ResolveCtx::Mode::NoAggregate, ExprPlace::Plain);
  if (!list) return std::unexpected(std::move(list.error()));
  std::string written;
  write_expr(each.list, written);
  GqlType element;
  // A bare parameter has no type to inspect, so it is constrained to be a list instead, and the
  // element keeps the default type.
  if (const auto* param = list->as<GqlExpr::Param>()) {
    ZV_TRY(unify_types(
        state.param_table, param->index,
        ParamConstraint::typed(GqlType::list(GqlType()),
                               kernel::str_cat("FOR ", each.variable, " IN ", written))));
  } else {
    auto type = type_of(state.scope, *list);
    if (!type) return std::unexpected(std::move(type.error()));
    // A list passes its element type on and an Unknown type is let through with the default
    // element. Anything else is refused: FOR x IN 5 fails with 42804.
    if (type->kind() == GqlType::Kind::List) {
      element = type->element();
    } else if (type->kind() != GqlType::Kind::Unknown) {
      return std::unexpected(
          QlError::sqlstate(kernel::str_cat("FOR ", each.variable, " IN ", written, ": ", written,
                                            " is ", type->sql_name(), ", not a list"),
                            "42804"));
    }
  }
  // Used as the slot's nullability: an element may be NULL unless it is a node, an edge or a path.
  const bool element_value = element.kind() != GqlType::Kind::Node &&
                             element.kind() != GqlType::Kind::Edge &&
                             element.kind() != GqlType::Kind::Path;
  const ExprId id = state.add_expr(std::move(*list));
  auto slot = state.scope.bind(Slot{
      std::move(element), each.variable,
      SlotOrigin::of_stage(SlotOrigin::Kind::For, static_cast<uint16_t>(stage)), element_value});
  if (!slot) return std::unexpected(std::move(slot.error()));
  add_bound(state, *slot);
  state.steps->push_back(PlanStep{StageOp{StageOp::Unnest{id, *slot}}});
  return {};
}

QlResult<void> plan_call_statement(PlannerState& state, const GqlStatement::Call& call,
                                   uint32_t stage, uint16_t& pattern_counter,
                                   std::vector<std::string>& notices) {
  // Imports are looked up before anything is hidden, and a missing one ends the planning while the
  // scope is still as it was.
  std::vector<uint16_t> imported;
  for (const std::string& name : call.imports) {
    auto slot = state.scope.find_visible(name);
    if (!slot) {
      return std::unexpected(QlError::sqlstate(
          kernel::str_cat("CALL imports `", name, "`, which is not bound before the CALL"),
          "42703"));
    }
    imported.push_back(*slot);
  }
  // Three marks of the state before the body: hidden slots, bound slots and slot count. They are
  // used to take the body's traces back out afterwards.
  const size_t hidden_before = state.scope.hidden_count();
  const size_t bound_before = state.bound_slots.size();
  const size_t slot_start = state.scope.slot_count();
  for (size_t slot = 0; slot < slot_start; ++slot) {
    const auto number = static_cast<uint16_t>(slot);
    // Unnamed slots cannot be reached by name, and those already hidden must not be hidden again,
    // so that the later unhiding restores just this loop's work. With a, b and c bound, CALL (a)
    // hides b and c.
    if (!state.scope.slot(number).name || state.scope.is_hidden(number)) continue;
    if (std::find(imported.begin(), imported.end(), number) != imported.end()) continue;
    state.scope.hide(number);
  }

  // The body is planned into a list of its own (the CallApply's inner steps), so its FILTERs
  // move nothing into the seeds around it.
  std::vector<PlanStep> inner;
  std::vector<PlanStep>* const outer = state.steps;
  const size_t old_base = state.step_base;
  state.steps = &inner;
  // The body's step list starts empty, so its steps count from zero.
  state.step_base = 0;
  const GqlPart& body = *call.body;
  // The lambda catches the early returns of ZV_TRY. Returning straight from the function would
  // leave state.steps pointing at the local `inner` after its end.
  QlResult<StageOutput> output = [&]() -> QlResult<StageOutput> {
    ZV_TRY(plan_match(state, body.statements, stage, pattern_counter, notices));
    ZV_TRY(plan_return_exists(state, body.ret, stage, pattern_counter, notices));
    StageRequest request;
    request.ret = &body.ret;
    request.stage = static_cast<uint16_t>(stage);
    request.reader = StageReader::AfterCall;
    request.lineage = state.lineage;
    return plan_stages(state.plan, inner, state.scope, state.param_table, request);
  }();
  state.steps = outer;
  state.step_base = old_base;
  if (!output) return std::unexpected(std::move(output.error()));

  const auto returned = static_cast<uint16_t>(output->returned_names.size());
  auto& project = std::get<ProjectStep>(inner[output->project_step].step);
  project.width = static_cast<uint16_t>(output->scope.slot_count());
  // The row is wider than the RETURN when hidden sort columns follow the returned ones. RETURN
  // a.name ORDER BY a.age may give width 2 with 1 returned; a second Project then passes on slot 0
  // alone, and the caller's rows gain no sort column.
  if (project.width != returned) {
    ProjectStep narrow;
    for (uint16_t slot = 0; slot < returned; ++slot) {
      // Text and expression are appended together, which keeps expr_texts at one entry per
      // expression.
      state.plan.expr_texts.push_back(gql_expr_text(gql_slot(slot), output->scope.slots()));
      state.plan.exprs.push_back(gql_slot(slot));
      narrow.columns.push_back(static_cast<ExprId>(state.plan.exprs.size() - 1));
    }
    narrow.width = returned;
    inner.push_back(PlanStep{std::move(narrow)});
  }

  state.bound_slots.resize(bound_before);
  // The order matters: the caller's names come back first, then the slots the body added are
  // hidden. Unhiding afterwards would make the body's names visible again.
  state.scope.unhide_to(hidden_before);
  for (size_t slot = slot_start; slot < state.scope.slot_count(); ++slot) {
    if (!state.scope.is_hidden(static_cast<uint16_t>(slot))) {
      state.scope.hide(static_cast<uint16_t>(slot));
    }
  }
  CallApplyStep apply;
  for (uint16_t column = 0; column < returned; ++column) {
    // Returned columns come first in the output scope, so column n is slot n. The reference leads
    // into that scope, not into state.scope, and so survives the bind below.
    const Slot& out = output->scope.slot(column);
    // Each output gets a new slot of the caller's scope. The body's own slots are hidden by now,
    // so an output may carry a name the body used.
    auto slot = state.scope.bind(Slot{
        out.ty, output->column_names[column],
        SlotOrigin::of_stage(SlotOrigin::Kind::Call, static_cast<uint16_t>(stage)), out.nullable});
    if (!slot) return std::unexpected(std::move(slot.error()));
    add_bound(state, *slot);
    apply.output_slots.push_back(*slot);
    apply.columns.push_back(output->returned_names[column]);
  }
  apply.inner = std::move(inner);
  // state.steps is the caller's list again, so the apply lands there with the whole body inside
  // it.
  state.steps->push_back(PlanStep{std::move(apply)});
  return {};
}

}  // namespace zorvial::lang
