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
#include "lang/src/sql/plan/select/select_plan.h"
#include "lang/tests/sql/engine_filters.h"

namespace zorvial::lang::testing {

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
