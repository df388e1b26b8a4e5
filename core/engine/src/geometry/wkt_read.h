// The reader of WKT and EWKT, the text forms of a Geometry in geometry literals and in the
// text arguments of the SQL geometry constructors.
//
// Grammar, after an optional EWKT prefix "SRID=n;" (the word case-insensitive), with white
// space (space, tab, line feed, form feed, carriage return) free between tokens and type words
// case-insensitive:
//
//   POINT ( pair )                        LINESTRING list
//   POLYGON polygon                       MULTIPOINT ( member { , member } ),
//   MULTILINESTRING ( list { , list } )     member = pair | ( pair )
//   MULTIPOLYGON ( polygon { , polygon } )
//
//   list = ( pair { , pair } )    polygon = ( list { , list } )    pair = number number
//
// A number is the longest run of 0-9 + - . e E; it must hold a digit and be one decimal f64
// (optional sign, digits with an optional fraction, optional exponent: .5 and 5. are read); a
// magnitude too large for f64 is refused, one too small for it reads as zero of its sign. A
// line holds at least two pairs; a ring at least four and ends where it starts.
#pragma once

#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/geometry/geometry.h"

namespace zorvial::engine {

// The geometry of `text`. A refusal is InvalidInput (the language layer's parameter error)
// "WKT: WKT at byte {}: {}" with the byte position where reading stopped (counted from the
// first byte after an EWKT prefix), or "WKT: {}" for a malformed prefix; a well-formed geometry
// under an SRID other than 4326 is Unsupported (the language layer's unsupported construct) "a
// geometry of SRID {}: storage is WGS84 (SRID 4326); ST_Transform is Tier 2". The SRID is not
// returned.
[[nodiscard]] Result<Geometry> parse_wkt(std::string_view text);

// The Unsupported error of a geometry given in an SRID other than 4326.
Error foreign_srid_error(int64_t srid);

}  // namespace zorvial::engine
