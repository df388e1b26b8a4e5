// Vector search over generated data: the exact scan of an exact vector index beside a plain
// contiguous kernel over the same vectors in memory (the roofline), for k = 10 under cosine and
// squared L2.
//
// The data (fixed seeds): ZV_BENCH_VECTORS vectors (default 100000) of 128 lanes in 100
// Gaussian clusters (centres N(0, 1) per lane, members centre + N(0, 0.25)), and
// ZV_BENCH_QUERIES queries (default 1000), each a random member plus N(0, 0.05) noise.
// The store keeps them as rows of one collection with an exact vector index, in a 256 MiB
// cache that holds them whole, built once and reopened by no round.
//
// Works (queries per second; the sides run interleaved round by round, bench_util.h):
//   exact_cosine_k10, exact_l2_k10   the store: exact_vector_scan (the locator pass and the
//                                    sidecar pass, each distance exact_distance's bits)
//                                    the roofline: the same sequential f64 arithmetic over a
//                                    contiguous f32 array, eight vectors side by side, into a
//                                    top 10
// Before the rounds every query's answer is compared between the two sides, distance bits
// included. The goal is at least 0.5 of the roofline. Also printed: the bytes each side reads
// per query (the store: the keys and values of the locator and sidecar records it walks).
//
// Approximate search (quantized and Vamana indexes beside hnswlib, recall@10 and queries per
// second at ef = 10, 20, 40, 80, 160, and the Vamana build) comes in its own section of this
// file once those indexes exist; see approximate_sections below.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_util.h"
#include "engine/collections/catalog.h"
#include "engine/collections/flush.h"
#include "engine/collections/index_record.h"
#include "engine/collections/index_registry.h"
#include "engine/collections/open.h"
#include "engine/collections/tx_cursor.h"
#include "engine/collections/writes/index_build.h"
#include "engine/collections/writes/row_put.h"
#include "engine/index/vector/exact_vector_scan.h"
#include "engine/store/catalog/catalog_keys.h"
#include "engine/store/dense_v3/row_keys.h"
#include "kernel/base/str.h"

namespace ze = zorvial::engine;
using zorvial::kernel::str_cat;

namespace {

constexpr size_t kLanes = 128;
constexpr size_t kClusters = 100;
constexpr uint64_t kK = 10;
constexpr uint64_t kCacheBytes = uint64_t{256} << 20;
constexpr uint64_t kPerTx = 1000;

uint64_t vector_count() { return env_or("ZV_BENCH_VECTORS", 100000); }
uint64_t query_count() { return env_or("ZV_BENCH_QUERIES", 1000); }

// ---------------------------------------------------------------------------------------------
// The data: vector i is lanes [i * 128, (i + 1) * 128) of one contiguous array.

struct Data {
  std::vector<float> vectors;
  std::vector<float> queries;
};

const Data& data() {
  static const Data d = [] {
    std::mt19937_64 rng(2024);
    std::normal_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> centres(kClusters * kLanes);
    for (float& lane : centres) lane = unit(rng);
    Data out;
    out.vectors.resize(vector_count() * kLanes);
    for (uint64_t v = 0; v < vector_count(); ++v) {
      const float* centre = &centres[(rng() % kClusters) * kLanes];
      for (size_t lane = 0; lane < kLanes; ++lane)
        out.vectors[v * kLanes + lane] = centre[lane] + 0.25f * unit(rng);
    }
    out.queries.resize(query_count() * kLanes);
    for (uint64_t q = 0; q < query_count(); ++q) {
      const float* member = &out.vectors[(rng() % vector_count()) * kLanes];
      for (size_t lane = 0; lane < kLanes; ++lane)
        out.queries[q * kLanes + lane] = member[lane] + 0.05f * unit(rng);
    }
    return out;
  }();
  return d;
}

std::span<const float> query_lanes(uint64_t q) { return {&data().queries[q * kLanes], kLanes}; }

double squared_norm(std::span<const float> lanes) {
  double sum = 0.0;
  for (float lane : lanes) sum = sum + double(lane) * double(lane);
  return sum;
}

// One answer: (sequence, distance bits), nearest first.
using Answer = std::vector<std::pair<uint64_t, uint64_t>>;

// ---------------------------------------------------------------------------------------------
// The roofline: sequential f64 sums over contiguous f32 lanes, eight vectors at a time, each
// with its own accumulators, into a top k ordered by (distance, sequence).

struct Roofline {
  static constexpr size_t kBlock = 8;

