// Driver walk throughput: candidates per second of the index walks over ZV_BENCH_ROWS rows
// (1,000,000 by default), beside SQLite stepping the rows of the equivalent index range. Both
// sides load their rows once; the interleaved rounds only walk.
//
// One collection holds every row: n (int, a scalar index), loc (a point, a point index in its
// own tree), area (a 0.01-degree square, a geometry index) and the external key "k{8 digits}".
// Points and squares lie uniformly in lon 0..10, lat 40..50. SQLite holds the same rows in a
// table with indexes on n and on the key, and two R*Trees (the points, the squares' boxes).
//
// Works, each walked to its end:
//   scalar up / down   n in [rows/4, 3 rows/4), ascending and descending (half the rows)
//   external keys      the keys in the same range
//   points in radius   the points within 167 km of (5, 45), about a tenth of the rows; the walk
//                      tests each point's geodesic distance, SQLite's R*Tree only the radius's
//                      box (it answers more rows and tests less)
//   geometry in box    the squares whose boxes meet lon 4..6, lat 44..46
//   ring 10 of 1000    the 10 nearest points of 1,000 centres (no SQLite equivalent)
// The rate is candidates per second; the ring search counts the 10,000 candidates it yields.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "engine/collections/flush.h"
#include "engine/collections/index_record.h"
#include "engine/collections/index_registry.h"
#include "engine/collections/open.h"
#include "engine/collections/writes/index_build.h"
#include "engine/collections/writes/row_put.h"
#include "engine/index/scalar/key/scalar_key.h"
#include "engine/lib/geometry_json.h"
#include "engine/query/driver_open.h"
#include "engine/query/geometry_cover.h"
#include "engine/query/point_cover.h"

namespace ze = zorvial::engine;

namespace {

constexpr uint64_t kCacheBytes = uint64_t{512} << 20;
constexpr uint64_t kPerTx = 1000;
constexpr double kRadiusMetres = 167000;
constexpr double kSquare = 0.01;
constexpr int kCentres = 1000;
constexpr uint64_t kNearest = 10;

struct Row {
  double lon, lat;            // the point
  double area_lon, area_lat;  // the square's south-west corner
};

std::vector<Row> make_rows(uint64_t n) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> lon(0, 10), lat(40, 50);
  std::vector<Row> rows(n);
  for (Row& r : rows) r = Row{lon(random), lat(random), lon(random), lat(random)};
  return rows;
}

std::string key_of(uint64_t i) {
  char text[24];
  std::snprintf(text, sizeof text, "k%08llu", static_cast<unsigned long long>(i));
  return text;
}

std::vector<ze::Position> centres() {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> lon(1, 9), lat(41, 49);
  std::vector<ze::Position> out;
  for (int i = 0; i < kCentres; ++i) out.push_back(ze::Position{lon(random), lat(random)});
  return out;
}

ze::Geometry square(double lon, double lat, double side) {
  return ze::Geometry{ze::Geometry::Polygon{
      {{{lon, lat}, {lon + side, lat}, {lon + side, lat + side}, {lon, lat + side}, {lon, lat}}}}};
}

std::vector<uint8_t> int_key(int64_t n) {
  std::vector<uint8_t> out;
  ze::JsonValue value(n);
  must(ze::encode_scalar_key(ze::ScalarKind::Int, &value, out));
  return out;
}

std::vector<uint8_t> text_key(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The value of a walk's result; its error ends the run.
template <class T>
T must_walk(ze::QResult<T> r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().to_error().display().c_str());
    std::abort();
  }
  return std::move(*r);
}

// ---------------------------------------------------------------------------------------------
// The engine

struct EngineSide {
  ze::Database db;
  ze::CollectionId items;
  ze::IndexDescriptor scalar, point, geometry;
  uint64_t rows;

