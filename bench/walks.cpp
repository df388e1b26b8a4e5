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
//
// A second collection holds as many documents: body (text, a text index), twelve words drawn
// with Zipf frequencies (exponent 1) from 10,000 made-up words of 5 to 7 letters, and emb (16
// lanes; absent on every tenth row) under an exact and a quantized index; a third holds the
// vectors of the first ZV_BENCH_VAMANA_ROWS documents (default min(rows, 20,000): the Vamana
// insert is slow) under a Vamana index. SQLite holds the bodies in a table under an FTS5 index
// (external content), and per row with a vector its 6-byte locator and its 30-byte quantized
// record in two rowid tables.
//   text any / all     the merge of two frequent words (ranks 3 and 8) beside FTS5's 'a OR b'
//                      and 'a AND b'
//   text phrase        the same two words; the walk yields every row holding both (adjacency
//                      is the residual filter's), FTS5's phrase '"a b"' only the adjacent ones
//   text search        the typo-tolerant merge of a misspelt first word and the second, beside
//                      FTS5 matching the same expansion, '(t1 OR t2 ...) AND (u1 OR ...)'
//   exact vector       the exact index's locators, beside stepping the locator table
//   exact + vectorless the same, then the rows without a vector, beside the locator table
//                      followed by the bodies' rows that have no locator (NOT EXISTS)
//   quantized / vamana the key-order scans of the quantized entries and the Vamana nodes,
//                      beside stepping the table of quantized records, all of it or the rows
//                      of the Vamana collection (SQLite has no vector index: the rowid table of
//                      the same records is its comparable range)
// The rate is candidates per second, each side counting its own answers; the ring search
// counts the 10,000 candidates it yields.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_documents.h"
#include "bench_engine.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/geometry/geometry_json.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/src/query/model/geometry_cover.h"
#include "core/engine/src/query/model/point_cover.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"

namespace ze = zorvial::engine;

namespace {

constexpr uint64_t kCacheBytes = uint64_t{512} << 20;
constexpr uint64_t kPerTx = 1000;
constexpr double kRadiusMetres = 167000;
constexpr double kSquare = 0.01;
constexpr int kCentres = 1000;
constexpr uint64_t kNearest = 10;
constexpr size_t kLanes = 16;
constexpr uint64_t kVectorlessEvery = 10;  // rows 0, 10, 20, ... hold no vector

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

uint64_t vamana_rows(uint64_t rows) {
  return std::min(rows, env_or("ZV_BENCH_VAMANA_ROWS", 20000));
}

bool has_vector(uint64_t i) { return i % kVectorlessEvery != 0; }

std::vector<double> lanes_of(uint64_t i) {
  std::mt19937_64 random(i ^ 0x9e3779b97f4a7c15);
  std::uniform_real_distribution<double> lane(-1, 1);
  std::vector<double> out(kLanes);
  for (double& v : out) v = lane(random);
  return out;
}

// The two query words, and the first misspelt (its last letter changed) for the search.
struct TextWords {
  std::string first, second, misspelt;
};

TextWords text_words(const Documents& documents) {
  TextWords words{documents.word(3), documents.word(8), documents.word(3)};
  words.misspelt.back() = words.misspelt.back() == 'z' ? 'a' : char(words.misspelt.back() + 1);
  return words;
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
  ze::CollectionId items, docs, graph;
  ze::IndexDescriptor scalar, point, geometry, text, exact, quantized, vamana;
  uint64_t rows;

  EngineSide(const std::string& dir, const std::vector<Row>& data, const Documents& documents)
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
    load_documents(documents);
  }

