#include "core/engine/src/query/model/geometry_cover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/engine/src/geometry/geodesic.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/hilbert.h"
#include "core/engine/src/query/model/spatial_residual.h"
#include "core/engine/tests/query/model/spatial_cover_fixture.h"

namespace zorvial::engine {
namespace geometry_cover_test {

using testing::covers;
using testing::expect_sorted_disjoint;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
using Kind = GeometryPredicate::Kind;

Geometry point(double lon, double lat) { return Geometry{Geometry::Point{{lon, lat}}}; }
Geometry line(double lon0, double lat0, double lon1, double lat1) {
  return Geometry{Geometry::LineString{{{lon0, lat0}, {lon1, lat1}}}};
}

GeometryBbox bbox_of(const GeometryPredicate& p) {
  auto box = geometry_filter_bbox(p);
  EXPECT_TRUE(box) << box.error().message();
  return box ? *box : GeometryBbox{};
}

std::string error_of(const GeometryPredicate& p) {
  auto box = geometry_filter_bbox(p);
  return box ? "<ok>" : box.error().message();
}

TEST(GeometryCover, BoxCellRangesContainEveryCellAndKeepTheCap) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 200; ++round) {
    double west = static_cast<double>(rng() % 36000) / 100 - 180;
    double east = std::min(180.0, west + static_cast<double>(rng() % 2000) / 100);
    double south = static_cast<double>(rng() % 18000) / 100 - 90;
    double north = std::min(90.0, south + static_cast<double>(rng() % 1000) / 100);
    uint64_t bound = 1 + rng() % 64;
    auto ranges = box_cell_ranges({west, east, south, north}, 16, bound);
    ASSERT_LE(ranges.size(), std::max<uint64_t>(bound, 1));
    expect_sorted_disjoint(ranges);
    for (int probe = 0; probe < 20; ++probe) {
      double lon = west + (east - west) * static_cast<double>(rng() % 1001) / 1000;
      double lat = south + (north - south) * static_cast<double>(rng() % 1001) / 1000;
      ASSERT_TRUE(covers(ranges, point_hilbert(lon, lat))) << lon << " " << lat;
    }
  }
  EXPECT_EQ(box_cell_ranges({1, 2, 3, 4}, 16, 3), (std::vector<HilbertRange>{{0, 4294967295u}}));
  // A rectangle of exactly one aligned quad is one range of its cells.
  auto one_cell = box_cell_ranges({-180, -180, -90, -90}, 1, 64);
  EXPECT_EQ(one_cell, (std::vector<HilbertRange>{{0, 0}}));
}

TEST(GeometryCover, UncappedBoxCellRangesAreExactlyTheRectangle) {
  // On a 16 x 16 grid with room for every quad, the cover holds the rectangle's cells and no other.
  std::mt19937_64 rng(4);
  for (int round = 0; round < 100; ++round) {
    uint32_t x0 = rng() % 16, x1 = x0 + rng() % (16 - x0), y0 = rng() % 16,
             y1 = y0 + rng() % (16 - y0);
    auto lon = [](uint32_t column) { return (column + 0.5) / 16 * 360 - 180; };
    auto lat = [](uint32_t row) { return (row + 0.5) / 16 * 180 - 90; };
    auto ranges = box_cell_ranges({lon(x0), lon(x1), lat(y0), lat(y1)}, 4, 10000);
    expect_sorted_disjoint(ranges);
    for (uint32_t x = 0; x < 16; ++x) {
      for (uint32_t y = 0; y < 16; ++y) {
        bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
        ASSERT_EQ(covers(ranges, hilbert_index(4, x, y)), inside) << x << "," << y;
      }
    }
  }
}

