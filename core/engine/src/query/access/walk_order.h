// Whether a prepared query's driver walk already delivers the query's order, and in which
// direction: the test that decides whether a page may hand its resume position to the driver's
// opener (a resume position cuts the walk by the resumed row, which is sound only in the
// walk's own order).
#pragma once

#include <cstdint>

#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// 0: the walk does not deliver the order; 1: it delivers it walked forwards; 2: walked
// backwards. EntityId order: 1 for the Entities, Text and Membership drivers and for a Scalar
// driver over one Eq key. Scalar order: for a Scalar driver over the order's index, 1
// ascending and 2 descending. Driver order: 1 for every driver but Nearest and the vector
// drivers. Distance order: 1 for Nearest. Every other pair: 0.
uint8_t order_walk_direction(const PreparedQuery& query);

}  // namespace zorvial::engine