  void load_documents(const Documents& documents) {
    docs = must(db.create_collection("public", "docs",
                                     {ze::LayoutField{"body", ze::Kind{ze::Kind::Text}},
                                      ze::LayoutField{"emb", ze::Kind::vector(kLanes)}},
                                     {}, {}));
    must(ze::flush_allocators(db));
    for (uint64_t i = 0; i < rows; ++i) {
      ze::JsonValue row = ze::JsonValue::object({{"body", ze::JsonValue(documents.body(i))}});
      if (has_vector(i))
        row = ze::JsonValue::object(
            {{"body", ze::JsonValue(documents.body(i))}, {"emb", vector_json(i)}});
      must(ze::put_entry(db, docs, key_of(i), std::move(row)));
      if ((i + 1) % kPerTx == 0) must(ze::flush_allocators(db));
    }
    graph = must(db.create_collection("public", "graph",
                                      {ze::LayoutField{"emb", ze::Kind::vector(kLanes)}}, {}, {}));
    must(ze::flush_allocators(db));
    for (uint64_t i = 0; i < vamana_rows(rows); ++i) {
      ze::JsonValue row = ze::JsonValue::object({});
      if (has_vector(i)) row = ze::JsonValue::object({{"emb", vector_json(i)}});
      must(ze::put_entry(db, graph, key_of(i), std::move(row)));
      if ((i + 1) % kPerTx == 0) must(ze::flush_allocators(db));
    }
    must(ze::flush_allocators(db));
    text = build("docs_body", "body", ze::Kind{ze::Kind::Text}, ze::IndexFamily::Text, 0x10, false,
                 docs);
    exact = build("docs_exact", "emb", ze::Kind::vector(kLanes), ze::IndexFamily::ExactVector, 0x4,
                  false, docs);
    quantized = build("docs_quantized", "emb", ze::Kind::vector(kLanes),
                      ze::IndexFamily::QuantizedVector, 0x20, false, docs);
    vamana = build("graph_vamana", "emb", ze::Kind::vector(kLanes), ze::IndexFamily::VamanaGraph,
                   0x8000, false, graph);
  }

  static ze::JsonValue vector_json(uint64_t i) {
    ze::JsonArray lanes;
    for (double v : lanes_of(i)) lanes.emplace_back(v);
    return ze::JsonValue(std::move(lanes));
  }

  ze::IndexDescriptor build(const char* name, const char* field, ze::Kind kind,
                            ze::IndexFamily family, uint64_t admission, bool own_tree) {
    return build(name, field, kind, family, admission, own_tree, items);
  }

  ze::IndexDescriptor build(const char* name, const char* field, ze::Kind kind,
                            ze::IndexFamily family, uint64_t admission, bool own_tree,
                            ze::CollectionId collection) {
    ze::IndexRequest request;
    request.collection = collection;
    request.name = name;
    request.field = field;
    request.kind = kind;
    request.family = family;
    request.admission_bits = admission;
    request.per_index_tree = own_tree;
    ze::IndexId id = create_built_index(db, request);
    return must(ze::read_index_descriptor(db, id));
  }

  // Walks the plan over `items` to its end; answers the candidates.
  uint64_t walk(const ze::DriverPlan& plan, ze::DriverOpenOptions options = {}) {
    return walk_to_end(
        must_walk(ze::open_candidate_driver(db, items, plan, {}, std::move(options))));
  }

  static uint64_t walk_to_end(ze::DriverCursor cursor) {
    ze::BudgetMeter meter{ze::QueryBudget{}};
    uint64_t count = 0;
    while (must_walk(cursor.next_candidate(meter))) ++count;
    return count;
  }

  ze::TextQuery text_query(const std::string& words, ze::TextMode mode) {
    return must(ze::resolve_text_query(db, docs, text.id, words, mode));
  }

  uint64_t text_walk(const ze::TextQuery& query) {
    return walk_to_end(must_walk(ze::open_candidate_driver(
        db, docs, ze::DriverPlan{ze::DriverPlan::Text{std::nullopt, query}}, {}, {})));
  }