TEST(GeometryCover, BoxCellRangesOfTheWholeGridAndTheWorldLevel) {
  for (uint32_t level : {0u, 1u, 8u, 12u, 16u}) {
    uint64_t last = (uint64_t{1} << (2 * level)) - 1;
    EXPECT_EQ(box_cell_ranges({-180, 180, -90, 90}, level, 64),
              (std::vector<HilbertRange>{{0, last}}))
        << level;
  }
  EXPECT_TRUE(box_cell_ranges({10, 20, 30, 20}, 12, 64).empty());  // inverted: no cell
  // A cap of 0 or 1 still covers the rectangle with its one enclosing block.
  EXPECT_EQ(box_cell_ranges({1, 2, 3, 4}, 8, 0), (std::vector<HilbertRange>{{0, 65535}}));
}

// True when `outer` holds `inner` with at least `lat` degrees to spare in latitude and `lon`
// in longitude, and at most `slack` more than that.
bool widened_by(const GeometryBbox& outer, const GeometryBbox& inner, double lat, double lon,
                double slack) {
  auto within = [&](double got, double least) { return got >= least && got <= least + slack; };
  return within(inner.min_lon - outer.min_lon, lon) && within(outer.max_lon - inner.max_lon, lon) &&
         within(inner.min_lat - outer.min_lat, lat) && within(outer.max_lat - inner.max_lat, lat);
}

TEST(GeometryCover, FilterBoxes) {
  // Every query box widens by 1e-4 degree of angle (the predicates' contact distances and the
  // f32 rounding): in longitude by that over the cosine of its highest latitude.
  const double lon_at_20 = 1e-4 / std::cos(20.0000001 * kRadiansPerDegree);
  GeometryBbox contact = bbox_of(GeometryPredicate::of(Kind::Intersects, point(10, 20)));
  EXPECT_TRUE(widened_by(contact, {10, 10, 20, 20}, 1e-4, lon_at_20, 1e-9));
  // DWithin of 0 metres widens by the same angle (and -0 is 0).
  GeometryBbox zero = bbox_of(GeometryPredicate::dwithin(point(10, 20), 0));
  EXPECT_EQ(zero, contact);
  EXPECT_EQ(bbox_of(GeometryPredicate::dwithin(point(10, 20), -0.0)), zero);
  // Edges are great-circle arcs: latitudes widen first by the curvature margin of the longest,
  // toward the pole only when the box lies in one hemisphere, on both sides across the equator.
  GeometryBbox north = bbox_of(GeometryPredicate::of(Kind::Within, line(1, 2, 3, 4)));
  EXPECT_TRUE(widened_by(north, {1, 3, 2, 4 + 0.0044}, 1e-4, 1e-4, 1e-6));
  GeometryBbox south = bbox_of(GeometryPredicate::of(Kind::Within, line(1, -4, 3, -2)));
  EXPECT_TRUE(widened_by(south, {1, 3, -4 - 0.0044, -2}, 1e-4, 1e-4, 1e-6));
  GeometryBbox across = bbox_of(GeometryPredicate::of(Kind::Within, line(1, -1, 3, 1)));
  EXPECT_TRUE(widened_by(across, {1, 3, -1, 1}, 1e-4 + 0.0044, 1e-4, 1e-6));
  // An edge along the equator is a great circle already: no bow.
  GeometryBbox equator = bbox_of(GeometryPredicate::of(Kind::Within, line(1, 0, 60, 0)));
  EXPECT_TRUE(widened_by(equator, {1, 60, 0, 0}, 1e-4, 1e-4, 1e-6));
  // Wider than 180 degrees: all longitudes, before any widening.
  Geometry wide_points{Geometry::MultiPoint{{{-170, 10}, {170, 20}}}};
  GeometryBbox wide = bbox_of(GeometryPredicate::of(Kind::Intersects, wide_points));
  EXPECT_EQ(wide.min_lon, -180);
  EXPECT_EQ(wide.max_lon, 180);
  EXPECT_NEAR(wide.min_lat, 10 - 1e-4, 1e-9);
  EXPECT_NEAR(wide.max_lat, 20 + 1e-4, 1e-9);
  GeometryBbox wide_dwithin = bbox_of(GeometryPredicate::dwithin(wide_points, 1000));
  EXPECT_EQ(wide_dwithin.min_lon, -180);
  EXPECT_NEAR(wide_dwithin.min_lat, 10 - 1e-4 - 1000 / kMetresPerRadian * kDegreesPerRadian, 1e-9);
  // 20,000 km is an angle above pi: the whole world.
  EXPECT_EQ(bbox_of(GeometryPredicate::dwithin(point(10, 20), 2e7)),
            (GeometryBbox{-180, 180, -90, 90}));
  // Past a pole: all longitudes, latitudes clamped at 90.
  GeometryBbox pole = bbox_of(GeometryPredicate::dwithin(point(10, 89.5), 100000));
  EXPECT_EQ(pole.min_lon, -180);
  EXPECT_EQ(pole.max_lon, 180);
  EXPECT_EQ(pole.max_lat, 90);
  EXPECT_NEAR(pole.min_lat, 89.5 - 1e-4 - 100000 / kMetresPerRadian * kDegreesPerRadian, 1e-9);
  // Across the antimeridian: all longitudes, never a box split at 180.
  GeometryBbox dateline = bbox_of(GeometryPredicate::dwithin(point(179.5, 0), 100000));
  EXPECT_EQ(dateline.min_lon, -180);
  EXPECT_EQ(dateline.max_lon, 180);
  EXPECT_NEAR(dateline.max_lat, 1e-4 + 100000 / kMetresPerRadian * kDegreesPerRadian, 1e-9);
  GeometryBbox inside = bbox_of(GeometryPredicate::dwithin(point(178.0, 0), 100000));
  EXPECT_GT(inside.min_lon, 177);
  EXPECT_LT(inside.max_lon, 179);
}

