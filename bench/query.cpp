// Queries end to end: each query prepared (prepare_query) and driven page by page until done,
// as a caller of the engine runs it, beside SQLite (B-tree indexes, FTS5, R*Tree, a recursive
// CTE), Xapian, a roofline vector kernel and hnswlib on the same generated rows. Every side
// loads its data once; the interleaved rounds only query. The rate is queries per second.
//
// The rows (fixed seeds): ZV_BENCH_ROWS rows (default 1,000,000) of one collection, row i
// holding n (int, uniform in [0, rows)), m (int, a permutation of [0, rows): unique), g (int,
// i mod rows/100: 100 rows per value), body (text: twelve words drawn with Zipf frequencies from
// 10,000 made-up words) and loc (a point, uniform in lon 0..10, lat 40..50); n, m and g under
// scalar indexes, body under a text index, loc under a point index. SQLite holds the same rows
// in a table with indexes on n, m and g, the bodies under FTS5 (external content) and the
// points in an R*Tree; Xapian holds the bodies (positions kept, BM25).
//
// Subsets, where an index build over every row would not finish within a run:
//   vectors   ZV_BENCH_VECTOR_ROWS (default min(rows, 100,000)) vectors of 128 lanes in 100
//             Gaussian clusters, a collection of their own with an exact and a quantized index;
//             the roofline and one hnswlib index hold the same vectors
//   vamana    the first ZV_BENCH_VAMANA_ROWS (default all) of them, a collection
//             with a Vamana index, beside a second hnswlib index over the same vectors
//   graph     the first ZV_BENCH_GRAPH_ROWS rows (default min(rows, 100,000)) each link to 10
//             others of them (distinct, uniform) with an edge property w (int, 0..99); SQLite
//             holds the edges in a table edges(src, dst, w) with an index on (src, w, dst)
// SQLite runs without ANALYZE: with its statistics the recursive CTE builds a Bloom filter over
// the whole edge table at every recursive step, a hundred times slower.
//
// Works (ZV_BENCH_QUERIES queries each, default 100, each with its own parameters):
//   range order        n in [a, a + rows/100) ORDER BY m LIMIT 10
//   equality           g = v (100 rows)
//   bm25 or / and      BM25 top 10 of two words (Zipf ranks 20 to 219) 'a OR b', 'a AND b'
//   phrase             BM25 top 10 of the phrase "a b"; FTS5 ORDER BY bm25() LIMIT 10, Xapian
//                      BM25 (k1 1.2, b 0.75)
//   exact top10        the 10 nearest vectors (squared L2), beside bench_vector's exact roofline
//                      (vector_bench.h: the store's binary64 in-order sums, vectors side by
//                      side, over the same vectors in memory; bench_vector's data, size and k)
//   quantized top10    the quantized index, and the Vamana index, each at the smallest ef whose
//   vamana top10       recall@10 reaches 0.9, beside hnswlib (M 16, ef_construction 200) at its
//                      smallest ef that reaches 0.9; the recall of every side against the exact
//                      answer (f64 brute force) is printed
//   nearest 10         the 10 nearest points to a position; SQLite: R*Tree boxes growing from 2 km
//                      until 10 points lie within the box's inscribed circle, each survivor tested
//                      with GeographicLib's inverse geodesic
//   within 10 km       the points within 10 km of a position (the R*Tree box of the circle, then
//                      the geodesic test)
//   2-hop traversal    the rows reached from a row in 1 or 2 hops over edges with w < 50;
//                      SQLite: a recursive CTE over the edge table
// Before the rounds every query is answered once by every side; the answers of the exact works
// (all but BM25 and the approximate ones) are compared and the agreement printed. The rows each
// side touches are printed per work: the engine's page work counters summed over its pages,
// SQLite's result rows and virtual machine steps (SQLITE_STMTSTATUS_VM_STEP), both as means per
// query. Works named as arguments ("range order", "bm25 or", ...) run alone, after the same loads.
#include <hnswlib/hnswlib.h>
#include <sqlite3.h>
#include <xapian.h>

#include <GeographicLib/Geodesic.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <queue>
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
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/exec/run/drive_candidates.h"
#include "core/engine/src/query/graph/edge_predicates.h"
#include "core/engine/src/query/plan/prepare_query.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "vector_bench.h"

namespace ze = zorvial::engine;

namespace {

constexpr uint64_t kCacheBytes = uint64_t{1} << 30;
constexpr uint64_t kPerTx = 1000;
using vector_bench::kHnswEfConstruction;
using vector_bench::kHnswM;
using vector_bench::kLanes;
using vector_bench::kRecallGoal;
constexpr uint64_t kTop = vector_bench::kK;
constexpr uint64_t kEdgesPerRow = 10;
constexpr int64_t kWeightBelow = 50;
constexpr double kWithinMetres = 10000;
constexpr uint64_t kEfs[] = {10, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512};

uint64_t query_count() { return env_or("ZV_BENCH_QUERIES", 100); }
uint64_t vector_rows(uint64_t rows) {
  return std::min(rows, env_or("ZV_BENCH_VECTOR_ROWS", vector_bench::kDefaultVectors));
}
uint64_t vamana_rows(uint64_t vectors) {
  return std::min(vectors, env_or("ZV_BENCH_VAMANA_ROWS", vectors));
}
uint64_t graph_rows(uint64_t rows) { return std::min(rows, env_or("ZV_BENCH_GRAPH_ROWS", 100000)); }

// ---------------------------------------------------------------------------------------------
// The data

struct Row {
  int64_t n, m, g;
  double lon, lat;
};

std::vector<Row> make_rows(uint64_t count) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> lon(0, 10), lat(40, 50);
  std::vector<int64_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  const uint64_t groups = std::max<uint64_t>(1, count / 100);
  std::vector<Row> rows(count);
  for (uint64_t i = 0; i < count; ++i)
    rows[i] =
        Row{int64_t(random() % count), order[i], int64_t(i % groups), lon(random), lat(random)};
  return rows;
}

// Vector i is lanes [i * 128, (i + 1) * 128); queries are members plus a little noise.
using vector_bench::make_vectors;
using vector_bench::Vectors;

// The edges among the first `rows` rows: 10 distinct destinations per source, none itself.
struct Edge {
  uint64_t source, destination;
  int64_t w;
};