  // A vector index's walk over the rows of `collection`; `vectorless`: the exact walk goes on
  // with the rows without one.
  uint64_t vector_walk(ze::CollectionId collection, const ze::DriverPlan& plan,
                       bool vectorless = false) {
    ze::DriverCursor cursor = must_walk(ze::open_candidate_driver(db, collection, plan, {}, {}));
    if (vectorless) cursor = must_walk(ze::prepare_exact_vector_walk(std::move(cursor), db));
    return walk_to_end(std::move(cursor));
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

  SqliteSide(const std::string& dir, const std::vector<Row>& data, const Documents& documents)
      : rows(data.size()) {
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
    load_documents(documents);
  }

  // The bodies under FTS5, and the locator and quantized record of each row with a vector.
  void load_documents(const Documents& documents) {
    sqlite_exec(db,
                "CREATE TABLE d(id INTEGER PRIMARY KEY, body TEXT);"
                "CREATE VIRTUAL TABLE fts USING fts5(body, content='d', content_rowid='id');"
                "CREATE TABLE locs(id INTEGER PRIMARY KEY, loc BLOB);"
                "CREATE TABLE codes(id INTEGER PRIMARY KEY, code BLOB);"
                "BEGIN");
    sqlite3_stmt *doc = nullptr, *loc = nullptr, *code = nullptr;
    sqlite_prepare(db, "INSERT INTO d VALUES(?, ?)", &doc);
    sqlite_prepare(db, "INSERT INTO locs VALUES(?, ?)", &loc);
    sqlite_prepare(db, "INSERT INTO codes VALUES(?, ?)", &code);
    std::mt19937_64 random(5);
    for (uint64_t i = 0; i < rows; ++i) {
      const auto id = static_cast<sqlite3_int64>(i + 1);
      const std::string body = documents.body(i);
      sqlite3_bind_int64(doc, 1, id);
      sqlite3_bind_text(doc, 2, body.c_str(), -1, SQLITE_TRANSIENT);
      check_sqlite(db, sqlite3_step(doc), "insert");
      sqlite3_reset(doc);
      if (!has_vector(i)) continue;
      uint8_t bytes[kLanes + 14];
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      for (auto [stmt, size] : {std::pair{loc, size_t{6}}, std::pair{code, sizeof bytes}}) {
        sqlite3_bind_int64(stmt, 1, id);
        sqlite3_bind_blob(stmt, 2, bytes, int(size), SQLITE_TRANSIENT);
        check_sqlite(db, sqlite3_step(stmt), "insert");
        sqlite3_reset(stmt);
      }
    }
    for (sqlite3_stmt* stmt : {doc, loc, code}) sqlite3_finalize(stmt);
    sqlite_exec(db, "COMMIT; INSERT INTO fts(fts) VALUES('rebuild');");
  }
  ~SqliteSide() { sqlite3_close(db); }

  // Steps every row of `sql` with its bound doubles or texts, reading the blob of a second
  // column where there is one; answers the rows.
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
    const bool blob = sqlite3_column_count(stmt) > 1;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      count += sqlite3_column_int64(stmt, 0) != 0;
      if (blob && sqlite3_column_blob(stmt, 1) == nullptr && sqlite3_column_bytes(stmt, 1) != 0)
        std::abort();
    }
    check_sqlite(db, rc, sql);
    sqlite3_finalize(stmt);
    return count;
  }
};

}  // namespace

