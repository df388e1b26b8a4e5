/*
 * Pins down the spatial key layer through exact values: bounding boxes and coordinate checks, the
 * Hilbert position of a longitude and latitude, the bytes of point postings, and the grid cells
 * that cover a geometry. The parts build on each other. A point posting holds the Hilbert position
 * in its key and the exact coordinates in its value, and decoding refuses a pair that disagrees. A
 * geometry is reduced to its bounding box, the box to cells at one level, and each cell to a key
 * beside an outward-rounded float box. The byte strings are written out by hand, so a change in
 * curve orientation or integer encoding shows up here as a changed key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/hilbert.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine {
namespace spatial_test {

using testing::bytes;
using testing::hex;
using testing::json;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SpatialGeometry, BoundingBoxes) {
  // The box lists both longitudes before both latitudes, so the point (10, 20) gives {10, 10, 20,
  // 20}.
  EXPECT_EQ(geometry_bbox(Geometry{Geometry::Point{{10, 20}}}), (GeometryBbox{10, 10, 20, 20}));
  Geometry lines{Geometry::MultiLineString{{{}, {{1, 2}, {3, -4}}}}};
  EXPECT_EQ(geometry_bbox(lines), (GeometryBbox{1, 3, -4, 2}));
  EXPECT_EQ(geometry_bbox(Geometry{Geometry::LineString{}}), std::nullopt);
  EXPECT_EQ(geometry_bbox(Geometry{Geometry::MultiPoint{}}), std::nullopt);
  // What counts is whether any position exists: polygons whose rings are all empty have no box
  // either.
  EXPECT_EQ(geometry_bbox(Geometry{Geometry::MultiPolygon{{{{}, {}}, {{}}}}}), std::nullopt);
  // No wrapping at the antimeridian.
  EXPECT_EQ(geometry_bbox(Geometry{Geometry::LineString{{{170, 0}, {-170, 0}}}}),
            (GeometryBbox{-170, 170, 0, 0}));
  // Non-finite and huge coordinates: infinities and 1e300 are extremes like any other, a NaN
  // position widens nothing.
  EXPECT_EQ(geometry_bbox(Geometry{Geometry::LineString{{{kNaN, kNaN}, {1, 2}, {3, -4}}}}),
            (GeometryBbox{1, 3, -4, 2}));
  // The east edge 1 comes from {1, NaN}: a NaN is ignored on its own axis only, and the longitude
  // beside it still counts. Dropping the whole position would leave 0 as the east edge.
  EXPECT_EQ(geometry_bbox(Geometry{Geometry::MultiPoint{{{1, kNaN}, {-kInf, 1e300}, {0, 0}}}}),
            (GeometryBbox{-kInf, 1, 0, 1e300}));
}

TEST(SpatialGeometry, LonLatCheckOrder) {
  // A null result means the pair is accepted, and both ends of each range are legal.
  EXPECT_EQ(check_lon_lat(180, -90), nullptr);
  EXPECT_EQ(check_lon_lat(-180, 90), nullptr);
  EXPECT_STREQ(check_lon_lat(180.0000001, 0), "longitude is outside [-180, 180]");
  // Infinity is also outside the range, but finiteness is tested first and decides the message.
  EXPECT_STREQ(check_lon_lat(kInf, 0), "longitude must be finite");
  EXPECT_STREQ(check_lon_lat(kNaN, 0), "longitude must be finite");
  EXPECT_STREQ(check_lon_lat(0, kNaN), "latitude must be finite");
  EXPECT_STREQ(check_lon_lat(0, -90.5), "latitude is outside [-90, 90]");
  // Both values are out of range here; the longitude is the one reported.
  EXPECT_STREQ(check_lon_lat(200, 100), "longitude is outside [-180, 180]");
}

TEST(SpatialHilbert, PointPositionsOfTheGridCorners) {
  struct Case {
    double lon, lat;
    uint32_t hilbert;
  };
  // A position holds two bits per level, the quadrant number 0 to 3, with the coarsest level in
  // the top bits. The north-west corner is quadrant 1 at all 16 levels, 0x55555555 or 1431655765,
  // and the north-east corner is quadrant 2 throughout, 0xAAAAAAAA. The point (0, 0) falls in the
  // first cell of the north-east quadrant, a 2 followed by fifteen zeros, 0x80000000.
  const Case cases[] = {
      {-180, -90, 0},          {-180, 90, 1431655765}, {180, 90, 2863311530},
      {180, -90, 4294967295u}, {0, 0, 2147483648u},    {179.999999, 0, 3221225471u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(point_hilbert(c.lon, c.lat), c.hilbert) << c.lon << "," << c.lat;
  // Level 0 has a single cell, so its position carries no bits.
  EXPECT_EQ(hilbert_index(0, 0, 0), 0u);
  // Every level visits its quadrants south-west, north-west, north-east, south-east.
  EXPECT_EQ(hilbert_index(1, 0, 0), 0u);
  EXPECT_EQ(hilbert_index(1, 0, 1), 1u);
  EXPECT_EQ(hilbert_index(1, 1, 1), 2u);
  EXPECT_EQ(hilbert_index(1, 1, 0), 3u);
}

TEST(SpatialHilbert, CurveIsABijectionOnASmallGrid) {
  // Level 4: every cell gets a distinct position, neighbours along the curve are adjacent.
  std::vector<std::pair<uint32_t, uint32_t>> at(256, {UINT32_MAX, UINT32_MAX});
  for (uint32_t x = 0; x < 16; ++x) {
    for (uint32_t y = 0; y < 16; ++y) {
      uint32_t d = hilbert_index(4, x, y);
      // This has to be an ASSERT, since the value indexes the table next.
      ASSERT_LT(d, 256u);
      // UINT32_MAX marks a free slot. With 256 cells, all positions below 256 and none taken
      // twice, every slot is filled and the adjacency loop never reads a marker.
      ASSERT_EQ(at[d].first, UINT32_MAX);
      at[d] = {x, y};
    }
  }
  for (size_t d = 1; d < 256; ++d) {
    int dx = std::abs(static_cast<int>(at[d].first) - static_cast<int>(at[d - 1].first));
    int dy = std::abs(static_cast<int>(at[d].second) - static_cast<int>(at[d - 1].second));
    // A sum of exactly 1 means a step to a side neighbour; a diagonal step would give 2.
    EXPECT_EQ(dx + dy, 1) << d;
  }
}

TEST(SpatialHilbert, NonFiniteAndHugeCoordinatesClampToTheGridEdges) {
  // Cells are clamped in f64 before the integer conversion: NaN takes the first cell, values
  // beyond the range the edge cell on their side.
  struct Case {
    double lon, lat;
    uint32_t same_as;
  };
  // Each axis clamps on its own: {0, NaN} keeps its longitude and only its latitude drops to the
  // lowest row.
  const Case cases[] = {
      {kNaN, kNaN, point_hilbert(-180, -90)},    {kInf, kInf, point_hilbert(180, 90)},
      {-kInf, kInf, point_hilbert(-180, 90)},    {1e300, -1e300, point_hilbert(180, -90)},
      {-1e300, 1e300, point_hilbert(-180, 90)},  {0, kNaN, point_hilbert(0, -90)},
      {kNaN, 45, point_hilbert(-180, 45)},       {1e300, 0, point_hilbert(180, 0)},
      {-kInf, -1e300, point_hilbert(-180, -90)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(point_hilbert(c.lon, c.lat), c.same_as) << c.lon << "," << c.lat;
  // The table compares point_hilbert with itself, so these two tie it to absolute positions: the
  // first cell, and the north-east corner of the grid test.
  EXPECT_EQ(point_hilbert(kNaN, kNaN), 0u);
  EXPECT_EQ(point_hilbert(1e300, 1e300), 2863311530u);
}

TEST(SpatialPointPosting, KeyBytesAndDecode) {
  std::vector<uint8_t> key = point_posting_key(IndexId{5}, 2147483648u, 1);
  // After the tag byte 74, an integer is written as 0x80 plus its byte count and then its bytes,
  // high byte first: 5 is 81 05, and 300 below is 82 01 2C. The Hilbert position always takes four
  // big-endian bytes, so byte order of keys follows curve order within an index.
  EXPECT_EQ(hex(key), "74 81 05 80 00 00 00 81 01");
  // Mind the argument order: the sequence precedes the coordinates here but follows the position
  // in point_posting_key.
  PointIndexEntry e = point_index_key(IndexId{5}, 1, 0, 0);
  EXPECT_EQ(e.key, key);
  std::vector<uint8_t> prefix = point_posting_prefix(IndexId{5});
  auto p = decode_point_posting(prefix, key, point_posting_value(0, 0));
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(p->sequence, 1u);
  EXPECT_EQ(p->hilbert, 2147483648u);
  // A row's posting round-trips its exact coordinates and the largest sequence.
  PointIndexEntry berlin = point_index_key(IndexId{300}, UINT64_MAX, 13.405, 52.52);
  EXPECT_EQ(hex(std::vector<uint8_t>(berlin.key.begin(), berlin.key.begin() + 4)), "74 82 01 2C");
  auto back = decode_point_posting(point_posting_prefix(IndexId{300}), berlin.key,
                                   point_posting_value(berlin.lon, berlin.lat));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->sequence, UINT64_MAX);
  EXPECT_EQ(back->hilbert, point_hilbert(13.405, 52.52));
  // Exact equality is right: the value stores whole doubles, while the key knows only the cell.
  EXPECT_EQ(back->lon, 13.405);
  EXPECT_EQ(back->lat, 52.52);
  // Longitude first, each double with its low byte first, so 1.0 ends in F0 3F.
  EXPECT_EQ(hex(point_posting_value(1, -1)), "00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 F0 BF");
}

TEST(SpatialPointPosting, DecodeRefusals) {
  std::vector<uint8_t> prefix = point_posting_prefix(IndexId{5});
  std::vector<uint8_t> good = point_posting_key(IndexId{5}, 2147483648u, 1);
  std::vector<uint8_t> origin = point_posting_value(0, 0);
  // A failing ASSERT returns from the lambda alone, so error() is not read from a successful
  // result and the later cases still run.
  auto expect = [&](const std::vector<uint8_t>& key, const std::vector<uint8_t>& value,
                    const char* text) {
    auto r = decode_point_posting(prefix, key, value);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Corrupt);
    EXPECT_EQ(r.error().message(), text);
  };
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  expect(trailing, origin, "spatial point posting identity");
  // Sequence 0 is well encoded yet refused, just like a byte left over after the sequence.
  expect(point_posting_key(IndexId{5}, 2147483648u, 0), origin, "spatial point posting identity");
  // This key stops right after the four position bytes, with no sequence; the next one belongs to
  // index 6 while the prefix is for index 5.
  expect(bytes({0x74, 0x81, 0x05, 0x80, 0, 0, 0}), origin, "spatial point posting key");
  expect(bytes({0x74, 0x81, 0x06, 0x80, 0, 0, 0, 0x81, 0x01}), origin, "spatial point posting key");
  // A value is exactly two doubles, 16 bytes, so one byte less and one byte more both fail.
  expect(good, std::vector<uint8_t>(15), "spatial point posting length");
  expect(good, std::vector<uint8_t>(17), "spatial point posting length");
  // Longitude 200 would clamp to the last column and disagree with the key as well, so the message
  // shows that the coordinates are checked before the position.
  expect(good, point_posting_value(200, 0), "longitude is outside [-180, 180]");
  expect(good, point_posting_value(0, kNaN), "latitude must be finite");
  expect(point_posting_key(IndexId{5}, 0, 1), origin, "spatial point posting Hilbert mismatch");
  // The sequence 1 is spelled in two bytes, 82 00 01. Only the shortest form is accepted, so that
  // one posting has one key.
  expect(bytes({0x74, 0x81, 0x05, 0x80, 0, 0, 0, 0x82, 0x00, 0x01}), origin,
         "noncanonical integer key");
}

TEST(SpatialPointPosting, ExtractIndexedPoint) {
  auto extract = [](const char* row) { return extract_indexed_point(json(row), "p"); };
  auto ok = extract(R"({"p":{"type":"Point","coordinates":[13.405,52.52]}})");
  // Two layers are tested: the outer result tells failure, the inner optional tells whether the
  // row has a point at all.
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ((*ok)->lon, 13.405);
  EXPECT_EQ((*ok)->lat, 52.52);
  // A missing member, a null and a row that is not an object all succeed without a point; they are
  // not errors.
  EXPECT_FALSE(*extract(R"({"q":1})"));
  EXPECT_FALSE(*extract(R"({"p":null})"));
  EXPECT_FALSE(*extract(R"([1])"));
  // Integers become the nearest f64; member order does not matter.
  auto integers = extract(R"({"p":{"coordinates":[-180,90],"type":"Point"}})");
  ASSERT_TRUE(integers && *integers);
  EXPECT_EQ((*integers)->lon, -180.0);
  EXPECT_EQ((*integers)->lat, 90.0);
  struct Case {
    const char* row;
    const char* text;
  };
  // An extra member such as "x" fails the shape test even with good coordinates. Writing "coords"
  // for "coordinates" passes it, as there are still two members, and fails at the coordinate
  // count.
  const Case refusals[] = {
      {R"({"p":{"type":"Point","coordinates":[1,2],"x":1}})",
       "indexed point must be a GeoJSON Point"},
      {R"({"p":[13.405,52.52]})", "indexed point must be a GeoJSON Point"},
      {R"({"p":{"type":"LineString","coordinates":[]}})", "indexed point must be a GeoJSON Point"},
      {R"({"p":{"type":1,"coordinates":[1,2]}})", "indexed point must be a GeoJSON Point"},
      {R"({"p":{"type":"Point","coordinates":[1,2,3]}})", "indexed point requires two coordinates"},
      {R"({"p":{"type":"Point","coordinates":{"0":1,"1":2}}})",
       "indexed point requires two coordinates"},
      {R"({"p":{"type":"Point","coordinates":[181,0]}})", "longitude is outside [-180, 180]"},
      {R"({"p":{"type":"Point","coordinates":[1]}})", "indexed point requires two coordinates"},
      {R"({"p":{"type":"Point","coords":[1,2]}})", "indexed point requires two coordinates"},
      {R"({"p":{"type":"Point","coordinates":["1",2]}})",
       "indexed point longitude must be numeric"},
      {R"({"p":{"type":"Point","coordinates":[1,null]}})",
       "indexed point latitude must be numeric"},
      {R"({"p":{"type":"Point","coordinates":[1,91]}})", "latitude is outside [-90, 90]"},
  };
  for (const Case& c : refusals) {
    auto r = extract(c.row);
    ASSERT_FALSE(r) << c.row;
    // A bad row is InvalidInput, whereas the same range messages come back as Corrupt when a
    // stored posting is decoded.
    EXPECT_EQ(r.error().kind(), Error::Kind::InvalidInput);
    EXPECT_EQ(r.error().message(), c.text) << c.row;
  }
}

TEST(SpatialPointPosting, DescriptorCheck) {
  IndexDescriptor d;
  d.family = IndexFamily::SpatialPoint;
  d.kind = Kind{Kind::Point};
  EXPECT_TRUE(check_point_descriptor(d));
  // Version 2 and a tree go together: version 2 without a tree is refused, and so is version 1
  // with one.
  d.version = 2;
  EXPECT_FALSE(check_point_descriptor(d));
  d.tree = PerIndexTree{6, 0};
  EXPECT_TRUE(check_point_descriptor(d));
  d.version = 1;
  EXPECT_FALSE(check_point_descriptor(d));
  // From here each step restores the previous field before breaking the next, so every refusal has
  // a single cause.
  d.tree.reset();
  d.unique = true;
  auto r = check_point_descriptor(d);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "spatial point descriptor family/options");
  d.unique = false;
  d.kind = Kind{Kind::Geo};
  EXPECT_FALSE(check_point_descriptor(d));
  d.kind = Kind{Kind::Point};
  d.family = IndexFamily::SpatialGeometry;
  EXPECT_FALSE(check_point_descriptor(d));
}

TEST(SpatialCells, PointCoveredByOneLevel12Cell) {
  auto cells = geometry_cell_covering(IndexId{5}, 7, Geometry{Geometry::Point{{13.405, 52.52}}});
  ASSERT_TRUE(cells);
  ASSERT_EQ(cells->size(), 1u);
  auto xy = cells_for_bbox(12, 13.405, 13.405, 52.52, 52.52);
  ASSERT_TRUE(xy);
  // Level 12 has 4096 columns and rows: (13.405 + 180) / 360 * 4096 is 2200.5 and (52.52 + 90) /
  // 180 * 4096 is 3243.1, both rounded down.
  EXPECT_EQ((*xy)[0], (CellXY{2200, 3243}));
  EXPECT_EQ(hilbert_index(12, 2200, 3243), 9473317u);
  // Tag, index 5, level byte 0C, the position 9473317 as 00 90 8D 25, then sequence 7.
  EXPECT_EQ(hex((*cells)[0].key), "7C 81 05 0C 00 90 8D 25 81 07");
  const auto& box = (*cells)[0].box;
  EXPECT_LT(box[0], box[1]);
  EXPECT_LE(static_cast<double>(box[0]), 13.405);
  EXPECT_GE(static_cast<double>(box[1]), 13.405);
  // 13.405 has no exact float, so the edges are the floats on either side of it. One step apart is
  // the tightest box that still contains the point.
  EXPECT_EQ(std::nextafter(box[0], INFINITY), box[1]);
  EXPECT_LE(static_cast<double>(box[2]), 52.52);
  EXPECT_GE(static_cast<double>(box[3]), 52.52);
  EXPECT_EQ((*cells)[0].value().size(), 16u);
}

TEST(SpatialCells, LevelFallback) {
  // 0.3 x 0.1 degrees needs more than 8 level-12 cells.
  auto box = Geometry{Geometry::LineString{{{10.0, 20.0}, {10.3, 20.1}}}};
  auto cells = geometry_cell_covering(IndexId{1}, 1, box);
  ASSERT_TRUE(cells);
  // Level-12 cells are about 0.088 by 0.044 degrees, so the box spans columns 2161 to 2165 and
  // rows 2503 to 2505: 15 cells.
  EXPECT_FALSE(cells_for_bbox(12, 10.0, 10.3, 20.0, 20.1));
  // The level is byte 3 because index 1 encodes in two bytes after the tag; an id above 255 would
  // shift it.
  for (const GeometryCell& c : *cells) EXPECT_EQ(c.key[3], 8);
  // Wider than 180 degrees: all longitudes, which only the world cell covers.
  auto wide = geometry_cell_covering(IndexId{1}, 1,
                                     Geometry{Geometry::MultiPoint{{{-170, 10}, {170, 20}}}});
  ASSERT_TRUE(wide);
  ASSERT_EQ(wide->size(), 1u);
  EXPECT_EQ(hex((*wide)[0].key), "7C 81 01 00 00 00 00 00 81 01");
  // Only the longitudes widen; the latitudes stay 10 to 20 although the key names the world cell.
  EXPECT_EQ((*wide)[0].box, (std::array<float, 4>{-180, 180, 10, 20}));
  // Exactly 180 wide keeps its longitudes.
  auto half =
      geometry_cell_covering(IndexId{1}, 1, Geometry{Geometry::MultiPoint{{{-90, 0}, {90, 0}}}});
  ASSERT_TRUE(half);
  EXPECT_EQ((*half)[0].box[0], -90.0f);
  EXPECT_EQ((*half)[0].key[3], 0);  // 2 x 1 level-8 cells would need 129 columns
}

TEST(SpatialCells, CellsAreRowByRowAndSortedPostings) {
  // Level-8 cells are 1.40625 by 0.703125 degrees, so 1.5 and 0.8 reach just into column and row
  // 129.
  auto xy = cells_for_bbox(8, 0, 1.5, 0, 0.8);
  ASSERT_TRUE(xy);
  EXPECT_EQ(*xy, (std::vector<CellXY>{{128, 128}, {129, 128}, {128, 129}, {129, 129}}));
  // The clamp puts 180 and 90 in the last column and row.
  EXPECT_EQ(*cells_for_bbox(12, 180, 180, 90, 90), (std::vector<CellXY>{{4095, 4095}}));
  auto cells =
      geometry_cell_covering(IndexId{1}, 3, Geometry{Geometry::MultiPoint{{{0, 0}, {1.5, 0.8}}}});
  ASSERT_TRUE(cells);
  ASSERT_EQ(cells->size(), 4u);
  // Strict order also rules out a cell listed twice. Row order is not curve order: in this block
  // the curve reaches the north-east cell third, but the rows list it last, so the postings cannot
  // simply keep the order of the cells.
  for (size_t i = 1; i < cells->size(); ++i) EXPECT_LT((*cells)[i - 1].key, (*cells)[i].key);
}

TEST(SpatialCells, EmptyAndAbsentGeometries) {
  auto empty = geometry_cell_covering(IndexId{1}, 1, Geometry{Geometry::LineString{}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "indexed geometry must not be empty");
  auto from_row =
      indexed_geometry_from_value(json(R"({"g":{"type":"LineString","coordinates":[]}})"), "g");
  ASSERT_FALSE(from_row);
  EXPECT_EQ(from_row.error().message(), "indexed geometry must not be empty");
  // An absent geometry leaves the row without one and is no error, unlike the present but empty
  // one above.
  EXPECT_FALSE(*indexed_geometry_from_value(json(R"({"g":null})"), "g"));
  EXPECT_FALSE(*indexed_geometry_from_value(json(R"({"h":1})"), "g"));
  EXPECT_FALSE(*indexed_geometry_from_value(json(R"("g")"), "g"));
  // Huge coordinates pass the indexed reader and are indexed as the whole world.
  auto huge = geometry_cell_covering(IndexId{1}, 1, Geometry{Geometry::Point{{1e300, -1e300}}});
  ASSERT_TRUE(huge);
  // 1e300 is beyond the range of a float, so the box holds the clamped edge.
  EXPECT_EQ((*huge)[0].box[1], 180.0f);
}

}  // namespace spatial_test
}  // namespace zorvial::engine