TEST(GeometryCover, FilterRefusals) {
  EXPECT_EQ(error_of(GeometryPredicate::of(Kind::Intersects, Geometry{Geometry::LineString{}})),
            "geometry filter requires a non-empty geometry");
  EXPECT_EQ(error_of(GeometryPredicate::dwithin(Geometry{Geometry::MultiPoint{}}, 10)),
            "geometry filter requires a non-empty geometry");
  for (double metres : {kNaN, kInf, -kInf, -1.0, -1e-300}) {
    EXPECT_EQ(error_of(GeometryPredicate::dwithin(point(0, 0), metres)),
              "geometry dwithin metres must be finite and non-negative")
        << metres;
    EXPECT_FALSE(geometry_filter_cover(GeometryPredicate::dwithin(point(0, 0), metres)));
  }
  EXPECT_EQ(error_of(GeometryPredicate::dwithin(point(0, 0), 1e300)), "<ok>");
}

TEST(GeometryCover, CoverLevelsAndFallback) {
  auto cover = geometry_filter_cover(GeometryPredicate::of(Kind::Intersects, point(13.405, 52.52)));
  ASSERT_TRUE(cover);
  EXPECT_FALSE(cover->fallback);
  ASSERT_GE(cover->ranges.size(), 3u);
  EXPECT_EQ(cover->ranges[0], (CellRange{{0, 0}, 0}));
  // One cell at each finer level: the cell the point's own posting has.
  auto own = geometry_cell_covering(IndexId{1}, 1, point(13.405, 52.52));
  ASSERT_TRUE(own);
  uint64_t own_cell = hilbert_index(12, 2200, 3243);
  EXPECT_EQ(cover->ranges.back(), (CellRange{{own_cell, own_cell}, 12}));
  const std::array<float, 4> own_box = (*own)[0].box;
  EXPECT_TRUE(cover->box[0] < own_box[0] && cover->box[1] > own_box[1] &&
              cover->box[2] < own_box[2] && cover->box[3] > own_box[3]);
  for (size_t i = 1; i < cover->ranges.size(); ++i) {
    const CellRange& a = cover->ranges[i - 1];
    const CellRange& b = cover->ranges[i];
    EXPECT_TRUE(a.level < b.level || b.range.lo > a.range.hi + 1);
  }
  // A large ragged box keeps within 64 ranges per level, so nothing falls back, and every
  // level-12 cell of its rectangle is covered.
  GeometryPredicate ragged = GeometryPredicate::of(
      Kind::Overlaps, Geometry{Geometry::MultiPoint{{{-100.01, -40.01}, {80.03, 50.02}}}});
  auto big = geometry_filter_cover(ragged);
  ASSERT_TRUE(big);
  EXPECT_FALSE(big->fallback);
  std::vector<HilbertRange> level12;
  for (const CellRange& r : big->ranges) {
    if (r.level == 12) level12.push_back(r.range);
  }
  EXPECT_LE(level12.size(), 64u);
  CellRect rect = cell_rect(12, *geometry_filter_bbox(ragged));
  for (uint32_t x = rect.x_lo; x <= rect.x_hi; x += 7) {
    for (uint32_t y = rect.y_lo; y <= rect.y_hi; y += 5) {
      ASSERT_TRUE(covers(level12, hilbert_index(12, x, y))) << x << "," << y;
    }
  }
}

