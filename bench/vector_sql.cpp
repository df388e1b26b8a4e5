// Vector search as a host meets it: SQL through the C interface of libzorvial.so, on a service
// handle at the default configuration (zorvial_open_service: budget_bytes 64 MiB, sync normal),
// beside hnswlib and the in-memory rooflines (vector_bench.h) over the same vectors.
//
// The data (vector_bench.h, fixed seed): ZV_BENCH_VECTORS vectors (default ZV_BENCH_ROWS, else
// 100,000) of 128 lanes in ZV_BENCH_CLUSTERS Gaussian clusters (default 1,000), and
// ZV_BENCH_QUERIES queries (default 1,000). ZV_BENCH_NORMS reshapes them before anything is
// built: "wide" scales each vector and query by its own factor 10^u, u uniform in [-1, 1] (norms
// spread over two decades, the cosine order unchanged), "unit" scales each to norm 1 (under which
// squared L2 orders as cosine does). Row i (from 1) has the key key_of(i) and the
// document {"v": [...]}, in two tables created by SQL, `vecs` and `vq`, each CREATE TABLE …
// (v VECTOR(128)) WITH (index: none), with their indexes made empty through zorvial_execute:
// CREATE INDEX vecs_exact ON vecs USING exact (v), CREATE INDEX vecs_graph ON vecs USING vamana
// (v), CREATE INDEX vq_int8 ON vq USING quantized (v). The rows are loaded with zorvial_put_many
// in calls of 1,000 rows, into vq after its index exists and into vecs with its exact index
// alone; then CREATE INDEX vecs_graph ON vecs USING vamana (v) builds the graph over the stored
// rows, timed, with the bytes this process read and wrote
// meanwhile (/proc/self/io rchar and wchar). hnswlib (M 16, ef_construction 200) builds an L2
// index over the vectors and an inner-product index over their normalized copies (cosine),
// timed.
//
// The statements, each prepared once (zorvial_prepare) and run per query with the query vector
// as $1 (zorvial_stmt_query, params "[[…]]"); squared L2 writes `<->`, cosine `<=>`:
//   exact      SELECT _key FROM vecs ORDER BY v <-> $1 LIMIT 10: with no SET LOCAL the exact
//              index answers (the vamana index beside it answers only under ef_search)
//   quantized  SELECT _key FROM vq ORDER BY v <-> $1 LIMIT 10: the quantized index at its
//              default shortlist (ef 100)
//   vamana     the exact statement inside zorvial_tx_begin, zorvial_tx_execute("SET LOCAL
//              ef_search = {ef}"), the queries, zorvial_tx_rollback: the graph at that ef
// ZV_BENCH_WORKS (a comma-separated list of the works below) keeps only those in the rounds.
// Before the rounds: every exact answer of the first 200 queries is compared with the exact
// roofline's (keys in order; a mismatch is printed), and recall@10 against that truth is
// measured per ef for the vamana graph (ef 10 … 160), the quantized index (ef 10 … 160) and
// hnswlib (ef 10 … 160), under both metrics.
//
// The rounds (ZV_BENCH_ROUNDS, sides interleaved zorvial hnswlib roofline):
//   exact_l2, exact_cos       ZV_BENCH_TIMED_SCANS queries (default 100, another slice each
//                             round): zorvial's exact statement, the exact roofline
//   quantized_l2/_cos         the same queries: zorvial's quantized statement at its default
//                             ef, the int8 roofline; the ratio printed is against zorvial's own
//                             exact scan of the round (goal 2)
//   {metric}_ef{n}            ZV_BENCH_TIMED_SEARCHES queries (default 200): zorvial's vamana
//                             statement at ef n, hnswlib's searchKnn at ef n
//   build                     a fresh database (zorvial) or index (hnswlib) over the first
//                             ZV_BENCH_BUILD_VECTORS vectors (default min(n, 2,000)): zorvial
//                             makes the table, loads the rows in calls of 1,000 and times the
//                             CREATE INDEX … USING vamana over them, with the bytes written per
//                             vector (goal 8 KB); hnswlib times addPoint
//   build_inserts             the same vectors into a table whose vamana index exists, loaded
//                             in calls of 50 (each insert rewrites its neighbours' records,
//                             and a call is one write under the WAL allowance), timed with the
//                             bytes written per vector; hnswlib's addPoint again
// The goals printed: exact at least 0.7 of the roofline; quantized at least 2× zorvial's exact
// scan; the vamana graph at recall >= 0.9 at least 0.3 of hnswlib at the same recall (hnswlib's
// rate at zorvial's recall interpolated linearly between its two nearest efs; zorvial at its
// fastest ef reaching 0.9); the build at least 0.3 of hnswlib's insert rate. Each side runs in
// this one process; zorvial's caches are bounded by its budget, hnswlib's and the rooflines'
// vectors lie in memory whole.
#include <hnswlib/hnswlib.h>
#include <zorvial.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_util.h"
#include "vector_bench.h"

