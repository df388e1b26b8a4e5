// Aggregate throughput: queries per second of the aggregate executor over ZV_BENCH_ROWS rows
// (1,000,000 by default), beside SQLite's GROUP BY over the same rows with the same indexes.
// Both sides load their rows once; the interleaved rounds only query.
//
// One collection holds every row: g (int, 100 values), h (int, 100,000 values) and v (int,
// 0..999), drawn from a generator of fixed seed, each under a scalar index. SQLite holds the
// same rows in a table with an index on each of g, h and v.
//
// Works, each run to its last page, the shape the planner chose printed beside it:
//   count(*)           the whole collection
//   count(*) filtered  the rows with v in [100, 400), a residual scalar range filter
//   group g sum avg    GROUP BY g with SUM(v) and AVG(v), v read from the row
//   group h count sum  GROUP BY h (100,000 groups) with COUNT(*) and SUM(v), v read from the row
//   distinct g         the distinct values of g, a grouping without accumulators (skip-scan)
//   posting join g v   GROUP BY g with SUM(v), v from its index's postings, no filter
// Before timing, every work's groups are compared between the two sides, and a difference ends
// the run.
//
// Memory: the peak heap each side held during one query above what it held before, in KiB: the
// engine's from counters in this program's operator new and delete, SQLite's from its
// allocator's high-water mark (sqlite3_status64), reset before the query.
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/query/aggregate/aggregate_executor.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"

namespace ze = zorvial::engine;

namespace {

constexpr uint64_t kCacheBytes = uint64_t{512} << 20;
constexpr uint64_t kPerTx = 1000;
constexpr int64_t kLowGroups = 100;
constexpr int64_t kHighGroups = 100000;
constexpr int64_t kValues = 1000;
constexpr int64_t kFilterLow = 100, kFilterHigh = 400;

struct Row {
  int64_t g, h, v;
};

std::vector<Row> make_rows(uint64_t n) {
  std::mt19937_64 random(42);
  std::vector<Row> rows(n);
  for (Row& r : rows)
    r = Row{int64_t(random() % kLowGroups), int64_t(random() % kHighGroups),
            int64_t(random() % kValues)};
  return rows;
}

// One group as text cells, the same on both sides: an integer as its digits, a real in 12
// significant digits, NULL as "null".
using Groups = std::vector<std::vector<std::string>>;

// The works, in the order they run and print.
enum Work { CountAll, CountFiltered, GroupLow, GroupHigh, DistinctLow, PostingJoin, kWorks };

const char* const kWorkNames[kWorks] = {"count(*)",        "count(*) filtered",
                                        "group g sum avg", "group h count sum",
                                        "distinct g",      "posting join g v"};

const char* const kSql[kWorks] = {
    "SELECT count(*) FROM t",
    "SELECT count(*) FROM t WHERE v >= 100 AND v < 400",
    "SELECT g, sum(v), avg(v) FROM t GROUP BY g ORDER BY g",
    "SELECT h, count(*), sum(v) FROM t GROUP BY h ORDER BY h",
    "SELECT g FROM t GROUP BY g ORDER BY g",
    "SELECT g, sum(v) FROM t GROUP BY g ORDER BY g",
};

// ---------------------------------------------------------------------------------------------
// Memory

// The engine's heap: every operator new and delete of the process counted by the usable size
// of its block (SQLite allocates through malloc, outside these counters, and keeps its own).
std::atomic<uint64_t> heap_live{0};
std::atomic<uint64_t> heap_peak{0};

void note_allocated(void* p) {
  const uint64_t live =
      heap_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  uint64_t peak = heap_peak.load(std::memory_order_relaxed);
  while (live > peak && !heap_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

// Runs `body` and answers the engine heap's peak above what it held before, in KiB.
template <class F>
double engine_peak_kib(F&& body) {
  const uint64_t before = heap_live.load();
  heap_peak.store(before);
  body();
  return double(heap_peak.load() - before) / 1024;
}

// Runs `body` and answers SQLite's allocator's peak above what it held before, in KiB.
template <class F>
double sqlite_peak_kib(F&& body) {
  sqlite3_int64 before = 0, peak = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &before, &peak, 1);
  body();
  sqlite3_int64 now = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &now, &peak, 0);
  return peak > before ? double(peak - before) / 1024 : 0;
}

// ---------------------------------------------------------------------------------------------
// The engine

struct EngineSide {
  ze::Database db;
  ze::CollectionId items;
  ze::IndexId g, h, v;
  std::vector<ze::FilterSpec> filter;