  Answer search(std::span<const float> query, ze::VectorMetric metric) const {
    std::array<double, kLanes> q;
    for (size_t lane = 0; lane < kLanes; ++lane) q[lane] = query[lane];
    const double query_norm = squared_norm(query);
    using Entry = std::pair<double, uint64_t>;
    std::priority_queue<Entry> top;  // the worst kept on top
    const float* vectors = data().vectors.data();
    const uint64_t n = vector_count();
    for (uint64_t first = 0; first < n; first += kBlock) {
      const size_t count = size_t(std::min<uint64_t>(kBlock, n - first));
      double dot[kBlock] = {}, l2[kBlock] = {}, norm[kBlock] = {};
      for (size_t lane = 0; lane < kLanes; ++lane) {
        for (size_t b = 0; b < count; ++b) {
          const double c = vectors[(first + b) * kLanes + lane];
          dot[b] = dot[b] + q[lane] * c;
          l2[b] = l2[b] + (c - q[lane]) * (c - q[lane]);
          norm[b] = norm[b] + c * c;
        }
      }
      for (size_t b = 0; b < count; ++b) {
        double d = metric == ze::VectorMetric::SquaredL2
                       ? l2[b]
                       : 1.0 - dot[b] / (std::sqrt(query_norm) * std::sqrt(norm[b]));
        if (d == 0.0) d = 0.0;
        Entry e{d, first + b + 1};
        if (top.size() < kK) {
          top.push(e);
        } else if (e < top.top()) {
          top.pop();
          top.push(e);
        }
      }
    }
    Answer out(top.size());
    for (size_t i = top.size(); i-- > 0; top.pop())
      out[i] = {top.top().second, std::bit_cast<uint64_t>(top.top().first)};
    return out;
  }

  static double bytes_per_query() { return double(vector_count() * kLanes * sizeof(float)); }
};

// ---------------------------------------------------------------------------------------------
// The store: one collection "vecs" (emb vector 128) with an exact index, rows 1..n in order.

struct StoreSide {
  ze::Database db;
  ze::IndexDescriptor index;
  double bytes_per_query = 0;

  explicit StoreSide(const std::string& dir)
      : db(must(ze::open_database(dir + "/db", bench_store_config(kCacheBytes)))) {
    ze::CollectionId vecs = must(db.create_collection(
        "public", "vecs", {ze::LayoutField{"emb", ze::Kind::vector(kLanes)}}, {}, {}));
    must(ze::flush_allocators(db));
    ze::IndexRequest request;
    request.collection = vecs;
    request.name = "by_emb";
    request.field = "emb";
    request.kind = ze::Kind::vector(kLanes);
    request.family = ze::IndexFamily::ExactVector;
    request.admission_bits = 0x4;
    ze::IndexId id = must(ze::create_index(db, request));
    must(ze::flush_allocators(db));
    must(ze::build_index_step(db, id, 256));
    must(ze::flush_allocators(db));
    for (uint64_t v = 0; v < vector_count(); ++v) {
      ze::JsonArray lanes;
      lanes.reserve(kLanes);
      for (size_t lane = 0; lane < kLanes; ++lane)
        lanes.emplace_back(double(data().vectors[v * kLanes + lane]));
      must(ze::put_entry(db, vecs, str_cat("v", v),
                         ze::JsonValue::object({{"emb", ze::JsonValue(std::move(lanes))}})));
      if ((v + 1) % kPerTx == 0) must(ze::flush_allocators(db));
    }
    must(ze::flush_allocators(db));
    index = must(ze::read_index_descriptor(db, id));
    bytes_per_query = double(range_bytes(ze::exact_locator_prefix(id)) +
                             range_bytes(ze::collection_key_prefix(ze::kVectorSidecarTag, vecs)));
  }

