/*
 * Turns a parsed JSON geometry object into a Geometry or an error, through one shared conversion
 * behind three entry points that differ in their tests. Each entry point finds the two members,
 * maps the type name with known_type and hands the coordinates to build, which picks the reader
 * for that nesting depth. Those readers stack read_list over read_position, and the text of the
 * first bad element travels up unchanged until the entry point wraps it in its own error form.
 */
#include "core/engine/src/geometry/geojson_read.h"

#include <cmath>
#include <string_view>

#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::str_cat;

namespace {

// A converted value or the bare description of what was wrong; the entry points decide the error
// kind and any prefix.
template <class T>
using Coords = std::expected<T, std::string>;

// How the JSON reader names a value that has the wrong type.
std::string found_text(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Bool:
      return str_cat("boolean `", v.as_bool(), "`");
    case JsonValue::Kind::Int:
      return str_cat("integer `", v.as_int(), "`");
    case JsonValue::Kind::UInt:
      return str_cat("integer `", v.as_uint(), "`");
    case JsonValue::Kind::Float:
      return str_cat("floating point `", v.as_float(), "`");
    case JsonValue::Kind::String:
      return str_cat("string \"", v.as_string(), "\"");
    case JsonValue::Kind::Array:
      return "sequence";
    case JsonValue::Kind::Object:
      return "map";
  }
  return "value";
}

// A string "a" in place of a longitude reads: invalid type: string "a", expected f64.
std::string invalid_type(const JsonValue& v, std::string_view expected) {
  return str_cat("invalid type: ", found_text(v), ", expected ", expected);
}

Coords<Position> read_position(const JsonValue& v) {
  constexpr std::string_view kExpected = "an array of length 2";
  if (!v.is_array()) return std::unexpected(invalid_type(v, kExpected));
  const JsonArray& items = v.as_array();
  double coords[2] = {0, 0};
  // The first two elements are converted before the length is tested, so ["a"] is refused for its
  // type and [1] for its length. Later elements are never converted: [1, 2, "x"] is refused for
  // having length 3.
  for (size_t i = 0; i < items.size() && i < 2; ++i) {
    std::optional<double> f = items[i].is_number() ? items[i].to_f64() : std::nullopt;
    if (!f) return std::unexpected(invalid_type(items[i], "f64"));
    coords[i] = *f;
  }
  if (items.size() < 2)
    return std::unexpected(str_cat("invalid length ", items.size(), ", expected ", kExpected));
  if (items.size() > 2) {
    return std::unexpected(
        str_cat("invalid length ", items.size(), ", expected fewer elements in array"));
  }
  return Position{coords[0], coords[1]};
}

// One level of nesting: an array whose elements `read` converts.
template <class Read>
auto read_list(const JsonValue& v, Read read)
    -> Coords<std::vector<typename decltype(read(v))::value_type>> {
  using Elem = typename decltype(read(v))::value_type;
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<Elem> out;
  out.reserve(v.as_array().size());
  for (const JsonValue& item : v.as_array()) {
    auto e = read(item);
    // The first failing element ends the conversion and the partly filled list is dropped. Its
    // message carries no index or path.
    if (!e) return std::unexpected(std::move(e).error());
    out.push_back(std::move(*e));
  }
  return out;
}

Coords<PositionList> read_positions(const JsonValue& v) { return read_list(v, read_position); }
Coords<RingList> read_rings(const JsonValue& v) { return read_list(v, read_positions); }
Coords<std::vector<RingList>> read_polygons(const JsonValue& v) { return read_list(v, read_rings); }

// `tag` is written only on a match. Callers pass it uninitialised, so they must not read it after
// a false return.
bool known_type(std::string_view t, Geometry::Tag& tag) {
  static constexpr std::pair<std::string_view, Geometry::Tag> kNames[] = {
      {"Point", Geometry::kPoint},
      {"LineString", Geometry::kLineString},
      {"Polygon", Geometry::kPolygon},
      {"MultiPoint", Geometry::kMultiPoint},
      {"MultiLineString", Geometry::kMultiLineString},
      {"MultiPolygon", Geometry::kMultiPolygon},
  };
  for (const auto& [name, t2] : kNames) {
    if (name == t) {
      tag = t2;
      return true;
    }
  }
  return false;
}

