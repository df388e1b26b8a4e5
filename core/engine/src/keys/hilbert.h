// Hilbert positions of grid cells: the xy-to-distance form of the Hilbert curve, with x
// counted from longitude -180 eastward and y from latitude -90 northward.
//
// The curve starts in the south-west cell and visits the four quadrants of every level
// south-west, north-west, north-east, south-east. Point postings and geometry cell postings
// store these positions and their decoders recompute them, so the operation order below is
// part of the stored format and must not change.
#pragma once

#include <cstdint>

namespace zorvial::engine {

// The Hilbert index of cell (x, y) on the 2^level x 2^level grid (level 0..16).
// REQUIRES: x and y below 2^level (a panic otherwise).
uint32_t hilbert_index(uint32_t level, uint32_t x, uint32_t y);

// The order-16 Hilbert index of a point: the cell of (lon, lat) on the 65536 x 65536 grid,
// each coordinate floored and clamped to 0..65535 in f64 before it becomes an integer (so 180
// and 90 fall into the last cell, infinities and huge values into the edge cell on their
// side, and NaN into cell 0). Defined for every double; callers that store the index check
// the coordinates first.
uint32_t point_hilbert(double lon, double lat);

}  // namespace zorvial::engine