  EngineSide(const std::string& dir, const std::vector<Row>& data)
      : db(must(ze::open_database(dir + "/db", bench_store_config(kCacheBytes)))) {
    items = must(db.create_collection("public", "items",
                                      {ze::LayoutField{"g", ze::Kind{ze::Kind::Int}},
                                       ze::LayoutField{"h", ze::Kind{ze::Kind::Int}},
                                       ze::LayoutField{"v", ze::Kind{ze::Kind::Int}}},
                                      {}, {}));
    must(ze::flush_allocators(db));
    for (uint64_t i = 0; i < data.size(); ++i) {
      const Row& r = data[i];
      ze::JsonValue row = ze::JsonValue::object(
          {{"g", ze::JsonValue(r.g)}, {"h", ze::JsonValue(r.h)}, {"v", ze::JsonValue(r.v)}});
      must(ze::put_entry(db, items, key_of(i), std::move(row)));
      if ((i + 1) % kPerTx == 0) must(ze::flush_allocators(db));
    }
    must(ze::flush_allocators(db));
    g = build("items_g", "g");
    h = build("items_h", "h");
    v = build("items_v", "v");
    filter = {ze::FilterSpec::scalar(
        v, ze::ScalarFilter::range(
               ze::ScalarValueBound::included(ze::ScalarValue::of_int(kFilterLow)),
               ze::ScalarValueBound::excluded(ze::ScalarValue::of_int(kFilterHigh))))};
  }

  // A scalar Int index over `field`, built to Ready.
  ze::IndexId build(const char* name, const char* field) {
    ze::IndexRequest request;
    request.collection = items;
    request.name = name;
    request.field = field;
    request.kind = ze::Kind{ze::Kind::Int};
    request.family = ze::IndexFamily::Scalar;
    request.per_index_tree = true;
    ze::IndexId id = must(ze::create_index(db, request));
    must(ze::flush_allocators(db));
    must(ze::build_index_step(db, id, 256));
    must(ze::flush_allocators(db));
    if (must(ze::read_index_descriptor(db, id)).state != ze::IndexState::Ready) {
      std::fprintf(stderr, "index %s did not become ready\n", name);
      std::abort();
    }
    return id;
  }

  static ze::AccumulatorSpec count_star() { return {ze::AccumulatorKind::CountStar, std::nullopt}; }
  static ze::AccumulatorSpec over_field(ze::AccumulatorKind kind, const char* field) {
    return {kind, ze::AccumulatorInput{ze::AccumulatorInput::Field{field}}};
  }
  static ze::AccumulatorSpec over_index(ze::AccumulatorKind kind, ze::IndexId index) {
    return {kind, ze::AccumulatorInput{ze::AccumulatorInput::Index{index}}};
  }
  static ze::GroupKeySpec by_index(ze::IndexId index) { return {ze::GroupKeySpec::Index{index}}; }

  ze::AggregateSpec spec(Work work) const {
    using K = ze::AccumulatorKind;
    ze::AggregateSpec s;
    s.collection = items;
    switch (work) {
      case CountAll:
        s.accumulators = {count_star()};
        break;
      case CountFiltered:
        s.accumulators = {count_star()};
        s.filters = filter;
        break;
      case GroupLow:
        s.group_key = by_index(g);
        s.accumulators = {over_field(K::Sum, "v"), over_field(K::Avg, "v")};
        break;
      case GroupHigh:
        s.group_key = by_index(h);
        s.accumulators = {count_star(), over_field(K::Sum, "v")};
        break;
      case DistinctLow:
        s.group_key = by_index(g);
        break;
      case PostingJoin:
        s.group_key = by_index(g);
        s.accumulators = {over_index(K::Sum, v)};
        break;
      case kWorks:
        break;
    }
    return s;
  }

  ze::AggregatePlan plan(Work work) { return must(ze::plan_aggregate(db, spec(work))); }

  // The plan's rows: the group key when the work groups, then every accumulator.
  std::vector<ze::AggregateRow> run(Work work) {
    ze::AggregatePlan p = plan(work);
    std::vector<ze::AggregateColumn> columns;
    if (p.group_key.kind != ze::GroupKeyPlan::Kind::None)
      columns.push_back({ze::AggregateColumn::Kind::GroupKey, 0});
    for (uint64_t i = 0; i < p.accumulators.size(); ++i)
      columns.push_back({ze::AggregateColumn::Kind::Accumulator, i});
    return must(ze::execute_aggregate(columns, ze::GroupKeyRendering::Integer, p));
  }

  Groups groups(Work work) {
    Groups out;
    for (const ze::AggregateRow& row : run(work)) {
      std::vector<std::string> cells;
      for (const ze::AggregateCell& c : row) {
        if (auto* i = std::get_if<int64_t>(&c.value))
          cells.push_back(std::to_string(*i));
        else if (auto* d = std::get_if<double>(&c.value))
          cells.push_back(real_text(*d));
        else if (auto* t = std::get_if<std::string>(&c.value))
          cells.push_back(*t);
        else
          cells.push_back("null");
      }
      out.push_back(std::move(cells));
    }
    return out;
  }
};

// ---------------------------------------------------------------------------------------------
// SQLite

struct SqliteSide {
  sqlite3* db = nullptr;
  sqlite3_stmt* statements[kWorks] = {};

