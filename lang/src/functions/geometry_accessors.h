// The geometry accessors of row expressions: ST_AsBinary, ST_AsEWKB, ST_AsText, ST_AsEWKT,
// ST_AsGeoJSON, ST_X, ST_Y and ST_SRID over one geometry argument. Every geometry is in SRID
// 4326 and every accessor reports that SRID. The SQL names in messages are geometry_accessor_word's
// (st_asbinary ... st_srid).
#pragma once

#include "core/engine/src/geometry/geometry.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"
#include "lang/src/syntax/sql/row_expr.h"

namespace zorvial::lang {

// The geometry a non-null argument value holds: Text by parse_geometry_literal (WKT, EWKT,
// GeoJSON text, hex WKB/EWKB), Json by read_geojson, their refusals as parameter or unsupported
// errors with the readers' texts. Any other kind is the parameter error "{}() takes a geometry
// and the row holds {}" (the SQL name, the value's description).
[[nodiscard]] QlResult<engine::Geometry> row_geometry_arg(const RowValue& value, GeoFunc func);

// The accessor's value:
//   AsBinary, AsEwkb  Text: WKB (EWKB with SRID 4326, 4 bytes longer) in the node's byte
//                     order, as bytea_hex writes bytes
//   AsText, AsEwkt    Text: write_wkt's text ("SRID=4326;" before it for AsEwkt)
//   AsGeoJson         Text: {"type":"<kind>","coordinates":...} with no white space, each
//                     coordinate by format_coordinate with the node's digit count
//   X, Y              Float of a Point's coordinate; any other kind is the parameter error
//                     "st_x() takes a Point, as it does in PostGIS" (st_y for Y)
//   Srid              Int 4326
[[nodiscard]] QlResult<RowValue> eval_geo_func(GeoFunc func, const engine::Geometry& geometry);

}  // namespace zorvial::lang