// NaN, infinite, huge and out-of-range coordinates widen the query box as they widen a row's,
// so the cover holds every row that may meet them, and nothing converts out of range.
TEST(GeometryCover, CoordinatesOffTheGridCoverWhatTheyMayMeet) {
  struct Case {
    Geometry geometry;
    GeometryBbox box;
  };
  const GeometryBbox world{-180, 180, -90, 90};
  const Case cases[] = {
      {point(kNaN, 10), {-180, 180, 10, 10}},
      {point(10, kNaN), world},
      {point(kInf, 10), {-180, 180, 10, 10}},
      {point(-kInf, 10), {-180, 180, 10, 10}},
      {line(0, 10, kInf, 10), {-180, 180, 10, 10}},
      {point(1e300, 10), {-180, 180, 10, 10}},
      {point(-1e300, -1e300), world},
      {point(200, 10), {-180, 180, 10, 10}},
      {point(0, -90.5), world},
  };
  for (const Case& c : cases) {
    double lat_spare = c.box == world ? 0 : 1e-4;
    EXPECT_TRUE(widened_by(bbox_of(GeometryPredicate::of(Kind::Intersects, c.geometry)), c.box,
                           lat_spare, 0, 1e-9));
    auto cover = geometry_filter_cover(GeometryPredicate::of(Kind::Intersects, c.geometry));
    ASSERT_TRUE(cover);
    const std::array<float, 4> least = round_box_outward(c.box);
    EXPECT_TRUE(cover->box[0] <= least[0] && cover->box[1] >= least[1] &&
                cover->box[2] <= least[2] && cover->box[3] >= least[3]);
    // Whatever the row's own postings are, the cover holds each of them.
    auto own = geometry_cell_covering(IndexId{1}, 1, c.geometry);
    ASSERT_TRUE(own);
    for (const GeometryCell& cell : *own) EXPECT_TRUE(testing::cover_holds_cell(*cover, cell));
  }
  // DWithin around such coordinates widens without leaving the f64 clamps.
  for (double lat : {kNaN, kInf, 1e300, 95.0}) {
    auto cover = geometry_filter_cover(GeometryPredicate::dwithin(point(0, lat), 1000));
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->box, round_box_outward(world));
  }
}

// A query longitude beyond 180 names a meridian west of it; the predicates wrap it, so the
// cover must hold the rows there.
TEST(GeometryCover, OutOfRangeQueryLongitudesCoverEveryMeridian) {
  Geometry row = point(-160, 10);
  auto cells = geometry_cell_covering(IndexId{1}, 1, row);
  ASSERT_TRUE(cells);
  for (Kind kind : {Kind::Intersects, Kind::DWithin}) {
    GeometryPredicate predicate = kind == Kind::DWithin
                                      ? GeometryPredicate::dwithin(point(199.99, 10), 5000)
                                      : GeometryPredicate::of(kind, point(200, 10));
    ASSERT_TRUE(eval_geometry_predicate(predicate, row));
    auto cover = geometry_filter_cover(predicate);
    ASSERT_TRUE(cover);
    uint64_t h = hilbert_index(12, cell_rect(12, {-160, -160, 10, 10}).x_lo,
                               cell_rect(12, {-160, -160, 10, 10}).y_lo);
    EXPECT_TRUE(std::any_of(cover->ranges.begin(), cover->ranges.end(), [&](const CellRange& r) {
      return r.level == 12 && r.range.lo <= h && h <= r.range.hi;
    })) << static_cast<int>(kind);
  }
}