  EngineSide(const std::string& dir, const std::vector<Row>& data)
      : db(must(ze::open_database(dir + "/db", bench_store_config(kCacheBytes)))),
        rows(data.size()) {
    items = must(db.create_collection("public", "items",
                                      {ze::LayoutField{"n", ze::Kind{ze::Kind::Int}},
                                       ze::LayoutField{"loc", ze::Kind{ze::Kind::Point}},
                                       ze::LayoutField{"area", ze::Kind{ze::Kind::Geo}}},
                                      {}, {}));
    must(ze::flush_allocators(db));
    for (uint64_t i = 0; i < data.size(); ++i) {
      const Row& r = data[i];
      ze::JsonValue row = ze::JsonValue::object(
          {{"n", ze::JsonValue(static_cast<int64_t>(i))},
           {"loc", ze::geometry_to_geojson(ze::Geometry{ze::Geometry::Point{{r.lon, r.lat}}})},
           {"area", ze::geometry_to_geojson(square(r.area_lon, r.area_lat, kSquare))}});
      must(ze::put_entry(db, items, key_of(i), std::move(row)));
      if ((i + 1) % kPerTx == 0) must(ze::flush_allocators(db));
    }
    must(ze::flush_allocators(db));
    scalar = build("items_n", "n", ze::Kind{ze::Kind::Int}, ze::IndexFamily::Scalar, 0, true);
    point = build("items_loc", "loc", ze::Kind{ze::Kind::Point}, ze::IndexFamily::SpatialPoint, 0x8,
                  true);
    geometry = build("items_area", "area", ze::Kind{ze::Kind::Geo},
                     ze::IndexFamily::SpatialGeometry, 0x100, false);
  }

  ze::IndexDescriptor build(const char* name, const char* field, ze::Kind kind,
                            ze::IndexFamily family, uint64_t admission, bool own_tree) {
    ze::IndexRequest request;
    request.collection = items;
    request.name = name;
    request.field = field;
    request.kind = kind;
    request.family = family;
    request.admission_bits = admission;
    request.per_index_tree = own_tree;
    ze::IndexId id = must(ze::create_index(db, request));
    must(ze::flush_allocators(db));
    must(ze::build_index_step(db, id, 256));
    must(ze::flush_allocators(db));
    return must(ze::read_index_descriptor(db, id));
  }

  // Walks the plan to its end; answers the candidates.
  uint64_t walk(const ze::DriverPlan& plan, ze::DriverOpenOptions options = {}) {
    ze::DriverCursor cursor =
        must_walk(ze::open_candidate_driver(db, items, plan, {}, std::move(options)));
    ze::BudgetMeter meter{ze::QueryBudget{}};
    uint64_t count = 0;
    while (must_walk(cursor.next_candidate(meter))) ++count;
    return count;
  }

  ze::ScalarKeyPredicate middle_half() const {
    return ze::ScalarKeyPredicate::range(
        ze::KeyBound::included(int_key(static_cast<int64_t>(rows / 4))),
        ze::KeyBound::excluded(int_key(static_cast<int64_t>(3 * rows / 4))));
  }

  uint64_t scalar_walk(bool descending) {
    ze::DriverOpenOptions options;
    options.descending = descending;
    return walk(ze::DriverPlan{ze::DriverPlan::Scalar{0, scalar, middle_half()}},
                std::move(options));
  }

  uint64_t keys_walk() {
    return walk(ze::DriverPlan{ze::DriverPlan::Keys{
        0, ze::ScalarKeyPredicate::range(ze::KeyBound::included(text_key(key_of(rows / 4))),
                                         ze::KeyBound::excluded(text_key(key_of(3 * rows / 4))))}});
  }

  uint64_t radius_walk() {
    const ze::PointFilter filter = ze::PointFilter::radius(kRadiusMetres, 5, 45);
    ze::PointCover cover = must(ze::radius_cell_ranges(filter));
    return walk(ze::DriverPlan{ze::DriverPlan::Spatial{filter, point, cover.ranges, 0}});
  }

  uint64_t box_walk() {
    ze::GeometryCover cover = must(ze::geometry_filter_cover(
        ze::GeometryPredicate::of(ze::GeometryPredicate::Kind::Intersects, square(4, 44, 2))));
    return walk(ze::DriverPlan{ze::DriverPlan::Geometry{geometry, cover.ranges, 0, cover.box}});
  }

