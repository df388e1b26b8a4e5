// Row field value tests: how a residual filter that no index answers for a candidate judges
// the filtered field of the candidate's row, one test per filter kind. The caller reads the
// field with read_declared_field (records/row_reader.h) and hands its FieldRead here.
//
// A FieldRead is missing, NULL, a JSON value (a point column's as its GeoJSON Point object, a
// geometry column's as its GeoJSON object) or a vector. A value without the form its column
// declares is stored data that disagrees with the schema: every error here is Corrupt, except
// those of read_geometry_field, which passes the geometry reader's on.
//
// The tests keep no state; scalar_field_matches writes into the caller's key buffer, so that
// testing many rows reuses one allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/query/model/key_range.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// Whether a field passes a scalar filter's comparison over the keys of `index`: Empty never;
// IsNull exactly a NULL field and IsMissing exactly a missing one (a vector passes neither);
// Eq and Range a value whose key (after the index's value expression, when it yields one)
// equals the Eq key or lies inside the range, and never a missing or NULL field. `key` is
// overwritten. Errors (Corrupt): "scalar index field is a historical vector" (Eq or Range over
// a vector), "indexed scalar row value: {the encoder's display text}".
[[nodiscard]] Result<bool> scalar_field_matches(const IndexDescriptor& index,
                                                const ScalarKeyPredicate& comparison,
                                                const FieldRead& field, std::vector<uint8_t>& key);

// Whether a field equals a JsonEq filter's value (json_value_eq): a missing field never, a
// NULL field exactly the value null. Errors: Corrupt "JSON equality field is a historical
// vector".
[[nodiscard]] Result<bool> json_field_equals(const FieldRead& field, const JsonValue& expected);

// The point of a point column's value; nothing for a missing or NULL field. Errors (Corrupt),
// checked in this order: "spatial point field is a historical vector", "indexed point is not
// an object", "indexed point is not a GeoJSON Point" (not exactly the members "type" =
// "Point" and one other), "indexed point coordinate count" ("coordinates" absent, not an array
// or not of two elements), "indexed point longitude", "indexed point latitude" (not a number),
// "longitude must be finite", "longitude is outside [-180, 180]", "latitude must be finite",
// "latitude is outside [-90, 90]".
[[nodiscard]] Result<std::optional<Position>> read_indexed_point(const FieldRead& field);

// The geometry of a geometry column's value; nothing for a missing or NULL field. Errors:
// read_indexed_geometry's; Corrupt "indexed geometry field is a historical vector".
[[nodiscard]] Result<std::optional<Geometry>> read_geometry_field(const FieldRead& field);

// Whether the row's external key (the reserved member "__z7_key") lies inside `range`.
// Errors: Corrupt "row carries no external key" for anything but a JSON string.
[[nodiscard]] Result<bool> key_field_matches(const ScalarKeyPredicate& range,
                                             const FieldRead& field);

}  // namespace zorvial::engine
