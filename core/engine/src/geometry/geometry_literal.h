// The readers of geometry literals: the text of a geometry the SQL compiler finds in a
// statement or a parameter, in any of the forms the system reads.
#pragma once

#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/geometry/geometry.h"

namespace zorvial::engine {

// The geometry of a literal text, by its form once surrounding Unicode White_Space (no-break
// and ideographic spaces as well as ASCII blanks) is trimmed: text starting with '{' is
// GeoJSON (read_geojson; a malformed JSON text is the parameter error "GeoJSON: {}"); text made
// only of hexadecimal digits after one optional leading backslash-x pair is hexadecimal WKB or
// EWKB (parse_wkb_hex); anything else, the empty text among it, is WKT or EWKT (parse_wkt). The
// readers' errors pass through unchanged.
//
// Every refusal of these readers is InvalidInput (what the language layer reports as a
// parameter error) or Unsupported (its unsupported construct), with the texts given here.
[[nodiscard]] Result<Geometry> parse_geometry_literal(std::string_view text);

// The geometry of hexadecimal WKB or EWKB text (trimmed alike, one optional leading backslash-x
// pair): exactly one top-level geometry and nothing after it. Refusals are InvalidInput
// "WKB: {}" ("hex text has an odd number of digits", the hex decoder's and the WKB
// reader's texts, "{} bytes follow the geometry"), and for an SRID other than 4326 the
// unsupported construct that parse_wkt gives too.
[[nodiscard]] Result<Geometry> parse_wkb_hex(std::string_view text);

}  // namespace zorvial::engine