  SqliteSide(const std::string& dir, const std::vector<Row>& data) {
    check_sqlite(nullptr, sqlite3_open((dir + "/db").c_str(), &db), "open");
    sqlite_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-524288;");
    sqlite_exec(db,
                "CREATE TABLE t(id INTEGER PRIMARY KEY, g INTEGER, h INTEGER, v INTEGER); BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite_prepare(db, "INSERT INTO t VALUES(?, ?, ?, ?)", &insert);
    for (uint64_t i = 0; i < data.size(); ++i) {
      sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i + 1));
      sqlite3_bind_int64(insert, 2, data[i].g);
      sqlite3_bind_int64(insert, 3, data[i].h);
      sqlite3_bind_int64(insert, 4, data[i].v);
      check_sqlite(db, sqlite3_step(insert), "insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite_exec(db,
                "COMMIT; CREATE INDEX t_g ON t(g); CREATE INDEX t_h ON t(h);"
                "CREATE INDEX t_v ON t(v); ANALYZE");
    for (int w = 0; w < kWorks; ++w) sqlite_prepare(db, kSql[w], &statements[w]);
  }
  ~SqliteSide() {
    for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
    sqlite3_close(db);
  }
  SqliteSide(const SqliteSide&) = delete;
  SqliteSide& operator=(const SqliteSide&) = delete;

  // Steps the work's statement to its end; answers the rows it gave.
  uint64_t run(Work work) {
    sqlite3_stmt* s = statements[work];
    uint64_t count = 0;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) ++count;
    check_sqlite(db, rc, kSql[work]);
    sqlite3_reset(s);
    return count;
  }

  Groups groups(Work work) {
    sqlite3_stmt* s = statements[work];
    Groups out;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      out.push_back(sqlite_row_cells(s));
    }
    check_sqlite(db, rc, kSql[work]);
    sqlite3_reset(s);
    return out;
  }
};

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  note_allocated(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heap_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

int main() {
  // SQLite's allocator keeps the counters its peak is read from.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1);
  const uint64_t rows = row_count(1000000);
  const std::vector<Row> data = make_rows(rows);
  const std::string engine_dir = scratch_dir("aggregate", "engine");
  const std::string sqlite_dir = scratch_dir("aggregate", "sqlite");
  std::filesystem::create_directories(engine_dir);
  std::filesystem::create_directories(sqlite_dir);

  auto start = std::chrono::steady_clock::now();
  EngineSide engine(engine_dir, data);
  std::fprintf(stderr, "engine loaded %llu rows in %.1f s\n", static_cast<unsigned long long>(rows),
               seconds_since(start));
  start = std::chrono::steady_clock::now();
  SqliteSide sqlite(sqlite_dir, data);
  std::fprintf(stderr, "sqlite loaded %llu rows in %.1f s\n", static_cast<unsigned long long>(rows),
               seconds_since(start));

  for (int w = 0; w < kWorks; ++w) {
    const Work work = Work(w);
    Groups ours = engine.groups(work), theirs = sqlite.groups(work);
    if (ours != theirs) {
      std::fprintf(stderr, "%s: the engine gives %zu groups, SQLite %zu, and they differ\n",
                   kWorkNames[w], ours.size(), theirs.size());
      return 1;
    }
  }

  Interleaved rounds("aggregate");
  Samples memory;
  rounds.side("engine", [&](Round& r) {
    for (int w = 0; w < kWorks; ++w) {
      r.time(kWorkNames[w], 1, [&] { (void)engine.run(Work(w)); });
      memory.add(kWorkNames[w], "engine", engine_peak_kib([&] { (void)engine.run(Work(w)); }));
    }
  });
  rounds.side("sqlite", [&](Round& r) {
    for (int w = 0; w < kWorks; ++w) {
      r.time(kWorkNames[w], 1, [&] { (void)sqlite.run(Work(w)); });
      memory.add(kWorkNames[w], "sqlite", sqlite_peak_kib([&] { (void)sqlite.run(Work(w)); }));
    }
  });
  rounds.run();

  std::vector<Comparison> table;
  std::vector<std::string> works;
  for (int w = 0; w < kWorks; ++w) {
    ze::AggregatePlan p = engine.plan(Work(w));
    table.push_back({kWorkNames[w], "engine", "sqlite", 1.0,
                     std::string("shape ") + ze::aggregate_shape_word(p.shape) +
                         (p.live_count ? ", live count" : "")});
    works.push_back(kWorkNames[w]);
  }
  std::printf("aggregate queries over %llu rows (g: 100 groups, h: 100,000 groups)\n",
              static_cast<unsigned long long>(rows));
  rounds.print("queries per second", table);
  std::printf(
      "\npeak heap above its level before one query (engine: operator new; SQLite: its "
      "allocator's high-water mark)\n");
  print_values(memory, works, {"engine", "sqlite"}, "KiB");
  std::filesystem::remove_all(engine_dir);
  std::filesystem::remove_all(sqlite_dir);
  return 0;
}
