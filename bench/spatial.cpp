// The spatial index beside its peers, over generated data with a fixed seed.
//
// Geodesic distance kernel: the engine's distance between two positions (longitude first,
// through its shared WGS 84 model) beside GeographicLib's Geodesic::Inverse called directly,
// on the same pairs of points clustered around 200 cities: half the pairs within one city,
// half between cities. Calls per second; the goal is at least 0.8 of the direct call.
#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_util.h"
#include "core/engine/src/geometry/geodesic.h"

namespace {

using zorvial::engine::Position;

// ---------------------------------------------------------------------------------------------
// Geodesic distance kernel

struct PositionPair {
  Position a;
  Position b;
};

constexpr size_t kCities = 200;
constexpr size_t kDistancePairs = 200000;

// Points scattered around fixed city centres (about 0.3 degree apart, normally distributed).
std::vector<Position> city_centres(std::mt19937_64& random) {
  std::uniform_real_distribution<double> lon(-180, 180);
  std::uniform_real_distribution<double> lat(-60, 70);
  std::vector<Position> centres;
  for (size_t i = 0; i < kCities; ++i) centres.push_back({lon(random), lat(random)});
  return centres;
}

const std::vector<PositionPair>& distance_pairs() {
  static const std::vector<PositionPair> pairs = [] {
    std::mt19937_64 random(25);
    std::vector<Position> centres = city_centres(random);
    std::uniform_int_distribution<size_t> city(0, kCities - 1);
    std::normal_distribution<double> offset(0, 0.3);
    auto around = [&](size_t c) {
      return Position{centres[c].x + offset(random),
                      std::clamp(centres[c].y + offset(random), -90.0, 90.0)};
    };
    std::vector<PositionPair> out;
    out.reserve(kDistancePairs);
    for (size_t i = 0; i < kDistancePairs; ++i) {
      size_t from = city(random);
      size_t to = i % 2 ? from : city(random);
      out.push_back({around(from), around(to)});
    }
    return out;
  }();
  return pairs;
}

void geodesic_kernel_section() {
  const std::vector<PositionPair>& pairs = distance_pairs();
  double engine_sum = 0;
  double peer_sum = 0;
  Interleaved sides("spatial-geodesic");
  sides.side("engine", [&](Round& round) {
    double sum = 0;
    round.time("geodesic_distance", double(pairs.size()), [&] {
      for (const PositionPair& p : pairs) sum += zorvial::engine::geodesic_distance(p.a, p.b);
    });
    engine_sum = sum;
  });
  sides.side("geolib", [&](Round& round) {
    const GeographicLib::Geodesic& model = GeographicLib::Geodesic::WGS84();
    double sum = 0;
    round.time("geodesic_distance", double(pairs.size()), [&] {
      for (const PositionPair& p : pairs) {
        double s12 = 0;
        model.Inverse(p.a.y, p.a.x, p.b.y, p.b.x, s12);
        sum += s12;
      }
    });
    peer_sum = sum;
  });
  sides.run();
  // Both sides solve the same problem on the same ellipsoid: the sums agree to the bit.
  if (engine_sum != peer_sum) {
    std::fprintf(stderr, "geodesic sums differ: %.17g and %.17g\n", engine_sum, peer_sum);
    std::abort();
  }
  sides.print(std::to_string(pairs.size()) +
                  " position pairs around 200 cities (half within a city, half between); "
                  "engine geodesic_distance beside GeographicLib Geodesic::Inverse",
              {{"geodesic_distance", "engine", "geolib", 0.8}});
}

}  // namespace

int main() {
  geodesic_kernel_section();
  return 0;
}
