// Vector search over generated data: the exact scan of an exact vector index and the quantized
// scan of an int8 index beside in-memory kernels of the same arithmetic over the same vectors
// (the rooflines), and the approximate search of a quantized and a Vamana index beside hnswlib,
// with the Vamana build beside hnswlib's.
//
// The data, k and the rooflines are bench_query's too (vector_bench.h): ZV_BENCH_VECTORS
// vectors (default ZV_BENCH_ROWS, else 100000) of 128 lanes in 100 Gaussian clusters, and
// ZV_BENCH_QUERIES queries (default 1000). The store keeps them as rows 1..n of one collection
// in a 512 MiB cache that holds them whole. Before any round, every query's exact answer
// (k = 10) is taken from the exact roofline and compared with the store's exact scan, distance
// bits included; it is the truth of every recall.
//
// Section 1, full scans (queries per second, k = 10, cosine and squared L2):
//   store      exact_k10: exact_vector_scan (the locator pass and the sidecar pass, each
//              distance exact_distance's bits; after the first two queries both are replayed
//              from the handle's scan range cache); int8_ef10: quantized_search_entry at ef = 10
//              (a scan of every int8 entry, then the exact rerank of 10)
//   roofline   exact_k10: the exact roofline (the store's binary64 in-order sums, vectors side
//              by side); int8_ef10: the int8 roofline (the quantized scan's sums the same way)
//   goal: at least 0.5 of the roofline; also printed, the bytes each side reads per query.
//
// Section 2, approximate search (queries per second and recall@10 at ef = 10, 20, 40, 80, 160,
// cosine and squared L2):
//   quantized  quantized_search_entry over an int8 index (a scan of every entry into a
//              shortlist of ef, reranked exactly)
//   vamana     vamana_search_entry over a Vamana graph (a search list of ef, reranked exactly)
//   hnswlib    HierarchicalNSW (M = 16, ef_construction = 200, setEf(ef), searchKnn(10)); L2
//              space over the vectors for squared L2, inner product over normalized copies for
//              cosine
//   goals: at recall 0.9 (each side at its smallest ef that reaches it) the Vamana graph at
//   least 0.2 of hnswlib's queries per second (0.5 the far goal); recall@10 >= 0.95 at some
//   ef <= 160 for both store indexes.
//   The store's indexes are built once, over the rows of section 1; hnswlib's once per metric.
//   Recall is measured over the first 200 queries (all when fewer), and beside it the distance
//   computations per query: the store's `examined` (entries or graph nodes scored), hnswlib's
//   counted through its space's distance function (on a copy of the index loaded over a
//   counting space, so that the timed index runs uncounted). Before the rounds, each graph's
//   quality apart from its search: the share of a row's 10 nearest rows that its neighbour list
//   holds (the Vamana adjacency lists; hnswlib's bottom layer), over 200 rows, by squared L2 and
//   by cosine distance. After the recall table, a diagnostic of the graph apart from the metric
//   its walk ranks by: the cosine recall of the Vamana graph walked by squared L2 (the metric
//   its insert links by) and reranked by cosine.
//
// Section 3, build (inserts per second, bytes on disk), each round over the first
// ZV_BENCH_BUILD_VECTORS vectors (default min(n, 2000); the Vamana insert is slow, and section
// 2 prints the rate of its one build over all n rows):
//   inserts_build  the store: build_index_step of a Vamana index over rows already stored
//   inserts_puts   the store: row puts into a collection that has a Vamana index, 50 rows per
//                  transaction (each put one insert; a transaction's log is capped at 16 MiB)
//   hnswlib        addPoint of every vector (squared L2), beside both
//   and the bytes on disk: the store's index records (keys and values) and its directory's
//   growth over the build, hnswlib's saved index file.
//
// Full scans (the exact scan and the quantized scan) time ZV_BENCH_TIMED_SCANS queries per round
// (default 100, a different slice each round); graph searches time every query. Arguments name
// the sections to run ("exact", "approximate", "build"); none runs all three.
#include <benchmark/benchmark.h>
#include <hnswlib/hnswlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/approximate_search.h"
#include "core/engine/src/index/vector/exact_vector_scan.h"
#include "core/engine/src/index/vector/quantized_shortlist.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/index/vector/vamana_rerank.h"
#include "core/engine/src/index/vector/vamana_search.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/str.h"
#include "vector_bench.h"

namespace ze = zorvial::engine;
using zorvial::kernel::str_cat;