std::vector<Edge> make_edges(uint64_t rows) {
  std::vector<Edge> out;
  if (rows < kEdgesPerRow + 1) return out;
  std::mt19937_64 random(99);
  for (uint64_t s = 0; s < rows; ++s) {
    std::set<uint64_t> taken;
    while (taken.size() < kEdgesPerRow) {
      uint64_t d = random() % rows;
      if (d != s && taken.insert(d).second) out.push_back(Edge{s, d, int64_t(random() % 100)});
    }
  }
  return out;
}

// One answer: the row numbers (sequences, 1-based), in the order the side gave them.
using Answer = std::vector<uint64_t>;

// The exact 10 nearest of `query` (squared L2 in f64, ties by number), as 1-based numbers.
Answer exact_nearest(const Vectors& v, uint64_t count, const float* query) {
  using Entry = std::pair<double, uint64_t>;
  std::priority_queue<Entry> top;
  for (uint64_t i = 0; i < count; ++i) {
    const float* c = v.at(i);
    double d = 0;
    for (size_t lane = 0; lane < kLanes; ++lane) {
      const double x = double(c[lane]) - double(query[lane]);
      d = d + x * x;
    }
    Entry e{d, i + 1};
    if (top.size() < kTop) {
      top.push(e);
    } else if (e < top.top()) {
      top.pop();
      top.push(e);
    }
  }
  Answer out(top.size());
  for (size_t i = top.size(); i-- > 0; top.pop()) out[i] = top.top().second;
  return out;
}

// The share of the truth's numbers that the answers hold, over every query.
double recall(const std::vector<Answer>& found, const std::vector<Answer>& truth) {
  uint64_t hits = 0, total = 0;
  for (size_t q = 0; q < truth.size(); ++q) {
    const std::set<uint64_t> want(truth[q].begin(), truth[q].end());
    for (uint64_t id : found[q]) hits += want.count(id);
    total += truth[q].size();
  }
  return total ? double(hits) / double(total) : 1.0;
}

// ---------------------------------------------------------------------------------------------
// Query parameters, the same for every side

struct TextPair {
  std::string first, second;
};

struct Params {
  std::vector<int64_t> range_low, equal_value;
  std::vector<TextPair> words;
  std::vector<std::pair<double, double>> positions;  // (lon, lat)
  std::vector<uint64_t> starts;                      // traversal start rows
};

Params make_params(uint64_t rows, uint64_t graph, const Documents& documents) {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> lon(1, 9), lat(41, 49);
  Params p;
  const uint64_t groups = std::max<uint64_t>(1, rows / 100);
  for (uint64_t q = 0; q < query_count(); ++q) {
    p.range_low.push_back(int64_t(random() % rows));
    p.equal_value.push_back(int64_t(random() % groups));
    const size_t a = 20 + random() % 200, b = 20 + random() % 200;
    p.words.push_back({documents.word(a), documents.word(a == b ? b + 1 : b)});
    p.positions.emplace_back(lon(random), lat(random));
    p.starts.push_back(graph ? random() % graph : 0);
  }
  return p;
}

// ---------------------------------------------------------------------------------------------
// The engine

// The value of a query result; its error ends the run.
template <class T>
T must_query(ze::QResult<T> r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().to_error().display().c_str());
    std::abort();
  }
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// Prints how long the load step `what` took, on stderr, and restarts the clock.
void phase(std::chrono::steady_clock::time_point& start, const char* what) {
  std::fprintf(stderr, "%s: %.1f s\n", what, seconds_since(start));
  start = std::chrono::steady_clock::now();
}

struct EngineAnswer {
  Answer rows;
  ze::QueryWork work;
};

struct EngineSide {
  ze::Database db;
  ze::CollectionId items, vecs, vgraph;
  ze::IndexId n, m, g, body, loc, exact, quantized, vamana;
  ze::EdgeTypeId links{};

  EngineSide(const std::string& dir, const std::vector<Row>& data, const Documents& documents,
             const Vectors& vectors, uint64_t vamana_count, const std::vector<Edge>& edges)
      : db(must(ze::open_database(dir + "/db", bench_store_config(kCacheBytes)))) {
    auto start = std::chrono::steady_clock::now();
    items = must(db.create_collection("public", "items",
                                      {ze::LayoutField{"n", ze::Kind{ze::Kind::Int}},
                                       ze::LayoutField{"m", ze::Kind{ze::Kind::Int}},
                                       ze::LayoutField{"g", ze::Kind{ze::Kind::Int}},
                                       ze::LayoutField{"body", ze::Kind{ze::Kind::Text}},
                                       ze::LayoutField{"loc", ze::Kind{ze::Kind::Point}}},
                                      {}, {}));
    must(ze::flush_allocators(db));
    for (uint64_t i = 0; i < data.size(); ++i) {
      const Row& r = data[i];
      ze::JsonValue row = ze::JsonValue::object(
          {{"n", ze::JsonValue(r.n)},
           {"m", ze::JsonValue(r.m)},
           {"g", ze::JsonValue(r.g)},
           {"body", ze::JsonValue(documents.body(i))},
           {"loc", ze::geometry_to_geojson(ze::Geometry{ze::Geometry::Point{{r.lon, r.lat}}})}});
      check_sequence(must(ze::put_entry(db, items, key_of(i), std::move(row))), i);
      if ((i + 1) % kPerTx == 0) must(ze::flush_allocators(db));
    }
    must(ze::flush_allocators(db));
    phase(start, "engine rows");
    n = build(items, "items_n", "n", ze::Kind{ze::Kind::Int}, ze::IndexFamily::Scalar, 0, true);
    m = build(items, "items_m", "m", ze::Kind{ze::Kind::Int}, ze::IndexFamily::Scalar, 0, true);
    g = build(items, "items_g", "g", ze::Kind{ze::Kind::Int}, ze::IndexFamily::Scalar, 0, true);
    body = build(items, "items_body", "body", ze::Kind{ze::Kind::Text}, ze::IndexFamily::Text, 0x10,
                 false);
    loc = build(items, "items_loc", "loc", ze::Kind{ze::Kind::Point}, ze::IndexFamily::SpatialPoint,
                0x8, true);
    phase(start, "engine scalar, text and point indexes");
    vecs = put_vectors("vecs", vectors, vectors.count);
    exact = build(vecs, "vecs_exact", "emb", ze::Kind::vector(kLanes), ze::IndexFamily::ExactVector,
                  0x4, false);
    quantized = build(vecs, "vecs_quantized", "emb", ze::Kind::vector(kLanes),
                      ze::IndexFamily::QuantizedVector, 0x20, false);
    phase(start, "engine vectors, exact and quantized indexes");
    vgraph = put_vectors("vgraph", vectors, vamana_count);
    vamana = build(vgraph, "vgraph_vamana", "emb", ze::Kind::vector(kLanes),
                   ze::IndexFamily::VamanaGraph, 0x8000, false);
    phase(start, "engine Vamana index");
    link_edges(edges);
    phase(start, "engine edges");
  }

