/*
 * Answers questions about a prepared query by matching its order, driver, filters and projection
 * against each other. Small local tests each settle one point, and work_shape packs the answers of
 * rows_read, order_rides_scalar_walk, driver_key_order and reads_crossed_edge into one word.
 * walk_is_final and order_rides_scalar_driver rest on order_walk_direction instead, so a change to
 * that function changes them too. resume_score stands apart: it turns the page's resume key into a
 * starting point or an error. Nothing is kept between calls, so they may come in any order.
 */
#include "core/engine/src/query/access/query_shape.h"

#include <algorithm>

#include "core/engine/src/query/access/walk_order.h"

namespace zorvial::engine {

namespace {

using OrderKind = QueryOrder::Kind;

bool projects_field(const PreparedQuery& query) { return !query.fields.empty(); }

bool projects_crossed_edge(const PreparedQuery& query) {
  return std::ranges::any_of(query.projection, [](const ProjectionItem& item) {
    return item.kind == ProjectionItem::Kind::EdgeProperty;
  });
}

// The kind is tested first so that as_text is asked only of a Text filter.
bool some_text_filter_checks_row(const PreparedQuery& query) {
  return std::ranges::any_of(query.filters, [](const QueryFilter& filter) {
    return filter.kind() == QueryFilter::Kind::Text && text_filter_checks_row(filter.as_text());
  });
}

// Whether the driver is a Nearest or Spatial walk over the point index `index`, which carries
// each candidate's point.
bool driver_walks_points_of(const DriverPlan& driver, IndexId index) {
  if (const auto* nearest = std::get_if<DriverPlan::Nearest>(&driver.data))
    return nearest->index.id == index;
  if (const auto* spatial = std::get_if<DriverPlan::Spatial>(&driver.data))
    return spatial->index.id == index;
  // A point walk over another index also gives false: its points do not belong to the index that
  // was asked about.
  return false;
}

bool rows_read(const PreparedQuery& query) {
  if (some_text_filter_checks_row(query)) return true;
  switch (query.order.kind()) {
    case OrderKind::EntityId:
    case OrderKind::Bm25:
    case OrderKind::Driver:
      // These orders add no row read of their own, so only projected fields decide.
      return projects_field(query);
    case OrderKind::Scalar:
    case OrderKind::ExactVector:
    case OrderKind::ApproximateVector:
    case OrderKind::Edge:
      return true;
    case OrderKind::Distance: {
      const IndexId index = std::get<QueryOrder::Distance>(query.order.data).index.id;
      // A Nearest driver over index 7 with a distance order over index 7 and no fields needs no
      // row; the same order over index 8 does.
      return !driver_walks_points_of(query.driver, index) || projects_field(query);
    }
    case OrderKind::Score: {
      const ScoreExpr& expression = std::get<QueryOrder::Score>(query.order.data).expression;
      return score_expr_reads_rows(expression, query.driver.summary()) || projects_field(query);
    }
  }
  // Reached only by a kind that no case names; it then counts as reading rows.
  return true;
}

bool order_rides_scalar_walk(const PreparedQuery& query) {
  const auto* walk = std::get_if<DriverPlan::Scalar>(&query.driver.data);
  if (walk == nullptr) return false;
  const IndexId driven = walk->index.id;
  switch (query.order.kind()) {
    case OrderKind::Scalar:
      return std::get<QueryOrder::Scalar>(query.order.data).index.id == driven;
    case OrderKind::Driver: {
      const DriverLocator& locator = std::get<QueryOrder::Driver>(query.order.data).locator;
      // The locator must be Scalar and name the driving index; one of these alone is not enough.
      return locator.kind == DriverLocator::Kind::Scalar && locator.index == driven;
    }
    case OrderKind::Score:
      return score_expr_uses_scalar_index(std::get<QueryOrder::Score>(query.order.data).expression,
                                          driven);
    default:
      return false;
  }
}

bool driver_key_order(const PreparedQuery& query) {
  const auto* order = std::get_if<QueryOrder::Driver>(&query.order.data);
  return order != nullptr && order->locator.kind == DriverLocator::Kind::Key;
}

}  // namespace

bool text_filter_checks_row(const QueryFilter::Text& text) { return text.query.phrase.has_value(); }

bool reads_crossed_edge(const PreparedQuery& query) {
  return query.order.kind() == OrderKind::Edge || projects_crossed_edge(query);
}

bool walk_is_final(const PreparedQuery& query) {
  return !projects_field(query) && query.order.kind() != OrderKind::Edge &&
         !projects_crossed_edge(query) && query.order.kind() != OrderKind::ApproximateVector &&
         order_walk_direction(query) == WalkOrder::kNotDelivered;
}

// Example: a Scalar order over the driving Scalar index with no edge projection sets rows read (1)
// and order rides scalar (256), giving 0x101.
uint32_t work_shape(const PreparedQuery& query) {
  uint32_t shape = 0;
  if (rows_read(query)) shape |= kShapeRowsRead;
  if (order_rides_scalar_walk(query)) shape |= kShapeOrderRidesScalar;
  if (driver_key_order(query)) shape |= kShapeDriverKeyOrder;
  if (reads_crossed_edge(query)) shape |= kShapeCrossedEdgeRead;
  return shape;
}

// Narrower than order_rides_scalar_walk, which ignores direction and also accepts Driver and Score
// orders.
bool order_rides_scalar_driver(const PreparedQuery& query) {
  return order_walk_direction(query) == WalkOrder::kKeyOrderBackwards;
}

Result<ResumeScore> resume_score(const PreparedQuery& query) {
  if (!query.page.resume) return ResumeScore{ResumeScore::FirstPage{}};
  const ResumeKey& resume = *query.page.resume;
  switch (resume.key.kind) {
    case RankKey::Kind::Distance:
      // A page that ended at distance 0.25 on sequence 9 resumes as Score{0.25, 9, collection};
      // the row tells equal distances apart.
      return ResumeScore{ResumeScore::Score{resume.key.number, resume.sequence, resume.collection}};
    case RankKey::Kind::Missing:
      return ResumeScore{ResumeScore::NoScore{resume.sequence, resume.collection}};
    default:
      return std::unexpected(Error::corrupt("vector page cursor is not a score"));
  }
}

}  // namespace zorvial::engine
