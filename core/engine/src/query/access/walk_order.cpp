/*
 * Answers from the pair of order kind and driver kind alone and reads no data. The outer switch
 * picks the order and its arms then look at the driver; a pair that no arm accepts ends as
 * kNotDelivered, which promises nothing about the walk.
 */
#include "core/engine/src/query/access/walk_order.h"

namespace zorvial::engine {

WalkOrder order_walk_direction(const PreparedQuery& query) {
  using D = CandidateDriverKind;
  using W = WalkOrder;
  const D driver = query.driver.kind();
  switch (query.order.kind()) {
    case QueryOrder::Kind::EntityId:
      if (driver == D::Entities || driver == D::Text || driver == D::Membership)
        return W::kWinnerOrder;
      // Rows come by key first, so a range could bring entity 9 under key 1 before entity 2 under
      // key 2. With one key fixed, that cannot happen.
      if (const auto* scalar = std::get_if<DriverPlan::Scalar>(&query.driver.data))
        return scalar->predicate.kind == ScalarKeyPredicate::Kind::Eq ? W::kWinnerOrder
                                                                      : W::kNotDelivered;
      return W::kNotDelivered;
    case QueryOrder::Kind::Scalar: {
      const auto& order = std::get<QueryOrder::Scalar>(query.order.data);
      const auto* scalar = std::get_if<DriverPlan::Scalar>(&query.driver.data);
      if (scalar == nullptr || scalar->index.id != order.index.id) return W::kNotDelivered;
      return order.descending ? W::kKeyOrderBackwards : W::kWinnerOrder;
    }
    case QueryOrder::Kind::Driver:
      switch (driver) {
        case D::Nearest:
        case D::ExactVector:
        case D::QuantizedVector:
        case D::VamanaVector:
        case D::Collections:
          return W::kNotDelivered;
        // A driver kind not listed above counts as delivering its own order, so a new kind with an
        // unordered walk needs its own case.
        default:
          return W::kWinnerOrder;
      }
    case QueryOrder::Kind::Distance:
      return driver == D::Nearest ? W::kWinnerOrder : W::kNotDelivered;
    default:
      return W::kNotDelivered;
  }
}

}  // namespace zorvial::engine
