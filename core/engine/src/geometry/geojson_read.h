// Readers of GeoJSON geometry objects (an already parsed JsonValue) into a Geometry; the
// writer of the same form is geometry_json.h.
//
// The input is an object with "type" (one of the six case-sensitive shape names) and
// "coordinates" nested by type; a position is an array of exactly two numbers, longitude
// then latitude (integers become the nearest f64). Arrays may be empty at any level; line
// lengths, ring sizes and ring closure are never tested. Each reader has its own
// strictness, test order and words; a coordinates value of the wrong nesting is described
// in the JSON reader's standard texts ("invalid length {}, expected {}", "invalid type: {},
// expected {}").
#pragma once

#include <expected>
#include <string>

#include "core/engine/src/base/error.h"
#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/json/json.h"

namespace zorvial::engine {

// The reader of the SQL and GQL geometry functions (a GeoJSON argument or literal): members
// other than "type" and "coordinates" are ignored; tests in the order object, type,
// coordinates. Refusals are InvalidInput, the language layer's parameter errors ("GeoJSON has
// no `type`", "GeoJSON has no `coordinates`", "GeoJSON coordinates: {}"), except an unknown
// type name, which is Unsupported, an unsupported construct naming it.
[[nodiscard]] Result<Geometry> read_geojson(const JsonValue& value);

// The reader of the geometry index and of the row filters over indexed geometries: exactly
// the two members, then coordinates, then the type. Every refusal is InvalidInput ("indexed
// geometry must be a GeoJSON object", "indexed geometry extensions are unsupported",
// "indexed geometry requires coordinates", "indexed geometry requires a type", "unsupported
// indexed geometry type", "indexed geometry coordinates: {}").
[[nodiscard]] Result<Geometry> read_indexed_geometry(const JsonValue& value);

// The reader of the row encoder for declared geo and point columns; a refusal is a bare
// message that the encoder reports for the column ("geometry coordinates", "geometry
// extensions unsupported by P0", "geometry type", "unsupported geometry", the JSON reader's
// text, "coordinate range"). Unlike the other readers it tests that the bounding box lies
// inside [-180, 180] x [-90, 90].
[[nodiscard]] std::expected<Geometry, std::string> read_geometry_value(const JsonValue& value);

}  // namespace zorvial::engine