  // The bytes of the keys and values under `prefix`.
  uint64_t range_bytes(const ze::Key& prefix) {
    uint64_t bytes = 0;
    ze::TxCursor cursor = must(ze::tx_cursor_seek(db, zorvial::kernel::Bytes(prefix)));
    auto visit = [&](zorvial::kernel::Bytes key, zorvial::kernel::Bytes value) {
      if (key.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), key.begin()))
        return zorvial::kernel::WalkStep::kStop;
      bytes += key.size() + value.size();
      return zorvial::kernel::WalkStep::kContinue;
    };
    must(cursor.walk(visit));
    return bytes;
  }

  Answer search(std::span<const float> query, ze::VectorMetric metric) {
    ze::NoWalkProgress progress;
    std::vector<ze::VectorCandidate> found = must(ze::exact_vector_scan(
        db, index, query, metric, squared_norm(query), kK, std::nullopt, {}, progress));
    Answer out;
    for (const ze::VectorCandidate& c : found)
      out.emplace_back(c.entity.sequence, std::bit_cast<uint64_t>(c.distance));
    return out;
  }
};

struct Metric {
  const char* work;
  ze::VectorMetric metric;
};
constexpr Metric kMetrics[] = {{"exact_cosine_k10", ze::VectorMetric::Cosine},
                               {"exact_l2_k10", ze::VectorMetric::SquaredL2}};

template <class Side>
void search_round(Side& side, Round& round) {
  for (const Metric& m : kMetrics) {
    round.time(m.work, double(query_count()), [&] {
      for (uint64_t q = 0; q < query_count(); ++q)
        benchmark::DoNotOptimize(side.search(query_lanes(q), m.metric));
    });
  }
}

// ---------------------------------------------------------------------------------------------
// approximate_sections: quantized and Vamana search beside hnswlib (M = 16, ef_construction =
// 200; recall@10 against the exact answers above and queries per second at ef = 10, 20, 40,
// 80, 160), and the Vamana build (inserts per second during a build and during row puts, bytes
// on disk) beside hnswlib's build. Not written yet: those indexes do not exist.

}  // namespace

int main() {
  data();
  const std::string dir = scratch_dir("vector", "store");
  std::filesystem::create_directories(dir);
  StoreSide store(dir);
  Roofline roofline;
  // Both sides give the same answers, distance bits included.
  for (const Metric& m : kMetrics)
    for (uint64_t q = 0; q < query_count(); ++q)
      if (store.search(query_lanes(q), m.metric) != roofline.search(query_lanes(q), m.metric)) {
        std::fprintf(stderr, "%s: query %llu answers differently\n", m.work,
                     static_cast<unsigned long long>(q));
        std::abort();
      }
  Interleaved sides("vector");
  sides.side("store", [&](Round& round) { search_round(store, round); });
  sides.side("roofline", [&](Round& round) { search_round(roofline, round); });
  sides.run();
  sides.print(
      str_cat(vector_count(), " vectors of ", kLanes, " lanes in ", kClusters, " clusters, ",
              query_count(), " queries, k = ", kK, "; the store's rows in a 256 MiB cache"),
      {{"exact_cosine_k10", "store", "roofline", 0.5}, {"exact_l2_k10", "store", "roofline", 0.5}});
  std::printf("bytes read per query: store %s (locator and sidecar records), roofline %s\n",
              short_number(store.bytes_per_query).c_str(),
              short_number(Roofline::bytes_per_query()).c_str());
  std::filesystem::remove_all(dir);
  return 0;
}
