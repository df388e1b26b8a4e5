/*
 * Computes vector distances from sums gathered in a single pass, whichever metric is asked for,
 * and geometry distances with an intersection test ahead of the geodesic calculation.
 */
#include "core/engine/src/query/gql/value/value_distance.h"

#include <cmath>
#include <limits>

#include "core/engine/src/geometry/geometry_predicates.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

Result<double> vector_distance(std::span<const float> a, std::span<const float> b,
                               VectorMetric metric) {
  if (a.size() != b.size()) {
    return refuse(kernel::str_cat("different vector dimensions ", a.size(), " and ", b.size()));
  }
  // Sequential sums from +0.0, each step rounded on its own, as the vector indexes sum.
  double dot = 0.0;
  double squared_difference = 0.0;
  double norm_a = 0.0;
  double norm_b = 0.0;
  for (size_t lane = 0; lane < a.size(); ++lane) {
    const double x = static_cast<double>(a[lane]);
    const double y = static_cast<double>(b[lane]);
    dot += x * y;
    const double d = y - x;
    squared_difference += d * d;
    norm_a += x * x;
    norm_b += y * y;
  }
  double result = 0.0;
  switch (metric) {
    case VectorMetric::Cosine:
      // Leaves early because the division below would have a zero divisor.
      if (norm_a == 0.0 || norm_b == 0.0) return std::numeric_limits<double>::quiet_NaN();
      // For (1, 0) and (0, 2) the dot is 0 and the squared norms are 1 and 4, giving 1 - 0 / (1 *
      // 2) = 1.
      result = 1.0 - dot / (std::sqrt(norm_a) * std::sqrt(norm_b));
      break;
    case VectorMetric::SquaredL2:
      result = squared_difference;
      break;
    case VectorMetric::NegativeDot:
      result = -dot;
      break;
  }
  // Negating a dot of +0.0 gives -0.0, which compares equal to 0.0 and is therefore replaced.
  return result == 0.0 ? 0.0 : result;  // a zero is +0.0
}

double geometry_distance_m(const Geometry& a, const Geometry& b) {
  if (geometries_intersect(a, b)) return 0.0;
  return geometry_distance(a, b);
}

}  // namespace zorvial::engine
