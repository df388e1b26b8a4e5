// Property tests of the spatial covers: whatever a filter's exact test accepts lies in the
// ranges of its cover, so an index walk over the cover loses no row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/hilbert.h"
#include "core/engine/src/query/model/geometry_cover.h"
#include "core/engine/src/query/model/point_cover.h"
#include "core/engine/src/query/model/spatial_residual.h"
#include "core/engine/tests/query/model/spatial_cover_fixture.h"

namespace zorvial::engine {
namespace spatial_cover_property_test {

using testing::covers;

class CoverProperty : public ::testing::Test {
 protected:
  std::mt19937_64 rng_{20261216};

  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }
  // Metres from 1 m to 3000 km, evenly spread in magnitude.
  double radius() { return std::pow(10.0, uniform(0.0, 6.5)); }
  // A centre anywhere, one in four near a pole or the antimeridian.
  std::pair<double, double> centre() {
    switch (rng_() % 4) {
      case 0:
        return {uniform(-180, 180), uniform(85, 90) * (rng_() % 2 ? 1 : -1)};
      case 1:
        return {uniform(175, 180) * (rng_() % 2 ? 1 : -1), uniform(-60, 60)};
      default:
        return {uniform(-180, 180), uniform(-80, 80)};
    }
  }
  // A point about `spread` degrees from (lon, lat), its longitude wrapped into [-180, 180].
  Position near(double lon, double lat, double spread) {
    double plat = std::clamp(lat + uniform(-spread, spread), -90.0, 90.0);
    double plon = lon + uniform(-spread, spread) / std::max(std::cos(lat * M_PI / 180), 0.01);
    double wrapped = std::fmod(plon + 180.0, 360.0);
    plon = (wrapped < 0 ? wrapped + 360.0 : wrapped) - 180.0;
    return Position{plon, plat};
  }
};

// Does one of the row's own postings lie in the cover, at its own level?
bool cover_holds_row(const GeometryCover& cover, const Geometry& row) {
  auto cells = geometry_cell_covering(IndexId{1}, 1, row);
  EXPECT_TRUE(cells);
  if (!cells) return false;
  for (const GeometryCell& cell : *cells) {
    bool in_range = testing::cover_holds_cell(cover, cell);
    // The walk also drops a posting whose f32 box misses the cover's box.
    bool box_meets = cell.box[1] >= cover.box[0] && cell.box[0] <= cover.box[1] &&
                     cell.box[3] >= cover.box[2] && cell.box[2] <= cover.box[3];
    if (in_range && box_meets) return true;
  }
  return false;
}

TEST_F(CoverProperty, PointsWithinARadiusLieInItsCovers) {
  uint64_t accepted = 0;
  for (int round = 0; round < 400; ++round) {
    auto [lon, lat] = centre();
    double r = radius();
    auto cover = radius_cell_ranges(PointFilter::radius(r, lon, lat));
    ASSERT_TRUE(cover);
    // The ring walk's cover of the same circle, with its cap of 8 ranges.
    std::vector<HilbertRange> ring = bbox_cell_ranges(*radius_bbox(lon, lat, r), 8);
    ASSERT_LE(ring.size(), 8u);
    double spread = 2 * r / 111000.0;
    for (int probe = 0; probe < 60; ++probe) {
      auto [plon, plat] = near(lon, lat, spread);
      auto within = point_within_radius(lon, lat, plon, plat, r);
      ASSERT_TRUE(within);
      if (!*within) continue;
      ++accepted;
      uint32_t h = point_hilbert(plon, plat);
      ASSERT_TRUE(covers(cover->ranges, h))
          << "centre " << lon << " " << lat << " radius " << r << " point " << plon << " " << plat;
      ASSERT_TRUE(covers(ring, h)) << "centre " << lon << " " << lat << " radius " << r;
    }
  }
  EXPECT_GT(accepted, 2000u);
}

TEST_F(CoverProperty, PointsInABoxLieInItsCover) {
  uint64_t accepted = 0;
  for (int round = 0; round < 400; ++round) {
    auto [lon, lat] = centre();
    double width = uniform(0, 40), height = uniform(0, 20);
    double west = lon, east = lon + width;
    if (east > 180) east -= 360;  // crosses the antimeridian: west > east
    double south = std::max(lat - height, -90.0), north = std::min(lat + height, 90.0);
    auto cover = radius_cell_ranges(PointFilter::bbox(west, east, south, north));
    ASSERT_TRUE(cover);
    for (int probe = 0; probe < 60; ++probe) {
      auto [plon, plat] = near(lon + width / 2, lat, std::max(width, height));
      bool in_lon = west <= east ? (plon >= west && plon <= east) : (plon >= west || plon <= east);
      if (!in_lon || plat < south || plat > north) continue;
      ++accepted;
      ASSERT_TRUE(covers(cover->ranges, point_hilbert(plon, plat)))
          << west << " " << east << " " << south << " " << north << ": " << plon << " " << plat;
    }
  }
  EXPECT_GT(accepted, 2000u);
}

TEST_F(CoverProperty, RowsWhoseBoxesOverlapLieInTheGeometryCover) {
  uint64_t accepted = 0;
  for (int round = 0; round < 300; ++round) {
    auto [lon, lat] = centre();
    double size = std::pow(10.0, uniform(-4, 1.5));
    Geometry query{Geometry::LineString{{Position{lon, lat}, near(lon, lat, size)}}};
    auto cover =
        geometry_filter_cover(GeometryPredicate::of(GeometryPredicate::Kind::Overlaps, query));
    ASSERT_TRUE(cover);
    for (int probe = 0; probe < 40; ++probe) {
      auto a = near(lon, lat, 2 * size);
      Geometry row = rng_() % 2 ? Geometry{Geometry::Point{a}}
                                : Geometry{Geometry::LineString{{a, near(a.x, a.y, size)}}};
      if (!geometry_boxes_overlap(row, query)) continue;
      ++accepted;
      ASSERT_TRUE(cover_holds_row(*cover, row)) << "query near " << lon << " " << lat;
    }
  }
  EXPECT_GT(accepted, 400u);
}

// Random query geometries (points, lines, boxes as polygons) and rows (points, lines and
// small polygons) around them: every row a geometry predicate accepts has a posting in the
// cover. Within gets rows inside a query box, Contains rows around a query point.
TEST_F(CoverProperty, RowsAGeometryPredicateAcceptsLieInItsCover) {
  using Kind = GeometryPredicate::Kind;
  auto polygon = [](Position a, Position b) {
    return Geometry{
        Geometry::Polygon{{{{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}, {a.x, a.y}}}}};
  };
  auto clamped = [](double lon, double lat) {
    return Position{std::clamp(lon, -180.0, 180.0), std::clamp(lat, -90.0, 90.0)};
  };
  auto shape = [&](Position a, double size) {
    switch (rng_() % 3) {
      case 0:
        return Geometry{Geometry::Point{a}};
      case 1:
        return Geometry{Geometry::LineString{{a, near(a.x, a.y, size)}}};
      default:
        return polygon(a, clamped(a.x + uniform(0, size), a.y + uniform(0, size)));
    }
  };
  const Kind kinds[] = {Kind::Intersects, Kind::Within, Kind::Contains, Kind::DWithin,
                        Kind::Overlaps};
  uint64_t accepted[5] = {};
  for (int round = 0; round < 1000; ++round) {
    auto [lon, lat] = centre();
    double size = std::pow(10.0, uniform(-3, 0.5));
    Kind kind = kinds[round % 5];
    Geometry query = kind == Kind::Within     ? polygon({lon, lat}, clamped(lon + size, lat + size))
                     : kind == Kind::Contains ? Geometry{Geometry::Point{{lon, lat}}}
                                              : shape({lon, lat}, size);
    GeometryPredicate predicate = kind == Kind::DWithin
                                      ? GeometryPredicate::dwithin(std::move(query), radius())
                                      : GeometryPredicate::of(kind, std::move(query));
    auto cover = geometry_filter_cover(predicate);
    ASSERT_TRUE(cover);
    double spread = kind == Kind::DWithin ? std::max(size, predicate.metres / 111000.0) : size;
    for (int probe = 0; probe < 12; ++probe) {
      Geometry row;
      if (kind == Kind::Within) {
        row = shape(clamped(lon + uniform(0, size), lat + uniform(0, size)), size / 4);
      } else if (kind == Kind::Contains) {
        double west = uniform(0, size), south = uniform(0, size);
        row = polygon(clamped(lon - west, lat - south),
                      clamped(lon + uniform(0, size), lat + uniform(0, size)));
      } else {
        row = shape(near(lon, lat, 1.5 * spread), size / 4);
      }
      if (!eval_geometry_predicate(predicate, row)) continue;
      ++accepted[round % 5];
      ASSERT_TRUE(cover_holds_row(*cover, row))
          << "kind " << static_cast<int>(kind) << " near " << lon << " " << lat << " size " << size
          << " metres " << predicate.metres;
    }
  }
  for (size_t kind = 0; kind < 5; ++kind) EXPECT_GT(accepted[kind], 25u) << "kind " << kind;
}

}  // namespace spatial_cover_property_test
}  // namespace zorvial::engine
