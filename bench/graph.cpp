// Graph edge writes, neighbour answers and a full adjacency walk beside SQLite, on the same
// generated graph.
//
// The graph (bench_graph.h): ZV_BENCH_ROWS rows (default 20000) and about ZV_BENCH_EDGES
// distinct edges (default 200000) of two edge types, sources after a power law. The store
// keeps the rows in one collection and the edges as primary and reverse records with their endpoint
// keys; SQLite in a table edges(src, type, dst) with indexes on (src, type, dst) and (dst, type,
// src). Both run without syncing (store sync off, SQLite WAL with synchronous=OFF) with 64 MiB
// caches.
//
// Works:
//   edge_write_tx1000   every edge linked in transactions of 1000 (the store: `link`, with its
//                       checks, both records and the endpoint keys; SQLite: INSERT)
//   neighbours_warm     outgoing neighbours of random rows with at most 256 distinct
//                       neighbours, limit 256, after a warm-up (the store: the sorted,
//                       deduplicated answer; SQLite: SELECT DISTINCT dst ... ORDER BY dst)
//   adjacency_walk      every outgoing edge of every row, per row through the index, in edges
//                       per second
// The sides run interleaved round by round (bench_util.h), each round on a fresh database; the
// run ends with a table of both sides' median rates with their spreads and the ratio of the
// medians (store over SQLite; higher is better, the goal is 1.0).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench_engine.h"
#include "bench_graph.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/index/graph/adjacency.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/index/graph/neighbours.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/str.h"

namespace ze = zorvial::engine;
using zorvial::kernel::str_cat;

namespace {

using bench_graph::Edge;
using bench_graph::edges;
using bench_graph::rows_of_graph;

constexpr uint64_t kCacheBytes = uint64_t{64} << 20;
constexpr uint64_t kPerTx = 1000;

// Distinct outgoing neighbours per row.
const std::vector<uint32_t>& out_degrees() {
  static const std::vector<uint32_t> d = [] {
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    pairs.reserve(edges().size());
    for (const Edge& e : edges()) pairs.emplace_back(e.source, e.destination);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<uint32_t> v(rows_of_graph(), 0);
    for (const auto& p : pairs) ++v[p.first];
    return v;
  }();
  return d;
}

// Random rows whose answer fits the limit of 256, the same for both sides.
const std::vector<uint64_t>& probes() {
  static const std::vector<uint64_t> p = [] {
    std::mt19937_64 rng(7);
    std::vector<uint64_t> v;
    while (v.size() < 100000) {
      uint64_t row = rng() % rows_of_graph();
      if (out_degrees()[row] <= 256) v.push_back(row);
    }
    return v;
  }();
  return p;
}

// ---------------------------------------------------------------------------------------------
// The store

struct StoreSide {
  ze::Database db;
  std::vector<ze::EntityId> entities;

  explicit StoreSide(const std::string& dir)
      : db(must(ze::open_database(dir + "/db", bench_store_config(kCacheBytes)))) {
    ze::CollectionId nodes = must(db.create_collection("public", "nodes", {}, {}, {}));
    must(ze::admit_graph_feature(db));
    must(ze::admit_feature(db, ze::feature::kEndpointSets));
    ze::JsonValue empty = ze::JsonValue::object({});
    entities.reserve(rows_of_graph());
    for (uint64_t i = 0; i < rows_of_graph(); ++i) {
      entities.push_back(must(ze::put_entry(db, nodes, str_cat("n", i), empty)));
      if ((i + 1) % kPerTx == 0) must(ze::flush_allocators(db));
    }
    must(ze::flush_allocators(db));
  }

  void write_all() {
    uint64_t in_tx = 0;
    ze::JsonValue empty = ze::JsonValue::object({});
    for (const Edge& e : edges()) {
      must(ze::link(db, entities[e.source], e.type == 1 ? "knows" : "likes",
                    entities[e.destination], empty));
      if (++in_tx == kPerTx) {
        must(ze::flush_allocators(db));
        in_tx = 0;
      }
    }
    must(ze::flush_allocators(db));
  }

  size_t neighbours(uint64_t row) {
    ze::NeighbourRequest request;
    request.entity = entities[row];
    request.limit = 256;
    request.direction = 0;
    auto answer = ze::neighbours(db, request);
    if (!answer) {
      // A row without edges and without a row would be NotFound; every row exists here.
      std::fprintf(stderr, "%s\n", answer.error().display().c_str());
      std::abort();
    }
    return answer->size();
  }

