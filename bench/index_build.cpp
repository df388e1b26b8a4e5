// An index build over rows already stored, beside SQLite's CREATE INDEX, on the same generated
// rows, with the sides interleaved round by round (bench_util.h).
//
// A row has a key ("row-" + 8 digits) and one text value of 10 to 40 bytes; about one row in
// four repeats an earlier value. The store keeps the rows in a collection declaring the text
// field; SQLite in a table (key TEXT PRIMARY KEY, name TEXT). Both run without syncing (store
// sync off, SQLite WAL with synchronous=OFF) with 64 MiB caches. Rows are loaded in
// transactions of 1000 rows, untimed.
//
// Every round of every side runs in a child process of its own, so that each build's peak
// memory is its own: the child loads the rows, resets its peak resident size to the current one
// (5 into /proc/self/clear_refs), reads VmRSS, runs the timed build, reads VmHWM and reports to
// the parent through a pipe. The peak growth (VmHWM - VmRSS) counts all the build made
// resident, the pages of the new index in the 64 MiB pool among it. Timed work: the store
// registers a scalar text index, commits, runs build_index_step and commits (CREATE INDEX);
// SQLite runs CREATE INDEX on the column. The run ends with both sides' median rates with their
// spreads, the ratio of the medians (store over SQLite; higher is better, the goal is 1.0), the
// peak growth beside its goal (within 1.5 times the sort buffer), and the bytes the spill sort
// wrote to run files.
//
// Options (environment): ZV_BENCH_ROWS (default 200000), ZV_BENCH_ROUNDS.
#include "core/engine/src/writes/index_build.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/src/writes/spill_sort.h"
#include "core/kernel/src/base/str.h"

namespace ze = zorvial::engine;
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
    uint64_t n = row_count(200000);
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

// A /proc/self/status field in KiB.
uint64_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0)
      return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
  return 0;
}

// What one build reports from its child process.
struct Build {
  double seconds = 0;
  uint64_t rss_before_kib = 0;
  uint64_t peak_kib = 0;
  uint64_t spill_bytes = 0;
  uint64_t spill_runs = 0;
};

// Runs `build` in a child process: `load` first, then the timed `build` between the reset of
// the peak resident size and its reading.
Build in_child(const std::function<void()>& load, const std::function<void(Build&)>& build) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::abort();
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::close(pipe_fds[0]);
    load();
    Build b;
    std::ofstream("/proc/self/clear_refs") << "5";
    b.rss_before_kib = status_kib("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    build(b);
    b.seconds = seconds_since(start);
    b.peak_kib = status_kib("VmHWM:");
    bool sent = ::write(pipe_fds[1], &b, sizeof b) == sizeof b;
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  Build b;
  bool got = ::read(pipe_fds[0], &b, sizeof b) == sizeof b;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "index build: the child process failed\n");
    std::abort();
  }
  return b;
}

void record(Round& round, const Build& b) {
  round.rate("create_index", double(rows().size()), b.seconds);
  round.value("peak growth KiB", double(b.peak_kib) - double(b.rss_before_kib));
  round.value("peak VmHWM KiB", double(b.peak_kib));
  round.value("spill bytes", double(b.spill_bytes));
  round.value("spill runs", double(b.spill_runs));
}

void store_round(Round& round) {
  std::optional<ze::Database> db;
  ze::CollectionId collection;
  auto load = [&] {
    db.emplace(must(ze::open_database(round.dir() + "/db", bench_store_config(kCacheBytes))));
    std::vector<ze::LayoutField> fields{ze::LayoutField{"name", ze::Kind{ze::Kind::Text}}};
    collection = must(db->create_collection("public", "rows", fields, {}, {}));
    must(ze::flush_allocators(*db));
    uint64_t in_tx = 0;
    for (const Row& row : rows()) {
      ze::JsonValue doc = ze::JsonValue::object({{"name", ze::JsonValue(row.name)}});
      must(ze::put_entry(*db, collection, row.key, doc));
      if (++in_tx == kRowsPerTx) {
        must(ze::flush_allocators(*db));
        in_tx = 0;
      }
    }
    must(ze::flush_allocators(*db));
  };
  auto build = [&](Build& b) {
    ze::IndexRequest request;
    request.collection = collection;
    request.name = "rows_name";
    request.field = "name";
    request.kind = ze::Kind{ze::Kind::Text};
    request.per_index_tree = true;
    ze::IndexId index = must(ze::create_index(*db, request));
    must(ze::flush_allocators(*db));
    ze::IndexBuildStats stats;
    must(ze::build_index_step(*db, index, 256, &stats));
    must(ze::flush_allocators(*db));
    b.spill_bytes = stats.spill_bytes;
    b.spill_runs = stats.spill_runs;
  };
  record(round, in_child(load, build));
}

void sqlite_round(Round& round) {
  sqlite3* db = nullptr;
  auto load = [&] {
    check_sqlite(nullptr, sqlite3_open((round.dir() + "/db").c_str(), &db), "open");
    sqlite_exec(db, str_cat("PRAGMA cache_size=-", kCacheBytes / 1024).c_str());
    sqlite_exec(db, "PRAGMA journal_mode=WAL");
    sqlite_exec(db, "PRAGMA synchronous=OFF");
    sqlite_exec(db, "CREATE TABLE rows (key TEXT PRIMARY KEY, name TEXT)");
    sqlite3_stmt* insert = nullptr;
    sqlite_prepare(db, "INSERT INTO rows VALUES (?, ?)", &insert);
    uint64_t in_tx = 0;
    sqlite_exec(db, "BEGIN");
    for (const Row& row : rows()) {
      sqlite3_bind_text(insert, 1, row.key.data(), int(row.key.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, row.name.data(), int(row.name.size()), SQLITE_STATIC);
      check_sqlite(db, sqlite3_step(insert), "insert");
      sqlite3_reset(insert);
      if (++in_tx == kRowsPerTx) {
        sqlite_exec(db, "COMMIT");
        sqlite_exec(db, "BEGIN");
        in_tx = 0;
      }
    }
    sqlite_exec(db, "COMMIT");
    sqlite3_finalize(insert);
  };
  auto build = [&](Build&) { sqlite_exec(db, "CREATE INDEX rows_name ON rows (name)"); };
  record(round, in_child(load, build));
}

}  // namespace

int main() {
  rows();
  Interleaved sides("index-build");
  sides.side("store", store_round);
  sides.side("sqlite", sqlite_round);
  sides.run();
  sides.print(str_cat(rows().size(),
                      " rows, text values of 10-40 bytes; store sync off, SQLite WAL "
                      "synchronous=OFF; 64 MiB caches"),
              {{"create_index", "store", "sqlite", 1.0, "index build (CREATE INDEX)"}});
  std::printf("\neach build in a child process of its own (median [min-max] of the rounds)\n");
  print_values(sides.samples(), {"peak growth KiB", "peak VmHWM KiB", "spill bytes", "spill runs"},
               {"store", "sqlite"}, "as named");
  const double goal_kib = 1.5 * double(ze::kIndexSortLimit) / 1024;
  auto growth = sides.samples().spread("peak growth KiB", "store");
  std::printf(
      "goal: the store build's peak growth within 1.5 x the %llu KiB sort buffer (%.0f "
      "KiB): median %.0f KiB, %s\n",
      static_cast<unsigned long long>(ze::kIndexSortLimit / 1024), goal_kib,
      growth ? growth->median : 0.0, growth && growth->median <= goal_kib ? "met" : "NOT met");
  return 0;
}