  // Row i must be sequence i + 1, the number every other side gives it.
  static void check_sequence(ze::EntityId id, uint64_t i) {
    if (id.sequence != i + 1) {
      std::fprintf(stderr, "row %llu got sequence %llu\n", static_cast<unsigned long long>(i),
                   static_cast<unsigned long long>(id.sequence));
      std::abort();
    }
  }

  ze::CollectionId put_vectors(const char* name, const Vectors& vectors, uint64_t count) {
    ze::CollectionId c = must(db.create_collection(
        "public", name, {ze::LayoutField{"emb", ze::Kind::vector(kLanes)}}, {}, {}));
    must(ze::flush_allocators(db));
    for (uint64_t v = 0; v < count; ++v) {
      ze::JsonArray lanes;
      lanes.reserve(kLanes);
      for (size_t lane = 0; lane < kLanes; ++lane) lanes.emplace_back(double(vectors.at(v)[lane]));
      check_sequence(
          must(ze::put_entry(db, c, key_of(v),
                             ze::JsonValue::object({{"emb", ze::JsonValue(std::move(lanes))}}))),
          v);
      if ((v + 1) % kPerTx == 0) must(ze::flush_allocators(db));
    }
    must(ze::flush_allocators(db));
    return c;
  }

  void link_edges(const std::vector<Edge>& edges) {
    if (edges.empty()) return;
    must(ze::admit_graph_feature(db));
    uint64_t in_tx = 0;
    for (const Edge& e : edges) {
      must(ze::link(db, ze::EntityId{items, e.source + 1}, "links",
                    ze::EntityId{items, e.destination + 1},
                    ze::JsonValue::object({{"w", ze::JsonValue(e.w)}})));
      if (++in_tx == kPerTx) {
        must(ze::flush_allocators(db));
        in_tx = 0;
      }
    }
    must(ze::flush_allocators(db));
    links = *must(ze::lookup_edge_type(db, "links"));
  }

  ze::IndexId build(ze::CollectionId collection, const char* name, const char* field, ze::Kind kind,
                    ze::IndexFamily family, uint64_t admission, bool own_tree) {
    ze::IndexRequest request;
    request.collection = collection;
    request.name = name;
    request.field = field;
    request.kind = kind;
    request.family = family;
    request.admission_bits = admission;
    request.per_index_tree = own_tree;
    ze::IndexId id = create_built_index(db, request);
    if (must(ze::read_index_descriptor(db, id)).state != ze::IndexState::Ready) {
      std::fprintf(stderr, "index %s did not become ready\n", name);
      std::abort();
    }
    return id;
  }

  // Prepares the query and drives its pages until one is done: the rows' sequences in page
  // order, and the work of every page.
  EngineAnswer run(ze::CollectionId collection, ze::OrderSpec order,
                   std::span<const ze::FilterSpec> filters, std::optional<uint64_t> limit) {
    ze::QuerySpec spec;
    spec.collection = collection;
    spec.order = std::move(order);
    spec.filters = filters;
    spec.limit = limit;
    ze::PreparedQuery query = must_query(ze::prepare_query(db, spec));
    must_query(ze::begin_query_run(query));
    EngineAnswer out;
    for (;;) {
      ze::QueryPage page = must_query(
          ze::drive_candidates(query, ze::QueryBudget{}, nullptr, ze::DriveMember::select_run()));
      for (const ze::PageRow& row : page.rows) out.rows.push_back(row.sequence);
      out.work.add(page.work);
      if (page.done) return out;
    }
  }

  EngineAnswer range_order(int64_t low, int64_t width) {
    const ze::FilterSpec filter = ze::FilterSpec::scalar(
        n, ze::ScalarFilter::range(
               ze::ScalarValueBound::included(ze::ScalarValue::of_int(low)),
               ze::ScalarValueBound::excluded(ze::ScalarValue::of_int(low + width))));
    return run(items, ze::OrderSpec{ze::OrderSpec::Scalar{m, 0}}, {&filter, 1}, kTop);
  }

  EngineAnswer equality(int64_t value) {
    const ze::FilterSpec filter =
        ze::FilterSpec::scalar(g, ze::ScalarFilter::eq(ze::ScalarValue::of_int(value)));
    return run(items, ze::OrderSpec{ze::OrderSpec::EntityId{}}, {&filter, 1}, std::nullopt);
  }

  EngineAnswer bm25(const TextPair& words, ze::TextMode mode) {
    return run(items,
               ze::OrderSpec{ze::OrderSpec::Bm25{body, words.first + " " + words.second, mode}}, {},
               kTop);
  }

  static std::vector<float> lanes_of(const float* query) {
    return std::vector<float>(query, query + kLanes);
  }

  EngineAnswer exact_top(const float* query) {
    return run(vecs, ze::OrderSpec{ze::OrderSpec::ExactVector{exact, lanes_of(query), 1}}, {},
               kTop);
  }

  EngineAnswer approximate_top(bool graph, uint64_t ef, const float* query) {
    return run(graph ? vgraph : vecs,
               ze::OrderSpec{ze::OrderSpec::ApproximateVector{graph ? vamana : quantized, ef,
                                                              lanes_of(query), 1}},
               {}, kTop);
  }

  EngineAnswer nearest(double lon, double lat) {
    return run(items, ze::OrderSpec{ze::OrderSpec::Distance{loc, lon, lat, 0}}, {}, kTop);
  }

