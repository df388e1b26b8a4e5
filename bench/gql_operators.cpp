// The GQL operators on 2- and 3-hop traversals beside SQLite's recursive CTE, on the generated
// graph of bench_graph.h.
//
// The store side runs hand-built operator trees, as plan binding builds them at every open:
// Unit, a Seed by key (the start row's external key, a parameter), two or three Expands over
// every outgoing edge of either type, and a Project of the end node's identity; no property is
// read. Each query builds its tree and pulls it in pages of 8192 rows, each page under a fresh
// GqlBudget. SQLite walks edges(src, type, dst), indexed on (src, type, dst), with
//   WITH RECURSIVE hop(n, d) AS (SELECT ?1, 0 UNION ALL
//     SELECT e.dst, hop.d + 1 FROM hop JOIN edges e ON e.src = hop.n WHERE hop.d < ?2)
//   SELECT n FROM hop WHERE d = ?2
// Both give one row per walk (a node reached by two walks twice). The answers of every probe
// are compared as multisets before any timing.
//
// Works: hop2 and hop3, queries per second over fixed random start rows. The sides run
// interleaved round by round (bench_util.h); the table gives the median rates with their
// spreads and the ratio store / SQLite beside the goal of 1.0: the operators' share of the
// end-to-end GQL figure, which also parses, plans and binds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_engine.h"
#include "bench_gql_trees.h"
#include "bench_graph.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/str.h"

namespace ze = zorvial::engine;
using bench_gql_trees::traversal_plan;
using bench_gql_trees::TraversalHost;
using bench_graph::Edge;
using bench_graph::edges;
using bench_graph::rows_of_graph;
using zorvial::kernel::str_cat;

namespace {

constexpr uint64_t kCacheBytes = uint64_t{64} << 20;
constexpr uint64_t kPerTx = 1000;
constexpr uint64_t kPageRows = 8192;

std::string node_key(uint64_t row) { return str_cat("n", row); }

// Fixed random start rows, the same for both sides.
std::vector<uint64_t> starts(size_t count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> v(count);
  for (uint64_t& row : v) row = rng() % rows_of_graph();
  return v;
}
const std::vector<uint64_t>& starts_of(int hops) {
  static const std::vector<uint64_t> two = starts(2000, 11);
  static const std::vector<uint64_t> three = starts(200, 13);
  return hops == 2 ? two : three;
}

// ---------------------------------------------------------------------------------------------
// The store

struct StoreSide {
  ze::Database db;
  ze::CollectionId nodes;
  std::unordered_map<uint64_t, uint64_t> row_of_sequence;
  ze::PlanPtr plans[2];

  explicit StoreSide(const std::string& dir)
      : db(must(ze::open_database(dir + "/db", bench_store_config(kCacheBytes)))) {
    nodes = must(db.create_collection("public", "nodes", {}, {}, {}));
    must(ze::admit_graph_feature(db));
    must(ze::admit_feature(db, ze::feature::kEndpointSets));
    ze::JsonValue empty = ze::JsonValue::object({});
    std::vector<ze::EntityId> entities;
    entities.reserve(rows_of_graph());
    for (uint64_t row = 0; row < rows_of_graph(); ++row) {
      entities.push_back(must(ze::put_entry(db, nodes, node_key(row), empty)));
      row_of_sequence.emplace(entities.back().sequence, row);
      if ((row + 1) % kPerTx == 0) must(ze::flush_allocators(db));
    }
    uint64_t in_tx = 0;
    for (const Edge& e : edges()) {
      must(ze::link(db, entities[e.source], e.type == 1 ? "knows" : "likes",
                    entities[e.destination], empty));
      if (++in_tx == kPerTx) {
        must(ze::flush_allocators(db));
        in_tx = 0;
      }
    }
    must(ze::flush_allocators(db));
    plans[0] = traversal_plan(nodes, 2);
    plans[1] = traversal_plan(nodes, 3);
  }

  uint64_t row_of(uint64_t sequence) const { return row_of_sequence.at(sequence); }

  // The end node of every walk of `hops` edges from `start` (its sequence), in the operators'
  // order.
  template <class Each>
  void walks(uint64_t start, int hops, Each&& each) {
    TraversalHost host(static_cast<uint16_t>(hops));
    std::vector<ze::GqlValue> params{ze::GqlValue::text(node_key(start))};
    ze::BuiltOperator root = must(ze::build_operator(
        *plans[hops - 2], params, ze::BuildPosition::Spine, ze::ApplyKind::Optional, 0));
    ze::GqlLimits limits;
    ze::NoInterrupt interrupt;
    for (uint64_t page = 1;; ++page) {
      ze::GqlBudget budget(limits, interrupt);
      ze::ExecCtx ctx{db, host, params, budget, page, std::nullopt, std::nullopt};
      for (uint64_t taken = 0; taken < kPageRows; ++taken) {
        auto row = root.op->next(ctx);
        if (!row) {
          std::fprintf(stderr, "%s\n", row.error().to_error().display().c_str());
          std::abort();
        }
        if (!*row) return;
        each((**row)[0].as_node().id.sequence);
      }
    }
  }
};

// ---------------------------------------------------------------------------------------------
// SQLite

struct SqliteSide {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* walk = nullptr;

