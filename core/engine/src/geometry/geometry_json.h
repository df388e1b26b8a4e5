// The GeoJSON form of a stored Geometry, as the row readers return it.
#pragma once

#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/json/json.h"

namespace zorvial::engine {

// {"coordinates": ..., "type": "Point" | "LineString" | ...}: a position is [x, y]
// (longitude first), nested by shape in stored order; a non-finite coordinate is null.
JsonValue geometry_to_geojson(const Geometry& geometry);

// [[x, y], ...]; a coordinate that is not finite becomes JSON null.
JsonValue coordinates_to_json(const PositionList& positions);
// [[[x, y], ...], ...].
JsonValue rings_to_json(const RingList& rings);

}  // namespace zorvial::engine