// The FTS5 query of a resolved search: each group's terms OR'd, the groups AND'd.
std::string fts5_search(const ze::TextQuery& query) {
  std::string out;
  for (const std::vector<ze::TermExpansion>& group : query.groups) {
    out += out.empty() ? "(" : " AND (";
    for (size_t m = 0; m < group.size(); ++m)
      out += (m ? " OR \"" : "\"") + query.terms[group[m].term] + "\"";
    out += ")";
  }
  return out;
}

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
  const Documents documents;
  const TextWords words = text_words(documents);
  const std::string pair = words.first + " " + words.second;
  // Loaded once, outside the rounds: the rounds only walk.
  const std::string engine_dir = scratch_dir("walks", "engine-data");
  const std::string sqlite_dir = scratch_dir("walks", "sqlite-data");
  std::filesystem::create_directories(engine_dir);
  std::filesystem::create_directories(sqlite_dir);
  auto engine_side = std::make_unique<EngineSide>(engine_dir, data, documents);
  auto sqlite_side = std::make_unique<SqliteSide>(sqlite_dir, data, documents);
  EngineSide& engine = *engine_side;
  SqliteSide& sqlite = *sqlite_side;
  // Resolved once: the rounds time the walks, not the resolution.
  const ze::TextQuery any = engine.text_query(pair, ze::TextMode::Any);
  const ze::TextQuery all = engine.text_query(pair, ze::TextMode::All);
  const ze::TextQuery phrase = engine.text_query(pair, ze::TextMode::Phrase);
  const ze::TextQuery search =
      engine.text_query(words.misspelt + " " + words.second, ze::TextMode::Search);
  const std::string fts_any = words.first + " OR " + words.second;
  const std::string fts_all = words.first + " AND " + words.second;
  const std::string fts_phrase = "\"" + pair + "\"";
  const std::string fts_search = fts5_search(search);
  const ze::DriverPlan exact{ze::DriverPlan::ExactVector{engine.exact}};
  const ze::DriverPlan quantized{ze::DriverPlan::QuantizedVector{engine.quantized}};
  const ze::DriverPlan vamana{ze::DriverPlan::VamanaVector{engine.vamana}};
  const char* fts_match = "SELECT rowid FROM fts WHERE fts MATCH ?";
  Interleaved runs("walks");
  runs.side("engine", [&](Round& round) {
    measure(round, "scalar up", [&] { return engine.scalar_walk(false); });
    measure(round, "scalar down", [&] { return engine.scalar_walk(true); });
    measure(round, "external keys", [&] { return engine.keys_walk(); });
    measure(round, "points in radius", [&] { return engine.radius_walk(); });
    measure(round, "geometry in box", [&] { return engine.box_walk(); });
    measure(round, "ring 10 of 1000", [&] { return engine.nearest_walks(at); });
    measure(round, "text any", [&] { return engine.text_walk(any); });
    measure(round, "text all", [&] { return engine.text_walk(all); });
    measure(round, "text phrase", [&] { return engine.text_walk(phrase); });
    measure(round, "text search", [&] { return engine.text_walk(search); });
    measure(round, "exact vector", [&] { return engine.vector_walk(engine.docs, exact); });
    measure(round, "exact + vectorless",
            [&] { return engine.vector_walk(engine.docs, exact, true); });
    measure(round, "quantized", [&] { return engine.vector_walk(engine.docs, quantized); });
    measure(round, "vamana", [&] { return engine.vector_walk(engine.graph, vamana); });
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
    measure(round, "text any", [&] { return sqlite.step_all(fts_match, {}, {fts_any}); });
    measure(round, "text all", [&] { return sqlite.step_all(fts_match, {}, {fts_all}); });
    measure(round, "text phrase", [&] { return sqlite.step_all(fts_match, {}, {fts_phrase}); });
    measure(round, "text search", [&] { return sqlite.step_all(fts_match, {}, {fts_search}); });
    auto locators = [&] { return sqlite.step_all("SELECT id, loc FROM locs", {}); };
    measure(round, "exact vector", locators);
    measure(round, "exact + vectorless", [&] {
      return sqlite.step_all(
          "SELECT id, loc FROM locs UNION ALL "
          "SELECT id, NULL FROM d WHERE NOT EXISTS (SELECT 1 FROM locs WHERE locs.id = d.id)",
          {});
    });
    measure(round, "quantized", [&] { return sqlite.step_all("SELECT id, code FROM codes", {}); });
    measure(round, "vamana", [&] {
      return sqlite.step_all("SELECT id, code FROM codes WHERE id <= ?",
                             {double(vamana_rows(rows))});
    });
  });
  runs.run();
  std::printf("walks over %llu rows (the Vamana scan over %llu)\n",
              static_cast<unsigned long long>(rows),
              static_cast<unsigned long long>(vamana_rows(rows)));
  std::printf("text words '%s' and '%s'; the search '%s %s' expands to FTS5 %s\n",
              words.first.c_str(), words.second.c_str(), words.misspelt.c_str(),
              words.second.c_str(), fts_search.c_str());
  std::vector<Comparison> table;
  for (const char* work : {"scalar up", "scalar down", "external keys", "points in radius",
                           "geometry in box", "text any", "text all"})
    table.push_back(Comparison{work, "engine", "sqlite", 1.0});
  table.push_back(Comparison{"text phrase", "engine", "sqlite", 1.0,
                             "the walk yields every row with both words, FTS5 the adjacent"});
  table.push_back(Comparison{"text search", "engine", "sqlite", 1.0});
  for (const char* work : {"exact vector", "exact + vectorless", "quantized", "vamana"})
    table.push_back(Comparison{work, "engine", "sqlite", 1.0,
                               "SQLite: a rowid table of the same records (no vector index)"});
  runs.print("candidates per second: the engine's walks beside SQLite's index ranges", table);
  print_values(runs.samples(), {"ring 10 of 1000"}, {"engine"}, "candidates per second");
  engine_side.reset();
  sqlite_side.reset();
  std::filesystem::remove_all(engine_dir);
  std::filesystem::remove_all(sqlite_dir);
  return 0;
}
