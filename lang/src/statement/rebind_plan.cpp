#include "lang/src/statement/rebind_plan.h"

#include <string>
#include <utility>
#include <variant>

#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/sql/plan/select/ranking_order.h"
#include "lang/src/sql/plan/where/spatial_atomics.h"
#include "lang/src/sql/plan/where/text_atomics.h"

namespace zorvial::lang {

namespace {

constexpr uint8_t kEqSide = 0, kLowerSide = 1, kUpperSide = 2;
constexpr uint8_t kKeyUpperSide = 1;

template <class V>
void fill_bound(Bound<V>& bound, V value) {
  if (bound.kind != Bound<V>::Kind::Excluded) bound.kind = Bound<V>::Kind::Included;
  bound.value = std::move(value);
}

QlResult<void> rebind_scalar(CompileContext& context, engine::CollectionId collection,
                             BoundPredicate::Scalar& scalar) {
  for (const TypedSlot& slot : scalar.slots) {
    if (!slot.expr) continue;  // a constant: it binds to the value it holds
    const engine::Kind kind = ZV_TRY(column_kind(context, collection, slot.column));
    SlotValue value = ZV_TRY(bind_int_field(context.bind, slot.column, kind, *slot.expr));
    auto* eq = std::get_if<BoundPredicate::Scalar::Eq>(&scalar.shape);
    auto* range = std::get_if<BoundPredicate::Scalar::Range>(&scalar.shape);
    if (eq != nullptr && slot.side == kEqSide) {
      eq->value = std::move(value);
    } else if (range != nullptr && slot.side == kLowerSide) {
      fill_bound(range->lower, std::move(value));
    } else if (range != nullptr && slot.side == kUpperSide) {
      fill_bound(range->upper, std::move(value));
    } else {
      return std::unexpected(QlError::unsupported(
          "a rebind found a scalar slot whose compiled predicate has no such position"));
    }
  }
  return {};
}

QlResult<void> rebind_key(BindContext& bind, BoundPredicate::Key& key) {
  for (const TypedSlot& slot : key.slots) {
    if (!slot.expr) continue;
    std::string value = ZV_TRY(bind_text(bind, *slot.expr));
    fill_bound(slot.side == kKeyUpperSide ? key.upper : key.lower, std::move(value));
  }
  return {};
}

template <class Children>
QlResult<void> rebind_children(CompileContext& context, engine::CollectionId collection,
                               Children& children) {
  for (BoundPredicate& child : children) ZV_TRY(rebind_slots(context, collection, child));
  return {};
}

}  // namespace

QlResult<void> rebind_slots(CompileContext& context, engine::CollectionId collection,
                            BoundPredicate& filter) {
  if (auto* scalar = std::get_if<BoundPredicate::Scalar>(&filter.value))
    return rebind_scalar(context, collection, *scalar);
  if (auto* key = std::get_if<BoundPredicate::Key>(&filter.value))
    return rebind_key(context.bind, *key);
  if (auto* point = std::get_if<BoundPredicate::Point>(&filter.value)) {
    if (point->slot) point->filter = ZV_TRY(rebind_point_filter(context.bind, *point->slot));
    return {};
  }
  if (auto* geometry = std::get_if<BoundPredicate::Geometry>(&filter.value)) {
    if (!geometry->slot) return {};
    BoundGeometryArgs args =
        ZV_TRY(rebind_geometry_args(context.bind, geometry->op, *geometry->slot));
    geometry->argument = std::move(args.geometry);
    geometry->metres = args.metres;
    return {};
  }
  if (auto* text = std::get_if<BoundPredicate::Text>(&filter.value)) {
    if (!text->slot) return {};
    TextMatch match = ZV_TRY(bind_tsquery_text(context.bind, *text->slot));
    text->terms = std::move(match.terms);
    text->mode = match.mode;
    return {};
  }
  if (auto* any = std::get_if<BoundPredicate::Or>(&filter.value))
    return rebind_children(context, collection, any->children);
  if (auto* all = std::get_if<BoundPredicate::And>(&filter.value))
    return rebind_children(context, collection, all->children);
  if (auto* negation = std::get_if<BoundPredicate::Not>(&filter.value))
    return rebind_slots(context, collection, *negation->child);
  return {};  // a semi-join's ids: no slot
}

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
