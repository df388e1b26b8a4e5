/*
 * Turns a plan's order into the engine's order item. order_spec_of tests the order's kinds in
 * turn; a vector order goes to vector_order, which also consults the read settings to choose an
 * index, and a score order has its expression rebuilt by engine_score_expr.
 */
#include "lang/src/run/plan_order.h"

#include <utility>

#include "core/kernel/src/base/panic.h"

namespace zorvial::lang {

namespace {

uint8_t flag(bool descending) { return descending ? uint8_t{1} : uint8_t{0}; }

engine::OrderSpec vector_order(const OrderPlan::Vector& vector, const ReadSettings& settings) {
  using engine::OrderSpec;
  const auto metric = static_cast<uint8_t>(vector.metric);
  // A shortlist set by the session puts the approximate index first even when an exact one exists.
  // Without it the exact index wins, and the approximate one serves as fallback with
  // kDefaultShortlist. With both indexes and ef_search at 200, the approximate index runs with
  // 200; with ef_search unset, the exact one runs.
  if (settings.ef_search && vector.approximate)
    return OrderSpec{OrderSpec::ApproximateVector{*vector.approximate, *settings.ef_search,
                                                  vector.query, metric}};
  if (vector.exact) return OrderSpec{OrderSpec::ExactVector{*vector.exact, vector.query, metric}};
  if (vector.approximate)
    return OrderSpec{
        OrderSpec::ApproximateVector{*vector.approximate, kDefaultShortlist, vector.query, metric}};
  kernel::panic("internal error: entered unreachable code: a vector order names an index");
}

}  // namespace

// Copies the tree and wraps each VectorDistance node, at any depth, in a Negate, so a distance of
// 0.25 scores -0.25 and nearer vectors score higher. Apply it once only: a second pass would wrap
// the distance again and cancel the sign.
engine::ScoreExpr engine_score_expr(const engine::ScoreExpr& compiled) {
  engine::ScoreExpr out;
  out.kind = compiled.kind;
  out.constant = compiled.constant;
  out.index = compiled.index;
  out.text = compiled.text;
  out.query_text = compiled.query_text;
  out.kept = compiled.kept;
  out.sharing_mode = compiled.sharing_mode;
  out.sharing_reference = compiled.sharing_reference;
  out.metric = compiled.metric;
  out.vector = compiled.vector;
  out.square_root = compiled.square_root;
  out.lon = compiled.lon;
  out.lat = compiled.lat;
  // Left operand first, then the right: the children keep their written order.
  out.children.reserve(compiled.children.size());
  for (const engine::ScoreExpr& child : compiled.children)
    out.children.push_back(engine_score_expr(child));
  if (compiled.kind != engine::ScoreExpr::Kind::VectorDistance) return out;
  engine::ScoreExpr negation;
  negation.kind = engine::ScoreExpr::Kind::Negate;
  // Moves the finished node under the negation; out must not be read afterwards.
  negation.children.push_back(std::move(out));
  return negation;
}

engine::OrderSpec order_spec_of(const OrderPlan& order, const ReadSettings& settings) {
  using engine::OrderSpec;
  if (order.get_if<OrderPlan::EntityId>()) return OrderSpec{OrderSpec::EntityId{}};
  if (const auto* scalar = order.get_if<OrderPlan::Scalar>())
    return OrderSpec{OrderSpec::Scalar{scalar->index, flag(scalar->descending)}};
  if (const auto* distance = order.get_if<OrderPlan::Distance>())
    return OrderSpec{
        OrderSpec::Distance{distance->index, distance->centre.lon, distance->centre.lat, 0}};
  if (const auto* bm25 = order.get_if<OrderPlan::Bm25>())
    return OrderSpec{OrderSpec::Bm25{bm25->index, bm25->terms, bm25->mode}};
  if (const auto* vector = order.get_if<OrderPlan::Vector>())
    return vector_order(*vector, settings);
  if (const auto* score = order.get_if<OrderPlan::Score>())
    return OrderSpec{
        OrderSpec::Score{engine_score_expr(score->expression.expression), flag(score->descending)}};
  // An order of none of the kinds above falls through to Driver.
  return OrderSpec{OrderSpec::Driver{}};
}

}  // namespace zorvial::lang
