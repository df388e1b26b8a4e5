// This folder: geometries and what is computed from their coordinates alone.
//   geometry.h (this file): the model, with bounding boxes and coordinate checks;
//   geojson_read.h, geometry_json.h: GeoJSON reading (the function-argument, indexed-geometry and
//     column-value readers) and writing;
//   wkb.h, wkt_read.h, shape_rules.h: the WKB/EWKB reader and writer and the WKT/EWKT reader, with
//     the shape rules they share; coordinate_text.h: the text of coordinates; geometry_literal.h:
//     the geometry literal readers;
//   geodesic.h, sphere_vector.h: geodesic distances on WGS 84 (over GeographicLib) with their
//     planar estimates, and the unit-sphere vectors of the great-circle work;
//   geometry_predicates.h: intersects, within, contains, distance and DWithin;
//   geo_arg.h: the geometry arguments of spatial functions.
//
// Geometry: the one in-memory shape of the spatial index, two-dimensional, WGS 84 longitude
// and latitude in degrees, longitude first.
//
// Six shapes, in a fixed tag order (the stored forms number them tag + 1): Point,
// LineString, Polygon, MultiPoint, MultiLineString, MultiPolygon.
// (1) The value owns all its lists; copying copies them.
// (2) The type enforces nothing: lists may be empty, rings unclosed and coordinates outside
//     the ranges. Each reader establishes its own rules, so every operation copes with all.
// (3) Every list holds fewer than 2^32 elements (the byte forms count in u32).
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace zorvial::engine {

struct Position {
  double x = 0;  // longitude
  double y = 0;  // latitude
  bool operator==(const Position&) const = default;
};

using PositionList = std::vector<Position>;
using RingList = std::vector<PositionList>;

struct Geometry {
  struct Point {
    Position position;
    bool operator==(const Point&) const = default;
  };
  struct LineString {
    PositionList points;
    bool operator==(const LineString&) const = default;
  };
  struct Polygon {
    RingList rings;
    bool operator==(const Polygon&) const = default;
  };
  struct MultiPoint {
    PositionList points;
    bool operator==(const MultiPoint&) const = default;
  };
  struct MultiLineString {
    RingList lines;
    bool operator==(const MultiLineString&) const = default;
  };
  struct MultiPolygon {
    std::vector<RingList> polygons;
    bool operator==(const MultiPolygon&) const = default;
  };
  enum Tag : uint8_t {
    kPoint = 0,
    kLineString = 1,
    kPolygon = 2,
    kMultiPoint = 3,
    kMultiLineString = 4,
    kMultiPolygon = 5,
  };

  std::variant<Point, LineString, Polygon, MultiPoint, MultiLineString, MultiPolygon> shape;

  Tag tag() const { return static_cast<Tag>(shape.index()); }
  bool operator==(const Geometry&) const = default;
};

struct GeometryBbox {
  double min_lon = 0;
  double max_lon = 0;
  double min_lat = 0;
  double max_lat = 0;
  bool operator==(const GeometryBbox&) const = default;
};

// Calls visit(position) for every position of the geometry in storage order: members, then
// rings or lines, then positions.
template <typename Visit>
void for_each_position(const Geometry& geometry, Visit&& visit) {
  auto list = [&](const PositionList& positions) {
    for (const Position& p : positions) visit(p);
  };
  auto rings = [&](const RingList& lists) {
    for (const PositionList& positions : lists) list(positions);
  };
  switch (geometry.tag()) {
    case Geometry::kPoint:
      return visit(std::get<Geometry::Point>(geometry.shape).position);
    case Geometry::kLineString:
      return list(std::get<Geometry::LineString>(geometry.shape).points);
    case Geometry::kPolygon:
      return rings(std::get<Geometry::Polygon>(geometry.shape).rings);
    case Geometry::kMultiPoint:
      return list(std::get<Geometry::MultiPoint>(geometry.shape).points);
    case Geometry::kMultiLineString:
      return rings(std::get<Geometry::MultiLineString>(geometry.shape).lines);
    case Geometry::kMultiPolygon:
      for (const RingList& polygon : std::get<Geometry::MultiPolygon>(geometry.shape).polygons)
        rings(polygon);
      return;
  }
}

// The smallest box holding every position, in storage order, without antimeridian wrapping;
// nothing when the geometry holds no position at all.
std::optional<GeometryBbox> geometry_bbox(const Geometry& geometry);

// The shared longitude/latitude check (bounds inclusive): nullptr when the pair passes,
// otherwise the reason text of the first failing test (longitude first, finiteness before
// range). Each caller wraps the reason in its own error kind.
const char* check_lon_lat(double lon, double lat);

}  // namespace zorvial::engine
