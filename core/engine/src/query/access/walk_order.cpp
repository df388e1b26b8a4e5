#include "core/engine/src/query/access/walk_order.h"

namespace zorvial::engine {

uint8_t order_walk_direction(const PreparedQuery& query) {
  using D = CandidateDriverKind;
  const D driver = query.driver.kind();
  switch (query.order.kind()) {
    case QueryOrder::Kind::EntityId:
      if (driver == D::Entities || driver == D::Text || driver == D::Membership) return 1;
      if (const auto* scalar = std::get_if<DriverPlan::Scalar>(&query.driver.data))
        return scalar->predicate.kind == ScalarKeyPredicate::Kind::Eq ? 1 : 0;
      return 0;
    case QueryOrder::Kind::Scalar: {
      const auto& order = std::get<QueryOrder::Scalar>(query.order.data);
      const auto* scalar = std::get_if<DriverPlan::Scalar>(&query.driver.data);
      if (scalar == nullptr || scalar->index.id != order.index.id) return 0;
      return order.descending ? 2 : 1;
    }
    case QueryOrder::Kind::Driver:
      switch (driver) {
        case D::Nearest:
        case D::ExactVector:
        case D::QuantizedVector:
        case D::VamanaVector:
        case D::Collections:
          return 0;
        default:
          return 1;
      }
    case QueryOrder::Kind::Distance:
      return driver == D::Nearest ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace zorvial::engine
