#include "lang/src/statement/rebind_plan.h"

#include <utility>
#include <variant>

#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/sql/plan/select/ranking_order.h"
#include "lang/src/sql/plan/where/bind_predicate.h"
#include "lang/src/sql/plan/where/text_atomics.h"

namespace zorvial::lang {

QlResult<void> rebind_order(BindContext& bind, OrderPlan& order) {
  if (auto* distance = std::get_if<OrderPlan::Distance>(&order.value)) {
    if (distance->centre_slots.size() == 2 && distance->centre_slots[0].expr &&
        distance->centre_slots[1].expr)
      distance->centre = ZV_TRY(
          bind_point(bind, *distance->centre_slots[0].expr, *distance->centre_slots[1].expr));
    return {};
  }
  if (auto* bm25 = std::get_if<OrderPlan::Bm25>(&order.value)) {
    if (!bm25->slot || !bm25->slot->expr) return {};
    TextMatch match = ZV_TRY(
        bind_tsquery_text(bind, TsQuery{*bm25->slot->expr, bm25->tsquery_syntax, bm25->fuzzy}));
    bm25->terms = std::move(match.terms);
    bm25->mode = match.mode;
    return {};
  }
  if (auto* vector = std::get_if<OrderPlan::Vector>(&order.value)) {
    if (vector->slot && vector->slot->expr)
      vector->query = ZV_TRY(bind_vector(bind, *vector->slot->expr));
    return {};
  }
  if (auto* score = std::get_if<OrderPlan::Score>(&order.value))
    return rebind_slot(score->expression, bind);
  return {};
}

QlResult<void> rebind_filters(CompileContext& context, engine::CollectionId collection,
                              std::vector<BoundPredicate>& filters) {
  for (BoundPredicate& filter : filters) ZV_TRY(rebind_slots(context, collection, filter));
  return {};
}

QlResult<void> rebind_select_plan(CompileContext& context, SelectPlan& plan) {
  ZV_TRY(rebind_filters(context, plan.collection, plan.filters));
  return rebind_order(context.bind, plan.order);
}

QlResult<void> rebind_aggregate_plan(CompileContext& context, AggregatePlan& plan) {
  return rebind_filters(context, plan.collection, plan.filters);
}

QlResult<void> rebind_statement(engine::Database& db, CompiledStatement& statement,
                                std::vector<ParamValue> params) {
  CompileContext context(db, std::move(params));
  if (auto* select = std::get_if<CompiledStatement::Select>(&statement.value))
    return rebind_select_plan(context, select->plan);
  if (auto* explain = std::get_if<CompiledStatement::ExplainSelect>(&statement.value))
    return rebind_select_plan(context, explain->plan);
  if (auto* aggregate = std::get_if<CompiledStatement::Aggregate>(&statement.value))
    return rebind_aggregate_plan(context, aggregate->plan);
  if (auto* explain = std::get_if<CompiledStatement::ExplainAggregate>(&statement.value))
    return rebind_aggregate_plan(context, explain->plan);
  if (auto* write = std::get_if<CompiledStatement::Write>(&statement.value)) {
    if (auto* update = std::get_if<WritePlan::UpdateWhere>(&write->plan.value))
      return rebind_filters(context, update->collection, update->filters);
    if (auto* remove = std::get_if<WritePlan::DeleteWhere>(&write->plan.value))
      return rebind_filters(context, remove->collection, remove->filters);
  }
  return std::unexpected(QlError::unsupported(
      "only a SELECT, an aggregate or a predicated UPDATE or DELETE takes new parameters in "
      "place: compile the statement again"));
}

}  // namespace zorvial::lang
