// Whether a prepared query's driver walk already delivers the query's order, and in which
// direction: the test that decides whether a page may hand its resume position to the driver's
// opener (a resume position cuts the walk by the resumed row, which is sound only in the
// walk's own order).
#pragma once

#include <cstdint>

#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// How a driver walk delivers the query's order.
enum class WalkOrder : uint8_t {
  // The walk does not deliver the order: the page ranks every candidate.
  kNotDelivered,
  // Walked forwards, the walk delivers exactly the winner order: a page may stop once it holds
  // its winners, and skip what earlier pages delivered.
  kWinnerOrder,
  // Walked backwards (a Scalar walk under a descending order): order keys come in the order's
  // direction, but rows with equal keys do not come in winner order, so a page may stop only
  // at a key that ranks after its worst kept winner.
  kKeyOrderBackwards,
};

// EntityId order: kWinnerOrder for the Entities, Text and Membership drivers and for a Scalar
// driver over one Eq key. Scalar order: for a Scalar driver over the order's index,
// kWinnerOrder ascending and kKeyOrderBackwards descending. Driver order: kWinnerOrder for
// every driver but Nearest, Collections and the vector drivers. Distance order: kWinnerOrder
// for Nearest. Every other pair: kNotDelivered.
WalkOrder order_walk_direction(const PreparedQuery& query);

}  // namespace zorvial::engine
