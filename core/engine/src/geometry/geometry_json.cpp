/*
 * Builds the GeoJSON value of a geometry from the inside out: one position becomes an [x, y]
 * array, a list of positions an array of those, and a list of rings or lines nests one level
 * deeper. geometry_to_geojson picks the nesting by the stored shape and adds the type name.
 */
#include "core/engine/src/geometry/geometry_json.h"

#include <optional>

namespace zorvial::engine {

namespace {

// When finite yields nothing the result is a default JsonValue, so an infinite x with y = 2 gives
// [null, 2] and the pair keeps both slots.
JsonValue number_or_null(double v) {
  std::optional<JsonValue> n = JsonValue::finite(v);
  return n ? std::move(*n) : JsonValue();
}

}  // namespace

JsonValue geometry_to_geojson(const Geometry& geometry) {
  // Indexed by geometry.tag() below, so the names must stay in the order of the Geometry::Tag
  // values.
  static constexpr const char* kTypes[] = {"Point",      "LineString",      "Polygon",
                                           "MultiPoint", "MultiLineString", "MultiPolygon"};
  JsonValue coordinates = std::visit(
      [](const auto& s) -> JsonValue {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Geometry::Point>) {
          // A Point borrows the list form: position (3, 4) becomes [[3, 4]], and the inner [3, 4]
          // is moved out.
          JsonValue pair = coordinates_to_json(PositionList{s.position});
          return std::move(pair.as_array()[0]);
        } else if constexpr (std::is_same_v<S, Geometry::LineString> ||
                             std::is_same_v<S, Geometry::MultiPoint>) {
          return coordinates_to_json(s.points);
        } else if constexpr (std::is_same_v<S, Geometry::Polygon>) {
          return rings_to_json(s.rings);
        } else if constexpr (std::is_same_v<S, Geometry::MultiLineString>) {
          return rings_to_json(s.lines);
        } else {
          JsonArray polygons;
          polygons.reserve(s.polygons.size());
          for (const RingList& p : s.polygons) polygons.push_back(rings_to_json(p));
          return JsonValue(std::move(polygons));
        }
      },
      geometry.shape);
  JsonObject out;
  (void)out.try_append("coordinates", std::move(coordinates));
  (void)out.try_append("type", JsonValue(kTypes[geometry.tag()]));
  return JsonValue(std::move(out));
}

JsonValue coordinates_to_json(const PositionList& positions) {
  JsonArray out;
  out.reserve(positions.size());
  for (const Position& p : positions)
    out.push_back(JsonValue::array({number_or_null(p.x), number_or_null(p.y)}));
  return JsonValue(std::move(out));
}

JsonValue rings_to_json(const RingList& rings) {
  JsonArray out;
  out.reserve(rings.size());
  for (const PositionList& r : rings) out.push_back(coordinates_to_json(r));
  return JsonValue(std::move(out));
}

}  // namespace zorvial::engine