namespace {

using vector_bench::Answer;
using vector_bench::kHnswEfConstruction;
using vector_bench::kHnswM;
using vector_bench::kK;
using vector_bench::kLanes;
using vector_bench::kRecallGoal;
using vector_bench::normalize;
using vector_bench::query_count;
using vector_bench::RooflineMetric;
using vector_bench::timed_scans;
using vector_bench::vector_count;
using vector_bench::Vectors;

constexpr uint64_t kEfs[] = {10, 20, 40, 60, 80, 100, 160};
constexpr uint64_t kLoadPerCall = 1000;
// Rows per call into a table with a Vamana index: each insert rewrites its neighbours' records,
// and one call is one write under the WAL allowance.
constexpr uint64_t kGraphLoadPerCall = 50;

size_t cluster_count() { return size_t(env_or("ZV_BENCH_CLUSTERS", 1000)); }
uint64_t timed_searches() {
  return std::min(query_count(), env_or("ZV_BENCH_TIMED_SEARCHES", 200));
}
uint64_t recall_count() { return std::min<uint64_t>(query_count(), 200); }
uint64_t build_count() { return std::min(vector_count(), env_or("ZV_BENCH_BUILD_VECTORS", 2000)); }

// Whether the rounds run `work`: ZV_BENCH_WORKS, a comma-separated list of works ("cos_ef160,
// quantized_l2"), names those the rounds run (for a profile of one); unset, every work runs.
bool wanted(const std::string& work) {
  const char* list = std::getenv("ZV_BENCH_WORKS");
  if (list == nullptr || *list == 0) return true;
  const std::string text = std::string(",") + list + ",";
  return text.find("," + work + ",") != std::string::npos;
}

// Round::time of `work` when the rounds run it.
template <class F>
void time_if(Round& r, const std::string& work, double count, F&& body) {
  if (wanted(work)) r.time(work, count, std::forward<F>(body));
}

// This thread's last error message.
std::string last_error() {
  char* message = zorvial_last_error();
  std::string text = message ? message : "(no message)";
  zorvial_string_free(message);
  return text;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s failed (code %u): %s\n", what.c_str(), zorvial_last_error_code(),
               last_error().c_str());
  std::abort();
}

// The bytes this process has read and written through system calls (/proc/self/io).
struct IoCounters {
  uint64_t read = 0, written = 0;
};

IoCounters io_counters() {
  IoCounters out;
  std::ifstream in("/proc/self/io");
  std::string name;
  uint64_t value = 0;
  while (in >> name >> value) {
    if (name == "rchar:") out.read = value;
    if (name == "wchar:") out.written = value;
  }
  return out;
}

// A vector as a JSON array of numbers that read back as the same binary32 lanes.
void append_vector(std::string& out, const float* lanes) {
  char number[32];
  out += '[';
  for (size_t lane = 0; lane < kLanes; ++lane) {
    std::snprintf(number, sizeof number, lane ? ",%.9g" : "%.9g", double(lanes[lane]));
    out += number;
  }
  out += ']';
}

// The params text binding one vector as $1.
std::string params_of(const float* lanes) {
  std::string out = "[";
  append_vector(out, lanes);
  return out + "]";
}

// The row numbers of an answer [{"_key":"k00000012"}, ...], in its order.
std::vector<uint64_t> answer_numbers(const char* json) {
  std::vector<uint64_t> out;
  static constexpr char kMember[] = "\"_key\":\"k";
  for (const char* at = std::strstr(json, kMember); at != nullptr; at = std::strstr(at, kMember)) {
    at += sizeof kMember - 1;
    out.push_back(std::strtoull(at, nullptr, 10));
  }
  return out;
}

