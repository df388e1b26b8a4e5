// EXISTS subqueries: a body's steps become the inner side of an ExistsApply, rebuilt for each
// input row and run until its first row. A value-mode apply writes TRUE or FALSE into a hidden
// BOOLEAN slot that the expression holding the EXISTS reads through the scope's EXISTS table.
#include <algorithm>
#include <utility>

#include "core/kernel/src/base/panic.h"
#include "lang/src/gql/bind/expr_analyses.h"
#include "lang/src/gql/plan/match_planner.h"

namespace zorvial::lang {

QlResult<std::vector<PlanStep>> plan_exists_body(PlannerState& state,
                                                 std::span<const GqlStatement> body, uint32_t stage,
                                                 uint16_t& pattern_counter,
                                                 std::vector<std::string>& notices) {
  for (const GqlStatement& statement : body) {
    if (statement.get_if<GqlStatement::Call>()) {
      return std::unexpected(QlError::unsupported(
          "CALL inside an EXISTS body: an EXISTS asks only whether a row exists, so write the "
          "CALL's MATCH in the EXISTS body itself"));
    }
  }
  // The body is planned into a list of its own, so nothing planned inside it (a FILTER moved
  // into a seed by lineage) reaches the steps around the apply.
  const size_t slot_start = state.scope.slot_count();
  const size_t bound_length = state.bound_slots.size();
  std::vector<PlanStep> inner;
  std::vector<PlanStep>* const outer = state.steps;
  const size_t old_base = state.step_base;
  state.steps = &inner;
  state.step_base = 0;
  auto planned = plan_match(state, body, stage, pattern_counter, notices);
  state.steps = outer;
  state.step_base = old_base;
  if (!planned) return std::unexpected(std::move(planned.error()));
  for (size_t slot = slot_start; slot < state.scope.slot_count(); ++slot) {
    if (!state.scope.is_hidden(static_cast<uint16_t>(slot))) {
      state.scope.hide(static_cast<uint16_t>(slot));
    }
  }
  state.bound_slots.resize(bound_length);
  return inner;
}

QlResult<void> plan_value_exists(PlannerState& state, std::span<const AstExpr* const> exprs,
                                 uint32_t stage, uint16_t& pattern_counter,
                                 std::vector<std::string>& notices) {
  std::vector<const AstExpr*> subqueries;
  for (const AstExpr* expr : exprs) collect_exists(*expr, subqueries);
  for (const AstExpr* subquery : subqueries) {
    const auto* exists = subquery->get_if<AstExpr::Exists>();
    if (!exists) kernel::panic("internal error: entered unreachable code: unique finds EXISTS");
    auto slot = state.scope.bind(
        Slot{engine::GqlType(engine::GqlType::Kind::Bool), std::nullopt,
             SlotOrigin::of_stage(SlotOrigin::Kind::Exists, static_cast<uint16_t>(stage)), false});
    if (!slot) return std::unexpected(std::move(slot.error()));
    state.scope.exists_slots().push_back(ExistsSlot{subquery, *slot});
    auto inner = plan_exists_body(state, exists->statements, stage, pattern_counter, notices);
    if (!inner) return std::unexpected(std::move(inner.error()));
    state.steps->push_back(PlanStep{ExistsApplyStep{std::move(*inner), *slot, false}});
    if (std::find(state.bound_slots.begin(), state.bound_slots.end(), *slot) ==
        state.bound_slots.end()) {
      state.bound_slots.push_back(*slot);
    }
  }
  return {};
}

QlResult<void> plan_return_exists(PlannerState& state, const ReturnClause& ret, uint32_t stage,
                                  uint16_t& pattern_counter, std::vector<std::string>& notices) {
  std::vector<const AstExpr*> exprs;
  for (const ReturnItem& item : ret.items) exprs.push_back(&item.expr);
  if (ret.group_by) {
    for (const AstExpr& key : *ret.group_by) exprs.push_back(&key);
  }
  for (const OrderItem& item : ret.order_by) exprs.push_back(&item.expr);
  if (exprs.empty()) return {};
  return plan_value_exists(state, exprs, stage, pattern_counter, notices);
}

}  // namespace zorvial::lang