// Converts the coordinates by the nesting the type asks for.
Coords<Geometry> build(Geometry::Tag tag, const JsonValue& coords) {
  // Passes a failure through, or builds the shape with `make` and places it in the variant. The
  // alternative is chosen by the type `make` returns, so each lambda below must return the shape
  // of its case. The move inside decltype is not evaluated; the list is moved once.
  auto wrap = [](auto r, auto make) -> Coords<Geometry> {
    if (!r) return std::unexpected(std::move(r).error());
    Coords<Geometry> out(std::in_place);
    out->shape.template emplace<decltype(make(std::move(*r)))>(make(std::move(*r)));
    return out;
  };
  switch (tag) {
    case Geometry::kPoint:
      return wrap(read_position(coords), [](Position p) { return Geometry::Point{p}; });
    case Geometry::kLineString:
      return wrap(read_positions(coords),
                  [](PositionList l) { return Geometry::LineString{std::move(l)}; });
    case Geometry::kPolygon:
      return wrap(read_rings(coords), [](RingList r) { return Geometry::Polygon{std::move(r)}; });
    // MultiPoint shares its nesting with LineString, and MultiLineString shares its own with
    // Polygon, so the coordinates alone cannot tell them apart and the tag has to.
    case Geometry::kMultiPoint:
      return wrap(read_positions(coords),
                  [](PositionList l) { return Geometry::MultiPoint{std::move(l)}; });
    case Geometry::kMultiLineString:
      return wrap(read_rings(coords),
                  [](RingList r) { return Geometry::MultiLineString{std::move(r)}; });
    case Geometry::kMultiPolygon:
      return wrap(read_polygons(coords),
                  [](std::vector<RingList> p) { return Geometry::MultiPolygon{std::move(p)}; });
  }
  return std::unexpected(std::string("unsupported geometry"));
}

}  // namespace

Result<Geometry> read_geojson(const JsonValue& value) {
  // A value that is not an object takes the same path as a missing type, which keeps find() off
  // other kinds. Past the next test the value is known to be an object.
  const JsonValue* type = value.is_object() ? value.find("type") : nullptr;
  if (type == nullptr || !type->is_string())
    return std::unexpected(Error::invalid_input("GeoJSON has no `type`"));
  const JsonValue* coords = value.find("coordinates");
  if (coords == nullptr)
    return std::unexpected(Error::invalid_input("GeoJSON has no `coordinates`"));
  Geometry::Tag tag;
  // The name is tested after the presence of coordinates: an object holding only the type "Circle"
  // is refused for its missing coordinates, and becomes Unsupported once it has some.
  if (!known_type(type->as_string(), tag)) {
    return std::unexpected(Error::unsupported(
        str_cat("GeoJSON type `", type->as_string(),
                "`: the stored geometries are Point, LineString, Polygon and their Multi forms "
                "(docs/core/SPATIAL_FUNCTIONS.md)")));
  }
  auto g = build(tag, *coords);
  if (!g) return std::unexpected(Error::invalid_input(str_cat("GeoJSON coordinates: ", g.error())));
  return std::move(*g);
}

Result<Geometry> read_indexed_geometry(const JsonValue& value) {
  if (!value.is_object())
    return std::unexpected(Error::invalid_input("indexed geometry must be a GeoJSON object"));
  // With exactly two members, finding both names below proves that nothing else is present. An
  // object with "coordinates" and "bbox" passes here and fails on the missing type.
  if (value.as_object().size() != 2) {
    return std::unexpected(Error::invalid_input("indexed geometry extensions are unsupported"));
  }
  const JsonValue* coords = value.find("coordinates");
  if (coords == nullptr)
    return std::unexpected(Error::invalid_input("indexed geometry requires coordinates"));
  const JsonValue* type = value.find("type");
  if (type == nullptr || !type->is_string()) {
    return std::unexpected(Error::invalid_input("indexed geometry requires a type"));
  }
  Geometry::Tag tag;
  if (!known_type(type->as_string(), tag)) {
    return std::unexpected(Error::invalid_input("unsupported indexed geometry type"));
  }
  auto g = build(tag, *coords);
  if (!g)
    return std::unexpected(
        Error::invalid_input(str_cat("indexed geometry coordinates: ", g.error())));
  return std::move(*g);
}

std::expected<Geometry, std::string> read_geometry_value(const JsonValue& value) {
  // Coordinates are looked up before the members are counted, so an object holding only a type
  // reports "geometry coordinates" and not an extension. A non-null result also proves the value
  // is an object, as as_object() below needs.
  const JsonValue* coords = value.is_object() ? value.find("coordinates") : nullptr;
  if (coords == nullptr) return std::unexpected(std::string("geometry coordinates"));
  if (value.as_object().size() != 2)
    return std::unexpected(std::string("geometry extensions unsupported by P0"));
  const JsonValue* type = value.find("type");
  if (type == nullptr || !type->is_string()) return std::unexpected(std::string("geometry type"));
  Geometry::Tag tag;
  if (!known_type(type->as_string(), tag))
    return std::unexpected(std::string("unsupported geometry"));
  auto g = build(tag, *coords);
  if (!g) return g;
  // Testing the extremes of the box stands in for testing each position: a Point at [10, 95] has
  // max_lat 95 and is refused, while longitude 180 and latitude 90 pass. A geometry with empty
  // lists has no box and is accepted as it is.
  if (std::optional<GeometryBbox> box = geometry_bbox(*g)) {
    bool finite = std::isfinite(box->min_lon) && std::isfinite(box->max_lon) &&
                  std::isfinite(box->min_lat) && std::isfinite(box->max_lat);
    if (!finite || box->min_lon < -180.0 || box->max_lon > 180.0 || box->min_lat < -90.0 ||
        box->max_lat > 90.0) {
      return std::unexpected(std::string("coordinate range"));
    }
  }
  return g;
}

}  // namespace zorvial::engine
