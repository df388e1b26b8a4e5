// Spatial benchmarks over generated data (fixed seed): the geometry formats.
//
// Geometry formats: WKB and WKT parse and write throughput over 10,000 polygons of one ring of
// 5 to 50 vertices (full-precision coordinates, the longest texts the writers produce). Bytes
// per second are bytes of the format read or written: MB/s in the "bytes_per_second" column.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/engine/src/geometry/coordinate_text.h"
#include "core/engine/src/geometry/wkb.h"
#include "core/engine/src/geometry/wkt_read.h"

namespace {

using zorvial::engine::Geometry;
using zorvial::engine::PositionList;

// Times four conversions, WKB and WKT each written and read, over one shared set of polygons that
// is built on first use and then reused. The write benchmarks encode the set into a single reused
// buffer, while the read benchmarks first encode it into one buffer per polygon and then time only
// the parsing. Each iteration covers the whole set, so the byte total of one pass times the
// iteration count gives the throughput.
constexpr int kFormatPolygons = 10000;

// Polygons of one closed ring of 5 to 50 vertices around random centres.
const std::vector<Geometry>& format_polygons() {
  static const std::vector<Geometry> polygons = [] {
    std::mt19937_64 rng(0x5eed);
    std::uniform_real_distribution<double> lon(-179, 179), lat(-89, 89), offset(-0.5, 0.5);
    std::uniform_int_distribution<int> vertices(5, 50);
    std::vector<Geometry> out;
    out.reserve(kFormatPolygons);
    for (int i = 0; i < kFormatPolygons; ++i) {
      const double x = lon(rng), y = lat(rng);
      // The drawn count includes the closing vertex: a draw of 5 makes 4 random positions, and
      // repeating the first one below brings the ring to 5.
      PositionList ring(static_cast<size_t>(vertices(rng)) - 1);
      // Centres stop at 179 and 89 degrees, so an offset of up to 0.5 keeps longitudes within
      // 179.5 and latitudes within 89.5 of zero.
      for (auto& p : ring) p = {x + offset(rng), y + offset(rng)};
      ring.push_back(ring.front());
      out.push_back(Geometry{Geometry::Polygon{{std::move(ring)}}});
    }
    return out;
  }();
  return polygons;
}

// Encodes each polygon into its own buffer and overwrites `bytes` with their summed size, which
// the caller needs for its rate.
std::vector<std::vector<uint8_t>> wkb_of_polygons(size_t& bytes) {
  std::vector<std::vector<uint8_t>> out;
  bytes = 0;
  for (const Geometry& g : format_polygons()) {
    out.emplace_back();
    zorvial::engine::write_wkb(out.back(), false, g, false);
    bytes += out.back().size();
  }
  return out;
}

// The WKT text the SQL layer writes around the coordinate writer.
void append_polygon_wkt(const Geometry& g, std::string& out) {
  out.append("POLYGON(");
  for (const PositionList& ring : std::get<Geometry::Polygon>(g.shape).rings) {
    out.push_back('(');
    for (size_t i = 0; i < ring.size(); ++i) {
      if (i) out.push_back(',');
      zorvial::engine::write_wkt_coordinates(out, ring[i].x, ring[i].y);
    }
    out.push_back(')');
  }
  out.push_back(')');
}

void BM_WkbWrite(benchmark::State& state) {
  std::vector<uint8_t> out;
  size_t bytes = 0;
  for (auto _ : state) {
    // Restarted on every pass, so that after the loop it holds the size of one pass and not a
    // running total.
    bytes = 0;
    for (const Geometry& g : format_polygons()) {
      // Clearing keeps the capacity, so the buffer stops growing once it has held the largest
      // polygon.
      out.clear();
      zorvial::engine::write_wkb(out, false, g, false);
      bytes += out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WkbWrite)->Unit(benchmark::kMillisecond);

void BM_WkbRead(benchmark::State& state) {
  size_t bytes = 0;
  const std::vector<std::vector<uint8_t>> wkb = wkb_of_polygons(bytes);
  for (auto _ : state) {
    for (const std::vector<uint8_t>& b : wkb) {
      zorvial::engine::WkbCursor cursor{b};
      auto g = zorvial::engine::read_wkb(cursor);
      // A failed parse marks the benchmark as failed instead of letting it report a rate for input
      // that was not read.
      if (!g) state.SkipWithError(g.error().c_str());
      benchmark::DoNotOptimize(g);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WkbRead)->Unit(benchmark::kMillisecond);

void BM_WktWrite(benchmark::State& state) {
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const Geometry& g : format_polygons()) {
      out.clear();
      append_polygon_wkt(g, out);
      bytes += out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  // With 3 iterations of 8 MB each, 24 MB count as processed, which the library divides by the
  // elapsed time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WktWrite)->Unit(benchmark::kMillisecond);

void BM_WktRead(benchmark::State& state) {
  std::vector<std::string> texts;
  size_t bytes = 0;
  // The texts are prepared ahead of the timed loop, so the cost of writing them stays out of the
  // read rate.
  for (const Geometry& g : format_polygons()) {
    texts.emplace_back();
    append_polygon_wkt(g, texts.back());
    bytes += texts.back().size();
  }
  for (auto _ : state) {
    for (const std::string& text : texts) {
      auto g = zorvial::engine::parse_wkt(text);
      if (!g) state.SkipWithError(g.error().message().c_str());
      benchmark::DoNotOptimize(g);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WktRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