  uint64_t nearest_walks(const std::vector<ze::Position>& at) {
    uint64_t count = 0;
    for (const ze::Position& centre : at) {
      ze::RingSearch ring =
          ze::RingSearch::create(point, kNearest, std::nullopt, centre.x, centre.y);
      ze::DriverOpenOptions options;
      options.ring = &ring;
      ze::DriverCursor cursor = must_walk(ze::open_candidate_driver(
          db, items,
          ze::DriverPlan{ze::DriverPlan::Nearest{std::nullopt, point, centre.x, centre.y}}, {},
          std::move(options)));
      ze::BudgetMeter meter{ze::QueryBudget{}};
      for (uint64_t i = 0; i < kNearest && must_walk(cursor.next_candidate(meter)); ++i) ++count;
    }
    return count;
  }
};

// ---------------------------------------------------------------------------------------------
// SQLite

struct SqliteSide {
  sqlite3* db = nullptr;
  uint64_t rows;

  SqliteSide(const std::string& dir, const std::vector<Row>& data) : rows(data.size()) {
    check_sqlite(nullptr, sqlite3_open((dir + "/db").c_str(), &db), "open");
    sqlite_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-524288;");
    sqlite_exec(db,
                "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, k TEXT);"
                "CREATE VIRTUAL TABLE pts USING rtree(id, min_x, max_x, min_y, max_y);"
                "CREATE VIRTUAL TABLE boxes USING rtree(id, min_x, max_x, min_y, max_y);"
                "BEGIN");
    sqlite3_stmt *row = nullptr, *pt = nullptr, *box = nullptr;
    sqlite_prepare(db, "INSERT INTO t VALUES(?, ?, ?)", &row);
    sqlite_prepare(db, "INSERT INTO pts VALUES(?, ?, ?, ?, ?)", &pt);
    sqlite_prepare(db, "INSERT INTO boxes VALUES(?, ?, ?, ?, ?)", &box);
    for (uint64_t i = 0; i < data.size(); ++i) {
      const Row& r = data[i];
      const auto id = static_cast<sqlite3_int64>(i + 1);
      const std::string key = key_of(i);
      sqlite3_bind_int64(row, 1, id);
      sqlite3_bind_int64(row, 2, static_cast<sqlite3_int64>(i));
      sqlite3_bind_text(row, 3, key.c_str(), -1, SQLITE_TRANSIENT);
      check_sqlite(db, sqlite3_step(row), "insert");
      sqlite3_reset(row);
      const double pv[4] = {r.lon, r.lon, r.lat, r.lat};
      const double bv[4] = {r.area_lon, r.area_lon + kSquare, r.area_lat, r.area_lat + kSquare};
      for (auto [stmt, v] : {std::pair{pt, pv}, std::pair{box, bv}}) {
        sqlite3_bind_int64(stmt, 1, id);
        for (int c = 0; c < 4; ++c) sqlite3_bind_double(stmt, c + 2, v[c]);
        check_sqlite(db, sqlite3_step(stmt), "insert");
        sqlite3_reset(stmt);
      }
    }
    for (sqlite3_stmt* stmt : {row, pt, box}) sqlite3_finalize(stmt);
    sqlite_exec(db, "COMMIT; CREATE INDEX t_n ON t(n); CREATE UNIQUE INDEX t_k ON t(k);");
  }
  ~SqliteSide() { sqlite3_close(db); }

  // Steps every row of `sql` with its bound doubles or texts; answers the rows.
  uint64_t step_all(const char* sql, const std::vector<double>& numbers,
                    const std::vector<std::string>& texts = {}) {
    sqlite3_stmt* stmt = nullptr;
    sqlite_prepare(db, sql, &stmt);
    int at = 1;
    for (double v : numbers) sqlite3_bind_double(stmt, at++, v);
    for (const std::string& t : texts)
      sqlite3_bind_text(stmt, at++, t.c_str(), -1, SQLITE_TRANSIENT);
    uint64_t count = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) count += sqlite3_column_int64(stmt, 0) != 0;
    check_sqlite(db, rc, sql);
    sqlite3_finalize(stmt);
    return count;
  }
};

}  // namespace

