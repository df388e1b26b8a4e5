/*
 * Evaluates geometry accessors in two steps: row_geometry_arg turns a row's text or JSON value
 * into a Geometry, then eval_geo_func renders that Geometry or reads one part of it. The binary
 * forms go through wkb_hex and GeoJSON through geojson_text, whose helpers append to a single
 * output string; WKT comes from write_wkt. No state is kept between calls. Refusals travel back as
 * a QlError, while an accessor kind without a case panics.
 */
#include "lang/src/functions/geometry_accessors.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/engine/src/geometry/geo_arg.h"
#include "core/engine/src/geometry/geojson_read.h"
#include "core/engine/src/geometry/geometry_literal.h"
#include "core/engine/src/geometry/wkb.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/bytea_hex.h"
#include "lang/src/base/geometry_text.h"
#include "lang/src/syntax/print/sql_text.h"

namespace zorvial::lang {

using engine::Geometry;
using engine::PositionList;
using engine::RingList;

namespace {

// Both geometry readers end here, so their errors are turned into QlErrors in one place.
QlResult<Geometry> read_geometry(engine::Result<Geometry> read) {
  if (!read) return std::unexpected(engine::geometry_reader_error<QlError>(read.error()));
  return std::move(*read);
}

// "[" write(item) joined by "," "]".
template <typename Items, typename Write>
void write_geojson_array(std::string& out, const Items& items, Write&& write) {
  out.push_back('[');
  // The comma goes before each item but the first, so an empty list gives "[]" and no comma
  // trails.
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    write(item);
  }
  out.push_back(']');
}

// A line's or a multipoint's positions, as held: lines are never closed.
void write_geojson_line(unsigned digits, std::string& out, const PositionList& positions) {
  write_geojson_array(out, positions, [&](const engine::Position& p) {
    write_geojson_position(digits, out, p.x, p.y);
  });
}

std::string geojson_text(unsigned digits, const Geometry& geometry) {
  // Indexed by geometry.tag(), so the names must stay in the order of the tags.
  static constexpr const char* kGeoJsonKinds[] = {"Point",      "LineString",      "Polygon",
                                                  "MultiPoint", "MultiLineString", "MultiPolygon"};
  // Opens the object, for a point {"type":"Point","coordinates": and the brace pushed after the
  // visit closes it.
  std::string out =
      kernel::str_cat(R"({"type":")", kGeoJsonKinds[geometry.tag()], R"(","coordinates":)");
  std::visit(
      [&](const auto& shape) {
        using Shape = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<Shape, Geometry::Point>) {
          write_geojson_position(digits, out, shape.position.x, shape.position.y);
        } else if constexpr (std::is_same_v<Shape, Geometry::LineString> ||
                             std::is_same_v<Shape, Geometry::MultiPoint>) {
          write_geojson_line(digits, out, shape.points);
        } else if constexpr (std::is_same_v<Shape, Geometry::Polygon>) {
          write_geojson_positions(digits, out, shape.rings);
        } else if constexpr (std::is_same_v<Shape, Geometry::MultiLineString>) {
          write_geojson_array(out, shape.lines, [&](const PositionList& line) {
            write_geojson_line(digits, out, line);
          });
        } else {
          // The last branch takes whatever shape is left, the multipolygon: a shape added to the
          // variant must get its own branch or have a polygons member to compile.
          write_geojson_array(out, shape.polygons, [&](const RingList& polygon) {
            write_geojson_positions(digits, out, polygon);
          });
        }
      },
      geometry.shape);
  out.push_back('}');
  return out;
}

std::string wkb_hex(const Geometry& geometry, ByteOrder order, bool with_srid) {
  std::vector<uint8_t> bytes;
  // The 4 bytes are the SRID that only EWKB carries. The sum only sizes the buffer; write_wkb
  // decides what is written.
  bytes.reserve(wkb_len(geometry) + (with_srid ? 4 : 0));
  engine::write_wkb(bytes, order == ByteOrder::Big, geometry, with_srid);
  return bytea_hex(bytes);
}

}  // namespace

QlResult<Geometry> row_geometry_arg(const RowValue& value, GeoFunc func) {
  if (value.kind() == RowValue::Kind::Text)
    return read_geometry(engine::parse_geometry_literal(value.as_text()));
  if (value.kind() == RowValue::Kind::Json)
    return read_geometry(engine::read_geojson(value.as_json()));
  // func is used only here, to name the accessor in the message; it has no part in how a value is
  // read.
  return std::unexpected(QlError::parameter(
      kernel::str_cat(geometry_accessor_word(func.kind), "() takes a geometry and the row holds ",
                      value.describe())));
}

QlResult<RowValue> eval_geo_func(GeoFunc func, const Geometry& geometry) {
  switch (func.kind) {
    case GeoFunc::Kind::AsBinary:
      return RowValue::text(wkb_hex(geometry, func.order, false));
    case GeoFunc::Kind::AsEwkb:
      return RowValue::text(wkb_hex(geometry, func.order, true));
    case GeoFunc::Kind::AsText:
      return RowValue::text(write_wkt(geometry));
    case GeoFunc::Kind::AsEwkt:
      // The SRID is spelled out in this prefix but comes from kWgs84Srid in the Srid case, so the
      // two must stay equal.
      return RowValue::text("SRID=4326;" + write_wkt(geometry));
    case GeoFunc::Kind::AsGeoJson:
      return RowValue::text(geojson_text(func.digits, geometry));
    case GeoFunc::Kind::X:
    case GeoFunc::Kind::Y: {
      // get_if gives null for every shape but a point, which makes the kind test and the access
      // one step.
      const auto* point = std::get_if<Geometry::Point>(&geometry.shape);
      if (point == nullptr)
        return std::unexpected(QlError::parameter(kernel::str_cat(
            geometry_accessor_word(func.kind), "() takes a Point, as it does in PostGIS")));
      return RowValue::real(func.kind == GeoFunc::Kind::X ? point->position.x : point->position.y);
    }
    case GeoFunc::Kind::Srid:
      // The geometry is not consulted: the answer is the same constant for each one.
      return RowValue::integer(engine::kWgs84Srid);
  }
  // Every case above returns, so only a kind value without a case gets here.
  kernel::panic("a geometry accessor outside GeoFunc");
}

}  // namespace zorvial::lang
