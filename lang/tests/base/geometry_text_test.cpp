// Geometry output: the WKT and GeoJSON texts of each shape and ring rule, and on random
// geometries the WKT writer read back by the engine's WKT reader and wkb_len beside the bytes
// the engine's WKB writer writes.
#include "lang/src/base/geometry_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/geometry/wkb.h"
#include "core/engine/src/geometry/wkt_read.h"

namespace zorvial::lang {
namespace geometry_text_test {

using engine::Geometry;
using engine::PositionList;
using engine::RingList;

Geometry polygon(RingList rings) { return Geometry{Geometry::Polygon{std::move(rings)}}; }

size_t wkb_size(const Geometry& g) {
  std::vector<uint8_t> bytes;
  engine::write_wkb(bytes, false, g, false);
  return bytes.size();
}

TEST(GeometryText, WritesEveryShapeWithoutSpacesAndClosesOpenRings) {
  const PositionList open = {{0, 0}, {1, 0}, {1, 1}};
  const PositionList closed = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
  const PositionList open_four = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const double nan = std::nan("");
  struct Case {
    Geometry geometry;
    std::string wkt;
    size_t wkb_len;
  };
  // wkb_len is what the WKB writer writes: an open ring gains its closing position, a closed
  // one is written as held.
  const Case cases[] = {
      {Geometry{Geometry::Point{{1.5, -2}}}, "POINT(1.5 -2)", 21},
      {Geometry{Geometry::LineString{{{0, 0}, {1, 0.25}}}}, "LINESTRING(0 0,1 0.25)", 41},
      {polygon({open}), "POLYGON((0 0,1 0,1 1,0 0))", 9 + 4 + 64},
      {polygon({closed}), "POLYGON((0 0,1 0,1 1,0 0))", 9 + 4 + 64},
      {polygon({open_four}), "POLYGON((0 0,1 0,1 1,0 1,0 0))", 93},
      {polygon({closed, open}), "POLYGON((0 0,1 0,1 1,0 0),(0 0,1 0,1 1,0 0))", 9 + 68 + 68},
      {polygon({{{nan, 0}, {1, 1}, {nan, 0}}}), "POLYGON((nan 0,1 1,nan 0,nan 0))", 9 + 4 + 64},
      {polygon({{}}), "POLYGON(())", 9 + 4},
      {Geometry{Geometry::MultiPoint{{{1, 2}, {3, 4}}}}, "MULTIPOINT((1 2),(3 4))", 9 + 42},
      {Geometry{Geometry::MultiLineString{{{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}, {4, 4}}}}},
       "MULTILINESTRING((0 0,1 1),(2 2,3 3,4 4))", 9 + 41 + 57},
      {Geometry{Geometry::MultiPolygon{{{open}, {closed, open}}}},
       "MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((0 0,1 0,1 1,0 0),(0 0,1 0,1 1,0 0)))",
       9 + (9 + 68) + (9 + 68 + 68)},
      {Geometry{Geometry::Point{{0.1234567890123456789, -1e-20}}}, "POINT(0.123456789012346 0)",
       21},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_wkt(c.geometry), c.wkt);
    EXPECT_EQ(wkb_len(c.geometry), c.wkb_len) << c.wkt;
    EXPECT_EQ(wkb_len(c.geometry), wkb_size(c.geometry)) << c.wkt;
  }
}