// Runs `body` and records the candidates it answers per second as the rate of `work`.
template <class F>
void measure(Round& round, const std::string& work, F&& body) {
  const auto start = std::chrono::steady_clock::now();
  const uint64_t count = body();
  round.rate(work, double(count), seconds_since(start));
}

int main() {
  const uint64_t rows = row_count(1000000);
  const std::vector<Row> data = make_rows(rows);
  const std::vector<ze::Position> at = centres();
  const double lo = double(rows / 4), hi = double(3 * rows / 4);
  const std::string key_lo = key_of(rows / 4), key_hi = key_of(3 * rows / 4);
  auto radius_box = ze::radius_bbox(5, 45, kRadiusMetres);
  if (!radius_box) return 1;
  const ze::GeoBox b = *radius_box;
  // Loaded once, outside the rounds: the rounds only walk.
  const std::string engine_dir = scratch_dir("walks", "engine-data");
  const std::string sqlite_dir = scratch_dir("walks", "sqlite-data");
  std::filesystem::create_directories(engine_dir);
  std::filesystem::create_directories(sqlite_dir);
  auto engine_side = std::make_unique<EngineSide>(engine_dir, data);
  auto sqlite_side = std::make_unique<SqliteSide>(sqlite_dir, data);
  EngineSide& engine = *engine_side;
  SqliteSide& sqlite = *sqlite_side;
  Interleaved runs("walks");
  runs.side("engine", [&](Round& round) {
    measure(round, "scalar up", [&] { return engine.scalar_walk(false); });
    measure(round, "scalar down", [&] { return engine.scalar_walk(true); });
    measure(round, "external keys", [&] { return engine.keys_walk(); });
    measure(round, "points in radius", [&] { return engine.radius_walk(); });
    measure(round, "geometry in box", [&] { return engine.box_walk(); });
    measure(round, "ring 10 of 1000", [&] { return engine.nearest_walks(at); });
  });
  runs.side("sqlite", [&](Round& round) {
    measure(round, "scalar up", [&] {
      return sqlite.step_all("SELECT rowid FROM t WHERE n >= ? AND n < ? ORDER BY n", {lo, hi});
    });
    measure(round, "scalar down", [&] {
      return sqlite.step_all("SELECT rowid FROM t WHERE n >= ? AND n < ? ORDER BY n DESC",
                             {lo, hi});
    });
    measure(round, "external keys", [&] {
      return sqlite.step_all("SELECT rowid FROM t WHERE k >= ? AND k < ? ORDER BY k", {},
                             {key_lo, key_hi});
    });
    measure(round, "points in radius", [&] {
      return sqlite.step_all(
          "SELECT id FROM pts WHERE min_x >= ? AND max_x <= ? AND min_y >= ? AND max_y <= ?",
          {b.west, b.east, b.south, b.north});
    });
    measure(round, "geometry in box", [&] {
      return sqlite.step_all(
          "SELECT id FROM boxes WHERE max_x >= ? AND min_x <= ? AND max_y >= ? AND min_y <= ?",
          {4, 6, 44, 46});
    });
  });
  runs.run();
  std::printf("walks over %llu rows\n", static_cast<unsigned long long>(rows));
  std::vector<Comparison> table;
  for (const char* work :
       {"scalar up", "scalar down", "external keys", "points in radius", "geometry in box"})
    table.push_back(Comparison{work, "engine", "sqlite", 1.0});
  runs.print("candidates per second: the engine's walks beside SQLite's index ranges", table);
  print_values(runs.samples(), {"ring 10 of 1000"}, {"engine"}, "candidates per second");
  engine_side.reset();
  sqlite_side.reset();
  std::filesystem::remove_all(engine_dir);
  std::filesystem::remove_all(sqlite_dir);
  return 0;
}
