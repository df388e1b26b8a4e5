// The distances GQL expressions compute between two vectors and between two geometries.
#pragma once

#include <cstdint>
#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/index/vector/vector_metric.h"

namespace zorvial::engine {

// Over the lanes widened to f64: Cosine 1 - a.b / (|a| |b|) (NaN when a norm is 0), SquaredL2
// the sum of squared differences, NegativeDot -a.b; a zero result is +0.0. Errors:
// InvalidInput "different vector dimensions {} and {}" (the lengths, left then right).
[[nodiscard]] Result<double> vector_distance(std::span<const float> a, std::span<const float> b,
                                             VectorMetric metric);
// 0 when the geometries intersect, else the geodesic distance in metres from the first to the
// second with no cut-off.
double geometry_distance_m(const Geometry& a, const Geometry& b);

}  // namespace zorvial::engine