namespace {

using vector_bench::kClusters;
using vector_bench::kHnswEfConstruction;
using vector_bench::kHnswM;
using vector_bench::kK;
using vector_bench::kLanes;
using vector_bench::kRecallGoal;
using vector_bench::normalize;
using vector_bench::query_count;
using vector_bench::timed_scans;
using vector_bench::vector_count;
constexpr uint64_t kCacheBytes = uint64_t{512} << 20;
constexpr uint64_t kPerTx = 1000;
constexpr uint64_t kVamanaPutsPerTx = 50;
constexpr uint64_t kEfs[] = {10, 20, 40, 80, 160};
constexpr double kRecallTop = 0.95;

uint64_t recall_count() { return std::min<uint64_t>(query_count(), 200); }
uint64_t build_count() { return std::min(vector_count(), env_or("ZV_BENCH_BUILD_VECTORS", 2000)); }

// ---------------------------------------------------------------------------------------------
// The data: vector i is lanes [i * 128, (i + 1) * 128) of one contiguous array; `normalized`
// holds the same vectors scaled to length 1 (hnswlib's cosine).

struct Data {
  std::vector<float> vectors;
  std::vector<float> queries;
  std::vector<float> normalized;
  std::vector<float> normalized_queries;
};

const Data& data() {
  static const Data d = [] {
    vector_bench::Vectors generated = vector_bench::make_vectors(vector_count(), query_count());
    Data out;
    out.vectors = std::move(generated.lanes);
    out.queries = std::move(generated.queries);
    out.normalized = normalize(out.vectors);
    out.normalized_queries = normalize(out.queries);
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

using vector_bench::Answer;  // (sequence, distance bits), nearest first

Answer answer_of(const std::vector<ze::VectorCandidate>& found) {
  Answer out;
  for (const ze::VectorCandidate& c : found)
    out.emplace_back(c.entity.sequence, std::bit_cast<uint64_t>(c.distance));
  return out;
}

struct Metric {
  const char* name;
  ze::VectorMetric metric;
};
constexpr Metric kMetrics[] = {{"cosine", ze::VectorMetric::Cosine},
                               {"l2", ze::VectorMetric::SquaredL2}};

// The queries a full-scan work times in round `round` (1-based): a slice of timed_scans()
// queries, a different one each round.
std::vector<uint64_t> scan_slice(int round) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < timed_scans(); ++i)
    out.push_back((uint64_t(round - 1) * timed_scans() + i) % query_count());
  return out;
}

std::vector<uint64_t> every_query() {
  std::vector<uint64_t> out(query_count());
  for (uint64_t q = 0; q < query_count(); ++q) out[q] = q;
  return out;
}

// ---------------------------------------------------------------------------------------------
// The rooflines of vector_bench.h over the same vectors.

struct Roofline {
  vector_bench::Rooflines kernels;

  Roofline() : kernels(vector_bench::Vectors{vector_count(), data().vectors, {}}) {}