  EngineAnswer within(double lon, double lat) {
    const ze::FilterSpec filter =
        ze::FilterSpec::point(loc, ze::PointFilter::radius(kWithinMetres, lon, lat));
    return run(items, ze::OrderSpec{ze::OrderSpec::EntityId{}}, {&filter, 1}, std::nullopt);
  }

  EngineAnswer two_hops(uint64_t start) {
    ze::FilterSpec::Traversal traversal;
    traversal.settings.edge_type = links;
    traversal.settings.start = ze::EntityId{items, start + 1};
    traversal.settings.context = ze::GraphContextId{0};
    traversal.settings.min_hops = 1;
    traversal.settings.max_hops = 2;
    traversal.settings.max_visited = 65536;
    traversal.settings.max_edge_work = 1000000;
    traversal.settings.max_results = 65536;
    ze::EdgeCondition below;
    below.property = "w";
    below.literal.kind = ze::EdgeLiteral::Kind::Int;
    below.literal.integer = kWeightBelow;
    below.comparison = uint8_t(ze::EdgePropertyPredicate::Op::Lt);
    traversal.edge_conditions.push_back(std::move(below));
    const ze::FilterSpec filter{std::move(traversal)};
    return run(items, ze::OrderSpec{ze::OrderSpec::EntityId{}}, {&filter, 1}, std::nullopt);
  }
};

// ---------------------------------------------------------------------------------------------
// SQLite

struct SqliteAnswer {
  Answer rows;
  uint64_t vm_steps = 0;
};