  uint64_t walk_all() {
    ze::GraphHeader header = must(ze::read_graph_header(db));
    uint64_t n = 0;
    for (const ze::EntityId& entity : entities) {
      ze::AdjacencyCursor cursor = must(ze::AdjacencyCursor::open(
          db, header, entity, ze::kOutgoing, ze::GraphContextId{0}, std::nullopt));
      while (auto record = must(cursor.next())) {
        ze::EdgeView view = must(cursor.current(*record));
        benchmark::DoNotOptimize(view.far);
        ++n;
      }
    }
    return n;
  }
};

// ---------------------------------------------------------------------------------------------
// SQLite

struct SqliteSide {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* neighbours_stmt = nullptr;
  sqlite3_stmt* adjacency_stmt = nullptr;

  explicit SqliteSide(const std::string& dir) {
    check_sqlite(nullptr, sqlite3_open((dir + "/db").c_str(), &db), "open");
    exec(str_cat("PRAGMA cache_size=-", kCacheBytes / 1024).c_str());
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE edges (src INTEGER NOT NULL, type INTEGER NOT NULL, dst INTEGER NOT NULL)");
    exec("CREATE INDEX edges_out ON edges(src, type, dst)");
    exec("CREATE INDEX edges_in ON edges(dst, type, src)");
    prepare("INSERT INTO edges VALUES (?,?,?)", &insert);
    prepare("SELECT DISTINCT dst FROM edges WHERE src = ? ORDER BY dst", &neighbours_stmt);
    prepare("SELECT type, dst FROM edges WHERE src = ?", &adjacency_stmt);
  }
  ~SqliteSide() {
    for (sqlite3_stmt* s : {insert, neighbours_stmt, adjacency_stmt}) sqlite3_finalize(s);
    sqlite3_close(db);
  }

  void exec(const char* sql) { sqlite_exec(db, sql); }
  void prepare(const char* sql, sqlite3_stmt** out) { sqlite_prepare(db, sql, out); }

  void write_all() {
    uint64_t in_tx = 0;
    exec("BEGIN");
    for (const Edge& e : edges()) {
      sqlite3_bind_int64(insert, 1, int64_t(e.source));
      sqlite3_bind_int64(insert, 2, int64_t(e.type));
      sqlite3_bind_int64(insert, 3, int64_t(e.destination));
      check_sqlite(db, sqlite3_step(insert), "insert");
      sqlite3_reset(insert);
      if (++in_tx == kPerTx) {
        exec("COMMIT");
        exec("BEGIN");
        in_tx = 0;
      }
    }
    exec("COMMIT");
  }

  size_t neighbours(uint64_t row) {
    sqlite3_bind_int64(neighbours_stmt, 1, int64_t(row));
    size_t n = 0;
    while (sqlite3_step(neighbours_stmt) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(neighbours_stmt, 0));
      ++n;
    }
    sqlite3_reset(neighbours_stmt);
    return n;
  }

  uint64_t walk_all() {
    uint64_t n = 0;
    for (uint64_t row = 0; row < rows_of_graph(); ++row) {
      sqlite3_bind_int64(adjacency_stmt, 1, int64_t(row));
      while (sqlite3_step(adjacency_stmt) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_int64(adjacency_stmt, 1));
        ++n;
      }
      sqlite3_reset(adjacency_stmt);
    }
    return n;
  }
};

// ---------------------------------------------------------------------------------------------
// One round of one side, on a fresh database

template <class Side>
void graph_round(Round& round) {
  Side s(round.dir());
  round.time("edge_write_tx1000", double(edges().size()), [&] { s.write_all(); });

  for (size_t i = 0; i < 1000; ++i) s.neighbours(probes()[i]);  // warm the caches
  round.time("neighbours_warm", double(probes().size()), [&] {
    for (uint64_t row : probes())
      if (s.neighbours(row) != out_degrees()[row]) std::abort();
  });

  s.walk_all();  // warm
  uint64_t walked = 0;
  round.time("adjacency_walk", double(edges().size()), [&] { walked = s.walk_all(); });
  if (walked != edges().size()) std::abort();
}

}  // namespace

int main() {
  edges();
  probes();
  Interleaved sides("graph");
  sides.side("store", graph_round<StoreSide>);
  sides.side("sqlite", graph_round<SqliteSide>);
  sides.run();
  sides.print(str_cat(rows_of_graph(), " rows, ", edges().size(),
                      " edges; store sync off, SQLite WAL synchronous=OFF; 64 MiB caches"),
              {{"edge_write_tx1000", "store", "sqlite", 1.0},
               {"neighbours_warm", "store", "sqlite", 1.0},
               {"adjacency_walk", "store", "sqlite", 1.0}});
  return 0;
}
