/*
 * Renders geometry as GeoJSON fragments or WKT, and computes WKB length without writing any WKB.
 * The text writers append to the caller's string through write_bracketed, which nests by calling
 * itself from the item callback, one level of brackets per call. Rings pass through closed_ring on
 * the way, while lines and points go to write_wkt_positions untouched. ring_bytes repeats the
 * closing rule as arithmetic, so it and closed_ring must change together.
 */
#include "lang/src/base/geometry_text.h"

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
  // The ring must not be empty, as front() and back() need an element; both callers test that
  // first.
  return ring.front().x == ring.back().x && ring.front().y == ring.back().y;
}

// Appends `open`, write(item) for every item with "," between them, then `close`.
template <typename Items, typename Write>
void write_bracketed(std::string& out, char open, const Items& items, Write&& write, char close) {
  out.push_back(open);
  // The comma goes before each item but the first, so no trailing comma can appear, and an empty
  // list gives just the two brackets.
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    write(item);
  }
  out.push_back(close);
}

// A ring's positions, with its first once more when it is not closed.
PositionList closed_ring(const PositionList& ring) {
  // Works on a copy, leaving the geometry as held. Positions A, B, C become A, B, C, A; A, B, C, A
  // stays as it is, and an empty ring stays empty.
  PositionList out = ring;
  if (!ring.empty() && !ring_is_closed(ring)) out.push_back(ring.front());
  return out;
}

void write_wkt_position(std::string& out, const Position& p) {
  engine::write_wkt_coordinates(out, p.x, p.y);
}

void write_wkt_positions(std::string& out, const PositionList& positions) {
  write_bracketed(
      out, '(', positions, [&](const Position& p) { write_wkt_position(out, p); }, ')');
}

void write_wkt_rings(std::string& out, const RingList& rings) {
  write_bracketed(
      out, '(', rings, [&](const PositionList& ring) { write_wkt_ring(out, ring); }, ')');
}

// Each ring's u32 count and its positions as the WKB writer writes them: an open ring with its
// first position once more, a closed one as held.
size_t ring_bytes(const RingList& rings) {
  // An open ring of 4 positions counts 4 + 16 * 5 = 84 bytes, a closed one 4 + 16 * 4 = 68, and an
  // empty one just the 4 of its count.
  size_t bytes = 0;
  for (const PositionList& ring : rings)
    bytes += 4 + 16 * (ring.size() + (ring.empty() || ring_is_closed(ring) ? 0 : 1));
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
  // The temporary from closed_ring lives until this whole call ends, so the reference
  // write_bracketed takes to it stays valid.
  write_bracketed(
      out, '[', closed_ring(ring),
      [&](const Position& p) { write_geojson_position(max_fraction_digits, out, p.x, p.y); }, ']');
}

void write_geojson_positions(unsigned max_fraction_digits, std::string& out,
                             const RingList& rings) {
  write_bracketed(
      out, '[', rings,
      [&](const PositionList& ring) { write_geojson_ring(max_fraction_digits, out, ring); }, ']');
}

void write_wkt_ring(std::string& out, const PositionList& ring) {
  write_bracketed(
      out, '(', closed_ring(ring), [&](const Position& p) { write_wkt_position(out, p); }, ')');
}

std::string write_wkt(const Geometry& geometry) {
  std::string out;
  // The branch is chosen at compile time for each shape type, so each one names only members its
  // own shape has. The final else takes whatever type the branches before it do not name.
  std::visit(
      [&](const auto& shape) {
        using Shape = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<Shape, Geometry::Point>) {
          out.append("POINT");
          // A one-element list supplies the parentheses: x 1 and y 2 give POINT(1 2).
          write_wkt_positions(out, PositionList{shape.position});
        } else if constexpr (std::is_same_v<Shape, Geometry::LineString>) {
          out.append("LINESTRING");
          // Not write_wkt_ring, which would repeat the first point of an open line and change its
          // shape.
          write_wkt_positions(out, shape.points);
        } else if constexpr (std::is_same_v<Shape, Geometry::Polygon>) {
          out.append("POLYGON");
          write_wkt_rings(out, shape.rings);
        } else if constexpr (std::is_same_v<Shape, Geometry::MultiPoint>) {
          out.append("MULTIPOINT");
          write_bracketed(
              out, '(', shape.points,
              [&](const Position& p) { write_wkt_positions(out, PositionList{p}); }, ')');
        } else if constexpr (std::is_same_v<Shape, Geometry::MultiLineString>) {
          out.append("MULTILINESTRING");
          write_bracketed(
              out, '(', shape.lines,
              [&](const PositionList& line) { write_wkt_positions(out, line); }, ')');
        } else {
          out.append("MULTIPOLYGON");
          write_bracketed(
              out, '(', shape.polygons,
              [&](const RingList& polygon) { write_wkt_rings(out, polygon); }, ')');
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
          // 1 byte-order byte, 4 of type and two 8-byte coordinates: 5 + 16.
          return 21;
        } else if constexpr (std::is_same_v<Shape, Geometry::LineString>) {
          // 9 is the 5-byte header and the 4-byte count, so a line of 2 points takes 9 + 32 = 41.
          return 9 + 16 * shape.points.size();
        } else if constexpr (std::is_same_v<Shape, Geometry::Polygon>) {
          return 9 + ring_bytes(shape.rings);
        } else if constexpr (std::is_same_v<Shape, Geometry::MultiPoint>) {
          // Each member is a complete WKB point with its own header, hence 21 and not 16 per
          // point.
          return 9 + 21 * shape.points.size();
        } else if constexpr (std::is_same_v<Shape, Geometry::MultiLineString>) {
          size_t bytes = 9;
          for (const PositionList& line : shape.lines) bytes += 9 + 16 * line.size();
          return bytes;
        } else {
          size_t bytes = 9;
          // The 9 inside the loop is each polygon's own header and ring count, besides the 9 of
          // the collection. One polygon with one closed ring of 4 positions gives 9 + 9 + 68 = 86.
          for (const RingList& polygon : shape.polygons) bytes += 9 + ring_bytes(polygon);
          return bytes;
        }
      },
      geometry.shape);
}

}  // namespace zorvial::lang