TEST(GeometryText, GeoJsonPositionsAndRings) {
  std::string out;
  write_geojson_position(2, out, 1.005, -0.004);
  EXPECT_EQ(out, "[1.01,0]");
  out.clear();
  write_geojson_ring(9, out, {{0, 0}, {1, 0}, {1, 1}});
  EXPECT_EQ(out, "[[0,0],[1,0],[1,1],[0,0]]");
  out.clear();
  write_geojson_ring(9, out, {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
  EXPECT_EQ(out, "[[0,0],[1,0],[1,1],[0,0]]");
  out.clear();
  write_geojson_ring(9, out, {});
  EXPECT_EQ(out, "[]");
  out.clear();
  write_geojson_positions(9, out, {{{0, 0}, {2, 0}, {2, 2}}, {{0.5, 0.5}}});
  EXPECT_EQ(out, "[[[0,0],[2,0],[2,2],[0,0]],[[0.5,0.5]]]");
  // A NaN never equals itself, so such a ring is closed by repetition.
  out.clear();
  const double nan = std::nan("");
  write_wkt_ring(out, {{nan, 0}, {1, 1}, {nan, 0}});
  EXPECT_EQ(out, "(nan 0,1 1,nan 0,nan 0)");
}

class RandomGeometry {
 public:
  explicit RandomGeometry(uint64_t seed) : random_(seed) {}

  // A geometry the WKT reader accepts: lines of 2 to 5 positions, closed rings of 4 to 7,
  // coordinates of at most 15 fraction digits.
  Geometry next() {
    switch (below(6)) {
      case 0:
        return Geometry{Geometry::Point{position()}};
      case 1:
        return Geometry{Geometry::LineString{positions(2 + below(4))}};
      case 2:
        return Geometry{Geometry::Polygon{rings()}};
      case 3:
        return Geometry{Geometry::MultiPoint{positions(1 + below(4))}};
      case 4: {
        RingList lines;
        for (size_t n = 1 + below(3); n > 0; --n) lines.push_back(positions(2 + below(4)));
        return Geometry{Geometry::MultiLineString{std::move(lines)}};
      }
      default: {
        std::vector<RingList> polygons;
        for (size_t n = 1 + below(3); n > 0; --n) polygons.push_back(rings());
        return Geometry{Geometry::MultiPolygon{std::move(polygons)}};
      }
    }
  }

 private:
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  // The double nearest a decimal of up to `limit` whole units and 0 to 15 fraction digits.
  double coordinate(int64_t limit) {
    std::string text = below(2) == 0 ? "-" : "";
    text += std::to_string(below(size_t(limit)));
    if (const size_t digits = below(16); digits > 0) {
      text += '.';
      for (size_t n = 0; n < digits; ++n) text += char('0' + below(10));
    }
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  }
  engine::Position position() { return {coordinate(180), coordinate(90)}; }
  PositionList positions(size_t count) {
    PositionList out;
    for (; count > 0; --count) out.push_back(position());
    return out;
  }
  RingList rings() {
    RingList out;
    for (size_t n = 1 + below(3); n > 0; --n) {
      PositionList ring = positions(3 + below(4));
      ring.push_back(ring.front());
      out.push_back(std::move(ring));
    }
    return out;
  }
  std::mt19937_64 random_;
};

// Every ring of the geometry, for dropping their closing positions.
std::vector<PositionList*> rings_of(Geometry& g) {
  std::vector<PositionList*> out;
  if (auto* p = std::get_if<Geometry::Polygon>(&g.shape))
    for (PositionList& ring : p->rings) out.push_back(&ring);
  if (auto* m = std::get_if<Geometry::MultiPolygon>(&g.shape))
    for (RingList& rings : m->polygons)
      for (PositionList& ring : rings) out.push_back(&ring);
  return out;
}

TEST(GeometryText, RandomGeometriesReadBackAndMeasureTheirWkb) {
  RandomGeometry random(0x9e0);
  for (int n = 0; n < 3000; ++n) {
    const Geometry g = random.next();
    const std::string wkt = write_wkt(g);
    engine::Result<Geometry> back = engine::parse_wkt(wkt);
    ASSERT_TRUE(back) << wkt << ": " << back.error().display();
    ASSERT_EQ(*back, g) << wkt;
    ASSERT_EQ(wkb_len(g), wkb_size(g)) << wkt;
    // The same rings held open: written alike, measured alike.
    Geometry open = g;
    for (PositionList* ring : rings_of(open)) ring->pop_back();
    ASSERT_EQ(wkb_len(open), wkb_size(open)) << wkt;
    ASSERT_EQ(write_wkt(open), wkt);
  }
}

}  // namespace geometry_text_test
}  // namespace zorvial::lang