  explicit SqliteSide(const std::string& dir) {
    check_sqlite(nullptr, sqlite3_open((dir + "/db").c_str(), &db), "open");
    sqlite_exec(db, str_cat("PRAGMA cache_size=-", kCacheBytes / 1024).c_str());
    sqlite_exec(db, "PRAGMA journal_mode=WAL");
    sqlite_exec(db, "PRAGMA synchronous=OFF");
    sqlite_exec(db,
                "CREATE TABLE edges (src INTEGER NOT NULL, type INTEGER NOT NULL, "
                "dst INTEGER NOT NULL)");
    sqlite_exec(db, "CREATE INDEX edges_out ON edges(src, type, dst)");
    sqlite_prepare(db, "INSERT INTO edges VALUES (?,?,?)", &insert);
    sqlite_exec(db, "BEGIN");
    for (const Edge& e : edges()) {
      sqlite3_bind_int64(insert, 1, int64_t(e.source));
      sqlite3_bind_int64(insert, 2, int64_t(e.type));
      sqlite3_bind_int64(insert, 3, int64_t(e.destination));
      check_sqlite(db, sqlite3_step(insert), "insert");
      sqlite3_reset(insert);
    }
    sqlite_exec(db, "COMMIT");
    sqlite_exec(db, "ANALYZE");
    sqlite_prepare(db,
                   "WITH RECURSIVE hop(n, d) AS (SELECT ?1, 0 UNION ALL "
                   "SELECT e.dst, hop.d + 1 FROM hop JOIN edges e ON e.src = hop.n "
                   "WHERE hop.d < ?2) SELECT n FROM hop WHERE d = ?2",
                   &walk);
  }
  ~SqliteSide() {
    sqlite3_finalize(insert);
    sqlite3_finalize(walk);
    sqlite3_close(db);
  }

  uint64_t row_of(uint64_t row) const { return row; }

  // The end row of every walk of `hops` edges from `start`.
  template <class Each>
  void walks(uint64_t start, int hops, Each&& each) {
    sqlite3_bind_int64(walk, 1, int64_t(start));
    sqlite3_bind_int64(walk, 2, hops);
    int rc;
    while ((rc = sqlite3_step(walk)) == SQLITE_ROW)
      each(static_cast<uint64_t>(sqlite3_column_int64(walk, 0)));
    if (rc != SQLITE_DONE) check_sqlite(db, rc, "walk");
    sqlite3_reset(walk);
  }
};

// The walks' end rows of every start, sorted: the answer both sides must give.
template <class Side>
std::vector<std::vector<uint64_t>> answers(Side& side, int hops) {
  std::vector<std::vector<uint64_t>> all;
  for (uint64_t start : starts_of(hops)) {
    std::vector<uint64_t> ends;
    side.walks(start, hops, [&](uint64_t end) { ends.push_back(side.row_of(end)); });
    std::sort(ends.begin(), ends.end());
    all.push_back(std::move(ends));
  }
  return all;
}

const std::vector<std::vector<uint64_t>>* expected[2] = {nullptr, nullptr};

template <class Side>
void gql_round(Round& round) {
  Side side(round.dir());
  for (int hops : {2, 3}) {
    auto got = answers(side, hops);  // also warms the caches
    if (expected[hops - 2] == nullptr) {
      expected[hops - 2] = new std::vector<std::vector<uint64_t>>(std::move(got));
    } else if (got != *expected[hops - 2]) {
      std::fprintf(stderr, "the sides disagree on the %d-hop walks\n", hops);
      std::abort();
    }
    const auto& want = *expected[hops - 2];
    round.time(hops == 2 ? "hop2" : "hop3", double(starts_of(hops).size()), [&] {
      for (size_t probe = 0; probe < starts_of(hops).size(); ++probe) {
        uint64_t count = 0;
        side.walks(starts_of(hops)[probe], hops, [&](uint64_t end) {
          benchmark::DoNotOptimize(end);
          ++count;
        });
        if (count != want[probe].size()) std::abort();
      }
    });
  }
}

}  // namespace

int main() {
  edges();
  Interleaved sides("gql_operators");
  sides.side("store", gql_round<StoreSide>);
  sides.side("sqlite", gql_round<SqliteSide>);
  sides.run();
  uint64_t walks2 = 0, walks3 = 0;
  for (const auto& ends : *expected[0]) walks2 += ends.size();
  for (const auto& ends : *expected[1]) walks3 += ends.size();
  sides.print(str_cat(rows_of_graph(), " rows, ", edges().size(), " edges; ", starts_of(2).size(),
                      " 2-hop starts (", walks2, " walks), ", starts_of(3).size(),
                      " 3-hop starts (", walks3, " walks); queries per second; 64 MiB caches"),
              {{"hop2", "store", "sqlite", 1.0}, {"hop3", "store", "sqlite", 1.0}});
  return 0;
}
