/*
 * Turns quantized records into unit vectors and measures the Euclidean distance between them,
 * either lane by lane or from a dot product and two norms.
 */
#include "core/engine/src/index/vector/vamana_link_distance.h"

#include <cmath>

#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// Codes 3 and 4 at scale 0.5 give 1.5 and 2, norm 2.5, and lanes 0.6 and 0.8, written `stride`
// doubles apart. A zero vector yields zeros rather than 0/0.
void vamana_unit_lanes(const uint8_t* record, size_t dimension, double* out, size_t stride) {
  const double scale = kernel::load_le<double>(record + 6);
  const auto* codes = reinterpret_cast<const int8_t*>(record + 14);
  double sum = 0.0;
  for (size_t lane = 0; lane < dimension; ++lane) {
    const double value = static_cast<double>(codes[lane]) * scale;
    sum = sum + value * value;
  }
  const double root = std::sqrt(sum);
  double* at = out;
  for (size_t lane = 0; lane < dimension; ++lane, at += stride)
    *at = root == 0.0 ? 0.0 : static_cast<double>(codes[lane]) * scale / root;
}

std::vector<double> vamana_unit_lanes(const uint8_t* record, size_t dimension) {
  std::vector<double> out(dimension);
  vamana_unit_lanes(record, dimension, out.data());
  return out;
}

// `b` must have at least as many lanes as `a`.
double vamana_link_distance(std::span<const double> a, std::span<const double> b) {
  double sum = 0.0;
  for (size_t lane = 0; lane < a.size(); ++lane) {
    const double diff = a[lane] - b[lane];
    sum = sum + diff * diff;
  }
  return std::sqrt(sum);
}

double vamana_link_distance_of_dot(double dot, double root_a, double root_b) {
  // Matches the lane form, where a zero vector lies 1 from any unit vector and 0 from another zero
  // vector.
  if (root_a == 0.0 || root_b == 0.0) return root_a == root_b ? 0.0 : 1.0;
  const double cosine = 1.0 - dot / (root_a * root_b);
  // Between unit vectors the squared distance is 2 - 2cos. Rounding can push the cosine just above
  // 1, and the test keeps the root's argument from going negative.
  return cosine > 0.0 ? std::sqrt(2.0 * cosine) : 0.0;
}

}  // namespace zorvial::engine
