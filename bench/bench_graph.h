// The generated graph the graph benchmarks share: ZV_BENCH_ROWS rows (default 20000) and about
// ZV_BENCH_EDGES distinct edges (default 200000; ten per row) of two edge types; sources follow a
// power law (the row at rank r has about r^-0.6 of the edges), destinations are uniform. The
// edges are distinct and in a fixed random order (the same on every run).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_util.h"

namespace bench_graph {

inline uint64_t rows_of_graph() { return row_count(20000); }
inline uint64_t edge_target() { return env_or("ZV_BENCH_EDGES", 200000); }

// Row numbers 0..n-1, edges (source row, type 1 or 2, destination row).
struct Edge {
  uint64_t source, type, destination;
  auto operator<=>(const Edge&) const = default;
};

// About `target` distinct edges over rows 0..n-1 of types 1..`types`, drawn as the file comment
// says (seed 42), in a fixed random order.
inline std::vector<Edge> power_law_edges(uint64_t n, uint64_t target, uint64_t types) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Edge> v;
  v.reserve(target);
  for (uint64_t i = 0; i < target; ++i) {
    // Rank r drawn with density ~ r^-0.6: the inverse of its distribution function.
    uint64_t source = std::min<uint64_t>(n - 1, uint64_t(double(n) * std::pow(unit(rng), 2.5)));
    v.push_back({source, 1 + rng() % types, rng() % n});
  }
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

inline const std::vector<Edge>& edges() {
  static const std::vector<Edge> e = power_law_edges(rows_of_graph(), edge_target(), 2);
  return e;
}

}  // namespace bench_graph