// Edges are great-circle arcs, which bow poleward out of their vertices' box, and a ring
// around a pole holds the pole: a row the predicates find there must lie in the cover, with the
// query or the row being the one with the edges.
TEST(GeometryCover, GreatCircleEdgesAndPolarRingsAreCovered) {
  Geometry band{Geometry::Polygon{{{{0, 50}, {60, 50}, {60, 60}, {0, 60}, {0, 50}}}}};
  Geometry arc = line(0, 60, 60, 60);
  Geometry on_arc{Geometry::Point{great_circle_point({0, 60}, {60, 60}, 0.5)}};
  Geometry polar{Geometry::Polygon{{{{0, 80}, {90, 80}, {180, 80}, {-90, 80}, {0, 80}}}}};
  struct Case {
    Geometry query;
    Geometry row;
  };
  const Case cases[] = {
      {band, point(30, 62)},  // inside the band, north of its vertices
      {point(30, 62), band},  // the same with the row holding the edges
      {on_arc, arc},          // a point on the arc's crest, about 63.4 degrees north
      {arc, on_arc},          {polar, point(45, 88)},  // inside a ring around the north pole
      {point(45, 88), polar},
  };
  for (const Case& c : cases) {
    GeometryPredicate predicate = GeometryPredicate::of(Kind::Intersects, c.query);
    ASSERT_TRUE(eval_geometry_predicate(predicate, c.row));
    auto cover = geometry_filter_cover(predicate);
    ASSERT_TRUE(cover);
    auto cells = geometry_cell_covering(IndexId{1}, 1, c.row);
    ASSERT_TRUE(cells);
    bool held = false;
    for (const GeometryCell& cell : *cells) {
      held = held || (testing::cover_holds_cell(*cover, cell) && cell.box[1] >= cover->box[0] &&
                      cell.box[0] <= cover->box[1] && cell.box[3] >= cover->box[2] &&
                      cell.box[2] <= cover->box[3]);
    }
    EXPECT_TRUE(held) << "query " << static_cast<int>(c.query.tag()) << " row "
                      << static_cast<int>(c.row.tag());
  }
}

// A query geometry beside a cell edge meets rows a hair across it: within the 1e-6 m contact
// distance of Intersects, the 1e-9 degree of Within, or the f32 step by which Overlaps rounds
// boxes outward.
TEST(GeometryCover, RowsJustAcrossACellEdgeAreCovered) {
  const double edge = -180.0 + 2200 * (360.0 / 4096);  // the west edge of level-12 column 2200
  struct Case {
    GeometryPredicate predicate;
    Geometry row;
  };
  const Case cases[] = {
      // 2e-9 degree of longitude near the pole is far below 1e-6 m.
      {GeometryPredicate::of(Kind::Intersects, point(edge + 1e-9, 89.99)),
       point(edge - 1e-9, 89.99)},
      // Both round to f32 boxes that share the edge, which is an f32 value.
      {GeometryPredicate::of(Kind::Overlaps, point(edge + 4e-7, 52.52)), point(edge - 4e-7, 52.52)},
      // Within 1e-9 degree in the plane.
      {GeometryPredicate::of(Kind::Within, point(edge + 6e-10, 52.52)), point(edge - 3e-10, 52.52)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(eval_geometry_predicate(c.predicate, c.row));
    auto cover = geometry_filter_cover(c.predicate);
    ASSERT_TRUE(cover);
    auto cells = geometry_cell_covering(IndexId{1}, 1, c.row);
    ASSERT_TRUE(cells);
    ASSERT_EQ((*cells)[0].key[3], 12);
    EXPECT_TRUE(testing::cover_holds_cell(*cover, (*cells)[0]))
        << static_cast<int>(c.predicate.kind);
  }
}

}  // namespace geometry_cover_test
}  // namespace zorvial::engine
