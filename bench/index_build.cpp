// An index build over rows already stored, beside SQLite's CREATE INDEX, in one run and on the
// same generated rows.
//
// A row has a key ("row-" + 8 digits) and one text value of 10 to 40 bytes; about one row in
// four repeats an earlier value. The store keeps the rows in a collection declaring the text
// field; SQLite in a table (key TEXT PRIMARY KEY, name TEXT). Both run without syncing (store
// sync off, SQLite WAL with synchronous=OFF) with 64 MiB caches. Rows are loaded in
// transactions of 1000 rows, untimed.
//
// Timed work: the store registers a scalar text index, commits, runs build_index_step and
// commits (CREATE INDEX); SQLite runs CREATE INDEX on the column. The run ends with both rates,
// the ratio (store over SQLite; higher is better, the goal is 1.0), the build's peak resident
// memory (VmHWM of /proc/self/status after the peak was reset through /proc/self/clear_refs
// just before the build, beside VmRSS at that moment), and the bytes the spill sort wrote to
// run files.
//
// Options (environment): ZV_BENCH_ROWS (default 100000).
#include "engine/collections/writes/index_build.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "engine/collections/flush.h"
#include "engine/collections/index_registry.h"
#include "engine/collections/open.h"
#include "engine/collections/writes/row_put.h"
#include "kernel/base/str.h"

namespace ze = zorvial::engine;
namespace fs = std::filesystem;
using zorvial::kernel::str_cat;

namespace {

constexpr uint64_t kCacheBytes = uint64_t{64} << 20;
constexpr uint64_t kRowsPerTx = 1000;

struct Row {
  std::string key;
  std::string name;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> r = [] {
    std::vector<Row> out;
    uint64_t n = row_count();
    out.reserve(n);
    std::mt19937_64 rng(12);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 ";
    for (uint64_t i = 0; i < n; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "row-%08llu", static_cast<unsigned long long>(i));
      std::string name;
      if (i > 0 && rng() % 4 == 0) {
        name = out[rng() % i].name;
      } else {
        size_t length = 10 + rng() % 31;
        for (size_t c = 0; c < length; ++c) name.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
      }
      out.push_back(Row{key, std::move(name)});
    }
    return out;
  }();
  return r;
}

std::string scratch(const std::string& name) { return scratch_dir("index-build", name); }

// A /proc/self/status field in KiB.
uint64_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0)
      return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
  return 0;
}

// Resets the peak resident size to the current one.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Measured {
  double store_rate = 0;
  double sqlite_rate = 0;
  uint64_t rss_before_kib = 0;
  uint64_t peak_kib = 0;
  uint64_t spill_bytes = 0;
  uint64_t spill_runs = 0;
};

Measured& measured() {
  static Measured m;
  return m;
}