std::vector<uint64_t> numbers_of(const Answer& answer) {
  std::vector<uint64_t> out;
  for (const auto& [number, bits] : answer) out.push_back(number);
  return out;
}

// The share of `truth` that `found` holds.
double recall_of(const std::vector<uint64_t>& found, const std::vector<uint64_t>& truth) {
  uint64_t hits = 0;
  for (uint64_t n : found) hits += std::find(truth.begin(), truth.end(), n) != truth.end();
  return truth.empty() ? 1.0 : double(hits) / double(truth.size());
}

// ---------------------------------------------------------------------------------------------
// Zorvial through the C interface

enum class Metric { L2, Cosine };
constexpr Metric kMetrics[] = {Metric::L2, Metric::Cosine};
const char* metric_name(Metric m) { return m == Metric::L2 ? "l2" : "cos"; }
const char* operator_of(Metric m) { return m == Metric::L2 ? "<->" : "<=>"; }
RooflineMetric roofline_metric(Metric m) {
  return m == Metric::L2 ? RooflineMetric::SquaredL2 : RooflineMetric::Cosine;
}

class Zorvial {
 public:
  explicit Zorvial(const std::string& dir) : db_(zorvial_open_service(dir.c_str())) {
    if (db_ == nullptr) die("zorvial_open_service");
  }
  ~Zorvial() {
    for (auto& [text, stmt] : statements_) zorvial_stmt_free(stmt);
    zorvial_close(db_);
  }
  Zorvial(const Zorvial&) = delete;
  Zorvial& operator=(const Zorvial&) = delete;

  void execute(const std::string& sql) {
    if (zorvial_execute(db_, sql.c_str(), nullptr) < 0) die(sql);
  }

  // Rows 1..count of `v` into `table`, `per_call` rows per zorvial_put_many.
  void load(const std::string& table, const Vectors& v, uint64_t count, uint64_t per_call) {
    for (uint64_t first = 0; first < count; first += per_call) {
      std::string rows = "[";
      for (uint64_t i = first; i < std::min(count, first + per_call); ++i) {
        if (i != first) rows += ',';
        rows += "{\"key\":\"" + key_of(i + 1) + "\",\"doc\":{\"v\":";
        append_vector(rows, v.at(i));
        rows += "}}";
      }
      rows += ']';
      if (zorvial_put_many(db_, table.c_str(), rows.c_str()) < 0) die("zorvial_put_many");
    }
  }

  // The row numbers `sql` answers for `params`, through one prepared statement per text.
  std::vector<uint64_t> query(const std::string& sql, const std::string& params) {
    zorvial_stmt*& stmt = statements_[sql];
    if (stmt == nullptr) stmt = zorvial_prepare(db_, sql.c_str());
    if (stmt == nullptr) die("zorvial_prepare " + sql);
    char* answer = zorvial_stmt_query(stmt, params.c_str());
    if (answer == nullptr) die("zorvial_stmt_query " + sql);
    std::vector<uint64_t> out = answer_numbers(answer);
    zorvial_string_free(answer);
    return out;
  }

  // Runs `body` inside a transaction with SET LOCAL ef_search = ef, rolled back after.
  template <class F>
  void with_ef(uint64_t ef, F&& body) {
    zorvial_tx* tx = zorvial_tx_begin(db_);
    if (tx == nullptr) die("zorvial_tx_begin");
    const std::string set = "SET LOCAL ef_search = " + std::to_string(ef);
    if (zorvial_tx_execute(tx, set.c_str(), nullptr) < 0) die(set);
    body();
    if (zorvial_tx_rollback(tx) != 0) die("zorvial_tx_rollback");
  }

  std::string explain(const std::string& sql, const std::string& params) {
    char* text = zorvial_explain(db_, sql.c_str(), params.c_str());
    if (text == nullptr) die("zorvial_explain " + sql);
    std::string out = text;
    zorvial_string_free(text);
    return out;
  }

 private:
  zorvial_db* db_;
  std::map<std::string, zorvial_stmt*> statements_;
};

