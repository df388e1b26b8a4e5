// The spatial posting walks: the point walk's box and radius tests (the antimeridian, the
// edges), its ranges and charges, and the geometry cell walk's f32 box pre-test, its one
// yield per row and its damaged postings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/engine/src/geometry/sphere_vector.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/hilbert.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/query/access/point_walk.h"
#include "core/engine/src/query/model/spatial_residual.h"
#include "core/engine/tests/query/access/posting_walk_fixture.h"

namespace zorvial::engine::testing {
namespace spatial_walk_test {

TEST(PointTestTest, BoxesAcrossTheAntimeridianAndOnTheirEdges) {
  struct Case {
    PointFilter box;
    double lon, lat;
    bool passes;
  };
  const PointFilter across = PointFilter::bbox(170, -170, -10, 10);
  const Case cases[] = {
      {across, 175, 0, true},
      {across, -175, 0, true},
      {across, 180, 0, true},
      {across, -180, 0, true},
      {across, 0, 0, false},
      {across, 175, 11, false},
      {PointFilter::bbox(-180, -170, 0, 10), 180, 5, true},
      {PointFilter::bbox(170, 180, 0, 10), -180, 5, true},
      {PointFilter::bbox(0, 10, 0, 10), 10, 0, true},  // the east and south edges
      {PointFilter::bbox(0, 10, 0, 10), 10.000001, 0, false},
  };
  for (const Case& c : cases) {
    auto passes = point_passes(c.box, c.lon, c.lat);
    ASSERT_TRUE(passes);
    EXPECT_EQ(*passes, c.passes) << c.lon << " " << c.lat;
  }
}

TEST(PointTestTest, ARadiusHoldsThePointsAtMostItsDistanceAway) {
  const double d = geodesic_distance_m(13.4, 52.5, 13.5, 52.6);
  EXPECT_TRUE(*point_passes(PointFilter::radius(d, 13.4, 52.5), 13.5, 52.6));
  EXPECT_FALSE(*point_passes(PointFilter::radius(std::nextafter(d, 0.0), 13.4, 52.5), 13.5, 52.6));
  EXPECT_TRUE(*point_passes(PointFilter::radius(0, 13.4, 52.5), 13.4, 52.5));
  EXPECT_FALSE(*point_passes(PointFilter::radius(0, 13.4, 52.5), 13.4, 52.500001));
  EXPECT_EQ(point_passes(PointFilter::radius(NAN, 0, 0), 0, 0).error().display(),
            "Corrupt(\"radius must be finite\")");
  EXPECT_EQ(point_passes(PointFilter::radius(-1, 0, 0), 0, 0).error().display(),
            "Corrupt(\"radius must be non-negative\")");
}

// The radius test decides most points by bounds on the central angle before it solves the
// geodesic; every answer must still be the geodesic's. Points at distances from half to twice
// the radius in every direction, a few nanometres either side of it, at the equator, at high
// latitudes, across the antimeridian and next to a pole.
TEST(PointTestTest, ARadiusAnswersAsTheGeodesicDoesNearAndFarFromItsCircle) {
  struct Centre {
    double lon, lat, metres;
  };
  const Centre centres[] = {{5, 45, 167000},     {0, 0, 1000},   {179.9, 10, 50000},
                            {-60, 89.5, 120000}, {30, -70, 2e6}, {13.4, 52.5, 0.5}};
  const double scales[] = {0.5, 0.98, 0.995, 0.999, 1.0, 1.001, 1.005, 1.02, 2.0};
  uint64_t points = 0;
  for (const Centre& c : centres) {
    for (int bearing = 0; bearing < 360; bearing += 7) {
      for (double scale : scales) {
        // A step along the bearing on a sphere of the mean radius, then the point whose
        // geodesic distance is exactly the radius when scale is 1, shifted by a hair.
        const double angle = scale * c.metres / 6371000.0;
        const double lat0 = c.lat * kDegToRad, b = bearing * kDegToRad;
        const double lat = std::asin(std::sin(lat0) * std::cos(angle) +
                                     std::cos(lat0) * std::sin(angle) * std::cos(b));
        double lon =
            c.lon * kDegToRad + std::atan2(std::sin(b) * std::sin(angle) * std::cos(lat0),
                                           std::cos(angle) - std::sin(lat0) * std::sin(lat));
        lon = std::remainder(lon * kRadToDeg, 360.0);
        const double lat_deg = lat * kRadToDeg;
        const double exact = geodesic_distance_m(c.lon, c.lat, lon, lat_deg);
        for (double metres : {c.metres, exact, std::nextafter(exact, 0.0), exact * (1 + 1e-12)}) {
          auto passes = point_passes(PointFilter::radius(metres, c.lon, c.lat), lon, lat_deg);
          ASSERT_TRUE(passes);
          EXPECT_EQ(*passes, metres >= exact)
              << c.lon << " " << c.lat << " to " << lon << " " << lat_deg << ": " << metres;
          ++points;
        }
      }
    }
  }
  EXPECT_GT(points, 1000u);
}

class PointWalkTest : public PostingWalkTest {
 protected:
  void put_point(uint64_t sequence, double lon, double lat) {
    put_raw(point_posting_key(IndexId{kIndex}, point_hilbert(lon, lat), sequence),
            point_posting_value(lon, lat));
  }
  QResult<DriverCursor> spatial(PointFilter filter, std::vector<HilbertRange> ranges) {
    return open(DriverPlan{DriverPlan::Spatial{
        filter, index_of(IndexFamily::SpatialPoint, Kind{Kind::Point}), std::move(ranges), 2}});
  }
};

TEST_F(PointWalkTest, YieldsThePointsInsideItsFilterInHilbertOrder) {
  put_point(1, 10, 10);
  put_point(2, 10.5, 10.5);
  put_point(3, 40, 40);  // outside the box
  put_point(4, 11, 11);
  commit();
  auto cursor = spatial(PointFilter::bbox(9, 12, 9, 12), {{0, 4294967295u}});
  ASSERT_TRUE(cursor);
  BudgetMeter meter{QueryBudget{}};
  std::vector<std::pair<uint32_t, uint64_t>> seen;
  while (true) {
    auto step = cursor->next_candidate(meter);
    ASSERT_TRUE(step) << shown(step.error());
    if (!*step) break;
    EXPECT_EQ((*step)->satisfied_filter, std::optional<uint64_t>(2));
    const auto& posting = std::get<WalkData::PointPosting>((*step)->walk_data->data);
    EXPECT_EQ(posting.index, IndexId{kIndex});
    EXPECT_EQ(posting.hilbert, point_hilbert(posting.lon, posting.lat));
    seen.emplace_back(posting.hilbert, (*step)->entity.sequence);
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(std::ranges::is_sorted(seen));
  EXPECT_EQ(meter.work().spatial_postings, 5u);  // four postings and the end of the range
}

TEST_F(PointWalkTest, RangesCostTheirReadsAndNothingElse) {
  put_point(1, 10, 10);
  commit();
  const uint32_t h = point_hilbert(10, 10);
  struct Case {
    const char* name;
    std::vector<HilbertRange> ranges;
    std::vector<std::string> rows;
    uint64_t charged;
  };
  const Case cases[] = {
      {"no range", {}, {}, 0},
      // The first range meets the posting past its hi: one read ends it.
      {"empty first range", {{0, h - 1}, {h, h}}, {"1"}, 3},
      {"past every posting", {{h + 1, h + 2}}, {}, 1},
  };
  for (const Case& c : cases) {
    auto cursor = spatial(PointFilter::bbox(-180, 180, -90, 90), c.ranges);
    ASSERT_TRUE(cursor);
    BudgetMeter meter{QueryBudget{}};
    EXPECT_EQ(walk_all(*cursor, meter), c.rows) << c.name;
    EXPECT_EQ(meter.work().spatial_postings, c.charged) << c.name;
  }
}

TEST_F(PointWalkTest, TheBudgetAndDamagedKeysStopTheWalk) {
  put_point(1, 10, 10);
  put_point(2, 10, 10);
  commit();
  {
    auto cursor = spatial(PointFilter::bbox(-180, 180, -90, 90), {{0, 4294967295u}});
    ASSERT_TRUE(cursor);
    QueryBudget budget;
    budget.spatial_postings = 1;
    BudgetMeter meter{budget};
    EXPECT_EQ(walk_all(*cursor, meter),
              (std::vector<std::string>{
                  "1", "BudgetExceeded { resource: SpatialPostings, limit: 1, attempted: 2 }"}));
    EXPECT_EQ(meter.work().spatial_postings, 1u);
  }
  put_raw(cat(point_posting_prefix(IndexId{kIndex}), {0x00, 0x00, 0x01}));
  commit();
  auto cursor = spatial(PointFilter::bbox(-180, 180, -90, 90), {{0, 4294967295u}});
  ASSERT_TRUE(cursor);
  BudgetMeter meter{QueryBudget{}};
  EXPECT_EQ(walk_all(*cursor, meter),
            std::vector<std::string>{"Corrupt(\"spatial point posting key\")"});
}

std::vector<uint8_t> float_box(float w, float e, float s, float n) {
  std::vector<uint8_t> out(16);
  const float box[4] = {w, e, s, n};
  std::memcpy(out.data(), box, 16);  // little-endian lanes on this platform
  return out;
}

class GeometryWalkTest : public PostingWalkTest {
 protected:
  void put_cell(uint64_t sequence, uint8_t level, uint32_t hilbert, std::vector<uint8_t> box) {
    put_raw(geometry_posting_key(IndexId{kIndex}, level, hilbert, sequence), box);
  }
  QResult<DriverCursor> geometry(std::vector<CellRange> cells, std::array<float, 4> box) {
    return open(DriverPlan{DriverPlan::Geometry{
        index_of(IndexFamily::SpatialGeometry, Kind{Kind::Geo}), std::move(cells), 0, box}});
  }
};

TEST_F(GeometryWalkTest, YieldsEachRowOnceAtItsFirstPassingCell) {
  put_cell(1, 8, 100, float_box(0, 1, 0, 1));
  put_cell(2, 8, 100, float_box(5, 6, 5, 6));  // fails the pre-test
  put_cell(1, 8, 101, float_box(0, 1, 0, 1));
  put_cell(3, 8, 101, float_box(1, 2, 1, 2));  // touches the query box
  put_cell(1, 12, 7, float_box(0, 1, 0, 1));
  auto wide = float_box(0, 1, 0, 1);
  wide.resize(20, 0xEE);  // read from its first 16 bytes
  put_cell(4, 12, 8, wide);
  commit();
  auto cursor = geometry({{{100, 101}, 8}, {{0, 10}, 12}}, {0, 1, 0, 1});
  ASSERT_TRUE(cursor);
  BudgetMeter meter{QueryBudget{}};
  std::vector<std::string> cells;
  while (true) {
    auto step = cursor->next_candidate(meter);
    ASSERT_TRUE(step) << shown(step.error());
    if (!*step) break;
    EXPECT_FALSE((*step)->satisfied_filter);
    const auto& cell = std::get<WalkData::CellPosting>((*step)->walk_data->data);
    cells.push_back(std::to_string((*step)->entity.sequence) + "@" + std::to_string(cell.level) +
                    "/" + std::to_string(cell.hilbert));
  }
  EXPECT_EQ(cells, (std::vector<std::string>{"1@8/100", "3@8/101", "4@12/8"}));
  EXPECT_EQ(meter.work().spatial_postings, 8u);  // six postings and the end of each range
}

TEST_F(GeometryWalkTest, DamagedPostingsFailEvenJustPastTheRange) {
  struct Case {
    uint8_t level;
    std::vector<uint8_t> value;
    std::string error;
  };
  const Case cases[] = {
      {4, float_box(0, 1, 0, 1), "Corrupt(\"spatial geometry posting level\")"},
      {8, std::vector<uint8_t>(15), "Corrupt(\"spatial geometry posting value\")"},
  };
  for (const Case& c : cases) {
    // The damaged posting lies after the walked range [0, 10] of level 0.
    const std::vector<uint8_t> key = geometry_posting_key(IndexId{kIndex}, c.level, 50, 1);
    put_raw(key, c.value);
    {
      auto cursor = geometry({{{0, 10}, 0}}, {0, 1, 0, 1});
      ASSERT_TRUE(cursor);
      BudgetMeter meter{QueryBudget{}};
      EXPECT_EQ(walk_all(*cursor, meter), std::vector<std::string>{c.error});
    }
    ASSERT_TRUE(db().store().main_remove(kernel::Bytes(key.data(), key.size())));
  }
}

}  // namespace spatial_walk_test
}  // namespace zorvial::engine::testing