void store_build(benchmark::State& state) {
  for (auto _ : state) {
    std::string dir = scratch("store");
    ze::Database db = must(ze::open_database(dir, bench_store_config(kCacheBytes)));
    std::vector<ze::LayoutField> fields{ze::LayoutField{"name", ze::Kind{ze::Kind::Text}}};
    ze::CollectionId collection = must(db.create_collection("public", "rows", fields, {}, {}));
    must(ze::flush_allocators(db));
    uint64_t in_tx = 0;
    for (const Row& row : rows()) {
      ze::JsonValue doc = ze::JsonValue::object({{"name", ze::JsonValue(row.name)}});
      must(ze::put_entry(db, collection, row.key, doc));
      if (++in_tx == kRowsPerTx) {
        must(ze::flush_allocators(db));
        in_tx = 0;
      }
    }
    must(ze::flush_allocators(db));

    Measured& m = measured();
    reset_peak_rss();
    m.rss_before_kib = status_kib("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    ze::IndexRequest request;
    request.collection = collection;
    request.name = "rows_name";
    request.field = "name";
    request.kind = ze::Kind{ze::Kind::Text};
    request.per_index_tree = true;
    ze::IndexId index = must(ze::create_index(db, request));
    must(ze::flush_allocators(db));
    ze::IndexBuildStats stats;
    must(ze::build_index_step(db, index, 256, &stats));
    must(ze::flush_allocators(db));
    double seconds = seconds_since(start);
    m.peak_kib = status_kib("VmHWM:");
    m.spill_bytes = stats.spill_bytes;
    m.spill_runs = stats.spill_runs;
    m.store_rate = double(rows().size()) / seconds;
    state.SetIterationTime(seconds);
    fs::remove_all(dir);
  }
  state.SetItemsProcessed(state.iterations() * rows().size());
}

void sqlite_build(benchmark::State& state) {
  for (auto _ : state) {
    std::string dir = scratch("sqlite");
    fs::create_directories(dir);
    sqlite3* db = nullptr;
    check_sqlite(nullptr, sqlite3_open((dir + "/db").c_str(), &db), "open");
    auto exec = [&](const char* sql) {
      char* err = nullptr;
      if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sql, err);
        std::abort();
      }
    };
    exec(str_cat("PRAGMA cache_size=-", kCacheBytes / 1024).c_str());
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE rows (key TEXT PRIMARY KEY, name TEXT)");
    sqlite3_stmt* insert = nullptr;
    check_sqlite(db, sqlite3_prepare_v2(db, "INSERT INTO rows VALUES (?, ?)", -1, &insert, nullptr),
                 "prepare");
    uint64_t in_tx = 0;
    exec("BEGIN");
    for (const Row& row : rows()) {
      sqlite3_bind_text(insert, 1, row.key.data(), int(row.key.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, row.name.data(), int(row.name.size()), SQLITE_STATIC);
      check_sqlite(db, sqlite3_step(insert), "insert");
      sqlite3_reset(insert);
      if (++in_tx == kRowsPerTx) {
        exec("COMMIT");
        exec("BEGIN");
        in_tx = 0;
      }
    }
    exec("COMMIT");
    sqlite3_finalize(insert);
    auto start = std::chrono::steady_clock::now();
    exec("CREATE INDEX rows_name ON rows (name)");
    double seconds = seconds_since(start);
    measured().sqlite_rate = double(rows().size()) / seconds;
    state.SetIterationTime(seconds);
    sqlite3_close(db);
    fs::remove_all(dir);
  }
  state.SetItemsProcessed(state.iterations() * rows().size());
}

void print_table() {
  const Measured& m = measured();
  std::printf(
      "\n%llu rows, text values of 10-40 bytes; store sync off, SQLite WAL "
      "synchronous=OFF; 64 MiB caches\n",
      static_cast<unsigned long long>(rows().size()));
  std::printf("%-14s %14s %14s %8s %6s\n", "work", "store rows/s", "sqlite rows/s", "ratio", "met");
  double ratio = m.sqlite_rate > 0 ? m.store_rate / m.sqlite_rate : 0;
  std::printf("%-14s %14.0f %14.0f %8.2f %6s\n", "create_index", m.store_rate, m.sqlite_rate, ratio,
              ratio >= 1.0 ? "yes" : "no");
  std::printf(
      "store build: peak RSS (VmHWM) %llu KiB, RSS before the build %llu KiB (delta %lld "
      "KiB); spill sort wrote %llu bytes in %llu run files\n",
      static_cast<unsigned long long>(m.peak_kib),
      static_cast<unsigned long long>(m.rss_before_kib),
      static_cast<long long>(m.peak_kib) - static_cast<long long>(m.rss_before_kib),
      static_cast<unsigned long long>(m.spill_bytes),
      static_cast<unsigned long long>(m.spill_runs));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  rows();
  register_timed_run("create_index/store", store_build);
  register_timed_run("create_index/sqlite", sqlite_build);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_table();
  return 0;
}