std::string exact_sql(Metric m) {
  return std::string("SELECT _key FROM vecs ORDER BY v ") + operator_of(m) + " $1 LIMIT 10";
}
std::string quantized_sql(Metric m) {
  return std::string("SELECT _key FROM vq ORDER BY v ") + operator_of(m) + " $1 LIMIT 10";
}

const char* const kCreateTable = "CREATE TABLE {t} (v VECTOR(128)) WITH (index: none)";

std::string with_table(std::string text, const std::string& table) {
  return text.replace(text.find("{t}"), 3, table);
}

// ---------------------------------------------------------------------------------------------
// hnswlib

struct Hnsw {
  std::unique_ptr<hnswlib::SpaceInterface<float>> space;
  std::unique_ptr<hnswlib::HierarchicalNSW<float>> index;

  Hnsw(const float* lanes, uint64_t count, bool inner_product) {
    if (inner_product)
      space = std::make_unique<hnswlib::InnerProductSpace>(kLanes);
    else
      space = std::make_unique<hnswlib::L2Space>(kLanes);
    index = std::make_unique<hnswlib::HierarchicalNSW<float>>(space.get(), count, kHnswM,
                                                              kHnswEfConstruction);
    for (uint64_t v = 0; v < count; ++v) index->addPoint(lanes + v * kLanes, v + 1);
  }

  std::vector<uint64_t> search(const float* query, uint64_t ef) {
    index->setEf(ef);
    auto found = index->searchKnn(query, kK);
    std::vector<uint64_t> out(found.size());
    for (size_t i = found.size(); i-- > 0; found.pop()) out[i] = found.top().second;
    return out;
  }
};

std::string ef_work(Metric m, uint64_t ef) {
  return std::string(metric_name(m)) + "_ef" + std::to_string(ef);
}

// hnswlib's rate at `recall`, given (recall, rate) by ascending ef: interpolated linearly by
// recall between the last ef below it and the first ef reaching it (the lowest ef's rate when
// that one reaches it already; 0 when no ef does).
double hnsw_rate_at(const std::vector<std::pair<double, double>>& by_ef, double recall) {
  for (size_t i = 0; i < by_ef.size(); ++i) {
    const auto [r1, q1] = by_ef[i];
    if (r1 < recall) continue;
    if (i == 0) return q1;
    const auto [r0, q0] = by_ef[i - 1];
    return q0 + (q1 - q0) * (recall - r0) / (r1 - r0);
  }
  return 0;
}

// The vectors under ZV_BENCH_NORMS ("wide", "unit" or unset), with a fixed seed.
Vectors reshaped(Vectors v) {
  const char* mode = std::getenv("ZV_BENCH_NORMS");
  if (mode == nullptr || *mode == 0) return v;
  const bool wide = std::strcmp(mode, "wide") == 0;
  if (!wide && std::strcmp(mode, "unit") != 0) die(std::string("ZV_BENCH_NORMS ") + mode);
  std::mt19937_64 random(77);
  std::uniform_real_distribution<double> exponent(-1.0, 1.0);
  auto scale = [&](std::vector<float>& lanes) {
    for (size_t at = 0; at < lanes.size(); at += vector_bench::kLanes) {
      double norm_sq = 0;
      for (size_t lane = 0; lane < vector_bench::kLanes; ++lane)
        norm_sq += double(lanes[at + lane]) * lanes[at + lane];
      const double factor = wide ? std::pow(10.0, exponent(random)) : 1.0 / std::sqrt(norm_sq);
      for (size_t lane = 0; lane < vector_bench::kLanes; ++lane)
        lanes[at + lane] = float(lanes[at + lane] * factor);
    }
  };
  scale(v.lanes);
  scale(v.queries);
  return v;
}

}  // namespace

