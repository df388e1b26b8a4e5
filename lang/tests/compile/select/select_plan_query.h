// A compiled row SELECT run through the query engine: the SelectPlan turned into the engine's
// QuerySpec by a translation of the tests' own (the bound filters into filter items, the order
// into the engine's order, the projection, limit, driver words and collection as they stand),
// prepared with prepare_query and run page after page with select_pages.
//
// The vector order follows the run-time rule: the approximate index answers when the handle's
// shortlist setting is there or no exact index exists, with ef the setting or 100. A score
// expression's vector distance is handed over as the negation of the engine's leaf, which
// answers a similarity.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/compile/select/select_plan.h"

namespace zorvial::lang::testing {

inline engine::ScalarValue engine_scalar_value(const SlotValue& value) {
  switch (value.value.index()) {
    case 1:
      return engine::ScalarValue::of_text(std::get<1>(value.value));
    case 2:
      return engine::ScalarValue::of_int(std::get<2>(value.value));
    case 3:
      return engine::ScalarValue::of_real(std::get<3>(value.value));
    case 4:
      return engine::ScalarValue::of_bool(std::get<4>(value.value));
    default:
      ADD_FAILURE() << "a Nullish slot value reached a scalar atomic";
      return {};
  }
}

inline engine::ScalarValueBound engine_scalar_bound(const ScalarBound& bound) {
  switch (bound.kind) {
    case ScalarBound::Kind::Included:
      return engine::ScalarValueBound::included(engine_scalar_value(bound.value));
    case ScalarBound::Kind::Excluded:
      return engine::ScalarValueBound::excluded(engine_scalar_value(bound.value));
    case ScalarBound::Kind::Unbounded:
      break;
  }
  return engine::ScalarValueBound::unbounded();
}

inline engine::KeyBound engine_key_bound(const KeyBound& bound) {
  std::vector<uint8_t> bytes(bound.value.begin(), bound.value.end());
  switch (bound.kind) {
    case KeyBound::Kind::Included:
      return engine::KeyBound::included(std::move(bytes));
    case KeyBound::Kind::Excluded:
      return engine::KeyBound::excluded(std::move(bytes));
    case KeyBound::Kind::Unbounded:
      break;
  }
  return engine::KeyBound::unbounded();
}

inline engine::GeometryPredicate::Kind engine_geometry_kind(SpatialOp op) {
  switch (op) {
    case SpatialOp::DWithin:
      return engine::GeometryPredicate::Kind::DWithin;
    case SpatialOp::Intersects:
      return engine::GeometryPredicate::Kind::Intersects;
    case SpatialOp::Within:
      return engine::GeometryPredicate::Kind::Within;
    case SpatialOp::Contains:
      return engine::GeometryPredicate::Kind::Contains;
    case SpatialOp::Overlaps:
      return engine::GeometryPredicate::Kind::Overlaps;
  }
  return engine::GeometryPredicate::Kind::Intersects;
}

// The engine's filter item of one bound atomic or boolean node.
inline engine::FilterSpec filter_spec_of(const BoundPredicate& node) {
  using engine::FilterSpec;
  if (const auto* scalar = node.get_if<BoundPredicate::Scalar>()) {
    engine::ScalarFilter filter = engine::ScalarFilter::is_null();
    if (const auto* eq = std::get_if<BoundPredicate::Scalar::Eq>(&scalar->shape)) {
      filter = engine::ScalarFilter::eq(engine_scalar_value(eq->value));
    } else if (const auto* range = std::get_if<BoundPredicate::Scalar::Range>(&scalar->shape)) {
      filter = engine::ScalarFilter::range(engine_scalar_bound(range->lower),
                                           engine_scalar_bound(range->upper));
    } else if (std::holds_alternative<BoundPredicate::Scalar::IsMissing>(scalar->shape)) {
      filter = engine::ScalarFilter::is_missing();
    }
    return FilterSpec::scalar(scalar->index, std::move(filter));
  }
  if (const auto* point = node.get_if<BoundPredicate::Point>())
    return FilterSpec::point(point->index, point->filter);
  if (const auto* geometry = node.get_if<BoundPredicate::Geometry>())
    return FilterSpec::geometry(geometry->index,
                                engine::GeometryPredicate{engine_geometry_kind(geometry->op),
                                                          geometry->argument, geometry->metres});
  if (const auto* text = node.get_if<BoundPredicate::Text>())
    return FilterSpec::text(text->index, text->terms, text->mode);
  if (const auto* key = node.get_if<BoundPredicate::Key>())
    return FilterSpec::key(engine_key_bound(key->lower), engine_key_bound(key->upper));
  if (const auto* set = node.get_if<BoundPredicate::KeySet>()) return FilterSpec::set(set->ids);
  if (const auto* negation = node.get_if<BoundPredicate::Not>())
    return FilterSpec::complement(filter_spec_of(*negation->child));
  std::vector<FilterSpec> children;
  if (const auto* any = node.get_if<BoundPredicate::Or>()) {
    for (const BoundPredicate& child : any->children) children.push_back(filter_spec_of(child));
    return FilterSpec{FilterSpec::Union{std::move(children)}};
  }
  const auto& all = std::get<BoundPredicate::And>(node.value);
  for (const BoundPredicate& child : all.children) children.push_back(filter_spec_of(child));
  return FilterSpec{FilterSpec::Intersection{std::move(children)}};
}

// The engine's form of a compiled score expression: node for node, except that a vector
// distance, which stands for the SQL distance, becomes the negation of the engine's leaf (the
// leaf answers the negated distance, a similarity).
inline engine::ScoreExpr engine_score_expr(const engine::ScoreExpr& compiled) {
  engine::ScoreExpr out = compiled;
  out.children.clear();
  for (const engine::ScoreExpr& child : compiled.children)
    out.children.push_back(engine_score_expr(child));
  if (compiled.kind != engine::ScoreExpr::Kind::VectorDistance) return out;
  engine::ScoreExpr negation;
  negation.kind = engine::ScoreExpr::Kind::Negate;
  negation.children.push_back(std::move(out));
  return negation;
}

// The engine's order of a plan's order under the handle's shortlist setting `ef_search`.
inline engine::OrderSpec order_spec_of(const OrderPlan& order, std::optional<uint64_t> ef_search) {
  using engine::OrderSpec;
  if (order.get_if<OrderPlan::None>()) return OrderSpec{OrderSpec::Driver{}};
  if (order.get_if<OrderPlan::EntityId>()) return OrderSpec{OrderSpec::EntityId{}};
  if (const auto* scalar = order.get_if<OrderPlan::Scalar>())
    return OrderSpec{
        OrderSpec::Scalar{scalar->index, scalar->descending ? uint8_t{1} : uint8_t{0}}};
  if (const auto* distance = order.get_if<OrderPlan::Distance>())
    return OrderSpec{
        OrderSpec::Distance{distance->index, distance->centre.lon, distance->centre.lat, 0}};
  if (const auto* bm25 = order.get_if<OrderPlan::Bm25>())
    return OrderSpec{OrderSpec::Bm25{bm25->index, bm25->terms, bm25->mode}};
  if (const auto* vector = order.get_if<OrderPlan::Vector>()) {
    const auto metric = static_cast<uint8_t>(vector->metric);
    if (vector->approximate && (ef_search || !vector->exact))
      return OrderSpec{OrderSpec::ApproximateVector{*vector->approximate, ef_search.value_or(100),
                                                    vector->query, metric}};
    EXPECT_TRUE(vector->exact) << "a vector order names no index";
    return OrderSpec{
        OrderSpec::ExactVector{vector->exact.value_or(engine::IndexId{}), vector->query, metric}};
  }
  const auto& score = std::get<OrderPlan::Score>(order.value);
  return OrderSpec{OrderSpec::Score{engine_score_expr(score.expression.expression),
                                    score.descending ? uint8_t{1} : uint8_t{0}}};
}

// A plan's engine query; it owns the filter items and the projection the spec borrows, so it
// stays where it was built.
class SelectPlanQuery {
 public:
  SelectPlanQuery(const SelectPlan& plan, std::optional<uint64_t> ef_search) : plan_(plan) {
    for (const BoundPredicate& filter : plan.filters) filters_.push_back(filter_spec_of(filter));
    order_ = order_spec_of(plan.order, ef_search);
  }
  SelectPlanQuery(const SelectPlanQuery&) = delete;
  SelectPlanQuery& operator=(const SelectPlanQuery&) = delete;

  engine::QuerySpec spec() const {
    engine::QuerySpec spec;
    spec.limit = plan_.limit;
    spec.driver = plan_.driver.request();
    spec.order = order_;
    spec.filters = filters_;
    if (!plan_.projection.empty()) spec.projection = std::span<const std::string>(plan_.projection);
    spec.collection = plan_.collection;
    return spec;
  }

  // Every page row of the query, in page order.
  engine::Result<std::vector<engine::PageRow>> run(engine::Database& db) const {
    auto prepared = engine::prepare_query(db, spec());
    if (!prepared) return std::unexpected(prepared.error().to_error());
    std::vector<engine::PageRow> rows;
    ZV_TRY(engine::select_pages(*prepared, {}, [&](const engine::QueryPage& page) {
      for (const engine::PageRow& row : page.rows) rows.push_back(row);
      return engine::PageStep::Continue;
    }));
    return rows;
  }

 private:
  const SelectPlan& plan_;
  std::vector<engine::FilterSpec> filters_;
  engine::OrderSpec order_{engine::OrderSpec::Driver{}};
};

}  // namespace zorvial::lang::testing