class SqliteSide {
 public:
  SqliteSide(const std::string& dir, const std::vector<Row>& data, const Documents& documents,
             const std::vector<Edge>& edges) {
    check_sqlite(nullptr, sqlite3_open((dir + "/db").c_str(), &db_), "open");
    sqlite_exec(db_,
                "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-1048576;");
    sqlite_exec(db_,
                "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, m INTEGER, g INTEGER, "
                "body TEXT, lon REAL, lat REAL);"
                "CREATE VIRTUAL TABLE pts USING rtree(id, min_lon, max_lon, min_lat, max_lat, "
                "+lon REAL, +lat REAL);"
                "CREATE TABLE edges(src INTEGER NOT NULL, dst INTEGER NOT NULL, w INTEGER NOT "
                "NULL);"
                "BEGIN");
    sqlite3_stmt *row = nullptr, *pt = nullptr, *edge = nullptr;
    sqlite_prepare(db_, "INSERT INTO t VALUES(?, ?, ?, ?, ?, ?, ?)", &row);
    sqlite_prepare(db_, "INSERT INTO pts VALUES(?, ?, ?, ?, ?, ?, ?)", &pt);
    sqlite_prepare(db_, "INSERT INTO edges VALUES(?, ?, ?)", &edge);
    for (uint64_t i = 0; i < data.size(); ++i) {
      const Row& r = data[i];
      const auto id = static_cast<sqlite3_int64>(i + 1);
      const std::string text = documents.body(i);
      sqlite3_bind_int64(row, 1, id);
      sqlite3_bind_int64(row, 2, r.n);
      sqlite3_bind_int64(row, 3, r.m);
      sqlite3_bind_int64(row, 4, r.g);
      sqlite3_bind_text(row, 5, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(row, 6, r.lon);
      sqlite3_bind_double(row, 7, r.lat);
      step_insert(row);
      // The R*Tree keeps 32-bit floats: the box is widened to hold the point.
      sqlite3_bind_int64(pt, 1, id);
      sqlite3_bind_double(pt, 2, std::nextafter(float(r.lon), -1000.0f));
      sqlite3_bind_double(pt, 3, std::nextafter(float(r.lon), 1000.0f));
      sqlite3_bind_double(pt, 4, std::nextafter(float(r.lat), -1000.0f));
      sqlite3_bind_double(pt, 5, std::nextafter(float(r.lat), 1000.0f));
      sqlite3_bind_double(pt, 6, r.lon);
      sqlite3_bind_double(pt, 7, r.lat);
      step_insert(pt);
    }
    for (const Edge& e : edges) {
      sqlite3_bind_int64(edge, 1, sqlite3_int64(e.source + 1));
      sqlite3_bind_int64(edge, 2, sqlite3_int64(e.destination + 1));
      sqlite3_bind_int64(edge, 3, e.w);
      step_insert(edge);
    }
    for (sqlite3_stmt* stmt : {row, pt, edge}) sqlite3_finalize(stmt);
    sqlite_exec(db_,
                "COMMIT; CREATE INDEX t_n ON t(n); CREATE INDEX t_m ON t(m); "
                "CREATE INDEX t_g ON t(g); CREATE INDEX edges_src ON edges(src, w, dst);"
                "CREATE VIRTUAL TABLE fts USING fts5(body, content='t', content_rowid='id');"
                "INSERT INTO fts(fts) VALUES('rebuild');");
    sqlite_prepare(db_, "SELECT id FROM t WHERE n >= ?1 AND n < ?2 ORDER BY m LIMIT 10", &range_);
    sqlite_prepare(db_, "SELECT id FROM t WHERE g = ?1", &equal_);
    sqlite_prepare(db_, "SELECT rowid FROM fts WHERE fts MATCH ?1 ORDER BY bm25(fts) LIMIT 10",
                   &match_);
    sqlite_prepare(db_,
                   "SELECT id, lon, lat FROM pts WHERE min_lon <= ?2 AND max_lon >= ?1 AND "
                   "min_lat <= ?4 AND max_lat >= ?3",
                   &box_);
    sqlite_prepare(db_,
                   "WITH RECURSIVE hop(node, depth) AS (SELECT ?1, 0 UNION "
                   "SELECT e.dst, hop.depth + 1 FROM hop CROSS JOIN edges e ON e.src = hop.node "
                   "WHERE hop.depth < 2 AND e.w < ?2) "
                   "SELECT DISTINCT node FROM hop WHERE node <> ?1 ORDER BY node",
                   &hops_);
  }
  ~SqliteSide() {
    for (sqlite3_stmt* stmt : {range_, equal_, match_, box_, hops_}) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  SqliteSide(const SqliteSide&) = delete;
  SqliteSide& operator=(const SqliteSide&) = delete;

  SqliteAnswer range_order(int64_t low, int64_t width) {
    sqlite3_bind_int64(range_, 1, low);
    sqlite3_bind_int64(range_, 2, low + width);
    return ids(range_);
  }

  SqliteAnswer equality(int64_t value) {
    sqlite3_bind_int64(equal_, 1, value);
    return ids(equal_);
  }

  SqliteAnswer match(const std::string& expression) {
    sqlite3_bind_text(match_, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
    return ids(match_);
  }

  SqliteAnswer two_hops(uint64_t start) {
    sqlite3_bind_int64(hops_, 1, sqlite3_int64(start + 1));
    sqlite3_bind_int64(hops_, 2, kWeightBelow);
    return ids(hops_);
  }

  // The points within `metres` of (lon, lat): the box of the circle, then the geodesic test.
  SqliteAnswer within(double lon, double lat, double metres) {
    std::vector<std::pair<double, uint64_t>> found;
    SqliteAnswer out;
    out.vm_steps = box_query(lon, lat, metres, found);
    for (const auto& [distance, id] : found) out.rows.push_back(id);
    std::sort(out.rows.begin(), out.rows.end());
    return out;
  }

  // The 10 nearest points: boxes of growing radius until 10 points lie within the radius.
  SqliteAnswer nearest(double lon, double lat) {
    SqliteAnswer out;
    for (double metres = 2000;; metres *= 2) {
      std::vector<std::pair<double, uint64_t>> found;
      out.vm_steps += box_query(lon, lat, metres, found);
      if (found.size() < kTop && metres < 2e7) continue;
      std::sort(found.begin(), found.end());
      for (size_t i = 0; i < std::min<size_t>(kTop, found.size()); ++i)
        out.rows.push_back(found[i].second);
      return out;
    }
  }

 private:
  static void step_insert(sqlite3_stmt* stmt) {
    if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
    sqlite3_reset(stmt);
  }

  SqliteAnswer ids(sqlite3_stmt* stmt) {
    SqliteAnswer out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
      out.rows.push_back(uint64_t(sqlite3_column_int64(stmt, 0)));
    check_sqlite(db_, rc, "query");
    out.vm_steps = uint64_t(sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1));
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return out;
  }

  // Appends (distance, id) of every point of the circle's box that lies within `metres`;
  // answers the virtual machine steps. The data lie far from the poles and the antimeridian.
  uint64_t box_query(double lon, double lat, double metres,
                     std::vector<std::pair<double, uint64_t>>& found) {
    constexpr double kMetresPerDegree = 110000;  // below the shortest degree of latitude
    const double dlat = metres / kMetresPerDegree;
    const double dlon = dlat / std::cos((std::fabs(lat) + dlat) * M_PI / 180);
    sqlite3_bind_double(box_, 1, lon - dlon);
    sqlite3_bind_double(box_, 2, lon + dlon);
    sqlite3_bind_double(box_, 3, lat - dlat);
    sqlite3_bind_double(box_, 4, lat + dlat);
    const GeographicLib::Geodesic& model = GeographicLib::Geodesic::WGS84();
    int rc;
    while ((rc = sqlite3_step(box_)) == SQLITE_ROW) {
      double s12 = 0;
      model.Inverse(lat, lon, sqlite3_column_double(box_, 2), sqlite3_column_double(box_, 1), s12);
      if (s12 <= metres) found.emplace_back(s12, uint64_t(sqlite3_column_int64(box_, 0)));
    }
    check_sqlite(db_, rc, "box query");
    const auto steps = uint64_t(sqlite3_stmt_status(box_, SQLITE_STMTSTATUS_VM_STEP, 1));
    sqlite3_reset(box_);
    return steps;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt *range_ = nullptr, *equal_ = nullptr, *match_ = nullptr, *box_ = nullptr,
               *hops_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Xapian

class XapianSide {
 public:
  XapianSide(const std::string& dir, uint64_t rows, const Documents& documents)
      : db_(dir + "/xapian", Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_NO_SYNC) {
    Xapian::TermGenerator generator;
    for (uint64_t i = 0; i < rows; ++i) {
      Xapian::Document doc;
      generator.set_document(doc);
      generator.index_text(documents.body(i));
      db_.replace_document(Xapian::docid(i + 1), doc);
      if ((i + 1) % 100000 == 0) db_.commit();
    }
    db_.commit();
  }

  Answer top(const TextPair& words, Xapian::Query::op op) {
    const std::vector<std::string> terms{words.first, words.second};
    Xapian::Enquire enquire(db_);
    enquire.set_query(Xapian::Query(op, terms.begin(), terms.end()));
    enquire.set_weighting_scheme(Xapian::BM25Weight(1.2, 0, 1, 0.75, 0.5));
    Answer out;
    for (Xapian::MSetIterator it = enquire.get_mset(0, kTop).begin(); it != Xapian::MSetIterator();
         ++it)
      out.push_back(*it);
    return out;
  }

 private:
  Xapian::WritableDatabase db_;
};

// ---------------------------------------------------------------------------------------------
// The exact roofline of vector_bench.h (bench_vector's), squared L2, as 1-based numbers.
Answer roofline_top(const vector_bench::Rooflines& kernels, const float* query) {
  Answer out;
  for (const auto& [number, bits] :
       kernels.exact_top(query, vector_bench::RooflineMetric::SquaredL2))
    out.push_back(number);
  return out;
}

// ---------------------------------------------------------------------------------------------
// hnswlib: labels are the 1-based numbers.

class HnswSide {
 public:
  HnswSide(const Vectors& v, uint64_t count)
      : space_(kLanes), index_(&space_, count, kHnswM, kHnswEfConstruction, 100) {
    for (uint64_t i = 0; i < count; ++i) index_.addPoint(v.at(i), i + 1);
  }

  void set_ef(uint64_t ef) { index_.setEf(ef); }

  Answer top(const float* query) {
    auto found = index_.searchKnn(query, kTop);
    Answer out(found.size());
    for (size_t i = found.size(); i-- > 0; found.pop()) out[i] = found.top().second;
    return out;
  }

 private:
  hnswlib::L2Space space_;
  hnswlib::HierarchicalNSW<float> index_;
};

// ---------------------------------------------------------------------------------------------
// The works

enum Work {
  RangeOrder,
  Equality,
  Bm25Or,
  Bm25And,
  Phrase,
  ExactTop,
  QuantizedTop,
  VamanaTop,
  Nearest,
  Within,
  TwoHops,
  kWorks
};

const char* const kWorkNames[kWorks] = {"range order",     "equality",       "bm25 or",
                                        "bm25 and",        "phrase",         "exact top10",
                                        "quantized top10", "vamana top10",   "nearest 10",
                                        "within 10 km",    "2-hop traversal"};

// The mean page work of the engine's answers, as "counter=value" for each counter above 0.
std::string work_text(const std::vector<EngineAnswer>& answers) {
  ze::QueryWork sum;
  for (const EngineAnswer& a : answers) sum.add(a.work);
  const double q = double(std::max<size_t>(1, answers.size()));
  const std::pair<const char*, uint64_t> counters[] = {{"candidates", sum.candidates},
                                                       {"primary_reads", sum.primary_reads},
                                                       {"row_decodes", sum.row_decodes},
                                                       {"scalar_postings", sum.scalar_postings},
                                                       {"graph_edges", sum.graph_edges},
                                                       {"graph_visited", sum.graph_visited},
                                                       {"spatial_postings", sum.spatial_postings},
                                                       {"text_postings", sum.text_postings},
                                                       {"text_tokens", sum.text_tokens},
                                                       {"vector_locators", sum.vector_locators},
                                                       {"vector_sidecars", sum.vector_sidecars},
                                                       {"vector_lanes", sum.vector_lanes},
                                                       {"key_postings", sum.key_postings},
                                                       {"membership_bytes", sum.membership_bytes},
                                                       {"output_bytes", sum.output_bytes}};
  std::string out;
  for (const auto& [name, value] : counters)
    if (value)
      out += (out.empty() ? "" : " ") + std::string(name) + "=" + short_number(double(value) / q);
  return out.empty() ? "-" : out;
}

std::string sqlite_text(const std::vector<SqliteAnswer>& answers) {
  double rows = 0, steps = 0;
  for (const SqliteAnswer& a : answers) rows += double(a.rows.size()), steps += double(a.vm_steps);
  const double q = double(std::max<size_t>(1, answers.size()));
  return "rows=" + short_number(rows / q) + " vm_steps=" + short_number(steps / q);
}

// How many queries both sides answered alike (as sets where `as_sets`).
template <class A, class B>
size_t agreeing(const std::vector<A>& a, const std::vector<B>& b, bool as_sets) {
  size_t same = 0;
  for (size_t q = 0; q < a.size(); ++q) {
    Answer x = a[q].rows, y = b[q].rows;
    if (as_sets) std::sort(x.begin(), x.end()), std::sort(y.begin(), y.end());
    same += x == y;
  }
  return same;
}

template <class F>
void measure(Round& round, Work work, uint64_t queries, const std::array<bool, kWorks>& wanted,
             F&& body) {
  if (!wanted[work]) return;
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t q = 0; q < queries; ++q) body(q);
  round.rate(kWorkNames[work], double(queries), seconds_since(start));
}

// The smallest ef of kEfs whose answers reach the recall goal (the largest when none does),
// with that recall.
template <class F>
std::pair<uint64_t, double> ef_for_goal(const std::vector<Answer>& truth, F&& answers_at) {
  std::pair<uint64_t, double> best{0, 0};
  for (uint64_t ef : kEfs) {
    best = {ef, recall(answers_at(ef), truth)};
    if (best.second >= kRecallGoal) break;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Works named as arguments run alone (with every side's load); none runs all.
  std::array<bool, kWorks> wanted;
  wanted.fill(argc < 2);
  for (int a = 1; a < argc; ++a)
    for (int w = 0; w < kWorks; ++w)
      if (std::string(argv[a]) == kWorkNames[w]) wanted[size_t(w)] = true;
  const uint64_t rows = row_count(1000000);
  const uint64_t queries = query_count();
  const uint64_t vectors_n = vector_rows(rows), vamana_n = vamana_rows(vectors_n);
  const uint64_t graph_n = graph_rows(rows);
  const int64_t width = int64_t(std::max<uint64_t>(1, rows / 100));
  const std::vector<Row> data = make_rows(rows);
  const Documents documents;
  const Vectors vectors = make_vectors(vectors_n, queries);
  const vector_bench::Rooflines rooflines(vectors);
  const std::vector<Edge> edges = make_edges(graph_n);
  const Params p = make_params(rows, graph_n, documents);

  const std::string engine_dir = scratch_dir("query", "engine-data");
  const std::string sqlite_dir = scratch_dir("query", "sqlite-data");
  const std::string xapian_dir = scratch_dir("query", "xapian-data");
  for (const std::string& dir : {engine_dir, sqlite_dir, xapian_dir})
    std::filesystem::create_directories(dir);
  auto load_start = std::chrono::steady_clock::now();
  auto engine_side =
      std::make_unique<EngineSide>(engine_dir, data, documents, vectors, vamana_n, edges);
  std::fprintf(stderr, "engine loaded in %.0f s\n", seconds_since(load_start));
  load_start = std::chrono::steady_clock::now();
  auto sqlite_side = std::make_unique<SqliteSide>(sqlite_dir, data, documents, edges);
  std::fprintf(stderr, "sqlite loaded in %.0f s\n", seconds_since(load_start));
  load_start = std::chrono::steady_clock::now();
  auto xapian_side = std::make_unique<XapianSide>(xapian_dir, rows, documents);
  std::fprintf(stderr, "xapian loaded in %.0f s\n", seconds_since(load_start));
  load_start = std::chrono::steady_clock::now();
  HnswSide hnsw(vectors, vectors_n), hnsw_vamana(vectors, vamana_n);
  std::fprintf(stderr, "hnswlib built in %.0f s\n", seconds_since(load_start));
  EngineSide& engine = *engine_side;
  SqliteSide& sqlite = *sqlite_side;
  XapianSide& xapian = *xapian_side;

  auto fts = [&](const TextPair& w, Work work) {
    return work == Bm25Or    ? w.first + " OR " + w.second
           : work == Bm25And ? w.first + " AND " + w.second
                             : "\"" + w.first + " " + w.second + "\"";
  };
  auto xapian_op = [](Work work) {
    return work == Bm25Or    ? Xapian::Query::OP_OR
           : work == Bm25And ? Xapian::Query::OP_AND
                             : Xapian::Query::OP_PHRASE;
  };
  auto text_mode = [](Work work) {
    return work == Bm25Or    ? ze::TextMode::Any
           : work == Bm25And ? ze::TextMode::All
                             : ze::TextMode::Phrase;
  };

  // Every query answered once by every side: the agreement, the rows touched, the recalls and
  // the ef of each approximate side.
  std::vector<Answer> truth, truth_vamana;
  for (uint64_t q = 0; q < queries; ++q) {
    truth.push_back(exact_nearest(vectors, vectors_n, vectors.query(q)));
    truth_vamana.push_back(exact_nearest(vectors, vamana_n, vectors.query(q)));
  }
  std::vector<EngineAnswer> engine_answers[kWorks];
  std::vector<SqliteAnswer> sqlite_answers[kWorks];
  std::vector<Answer> xapian_answers[kWorks], roofline_answers, hnsw_answers[kWorks];
  for (uint64_t q = 0; q < queries; ++q) {
    const auto [lon, lat] = p.positions[q];
    if (wanted[RangeOrder]) {
      engine_answers[RangeOrder].push_back(engine.range_order(p.range_low[q], width));
      sqlite_answers[RangeOrder].push_back(sqlite.range_order(p.range_low[q], width));
    }
    if (wanted[Equality]) {
      engine_answers[Equality].push_back(engine.equality(p.equal_value[q]));
      sqlite_answers[Equality].push_back(sqlite.equality(p.equal_value[q]));
    }
    for (Work w : {Bm25Or, Bm25And, Phrase}) {
      if (!wanted[w]) continue;
      engine_answers[w].push_back(engine.bm25(p.words[q], text_mode(w)));
      sqlite_answers[w].push_back(sqlite.match(fts(p.words[q], w)));
      xapian_answers[w].push_back(xapian.top(p.words[q], xapian_op(w)));
    }
    if (wanted[ExactTop]) {
      engine_answers[ExactTop].push_back(engine.exact_top(vectors.query(q)));
      roofline_answers.push_back(roofline_top(rooflines, vectors.query(q)));
    }
    if (wanted[Nearest]) {
      engine_answers[Nearest].push_back(engine.nearest(lon, lat));
      sqlite_answers[Nearest].push_back(sqlite.nearest(lon, lat));
    }
    if (wanted[Within]) {
      engine_answers[Within].push_back(engine.within(lon, lat));
      sqlite_answers[Within].push_back(sqlite.within(lon, lat, kWithinMetres));
    }
    if (graph_n && wanted[TwoHops]) {
      engine_answers[TwoHops].push_back(engine.two_hops(p.starts[q]));
      sqlite_answers[TwoHops].push_back(sqlite.two_hops(p.starts[q]));
    }
  }
  auto rows_of = [](const std::vector<EngineAnswer>& a) {
    std::vector<Answer> out;
    for (const EngineAnswer& e : a) out.push_back(e.rows);
    return out;
  };
  // Works not run have no answers and print a recall of 0, as the approximate ones do.
  const double exact_recall =
      wanted[ExactTop] ? recall(rows_of(engine_answers[ExactTop]), truth) : 0.0;
  const double roofline_recall = wanted[ExactTop] ? recall(roofline_answers, truth) : 0.0;
  auto engine_at = [&](bool graph, std::vector<EngineAnswer>& keep) {
    return [&, graph](uint64_t ef) {
      keep.clear();
      for (uint64_t q = 0; q < queries; ++q)
        keep.push_back(engine.approximate_top(graph, ef, vectors.query(q)));
      return rows_of(keep);
    };
  };
  auto hnsw_at = [&](HnswSide& index, std::vector<Answer>& keep) {
    return [&](uint64_t ef) {
      index.set_ef(ef);
      keep.clear();
      for (uint64_t q = 0; q < queries; ++q) keep.push_back(index.top(vectors.query(q)));
      return keep;
    };
  };
  std::pair<uint64_t, double> none{0, 0};
  const auto [quantized_ef, quantized_recall] =
      wanted[QuantizedTop] ? ef_for_goal(truth, engine_at(false, engine_answers[QuantizedTop]))
                           : none;
  const auto [hnsw_ef, hnsw_recall] =
      wanted[QuantizedTop] ? ef_for_goal(truth, hnsw_at(hnsw, hnsw_answers[QuantizedTop])) : none;
  const auto [vamana_ef, vamana_recall] =
      wanted[VamanaTop] ? ef_for_goal(truth_vamana, engine_at(true, engine_answers[VamanaTop]))
                        : none;
  const auto [hnsw_vamana_ef, hnsw_vamana_recall] =
      wanted[VamanaTop] ? ef_for_goal(truth_vamana, hnsw_at(hnsw_vamana, hnsw_answers[VamanaTop]))
                        : none;
  hnsw.set_ef(hnsw_ef);
  hnsw_vamana.set_ef(hnsw_vamana_ef);

  Interleaved runs("query");
  runs.side("engine", [&](Round& round) {
    measure(round, RangeOrder, queries, wanted,
            [&](uint64_t q) { engine.range_order(p.range_low[q], width); });
    measure(round, Equality, queries, wanted,
            [&](uint64_t q) { engine.equality(p.equal_value[q]); });
    for (Work w : {Bm25Or, Bm25And, Phrase})
      measure(round, w, queries, wanted,
              [&](uint64_t q) { engine.bm25(p.words[q], text_mode(w)); });
    measure(round, ExactTop, queries, wanted,
            [&](uint64_t q) { engine.exact_top(vectors.query(q)); });
    measure(round, QuantizedTop, queries, wanted,
            [&](uint64_t q) { engine.approximate_top(false, quantized_ef, vectors.query(q)); });
    measure(round, VamanaTop, queries, wanted,
            [&](uint64_t q) { engine.approximate_top(true, vamana_ef, vectors.query(q)); });
    measure(round, Nearest, queries, wanted,
            [&](uint64_t q) { engine.nearest(p.positions[q].first, p.positions[q].second); });
    measure(round, Within, queries, wanted,
            [&](uint64_t q) { engine.within(p.positions[q].first, p.positions[q].second); });
    if (graph_n)
      measure(round, TwoHops, queries, wanted, [&](uint64_t q) { engine.two_hops(p.starts[q]); });
  });
  runs.side("sqlite", [&](Round& round) {
    measure(round, RangeOrder, queries, wanted,
            [&](uint64_t q) { sqlite.range_order(p.range_low[q], width); });
    measure(round, Equality, queries, wanted,
            [&](uint64_t q) { sqlite.equality(p.equal_value[q]); });
    for (Work w : {Bm25Or, Bm25And, Phrase})
      measure(round, w, queries, wanted, [&](uint64_t q) { sqlite.match(fts(p.words[q], w)); });
    measure(round, Nearest, queries, wanted,
            [&](uint64_t q) { sqlite.nearest(p.positions[q].first, p.positions[q].second); });
    measure(round, Within, queries, wanted, [&](uint64_t q) {
      sqlite.within(p.positions[q].first, p.positions[q].second, kWithinMetres);
    });
    if (graph_n)
      measure(round, TwoHops, queries, wanted, [&](uint64_t q) { sqlite.two_hops(p.starts[q]); });
  });
  runs.side("xapian", [&](Round& round) {
    for (Work w : {Bm25Or, Bm25And, Phrase})
      measure(round, w, queries, wanted, [&](uint64_t q) { xapian.top(p.words[q], xapian_op(w)); });
  });
  runs.side("roofline", [&](Round& round) {
    measure(round, ExactTop, queries, wanted,
            [&](uint64_t q) { roofline_top(rooflines, vectors.query(q)); });
  });
  runs.side("hnswlib", [&](Round& round) {
    measure(round, QuantizedTop, queries, wanted, [&](uint64_t q) { hnsw.top(vectors.query(q)); });
    measure(round, VamanaTop, queries, wanted,
            [&](uint64_t q) { hnsw_vamana.top(vectors.query(q)); });
  });
  runs.run();

  std::printf(
      "queries over %llu rows, %llu queries per work and round; vectors over %llu rows "
      "(Vamana over %llu), the graph over %llu rows with %llu edges\n",
      static_cast<unsigned long long>(rows), static_cast<unsigned long long>(queries),
      static_cast<unsigned long long>(vectors_n), static_cast<unsigned long long>(vamana_n),
      static_cast<unsigned long long>(graph_n), static_cast<unsigned long long>(edges.size()));
  std::vector<Comparison> table;
  for (Work w : {RangeOrder, Equality, Nearest, Within, TwoHops})
    table.push_back(Comparison{kWorkNames[w], "engine", "sqlite", 1.0});
  for (Work w : {Bm25Or, Bm25And, Phrase})
    for (const char* peer : {"sqlite", "xapian"})
      table.push_back(Comparison{kWorkNames[w], "engine", peer, 1.0,
                                 std::string(peer) == "sqlite" ? "FTS5" : ""});
  // bench_vector's goal for the same scan over the same vectors beside the same roofline.
  table.push_back(Comparison{kWorkNames[ExactTop], "engine", "roofline", 0.5});
  table.push_back(Comparison{kWorkNames[QuantizedTop], "engine", "hnswlib", 1.0});
  table.push_back(Comparison{kWorkNames[VamanaTop], "engine", "hnswlib", 1.0});
  runs.print("queries per second: the engine end to end beside its peers", table);

  std::printf("\nthe engine beside its best peer (ratio: engine median / best peer median)\n");
  std::printf("%-16s %10s %10s %-9s %6s\n", "work", "engine", "best peer", "peer", "ratio");
  for (int w = 0; w < kWorks; ++w) {
    auto mine = runs.samples().spread(kWorkNames[w], "engine");
    if (!mine) continue;
    std::string best_name;
    double best = 0;
    for (const char* peer : {"sqlite", "xapian", "roofline", "hnswlib"})
      if (auto s = runs.samples().spread(kWorkNames[w], peer); s && s->median > best)
        best = s->median, best_name = peer;
    if (best_name.empty()) continue;
    std::printf("%-16s %10s %10s %-9s %6.2f\n", kWorkNames[w], short_number(mine->median).c_str(),
                short_number(best).c_str(), best_name.c_str(), mine->median / best);
  }

  std::printf("\nrows touched, means per query\n");
  for (int w = 0; w < kWorks; ++w) {
    if (engine_answers[w].empty()) continue;
    std::printf("%-16s engine: %s\n", kWorkNames[w], work_text(engine_answers[w]).c_str());
    if (!sqlite_answers[w].empty())
      std::printf("%-16s sqlite: %s\n", "", sqlite_text(sqlite_answers[w]).c_str());
  }

  std::printf("\nanswers compared before the rounds (queries alike of %llu)\n",
              static_cast<unsigned long long>(queries));
  std::printf(
      "  range order %zu, equality %zu, nearest 10 %zu, within 10 km %zu (as sets), "
      "2-hop traversal %zu (as sets)\n",
      agreeing(engine_answers[RangeOrder], sqlite_answers[RangeOrder], false),
      agreeing(engine_answers[Equality], sqlite_answers[Equality], true),
      agreeing(engine_answers[Nearest], sqlite_answers[Nearest], false),
      agreeing(engine_answers[Within], sqlite_answers[Within], true),
      agreeing(engine_answers[TwoHops], sqlite_answers[TwoHops], true));
  std::printf(
      "recall@10 against the exact answer: engine exact %.3f, roofline %.3f; quantized "
      "%.3f at ef %llu, hnswlib %.3f at ef %llu (%llu vectors); Vamana %.3f at ef %llu, "
      "hnswlib %.3f at ef %llu (%llu vectors)\n",
      exact_recall, roofline_recall, quantized_recall,
      static_cast<unsigned long long>(quantized_ef), hnsw_recall,
      static_cast<unsigned long long>(hnsw_ef), static_cast<unsigned long long>(vectors_n),
      vamana_recall, static_cast<unsigned long long>(vamana_ef), hnsw_vamana_recall,
      static_cast<unsigned long long>(hnsw_vamana_ef), static_cast<unsigned long long>(vamana_n));
  engine_side.reset();
  sqlite_side.reset();
  xapian_side.reset();
  for (const std::string& dir : {engine_dir, sqlite_dir, xapian_dir})
    std::filesystem::remove_all(dir);
  return 0;
}
