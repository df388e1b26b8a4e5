// vamana_link_distance: the distance a Vamana graph is built by. A graph links nodes by
// direction, so that a cosine walk follows edges laid by its own order whatever the vectors'
// norms: the link distance of two node records is the Euclidean distance between their unit
// vectors (each dequantized lane divided by the record's lane root; the zero vector stays
// zero), which orders as the cosine distance does and, unlike it, keeps the triangle inequality
// the prune's alpha rule leans on. Two unit vectors lie between 0 and 2 apart; the zero vector
// lies 1 from every other direction and 0 from itself.
//
// (1) Bits: a lane is code x scale with one rounding, the root the square root of the sum of
//     the squared lanes in lane order from +0.0, a unit lane the lane divided by the root; the
//     distance the square root of the sum of (a - b)^2 in lane order from +0.0.
// (2) The insert's walk scores a node from its dot product instead (vamana_search): the square
//     root of 2 x its cosine distance, the same quantity with other roundings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zorvial::engine {

// Writes the unit lanes of a checked node record (`dimension` codes after its 14-byte head) to
// out[0], out[stride], out[2 x stride], ...
void vamana_unit_lanes(const uint8_t* record, size_t dimension, double* out, size_t stride = 1);

// The unit lanes of a checked node record, `dimension` of them.
std::vector<double> vamana_unit_lanes(const uint8_t* record, size_t dimension);

// The link distance between two unit-lane vectors of one length.
double vamana_link_distance(std::span<const double> a, std::span<const double> b);

// The link distance from the dot product of two vectors and their lane roots (the insert's
// walk): sqrt(2 x (1 - dot / (root_a x root_b))), below 0 taken as 0; 1 when exactly one root
// is 0, 0 when both are.
double vamana_link_distance_of_dot(double dot, double root_a, double root_b);

}  // namespace zorvial::engine
