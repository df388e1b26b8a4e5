// The text and size side of geometry output that the ST_As* row functions use: GeoJSON
// positions and rings, WKT, and the byte length of a geometry's WKB.
//
// Coordinates are written by format_coordinate (the caller's fraction digits for GeoJSON, 15
// for WKT). No writer puts a space after a keyword, a bracket or a comma. A ring is closed when
// its first and last positions are equal in x and in y under floating-point equality (a NaN
// never is); an open ring is written with its first position once more at the end. Lines and
// points are never closed. The writers and wkb_len cannot fail.
#pragma once

#include <cstddef>
#include <string>

#include "core/engine/src/geometry/geometry.h"

namespace zorvial::lang {

// Appends "[x,y]".
void write_geojson_position(unsigned max_fraction_digits, std::string& out, double x, double y);
// Appends "[" the positions "]", the ring closed.
void write_geojson_ring(unsigned max_fraction_digits, std::string& out,
                        const engine::PositionList& ring);
// Appends "[" each ring by write_geojson_ring "]": the coordinates of one polygon.
void write_geojson_positions(unsigned max_fraction_digits, std::string& out,
                             const engine::RingList& rings);

// The WKT text: POINT(x y), LINESTRING(x y,...), POLYGON((x y,...),...), MULTIPOINT((x y),...),
// MULTILINESTRING((x y,...),...), MULTIPOLYGON(((x y,...),...),...).
std::string write_wkt(const engine::Geometry& geometry);
// Appends "(" the positions ")", the ring closed.
void write_wkt_ring(std::string& out, const engine::PositionList& ring);

// The bytes of the geometry's WKB without an SRID, exactly what the engine's WKB writer writes:
// every ring is written closed, so a ring holding n positions is 4 + 16 n bytes when it is
// closed and 20 + 16 n when it is open (its first position once more). A Point is 21; a
// one-ring polygon of 4 positions is 93 when the ring is open, 77 when it is already closed.
size_t wkb_len(const engine::Geometry& geometry);

}  // namespace zorvial::lang