  static vector_bench::RooflineMetric metric_of(ze::VectorMetric metric) {
    return metric == ze::VectorMetric::Cosine ? vector_bench::RooflineMetric::Cosine
                                              : vector_bench::RooflineMetric::SquaredL2;
  }
  Answer search(std::span<const float> query, ze::VectorMetric metric) const {
    return kernels.exact_top(query.data(), metric_of(metric));
  }
  Answer search_int8(std::span<const float> query, ze::VectorMetric metric) const {
    return kernels.int8_top(query.data(), metric_of(metric));
  }
};

// ---------------------------------------------------------------------------------------------
// The store: one collection "vecs" (emb vector 128), rows 1..n in order.

ze::IndexId add_vector_index(ze::Database& db, ze::CollectionId vecs, const char* name,
                             ze::IndexFamily family) {
  ze::IndexRequest request;
  request.collection = vecs;
  request.name = name;
  request.field = "emb";
  request.kind = ze::Kind::vector(kLanes);
  request.family = family;
  request.admission_bits = family == ze::IndexFamily::ExactVector       ? 0x4
                           : family == ze::IndexFamily::QuantizedVector ? 0x20
                                                                        : 0x8000;
  ze::IndexId id = must(ze::create_index(db, request));
  must(ze::flush_allocators(db));
  return id;
}

// Builds a registered index over the rows stored, with CREATE INDEX's batch size (32 rows for a
// Vamana graph, 256 for the others), and commits.
void build_index(ze::Database& db, ze::IndexId id, ze::IndexFamily family) {
  must(ze::build_index_step(db, id, family == ze::IndexFamily::VamanaGraph ? 32 : 256));
  must(ze::flush_allocators(db));
}

// Puts vectors [0, count) as rows "v0".., committing every `per_tx` rows.
void put_vectors(ze::Database& db, ze::CollectionId vecs, uint64_t count, uint64_t per_tx) {
  for (uint64_t v = 0; v < count; ++v) {
    ze::JsonArray lanes;
    lanes.reserve(kLanes);
    for (size_t lane = 0; lane < kLanes; ++lane)
      lanes.emplace_back(double(data().vectors[v * kLanes + lane]));
    must(ze::put_entry(db, vecs, str_cat("v", v),
                       ze::JsonValue::object({{"emb", ze::JsonValue(std::move(lanes))}})));
    if ((v + 1) % per_tx == 0) must(ze::flush_allocators(db));
  }
  must(ze::flush_allocators(db));
}

ze::CollectionId create_vecs(ze::Database& db) {
  ze::CollectionId vecs = must(db.create_collection(
      "public", "vecs", {ze::LayoutField{"emb", ze::Kind::vector(kLanes)}}, {}, {}));
  must(ze::flush_allocators(db));
  return vecs;
}

// The bytes of the keys and values under `prefix`.
uint64_t range_bytes(ze::Database& db, const ze::Key& prefix) {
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

uint64_t vamana_bytes(ze::Database& db, ze::IndexId id) {
  return range_bytes(db, ze::vamana_node_key_prefix(id)) +
         range_bytes(db, ze::vamana_adjacency_key_prefix(id));
}

uint64_t directory_bytes(const std::string& dir) {
  uint64_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

// The rows with an exact index made before the puts, and the quantized and Vamana indexes
// built over them afterwards.
struct StoreSide {
  ze::Database db;
  ze::CollectionId vecs;
  ze::IndexDescriptor exact;
  ze::IndexId quantized, vamana;
  double bytes_per_query = 0, int8_bytes_per_query = 0;
  double vamana_build_seconds = 0;

  explicit StoreSide(const std::string& dir)
      : db(must(ze::open_database(dir + "/db", bench_store_config(kCacheBytes)))),
        vecs(create_vecs(db)) {
    ze::IndexId exact_id = add_vector_index(db, vecs, "by_emb", ze::IndexFamily::ExactVector);
    build_index(db, exact_id, ze::IndexFamily::ExactVector);
    put_vectors(db, vecs, vector_count(), kPerTx);
    exact = must(ze::read_index_descriptor(db, exact_id));
    bytes_per_query =
        double(range_bytes(db, ze::exact_locator_prefix(exact_id)) +
               range_bytes(db, ze::collection_key_prefix(ze::kVectorSidecarTag, vecs)));
    quantized = add_vector_index(db, vecs, "by_emb_int8", ze::IndexFamily::QuantizedVector);
    build_index(db, quantized, ze::IndexFamily::QuantizedVector);
    int8_bytes_per_query = double(range_bytes(db, ze::quantized_entry_prefix(quantized)));
  }

  void add_vamana_index() {
    vamana = add_vector_index(db, vecs, "by_emb_vamana", ze::IndexFamily::VamanaGraph);
    const auto start = std::chrono::steady_clock::now();
    build_index(db, vamana, ze::IndexFamily::VamanaGraph);
    vamana_build_seconds = seconds_since(start);
  }

  Answer search(std::span<const float> query, ze::VectorMetric metric) {
    ze::NoWalkProgress progress;
    return answer_of(must(ze::exact_vector_scan(db, exact, query, metric, squared_norm(query), kK,
                                                std::nullopt, {}, progress)));
  }

  ze::ApproximateVectorResult quantized_result(std::span<const float> query,
                                               ze::VectorMetric metric, uint64_t ef) {
    ze::NoWalkProgress progress;
    return must(ze::quantized_search_entry(db, quantized, query, metric, kK, ef, std::monostate{},
                                           std::nullopt, UINT64_MAX, UINT64_MAX, progress));
  }
  Answer search_quantized(std::span<const float> query, ze::VectorMetric metric, uint64_t ef) {
    return answer_of(quantized_result(query, metric, ef).candidates);
  }
  Answer search_int8(std::span<const float> query, ze::VectorMetric metric) {
    return search_quantized(query, metric, kK);
  }

  ze::ApproximateVectorResult vamana_result(std::span<const float> query, ze::VectorMetric metric,
                                            uint64_t ef) {
    ze::NoWalkProgress progress;
    return must(ze::vamana_search_entry(db, vamana, query, metric, kK, ef, std::nullopt, UINT64_MAX,
                                        progress));
  }
  Answer search_vamana(std::span<const float> query, ze::VectorMetric metric, uint64_t ef) {
    return answer_of(vamana_result(query, metric, ef).candidates);
  }

  // The same graph walked by squared L2 (the metric its insert links by), whatever `metric`,
  // and its results reranked exactly by `metric`: the graph's reach under `metric` apart from
  // the metric its walk ranks by. Answers the k nearest and the nodes examined.
  std::pair<Answer, uint64_t> search_vamana_walked_by_l2(std::span<const float> query,
                                                         ze::VectorMetric metric, uint64_t ef) {
    const ze::IndexDescriptor d = must(ze::read_index_descriptor(db, vamana));
    const auto widened = ze::QuantizedQuery::from(query);
    if (!widened) {
      std::fprintf(stderr, "%s\n", widened.error());
      std::abort();
    }
    ze::VamanaSearchQuery walk;
    walk.dimension = kLanes;
    walk.lanes = widened->lanes;
    walk.norm_sq = widened->norm_sq;
    walk.metric = ze::VectorMetric::SquaredL2;
    walk.entry = must(ze::read_vamana_header(db, vamana)).entry;
    walk.search_list = ef;
    ze::NoWalkProgress progress;
    const ze::VamanaSearchResult found = must(ze::vamana_search(db, vamana, walk, progress));
    return {answer_of(must(ze::rerank_vamana_results(db, d, found.results, query, widened->norm_sq,
                                                     metric, kK, std::nullopt, progress))),
            found.examined};
  }
};

// A graph's quality apart from its search: for 200 rows spread over the data, the share of each
// one's 10 nearest other rows (brute force, binary64 squared L2 over the stored lanes, or with
// `cosine` binary64 cosine distance) that its neighbour list holds, and the mean length of those
// lists. `neighbours` answers a row's list (sequences; row v is sequence v + 1).
struct GraphQuality {
  double held = 0;
  double edges = 0;
};
template <class Neighbours>
GraphQuality graph_quality(Neighbours neighbours, bool cosine = false) {
  constexpr uint64_t kNearest = 10;
  const uint64_t n = vector_count();
  const uint64_t samples = std::min<uint64_t>(n, 200);
  uint64_t held = 0, edges = 0, wanted = 0;
  std::vector<std::pair<double, uint64_t>> all;
  for (uint64_t s = 0; s < samples; ++s) {
    const uint64_t v = s * n / samples;
    all.clear();
    for (uint64_t w = 0; w < n; ++w) {
      if (w == v) continue;
      double sum = 0.0, dot = 0.0, vv = 0.0, ww = 0.0;
      for (size_t lane = 0; lane < kLanes; ++lane) {
        const double a = double(data().vectors[v * kLanes + lane]);
        const double b = double(data().vectors[w * kLanes + lane]);
        sum = sum + (a - b) * (a - b);
        dot = dot + a * b;
        vv = vv + a * a;
        ww = ww + b * b;
      }
      all.emplace_back(cosine ? 1.0 - dot / (std::sqrt(vv) * std::sqrt(ww)) : sum, w + 1);
    }
    const uint64_t top = std::min<uint64_t>(kNearest, all.size());
    std::partial_sort(all.begin(), all.begin() + long(top), all.end());
    const std::vector<uint64_t> listed = neighbours(v + 1);
    edges += listed.size();
    wanted += top;
    for (uint64_t i = 0; i < top; ++i)
      held += std::ranges::find(listed, all[i].second) != listed.end();
  }
  return {wanted ? double(held) / double(wanted) : 0.0,
          samples ? double(edges) / double(samples) : 0.0};
}

// ---------------------------------------------------------------------------------------------
// hnswlib: labels are the store's sequences (vector i is label i + 1).

struct Hnsw {
  std::unique_ptr<hnswlib::SpaceInterface<float>> space;
  std::unique_ptr<hnswlib::HierarchicalNSW<float>> index;
  // The same graph loaded over a counting space, for the distance computations per query.
  std::unique_ptr<vector_bench::CountingSpace> counting_space;
  std::unique_ptr<hnswlib::HierarchicalNSW<float>> counted;

  // Over vectors [0, count) of `lanes` (the vectors, or their normalized copies with the inner
  // product space).
  Hnsw(const std::vector<float>& lanes, uint64_t count, bool inner_product) {
    if (inner_product)
      space = std::make_unique<hnswlib::InnerProductSpace>(kLanes);
    else
      space = std::make_unique<hnswlib::L2Space>(kLanes);
    index = std::make_unique<hnswlib::HierarchicalNSW<float>>(space.get(), count, kHnswM,
                                                              kHnswEfConstruction);
    for (uint64_t v = 0; v < count; ++v) index->addPoint(&lanes[v * kLanes], v + 1);
  }

  void load_counted(const std::string& path, bool inner_product) {
    index->saveIndex(path);
    counting_space = std::make_unique<vector_bench::CountingSpace>(kLanes, inner_product);
    counted = std::make_unique<hnswlib::HierarchicalNSW<float>>(counting_space.get(), path);
    std::filesystem::remove(path);
  }

  // The distance computations of one search of the counted copy.
  uint64_t computations(const float* query, uint64_t ef) {
    counted->setEf(ef);
    vector_bench::CountingSpace::take();
    benchmark::DoNotOptimize(counted->searchKnn(query, kK));
    return vector_bench::CountingSpace::take();
  }

  // The sequences of the k nearest, nearest first (no distance bits: recall needs none).
  Answer search(const float* query, uint64_t ef) {
    index->setEf(ef);
    auto found = index->searchKnn(query, kK);
    Answer out(found.size());
    for (size_t i = found.size(); i-- > 0; found.pop()) out[i] = {found.top().second, 0};
    return out;
  }

  // The labels of row `label`'s neighbours on the bottom layer.
  std::vector<uint64_t> neighbours(uint64_t label) const {
    const hnswlib::tableint id = index->label_lookup_.at(label);
    hnswlib::linklistsizeint* list = index->get_linklist0(id);
    const auto* ids = reinterpret_cast<const hnswlib::tableint*>(list + 1);
    std::vector<uint64_t> out;
    for (size_t i = 0; i < index->getListCount(list); ++i)
      out.push_back(index->getExternalLabel(ids[i]));
    return out;
  }

  uint64_t saved_bytes(const std::string& path) {
    index->saveIndex(path);
    const uint64_t bytes = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    return bytes;
  }
};

// ---------------------------------------------------------------------------------------------
// Section 1: the exact scan.

template <class Side>
void exact_round(Side& side, Round& round) {
  const std::vector<uint64_t> slice = scan_slice(round.number());
  for (const Metric& m : kMetrics) {
    round.time(str_cat("exact_", m.name, "_k10"), double(slice.size()), [&] {
      for (uint64_t q : slice) benchmark::DoNotOptimize(side.search(query_lanes(q), m.metric));
    });
    round.time(str_cat("int8_", m.name, "_ef10"), double(slice.size()), [&] {
      for (uint64_t q : slice) benchmark::DoNotOptimize(side.search_int8(query_lanes(q), m.metric));
    });
  }
}

// The exact answers of every query under each metric, from the roofline.
struct Truth {
  std::vector<Answer> cosine, l2;
  const std::vector<Answer>& of(ze::VectorMetric metric) const {
    return metric == ze::VectorMetric::Cosine ? cosine : l2;
  }
};

// The exact answers of every query under `metric`, checked against the store's exact scan.
std::vector<Answer> exact_answers(StoreSide& store, const Roofline& roofline, const Metric& m) {
  std::vector<Answer> out;
  for (uint64_t q = 0; q < query_count(); ++q) {
    out.push_back(roofline.search(query_lanes(q), m.metric));
    if (store.search(query_lanes(q), m.metric) != out.back()) {
      std::fprintf(stderr, "exact %s: query %llu answers differently\n", m.name,
                   static_cast<unsigned long long>(q));
      std::abort();
    }
  }
  return out;
}

void exact_section(StoreSide& store, const Roofline& roofline) {
  Interleaved sides("vector-exact");
  sides.side("store", [&](Round& round) { exact_round(store, round); });
  sides.side("roofline", [&](Round& round) { exact_round(roofline, round); });
  sides.run();
  sides.print(
      str_cat("full scans: ", vector_count(), " vectors of ", kLanes, " lanes in ", kClusters,
              " clusters, ", timed_scans(), " of ", query_count(),
              " queries timed per round, k = ", kK, "; the store's rows in a 512 MiB cache"),
      {{"exact_cosine_k10", "store", "roofline", 0.5},
       {"exact_l2_k10", "store", "roofline", 0.5},
       {"int8_cosine_ef10", "store", "roofline", 0.5},
       {"int8_l2_ef10", "store", "roofline", 0.5}});
  std::printf(
      "bytes read per query: exact: store %s (locator and sidecar records), roofline %s; int8: "
      "store %s (entry records), roofline %s (codes and scales)\n",
      short_number(store.bytes_per_query).c_str(),
      short_number(roofline.kernels.exact_bytes()).c_str(),
      short_number(store.int8_bytes_per_query).c_str(),
      short_number(roofline.kernels.int8_bytes()).c_str());
}

// ---------------------------------------------------------------------------------------------
// Section 2: approximate search.

const char* metric_name(ze::VectorMetric metric) {
  return metric == ze::VectorMetric::Cosine ? "cosine" : "l2";
}

std::string ef_work(ze::VectorMetric metric, uint64_t ef) {
  return str_cat(metric_name(metric), "_ef", ef);
}

std::string at_recall_work(ze::VectorMetric metric) {
  return str_cat(metric_name(metric), "_at_recall_0.9");
}

// The share of the exact answers' rows that the approximate answers hold; approximate[q]
// answers query q.
double mean_recall(const std::vector<Answer>& approximate, const std::vector<Answer>& exact) {
  uint64_t found = 0, wanted = 0;
  for (size_t q = 0; q < approximate.size(); ++q) {
    wanted += exact[q].size();
    for (const auto& [sequence, bits] : approximate[q])
      for (const auto& [exact_sequence, exact_bits] : exact[q]) found += sequence == exact_sequence;
  }
  return double(found) / double(wanted);
}

// One approximate side: its search at (query, metric, ef), and whether each query costs a full
// scan (then only a slice of the queries is timed per round).
struct ApproximateSide {
  const char* name;
  bool full_scan;
  std::function<Answer(uint64_t query, ze::VectorMetric, uint64_t ef)> search;
  // The distance computations of that search (untimed).
  std::function<uint64_t(uint64_t query, ze::VectorMetric, uint64_t ef)> computations;
};

// recall[side][metric][ef index]
using Recalls = std::map<std::string, std::map<std::string, std::array<double, std::size(kEfs)>>>;

// The recalls, and beside them the mean distance computations per query, of every side.
Recalls measure_recalls(const std::vector<ApproximateSide>& sides, const Truth& truth,
                        Recalls& computations) {
  Recalls out;
  for (const ApproximateSide& side : sides)
    for (const Metric& m : kMetrics)
      for (size_t e = 0; e < std::size(kEfs); ++e) {
        std::vector<Answer> answers;
        uint64_t counted = 0;
        for (uint64_t q = 0; q < recall_count(); ++q) {
          answers.push_back(side.search(q, m.metric, kEfs[e]));
          counted += side.computations(q, m.metric, kEfs[e]);
        }
        out[side.name][m.name][e] = mean_recall(answers, truth.of(m.metric));
        computations[side.name][m.name][e] = double(counted) / double(recall_count());
      }
  return out;
}

// The smallest ef whose recall reaches `goal`, or none.
std::optional<uint64_t> ef_reaching(const std::array<double, std::size(kEfs)>& recalls,
                                    double goal) {
  for (size_t e = 0; e < std::size(kEfs); ++e)
    if (recalls[e] >= goal) return kEfs[e];
  return std::nullopt;
}

void approximate_round(const ApproximateSide& side, const Recalls& recalls, Round& round) {
  const std::vector<uint64_t> queries = side.full_scan ? scan_slice(round.number()) : every_query();
  for (const Metric& m : kMetrics) {
    const std::optional<uint64_t> at_goal =
        ef_reaching(recalls.at(side.name).at(m.name), kRecallGoal);
    for (uint64_t ef : kEfs) {
      const auto start = std::chrono::steady_clock::now();
      for (uint64_t q : queries) benchmark::DoNotOptimize(side.search(q, m.metric, ef));
      const double seconds = seconds_since(start);
      round.rate(ef_work(m.metric, ef), double(queries.size()), seconds);
      if (at_goal == ef) round.rate(at_recall_work(m.metric), double(queries.size()), seconds);
    }
  }
}

// The store's cosine recall when its graph is walked by squared L2 and only the rerank is by
// cosine: how much of the cosine walk's shortfall the walk's ranking metric makes.
void print_cosine_over_l2_walk(StoreSide& store, const Truth& truth) {
  std::printf(
      "\nthe same vamana graph walked by squared L2 and reranked by cosine (a diagnostic, not a "
      "search the store offers):\n%-8s %-10s",
      "cosine", "vamana-l2");
  std::vector<double> examined;
  for (uint64_t ef : kEfs) {
    std::vector<Answer> answers;
    uint64_t counted = 0;
    for (uint64_t q = 0; q < recall_count(); ++q) {
      auto [answer, scored] =
          store.search_vamana_walked_by_l2(query_lanes(q), ze::VectorMetric::Cosine, ef);
      answers.push_back(std::move(answer));
      counted += scored;
    }
    std::printf(" %8.4f", mean_recall(answers, truth.of(ze::VectorMetric::Cosine)));
    examined.push_back(double(counted) / double(recall_count()));
  }
  std::printf("\n%-8s %-10s", "", "distances");
  for (double value : examined) std::printf(" %8s", short_number(value).c_str());
  std::printf("  per query\n");
}

void approximate_section(StoreSide& store, const Truth& truth) {
  std::printf("\nbuilding the approximate indexes over %llu rows\n",
              static_cast<unsigned long long>(vector_count()));
  store.add_vamana_index();
  auto start = std::chrono::steady_clock::now();
  Hnsw hnsw_l2(data().vectors, vector_count(), false);
  const double hnsw_seconds = seconds_since(start);
  Hnsw hnsw_ip(data().normalized, vector_count(), true);
  hnsw_l2.load_counted(scratch_dir("vector", "hnsw_l2.bin"), false);
  hnsw_ip.load_counted(scratch_dir("vector", "hnsw_ip.bin"), true);
  std::printf(
      "one build over %llu rows: store vamana %s inserts/s, hnswlib %s inserts/s (squared L2), "
      "ratio %.3f (goal >= 0.2)\n",
      static_cast<unsigned long long>(vector_count()),
      short_number(double(vector_count()) / store.vamana_build_seconds).c_str(),
      short_number(double(vector_count()) / hnsw_seconds).c_str(),
      hnsw_seconds / store.vamana_build_seconds);
  auto vamana_neighbours = [&](uint64_t node) {
    std::vector<uint64_t> out;
    auto loaded = must(ze::load_vamana_node(store.db, store.vamana, kLanes, node));
    if (!loaded) return out;
    for (const auto* list : {&loaded->pruned, &loaded->pending})
      for (const ze::VamanaEdge& edge : *list) out.push_back(edge.node);
    return out;
  };
  const GraphQuality vamana_quality = graph_quality(vamana_neighbours);
  const GraphQuality hnsw_quality =
      graph_quality([&](uint64_t label) { return hnsw_l2.neighbours(label); });
  std::printf(
      "graph quality over 200 rows: the share of each row's 10 nearest rows among its neighbours "
      "(edges per row): store vamana %.4f (%.1f), hnswlib bottom layer %.4f (%.1f)\n",
      vamana_quality.held, vamana_quality.edges, hnsw_quality.held, hnsw_quality.edges);
  // The one Vamana graph serves both metrics (its insert links by Euclidean distance); hnswlib
  // builds one per metric, the cosine one over normalized copies.
  const GraphQuality vamana_cosine = graph_quality(vamana_neighbours, true);
  const GraphQuality hnsw_cosine =
      graph_quality([&](uint64_t label) { return hnsw_ip.neighbours(label); }, true);
  std::printf(
      "the same by cosine distance: store vamana %.4f (%.1f), hnswlib bottom layer (inner product "
      "over normalized rows) %.4f (%.1f)\n",
      vamana_cosine.held, vamana_cosine.edges, hnsw_cosine.held, hnsw_cosine.edges);

  const std::vector<ApproximateSide> sides = {
      {"quantized", true,
       [&](uint64_t q, ze::VectorMetric metric, uint64_t ef) {
         return store.search_quantized(query_lanes(q), metric, ef);
       },
       [&](uint64_t q, ze::VectorMetric metric, uint64_t ef) {
         return store.quantized_result(query_lanes(q), metric, ef).examined;
       }},
      {"vamana", false,
       [&](uint64_t q, ze::VectorMetric metric, uint64_t ef) {
         return store.search_vamana(query_lanes(q), metric, ef);
       },
       [&](uint64_t q, ze::VectorMetric metric, uint64_t ef) {
         return store.vamana_result(query_lanes(q), metric, ef).examined;
       }},
      {"hnswlib", false,
       [&](uint64_t q, ze::VectorMetric metric, uint64_t ef) {
         return metric == ze::VectorMetric::Cosine
                    ? hnsw_ip.search(&data().normalized_queries[q * kLanes], ef)
                    : hnsw_l2.search(&data().queries[q * kLanes], ef);
       },
       [&](uint64_t q, ze::VectorMetric metric, uint64_t ef) {
         return metric == ze::VectorMetric::Cosine
                    ? hnsw_ip.computations(&data().normalized_queries[q * kLanes], ef)
                    : hnsw_l2.computations(&data().queries[q * kLanes], ef);
       }}};
  Recalls computations;
  const Recalls recalls = measure_recalls(sides, truth, computations);

  Interleaved rounds("vector-approximate");
  for (const ApproximateSide& side : sides)
    rounds.side(side.name, [&](Round& round) { approximate_round(side, recalls, round); });
  rounds.run();

  std::vector<Comparison> rows;
  for (const Metric& m : kMetrics) {
    for (uint64_t ef : kEfs)
      for (const char* side : {"quantized", "vamana"})
        rows.push_back({ef_work(m.metric, ef), side, "hnswlib", 0.0, "queries/s"});
    // The graph's goal is a fifth of hnswlib's rate (a half is the far one); the quantized
    // scan's is set against the int8 roofline, not here.
    rows.push_back({at_recall_work(m.metric), "quantized", "hnswlib", 0.0,
                    "queries/s, each side at its smallest ef reaching recall 0.9"});
    rows.push_back(
        {at_recall_work(m.metric), "vamana", "hnswlib", 0.2,
         "queries/s, each side at its smallest ef reaching recall 0.9 (a far goal: 0.5)"});
  }
  rounds.print(str_cat("approximate search: k = ", kK, " over ", vector_count(), " rows; ",
                       timed_scans(), " queries timed per round for the quantized scan, all ",
                       query_count(), " for the graphs"),
               rows);

  std::printf(
      "\nrecall@%llu against the exact answer, over %llu queries (goal: >= %.2f at some "
      "ef <= 160 for quantized and vamana)\n",
      static_cast<unsigned long long>(kK), static_cast<unsigned long long>(recall_count()),
      kRecallTop);
  std::printf("%-8s %-10s", "metric", "side");
  for (uint64_t ef : kEfs) std::printf(" %8s", str_cat("ef ", ef).c_str());
  std::printf("  %s\n", "ef at 0.9 / 0.95");
  for (const Metric& m : kMetrics)
    for (const ApproximateSide& side : sides) {
      const auto& r = recalls.at(side.name).at(m.name);
      std::printf("%-8s %-10s", m.name, side.name);
      for (double value : r) std::printf(" %8.4f", value);
      auto text = [](std::optional<uint64_t> ef) { return ef ? str_cat(*ef) : std::string("-"); };
      const std::optional<uint64_t> top = ef_reaching(r, kRecallTop);
      std::printf("  %s / %s%s\n", text(ef_reaching(r, kRecallGoal)).c_str(), text(top).c_str(),
                  std::string(side.name) == "hnswlib" ? ""
                  : top                               ? "  met"
                                                      : "  NOT MET");
      std::printf("%-8s %-10s", "", "distances");
      for (double value : computations.at(side.name).at(m.name))
        std::printf(" %8s", short_number(value).c_str());
      std::printf("  per query\n");
    }
  print_cosine_over_l2_walk(store, truth);
}

// ---------------------------------------------------------------------------------------------
// Section 3: the build.

void build_section() {
  const uint64_t n = build_count();
  Interleaved sides("vector-build");
  sides.side("store", [&](Round& round) {
    {
      const std::string dir = round.dir() + "/build";
      ze::Database db = must(ze::open_database(dir, bench_store_config(kCacheBytes)));
      ze::CollectionId vecs = create_vecs(db);
      put_vectors(db, vecs, n, kPerTx);
      const uint64_t before = directory_bytes(dir);
      ze::IndexId id = add_vector_index(db, vecs, "by_emb_vamana", ze::IndexFamily::VamanaGraph);
      round.time("inserts_build", double(n),
                 [&] { build_index(db, id, ze::IndexFamily::VamanaGraph); });
      round.value("index records", double(vamana_bytes(db, id)));
      const uint64_t after = directory_bytes(dir);
      round.value("directory growth", double(after - std::min(before, after)));
    }
    ze::Database db =
        must(ze::open_database(round.dir() + "/puts", bench_store_config(kCacheBytes)));
    ze::CollectionId vecs = create_vecs(db);
    add_vector_index(db, vecs, "by_emb_vamana", ze::IndexFamily::VamanaGraph);
    round.time("inserts_puts", double(n), [&] { put_vectors(db, vecs, n, kVamanaPutsPerTx); });
  });
  sides.side("hnswlib", [&](Round& round) {
    std::optional<Hnsw> hnsw;
    const auto start = std::chrono::steady_clock::now();
    hnsw.emplace(data().vectors, n, false);
    const double seconds = seconds_since(start);
    // hnswlib has one way in (addPoint): its rate stands beside both of the store's.
    round.rate("inserts_build", double(n), seconds);
    round.rate("inserts_puts", double(n), seconds);
    round.value("index records", double(hnsw->saved_bytes(round.dir() + "/hnsw.bin")));
  });
  sides.run();
  sides.print(str_cat("build: ", n, " rows, inserts per second; hnswlib addPoint (M = ", kHnswM,
                      ", ef_construction = ", kHnswEfConstruction, ") in both rows"),
              {{"inserts_build", "store", "hnswlib", 0.0, "build_index_step over stored rows"},
               {"inserts_puts", "store", "hnswlib", 0.0, "row puts, 50 per transaction"}});
  std::printf(
      "\nbytes on disk (the store: its Vamana records' keys and values, and the directory's "
      "growth over the build; hnswlib: the saved index file)\n");
  print_values(sides.samples(), {"index records", "directory growth"}, {"store", "hnswlib"},
               "bytes");
}

}  // namespace

// The sections named on the command line ("exact", "approximate", "build"), or all three.
int main(int argc, char** argv) {
  const std::vector<std::string> named(argv + 1, argv + argc);
  auto runs = [&](const char* section) {
    return named.empty() || std::ranges::find(named, section) != named.end();
  };
  data();
  const std::string dir = scratch_dir("vector", "store");
  std::filesystem::create_directories(dir);
  StoreSide store(dir);
  Roofline roofline;
  // Both sides give the same answers, distance bits included.
  Truth truth;
  truth.cosine = exact_answers(store, roofline, kMetrics[0]);
  truth.l2 = exact_answers(store, roofline, kMetrics[1]);
  if (runs("exact")) exact_section(store, roofline);
  if (runs("approximate")) approximate_section(store, truth);
  if (runs("build")) build_section();
  std::filesystem::remove_all(dir);
  return 0;
}
