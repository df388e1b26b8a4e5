/*
 * Writes geometries as GeoJSON coordinate arrays and as WKT, and computes the size of their WKB
 * form. The text writers append to the caller's string and nest: a geometry writes its ring lists,
 * those write rings, and rings write positions. Rings pass through for_each_closed, which repeats
 * the first position where needed, while points and lines are written just as stored. The size is
 * computed from the stored counts alone, without producing any bytes.
 */
#include "lang/src/compile/row/geometry_text.h"

#include <variant>

#include "core/engine/src/geometry/coordinate_text.h"

namespace zorvial::lang {

using engine::Geometry;
using engine::Position;
using engine::PositionList;
using engine::RingList;

namespace {

// Under floating-point equality, so a NaN coordinate leaves the ring open.
bool ring_is_closed(const PositionList& ring) {
  // front() and back() need a nonempty ring, which the caller checks first. A single position is
  // compared with itself, so it counts as closed unless a coordinate is NaN.
  return ring.front().x == ring.back().x && ring.front().y == ring.back().y;
}

// Calls write(position) for every position of `ring` and once more for the first when the
// ring is not closed, with `separator` between them.
template <typename Write>
void for_each_closed(std::string& out, const PositionList& ring, Write&& write) {
  for (size_t at = 0; at < ring.size(); ++at) {
    if (at != 0) out.push_back(',');
    write(ring[at]);
  }
  // The emptiness test must come first, as the closing test reads both ends. A ring stored as A,
  // B, C comes out as A, B, C, A; one stored as A, B, C, A gains nothing.
  if (!ring.empty() && !ring_is_closed(ring)) {
    out.push_back(',');
    write(ring.front());
  }
}

// Adds no closing position, so it suits lines and single points but not rings. An empty list gives
// "()".
void write_wkt_positions(std::string& out, const PositionList& positions) {
  out.push_back('(');
  for (size_t at = 0; at < positions.size(); ++at) {
    if (at != 0) out.push_back(',');
    engine::write_wkt_coordinates(out, positions[at].x, positions[at].y);
  }
  out.push_back(')');
}

void write_wkt_rings(std::string& out, const RingList& rings) {
  out.push_back('(');
  for (size_t at = 0; at < rings.size(); ++at) {
    if (at != 0) out.push_back(',');
    write_wkt_ring(out, rings[at]);
  }
  out.push_back(')');
}

// The 20 is a u32 count plus one closing position of two doubles, added for every ring. Three
// stored positions give 20 + 48 = 68 bytes, which is 4 + 4 * 16.
size_t ring_bytes(const RingList& rings) {
  size_t bytes = 0;
  for (const PositionList& ring : rings) bytes += 20 + 16 * ring.size();
  return bytes;
}

}  // namespace

void write_geojson_position(unsigned max_fraction_digits, std::string& out, double x, double y) {
  out.push_back('[');
  out.append(engine::format_coordinate(max_fraction_digits, x));
  out.push_back(',');
  out.append(engine::format_coordinate(max_fraction_digits, y));
  out.push_back(']');
}

void write_geojson_ring(unsigned max_fraction_digits, std::string& out, const PositionList& ring) {
  out.push_back('[');
  for_each_closed(out, ring, [&](const Position& p) {
    write_geojson_position(max_fraction_digits, out, p.x, p.y);
  });
  out.push_back(']');
}

// Yields the nested array that GeoJSON uses as a polygon's coordinates, one closed ring per
// element; the enclosing object is left to the caller.
void write_geojson_positions(unsigned max_fraction_digits, std::string& out,
                             const RingList& rings) {
  out.push_back('[');
  for (size_t at = 0; at < rings.size(); ++at) {
    if (at != 0) out.push_back(',');
    write_geojson_ring(max_fraction_digits, out, rings[at]);
  }
  out.push_back(']');
}

void write_wkt_ring(std::string& out, const PositionList& ring) {
  out.push_back('(');
  for_each_closed(out, ring,
                  [&](const Position& p) { engine::write_wkt_coordinates(out, p.x, p.y); });
  out.push_back(')');
}

std::string write_wkt(const Geometry& geometry) {
  std::string out;
  std::visit(
      [&](const auto& shape) {
        using Shape = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<Shape, Geometry::Point>) {
          out.append("POINT");
          // Wrapping the one position in a list reuses the list writer for its parentheses, giving
          // the form POINT(x y).
          write_wkt_positions(out, PositionList{shape.position});
        } else if constexpr (std::is_same_v<Shape, Geometry::LineString>) {
          out.append("LINESTRING");
          write_wkt_positions(out, shape.points);
        } else if constexpr (std::is_same_v<Shape, Geometry::Polygon>) {
          out.append("POLYGON");
          write_wkt_rings(out, shape.rings);
        } else if constexpr (std::is_same_v<Shape, Geometry::MultiPoint>) {
          out.append("MULTIPOINT(");
          for (size_t at = 0; at < shape.points.size(); ++at) {
            if (at != 0) out.push_back(',');
            // Each point gets its own parentheses, so two points read MULTIPOINT((x y),(x y)).
            write_wkt_positions(out, PositionList{shape.points[at]});
          }
          out.push_back(')');
        } else if constexpr (std::is_same_v<Shape, Geometry::MultiLineString>) {
          out.append("MULTILINESTRING(");
          for (size_t at = 0; at < shape.lines.size(); ++at) {
            if (at != 0) out.push_back(',');
            write_wkt_positions(out, shape.lines[at]);
          }
          out.push_back(')');
        } else {
          // This branch takes whatever shape the tests above leave. It reads `polygons`, so a new
          // shape without that member fails to compile here instead of being written under the
          // wrong keyword.
          out.append("MULTIPOLYGON(");
          for (size_t at = 0; at < shape.polygons.size(); ++at) {
            if (at != 0) out.push_back(',');
            write_wkt_rings(out, shape.polygons[at]);
          }
          out.push_back(')');
        }
      },
      geometry.shape);
  return out;
}

size_t wkb_len(const Geometry& geometry) {
  // A header is the byte-order byte and the u32 type; a list adds its u32 count.
  return std::visit(
      [](const auto& shape) -> size_t {
        using Shape = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<Shape, Geometry::Point>) {
          // 5 header bytes and two 8-byte doubles.
          return 21;
        } else if constexpr (std::is_same_v<Shape, Geometry::LineString>) {
          // 5 header bytes and the 4-byte count make 9; two points then give 9 + 32 = 41.
          return 9 + 16 * shape.points.size();
        } else if constexpr (std::is_same_v<Shape, Geometry::Polygon>) {
          return 9 + ring_bytes(shape.rings);
        } else if constexpr (std::is_same_v<Shape, Geometry::MultiPoint>) {
          // Members of a multi-geometry are complete WKB geometries with their own headers, so two
          // points take 9 + 2 * 21 = 51 bytes, not 9 + 32.
          return 9 + 21 * shape.points.size();
        } else if constexpr (std::is_same_v<Shape, Geometry::MultiLineString>) {
          size_t bytes = 9;
          for (const PositionList& line : shape.lines) bytes += 9 + 16 * line.size();
          return bytes;
        } else {
          size_t bytes = 9;
          // Each polygon repeats the 9 bytes of header and ring count: a single polygon with one
          // ring of three stored positions totals 9 + 9 + 68 = 86.
          for (const RingList& polygon : shape.polygons) bytes += 9 + ring_bytes(polygon);
          return bytes;
        }
      },
      geometry.shape);
}

}  // namespace zorvial::lang