int main() {
  const uint64_t n = vector_count(), queries = query_count();
  std::printf(
      "bench_vector_sql: %llu vectors of 128 lanes in %zu clusters, %llu queries, k 10; "
      "zorvial on a service handle at the default configuration\n",
      static_cast<unsigned long long>(n), cluster_count(),
      static_cast<unsigned long long>(queries));
  const Vectors v = reshaped(vector_bench::make_vectors(n, queries, cluster_count()));
  const vector_bench::Rooflines rooflines(v);
  std::map<Metric, std::vector<std::vector<uint64_t>>> truth;
  std::vector<std::string> params(queries);
  for (uint64_t q = 0; q < queries; ++q) params[q] = params_of(v.query(q));
  for (Metric m : kMetrics)
    for (uint64_t q = 0; q < recall_count(); ++q)
      truth[m].push_back(numbers_of(rooflines.exact_top(v.query(q), roofline_metric(m))));

  // The database every search reads, loaded and indexed once.
  const std::string main_dir = scratch_dir("vector_sql", "main");
  auto main_db = std::make_unique<Zorvial>(main_dir);
  Zorvial& z = *main_db;
  {
    z.execute(with_table(kCreateTable, "vecs"));
    z.execute(with_table(kCreateTable, "vq"));
    z.execute("CREATE INDEX vecs_exact ON vecs USING exact (v)");
    z.execute("CREATE INDEX vq_int8 ON vq USING quantized (v)");
    auto start = std::chrono::steady_clock::now();
    z.load("vq", v, n, kLoadPerCall);
    std::printf("load of vq (quantized index): %s rows/s\n",
                short_number(double(n) / seconds_since(start)).c_str());
    start = std::chrono::steady_clock::now();
    z.load("vecs", v, n, kLoadPerCall);
    std::printf("load of vecs (exact index): %s rows/s\n",
                short_number(double(n) / seconds_since(start)).c_str());
    const IoCounters before = io_counters();
    start = std::chrono::steady_clock::now();
    z.execute("CREATE INDEX vecs_graph ON vecs USING vamana (v)");
    const double seconds = seconds_since(start);
    const IoCounters after = io_counters();
    std::printf(
        "CREATE INDEX vecs_graph over the stored rows, the graph's build of %llu vectors: %.1f s, "
        "%s vectors/s; %s B written and %s B read per vector\n",
        static_cast<unsigned long long>(n), seconds, short_number(double(n) / seconds).c_str(),
        short_number(double(after.written - before.written) / double(n)).c_str(),
        short_number(double(after.read - before.read) / double(n)).c_str());
  }
  const std::vector<float> normalized = normalize(v.lanes);
  const std::vector<float> normalized_queries = normalize(v.queries);
  std::map<Metric, std::unique_ptr<Hnsw>> hnsw;
  for (Metric m : kMetrics) {
    auto start = std::chrono::steady_clock::now();
    hnsw[m] = std::make_unique<Hnsw>(m == Metric::L2 ? v.lanes.data() : normalized.data(), n,
                                     m == Metric::Cosine);
    std::printf("hnswlib %s build: %.1f s, %s vectors/s\n", metric_name(m), seconds_since(start),
                short_number(double(n) / seconds_since(start)).c_str());
  }
  auto hnsw_query = [&](Metric m, uint64_t q) {
    return m == Metric::L2 ? v.query(q) : &normalized_queries[q * kLanes];
  };

  // The exact answers against the roofline, then recall per ef.
  for (Metric m : kMetrics) {
    uint64_t mismatches = 0;
    for (uint64_t q = 0; q < recall_count(); ++q)
      mismatches += z.query(exact_sql(m), params[q]) != truth[m][q];
    std::printf("exact %s answers differing from the roofline's: %llu of %llu%s\n", metric_name(m),
                static_cast<unsigned long long>(mismatches),
                static_cast<unsigned long long>(recall_count()), mismatches ? "  MISMATCH" : "");
  }
  std::printf("\n%s\n",
              z.explain(exact_sql(Metric::L2), params[0]).substr(0, 200).c_str());  // the driver
  // recall[metric][side][ef]
  std::map<Metric, std::map<std::string, std::map<uint64_t, double>>> recall;
  for (Metric m : kMetrics) {
    for (uint64_t ef : kEfs) {
      double vamana = 0, quantized = 0, h = 0;
      z.with_ef(ef, [&] {
        for (uint64_t q = 0; q < recall_count(); ++q) {
          vamana += recall_of(z.query(exact_sql(m), params[q]), truth[m][q]);
          quantized += recall_of(z.query(quantized_sql(m), params[q]), truth[m][q]);
        }
      });
      for (uint64_t q = 0; q < recall_count(); ++q)
        h += recall_of(hnsw[m]->search(hnsw_query(m, q), ef), truth[m][q]);
      recall[m]["zorvial"][ef] = vamana / double(recall_count());
      recall[m]["quantized"][ef] = quantized / double(recall_count());
      recall[m]["hnswlib"][ef] = h / double(recall_count());
    }
  }

  Interleaved bench("vector_sql");
  bench.side("zorvial", [&](Round& r) {
    const uint64_t scans = timed_scans(), searches = timed_searches();
    const uint64_t first = (uint64_t(r.number() - 1) * scans) % queries;
    for (Metric m : kMetrics) {
      time_if(r, std::string("exact_") + metric_name(m), double(scans), [&] {
        for (uint64_t i = 0; i < scans; ++i) z.query(exact_sql(m), params[(first + i) % queries]);
      });
      time_if(r, std::string("quantized_") + metric_name(m), double(scans), [&] {
        for (uint64_t i = 0; i < scans; ++i)
          z.query(quantized_sql(m), params[(first + i) % queries]);
      });
      for (uint64_t ef : kEfs) {
        if (!wanted(ef_work(m, ef))) continue;
        z.with_ef(ef, [&] {
          time_if(r, ef_work(m, ef), double(searches), [&] {
            for (uint64_t q = 0; q < searches; ++q) z.query(exact_sql(m), params[q]);
          });
        });
      }
    }
    if (wanted("build")) {
      Zorvial fresh(r.dir() + "/db");
      fresh.execute(with_table(kCreateTable, "vecs"));
      fresh.load("vecs", v, build_count(), kLoadPerCall);
      const IoCounters before = io_counters();
      time_if(r, "build", double(build_count()),
              [&] { fresh.execute("CREATE INDEX vecs_graph ON vecs USING vamana (v)"); });
      r.value("build_written_per_vector",
              double(io_counters().written - before.written) / double(build_count()));
    }
    if (wanted("build_inserts")) {
      Zorvial fresh(r.dir() + "/db_inserts");
      fresh.execute(with_table(kCreateTable, "vecs"));
      fresh.execute("CREATE INDEX vecs_graph ON vecs USING vamana (v)");
      const IoCounters before = io_counters();
      time_if(r, "build_inserts", double(build_count()),
              [&] { fresh.load("vecs", v, build_count(), kGraphLoadPerCall); });
      r.value("build_inserts_written_per_vector",
              double(io_counters().written - before.written) / double(build_count()));
    }
  });
  bench.side("hnswlib", [&](Round& r) {
    const uint64_t searches = timed_searches();
    for (Metric m : kMetrics)
      for (uint64_t ef : kEfs)
        time_if(r, ef_work(m, ef), double(searches), [&] {
          for (uint64_t q = 0; q < searches; ++q) hnsw[m]->search(hnsw_query(m, q), ef);
        });
    for (const char* work : {"build", "build_inserts"})
      time_if(r, work, double(build_count()),
              [&] { Hnsw built(v.lanes.data(), build_count(), false); });
  });
  bench.side("roofline", [&](Round& r) {
    const uint64_t scans = timed_scans();
    const uint64_t first = (uint64_t(r.number() - 1) * scans) % queries;
    for (Metric m : kMetrics) {
      time_if(r, std::string("exact_") + metric_name(m), double(scans), [&] {
        for (uint64_t i = 0; i < scans; ++i)
          rooflines.exact_top(v.query((first + i) % queries), roofline_metric(m));
      });
      time_if(r, std::string("quantized_") + metric_name(m), double(scans), [&] {
        for (uint64_t i = 0; i < scans; ++i)
          rooflines.int8_top(v.query((first + i) % queries), roofline_metric(m));
      });
    }
  });
  bench.run();

  std::vector<Comparison> rows;
  for (Metric m : kMetrics) {
    rows.push_back({std::string("exact_") + metric_name(m), "zorvial", "roofline", 0.7});
    rows.push_back(
        {std::string("quantized_") + metric_name(m), "zorvial", "roofline", 0, "(int8 roofline)"});
  }
  rows.push_back({"build", "zorvial", "hnswlib", 0.3, "(vectors per second)"});
  rows.push_back({"build_inserts", "zorvial", "hnswlib", 0, "(vectors per second)"});
  for (Metric m : kMetrics)
    for (uint64_t ef : kEfs) rows.push_back({ef_work(m, ef), "zorvial", "hnswlib", 0});
  bench.print("bench_vector_sql: queries per second through SQL, beside hnswlib and the rooflines",
              rows);
  const Samples& s = bench.samples();

  std::printf("\nquantized against zorvial's own exact scan (goal >= 2; recall at ef 100: ");
  for (Metric m : kMetrics)
    std::printf("%s %.3f%s", metric_name(m), recall[m]["quantized"][100],
                m == Metric::L2 ? ", " : ")\n");
  for (Metric m : kMetrics) {
    auto quantized = s.spread(std::string("quantized_") + metric_name(m), "zorvial");
    auto exact = s.spread(std::string("exact_") + metric_name(m), "zorvial");
    if (!quantized || !exact) continue;
    const double ratio = quantized->median / exact->median;
    std::printf("  %-4s quantized %s, exact %s: %.2f  %s\n", metric_name(m),
                spread_text(*quantized).c_str(), spread_text(*exact).c_str(), ratio,
                ratio >= 2 ? "met" : "NOT MET");
  }
  if (auto written = s.spread("build_written_per_vector", "zorvial"))
    std::printf("\nbuild bytes written per vector (%llu vectors): %s (goal <= 8 KB: %s)\n",
                static_cast<unsigned long long>(build_count()), spread_text(*written).c_str(),
                written->median <= 8192 ? "met" : "NOT MET");
  if (auto written = s.spread("build_inserts_written_per_vector", "zorvial"))
    std::printf("build by inserts, bytes written per vector: %s\n", spread_text(*written).c_str());

  for (Metric m : kMetrics) {
    std::printf("\n%s: recall@10 over %llu queries and median queries per second, by ef\n",
                metric_name(m), static_cast<unsigned long long>(recall_count()));
    std::printf("%6s %10s %12s %10s %12s %12s\n", "ef", "zv recall", "zv q/s", "hnsw recall",
                "hnsw q/s", "quant recall");
    std::vector<std::pair<double, double>> hnsw_curve;
    std::map<uint64_t, double> zv_rate;
    for (uint64_t ef : kEfs) {
      auto zs = s.spread(ef_work(m, ef), "zorvial");
      auto hs = s.spread(ef_work(m, ef), "hnswlib");
      const double zq = zs ? zs->median : 0, hq = hs ? hs->median : 0;
      zv_rate[ef] = zq;
      hnsw_curve.push_back({recall[m]["hnswlib"][ef], hq});
      std::printf("%6llu %10.3f %12s %10.3f %12s %12.3f\n", static_cast<unsigned long long>(ef),
                  recall[m]["zorvial"][ef], short_number(zq).c_str(), recall[m]["hnswlib"][ef],
                  short_number(hq).c_str(), recall[m]["quantized"][ef]);
    }
    double best_ratio = 0, best_recall = 0, best_rate = 0, peer = 0;
    uint64_t best_ef = 0;
    for (uint64_t ef : kEfs) {
      const double r = recall[m]["zorvial"][ef];
      if (r < kRecallGoal || zv_rate[ef] == 0) continue;  // 0: not run (ZV_BENCH_WORKS)
      const double h = hnsw_rate_at(hnsw_curve, r);
      if (h > 0 && zv_rate[ef] / h > best_ratio)
        best_ratio = zv_rate[ef] / h, best_ef = ef, best_recall = r, best_rate = zv_rate[ef],
        peer = h;
    }
    if (best_ef == 0)
      std::printf("%s: no ef timed reaches recall %.2f, goal NOT MET\n", metric_name(m),
                  kRecallGoal);
    else
      std::printf(
          "%s at matched recall: zorvial ef %llu recall %.3f %s q/s, hnswlib at that "
          "recall %s q/s: ratio %.3f (goal >= 0.3: %s)\n",
          metric_name(m), static_cast<unsigned long long>(best_ef), best_recall,
          short_number(best_rate).c_str(), short_number(peer).c_str(), best_ratio,
          best_ratio >= 0.3 ? "met" : "NOT MET");
  }
  main_db.reset();
  std::filesystem::remove_all(main_dir);
  return 0;
}
