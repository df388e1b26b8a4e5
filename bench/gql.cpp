// GQL 2- and 3-hop traversals through the C interface of the shared library, beside a recursive
// CTE in SQLite and in a private PostgreSQL 15 server on the same graph, beside the library's
// own statement road of the same statements run in this process (the gap between the two is
// what the C boundary costs), and beside the hand-built operator trees of bench_gql_operators
// (what parsing, planning, binding and evaluation add to the operators).
//
// The graph (bench_graph.h's power law, fixed seed, one edge type): ZV_BENCH_ROWS person rows
// (default 100,000), row i under key key_of(i), and about ZV_BENCH_EDGES distinct knows edges
// (default 1,000,000). Zorvial holds the rows in a collection person, written with
// zorvial_put_many in calls of 1,000 rows, and the edges written with zorvial_tx_link in
// transactions of 1,000 (zorvial_link inside a transaction: one commit per thousand edges
// rather than per edge). SQLite and PostgreSQL hold person(id, key), id the row number and key
// unique, and knows(src, dst) with indexes on (src, dst) and (dst, src). Every side runs
// without syncing with a 256 MiB cache: Zorvial {"budget_bytes":268435456,"sync":"off"},
// SQLite in WAL mode with synchronous=OFF, PostgreSQL (bench_postgres.h: fsync off, no
// parallel workers) with 256 MB of shared buffers, loaded with COPY, then VACUUM ANALYZE, and
// queried through libpq prepared statements. Where PostgreSQL cannot start, it is skipped and
// the run says so.
//
// The start rows: ZV_BENCH_STARTS of them (default 200), drawn (fixed seed, with repetition)
// among the rows from which 1,000 to 20,000 walks of three edges leave; the same starts on
// every side and in every round, for both works. The works, queries per second:
//   2-hop   SELECT * FROM GRAPH_TABLE (base MATCH (a:person WHERE a._key = $1)-[:knows]->(b)
//           -[:knows]->(c) RETURN c._key AS k), prepared once (zorvial_prepare) and run per
//           start with zorvial_stmt_query; the peers run
//             WITH RECURSIVE w(n, d) AS (SELECT id, 0 FROM person WHERE key = ? UNION ALL
//               SELECT e.dst, w.d + 1 FROM w JOIN knows e ON e.src = w.n WHERE w.d < 2)
//             SELECT p.key FROM w JOIN person p ON p.id = w.n WHERE w.d = 2
//           as a prepared statement, text answers read (sqlite3_column_text, PQgetvalue)
//   3-hop   the same with one more hop (w.d < 3, w.d = 3)
//   shortest  SELECT * FROM GRAPH_TABLE (base MATCH p = ANY SHORTEST (a:person WHERE a._key =
//           $1)-[:knows]->{1,6}(b:person WHERE b._key = $2) RETURN PATH_LENGTH(p) AS d), the
//           end being the first row (by number) at the start's greatest distance up to 3; the
//           peers run the CTE with UNION and w.d < 6, then SELECT min(w.d) FROM w JOIN person p
//           ON p.id = w.n WHERE p.key = ?
//   reach   SELECT * FROM GRAPH_TABLE (base MATCH ACYCLIC (a:person WHERE a._key = $1)
//           -[:knows]->{1,3}(b) RETURN DISTINCT b._key AS k); the peers run the CTE with UNION
//           and w.d < 3, then the distinct keys of depth 1 and up other than the start's
// The two path works run from the first ZV_BENCH_PATH_STARTS starts (default 20): a peer's CTE
// walks most of the graph for each. The shortest work's end is not bound before its search, so
// the search settles every state within six edges (a row reached, its pattern position and its
// count of the bounded repeat: about five states per row reached); it holds one predecessor arc
// per state, and past the fixed cap of 104,857 arcs, which no budget lifts, the statement is
// refused. That is the answer from about 20,000 rows up (the default size included); the work is
// measured at ZV_BENCH_ROWS=10000 ZV_BENCH_EDGES=100000. Every hop answer is one row per walk.
// Before any timing each side's answer for every start is compared, as a multiset of texts, with
// the walks enumerated in C++ from the edge list, or with a breadth-first search of it for the path
// works (the trees side, which projects node identities, runs the hop works only, checked by
// its count of walks); the reach work is timed only when zorvial_explain shows a Reach step.
//
// The hop works also run as the self-joins a SQLite or PostgreSQL user writes on the indexed
// knows table (sides sqlite_join and pg_join: person a JOIN knows e ON e.src = a.id JOIN knows f
// ON f.src = e.dst ... JOIN person p ON p.id = f.dst WHERE a.key = ?). After these works, the
// edge-table works (see their section) load the graph into an SQL edge table with a weight
// and run a 2-hop with and without a weight filter, in rounds of their own.
//
// Sides: c_api (the shared library, answers as JSON text), sql_road (the same statements
// through the language layer in this process: prepare_sql once, then per start the plan's
// rebind and SqlDatabase::query, on a copy of the C side's database made after the load),
// trees (the hand-built trees of bench_gql_trees.h on that copy, as bench_gql_operators runs
// them), sqlite, postgres. The sides run interleaved round by round (bench_util.h); the tables
// give median rates with spreads, each ratio beside its goal (c_api >= 1.0x SQLite and
// PostgreSQL), and the C boundary's share. A work a side refuses is reported with its refusal
// and not timed there. Works named as arguments ("2-hop", "3-hop", "edge load") run alone,
// after the same loads and checks; ZV_BENCH_SIDES=c_api,sqlite keeps only the sides it names.
#include <sqlite3.h>
#include <zorvial.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_gql_trees.h"
#include "bench_graph.h"
#include "bench_postgres.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/open.h"
#include "lang/src/api/api.h"

namespace ze = zorvial::engine;
namespace zl = zorvial::lang;

namespace {

constexpr uint64_t kCacheBytes = uint64_t{256} << 20;
const char* const kConfig = "{\"budget_bytes\":268435456,\"sync\":\"off\"}";
constexpr uint64_t kLoadPerCall = 1000;
constexpr uint64_t kPageRows = 8192;
constexpr uint64_t kFewestWalks = 1000, kMostWalks = 20000;

// The works: the two hop works first (the trees side runs only those), then the path works.
enum Work : int { kTwoHop = 0, kThreeHop = 1, kShortest = 2, kReach = 3 };
constexpr int kHopWorks = 2, kWorks = 4;
constexpr int kShortestDepth =
    3;  // the shortest work's end: at the start's greatest distance up to this

const char* const kWork[kWorks] = {"2-hop", "3-hop", "shortest", "reach"};
const char* const kGqlSql[kWorks] = {
    "SELECT * FROM GRAPH_TABLE (base MATCH (a:person WHERE a._key = $1)-[:knows]->(b)"
    "-[:knows]->(c) RETURN c._key AS k)",
    "SELECT * FROM GRAPH_TABLE (base MATCH (a:person WHERE a._key = $1)-[:knows]->(b)"
    "-[:knows]->(c)-[:knows]->(d) RETURN d._key AS k)",
    "SELECT * FROM GRAPH_TABLE (base MATCH p = ANY SHORTEST (a:person WHERE a._key = $1)"
    "-[:knows]->{1,6}(b:person WHERE b._key = $2) RETURN PATH_LENGTH(p) AS d)",
    "SELECT * FROM GRAPH_TABLE (base MATCH ACYCLIC (a:person WHERE a._key = $1)"
    "-[:knows]->{1,3}(b) RETURN DISTINCT b._key AS k)"};
// The number of parameters of each work: the start's key, and the shortest work's end key.
const int kParams[kWorks] = {1, 1, 2, 1};
const char* const kSqlitePeer[kWorks] = {
    "WITH RECURSIVE w(n, d) AS (SELECT id, 0 FROM person WHERE key = ? UNION ALL "
    "SELECT e.dst, w.d + 1 FROM w JOIN knows e ON e.src = w.n WHERE w.d < 2) "
    "SELECT p.key FROM w JOIN person p ON p.id = w.n WHERE w.d = 2",
    "WITH RECURSIVE w(n, d) AS (SELECT id, 0 FROM person WHERE key = ? UNION ALL "
    "SELECT e.dst, w.d + 1 FROM w JOIN knows e ON e.src = w.n WHERE w.d < 3) "
    "SELECT p.key FROM w JOIN person p ON p.id = w.n WHERE w.d = 3",
    "WITH RECURSIVE w(n, d) AS (SELECT id, 0 FROM person WHERE key = ?1 UNION "
    "SELECT e.dst, w.d + 1 FROM w JOIN knows e ON e.src = w.n WHERE w.d < 6) "
    "SELECT min(w.d) FROM w JOIN person p ON p.id = w.n WHERE p.key = ?2",
    "WITH RECURSIVE w(n, d) AS (SELECT id, 0 FROM person WHERE key = ?1 UNION "
    "SELECT e.dst, w.d + 1 FROM w JOIN knows e ON e.src = w.n WHERE w.d < 3) "
    "SELECT DISTINCT p.key FROM w JOIN person p ON p.id = w.n WHERE w.d >= 1 AND p.key <> ?1"};
const char* const kPostgresPeer[kWorks] = {
    "WITH RECURSIVE w(n, d) AS (SELECT id, 0 FROM person WHERE key = $1 UNION ALL "
    "SELECT e.dst, w.d + 1 FROM w JOIN knows e ON e.src = w.n WHERE w.d < 2) "
    "SELECT p.key FROM w JOIN person p ON p.id = w.n WHERE w.d = 2",
    "WITH RECURSIVE w(n, d) AS (SELECT id, 0 FROM person WHERE key = $1 UNION ALL "
    "SELECT e.dst, w.d + 1 FROM w JOIN knows e ON e.src = w.n WHERE w.d < 3) "
    "SELECT p.key FROM w JOIN person p ON p.id = w.n WHERE w.d = 3",
    "WITH RECURSIVE w(n, d) AS (SELECT id, 0 FROM person WHERE key = $1 UNION "
    "SELECT e.dst, w.d + 1 FROM w JOIN knows e ON e.src = w.n WHERE w.d < 6) "
    "SELECT min(w.d) FROM w JOIN person p ON p.id = w.n WHERE p.key = $2",
    "WITH RECURSIVE w(n, d) AS (SELECT id, 0 FROM person WHERE key = $1 UNION "
    "SELECT e.dst, w.d + 1 FROM w JOIN knows e ON e.src = w.n WHERE w.d < 3) "
    "SELECT DISTINCT p.key FROM w JOIN person p ON p.id = w.n WHERE w.d >= 1 AND p.key <> $1"};
const char* const kPostgresName[kWorks] = {"hop2", "hop3", "shortest", "reach"};
// The self-joins of the hop works on the indexed knows table, as a SQLite or PostgreSQL user
// writes them (? and $1 alike: the one parameter is the start's key).
const char* const kSqliteJoin[kHopWorks] = {
    "SELECT p.key FROM person a JOIN knows e ON e.src = a.id JOIN knows f ON f.src = e.dst "
    "JOIN person p ON p.id = f.dst WHERE a.key = ?",
    "SELECT p.key FROM person a JOIN knows e ON e.src = a.id JOIN knows f ON f.src = e.dst "
    "JOIN knows g ON g.src = f.dst JOIN person p ON p.id = g.dst WHERE a.key = ?"};
const char* const kPostgresJoin[kHopWorks] = {
    "SELECT p.key FROM person a JOIN knows e ON e.src = a.id JOIN knows f ON f.src = e.dst "
    "JOIN person p ON p.id = f.dst WHERE a.key = $1",
    "SELECT p.key FROM person a JOIN knows e ON e.src = a.id JOIN knows f ON f.src = e.dst "
    "JOIN knows g ON g.src = f.dst JOIN person p ON p.id = g.dst WHERE a.key = $1"};
const char* const kPostgresJoinName[kHopWorks] = {"join2", "join3"};

// One query of a work: its parameters' texts (the keys) and their JSON array.
struct Query {
  std::vector<std::string> args;
  std::string params;
};

// An answer: the end rows' keys, sorted (a multiset).
using Keys = std::vector<std::string>;

Keys sorted(Keys keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

// This thread's last error message, or "(no message)".
std::string last_error() {
  char* message = zorvial_last_error();
  std::string text = message ? message : "(no message)";
  zorvial_string_free(message);
  return text;
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "%s failed (code %u): %s\n", what, zorvial_last_error_code(),
               last_error().c_str());
  std::abort();
}

// ---------------------------------------------------------------------------------------------
// The graph and the reference walks

struct Graph {
  uint64_t rows = 0;
  std::vector<bench_graph::Edge> edges;
  std::vector<std::vector<uint64_t>> out;  // the destinations of each row's edges

  Graph(uint64_t row_count, uint64_t edge_count)
      : rows(row_count),
        edges(bench_graph::power_law_edges(row_count, edge_count, 1)),
        out(row_count) {
    for (const bench_graph::Edge& e : edges) out[e.source].push_back(e.destination);
  }

  // The number of walks of `hops` edges leaving each row.
  std::vector<uint64_t> walk_counts(int hops) const {
    std::vector<uint64_t> count(rows, 1), next(rows);
    for (int hop = 0; hop < hops; ++hop) {
      for (uint64_t row = 0; row < rows; ++row) {
        uint64_t sum = 0;
        for (uint64_t to : out[row]) sum += count[to];
        next[row] = sum;
      }
      count.swap(next);
    }
    return count;
  }

  // The end row of every walk of `hops` edges from `start`.
  void walk_ends(uint64_t start, int hops, std::vector<uint64_t>& ends) const {
    if (hops == 0) {
      ends.push_back(start);
      return;
    }
    for (uint64_t to : out[start]) walk_ends(to, hops - 1, ends);
  }

  // The distance of every row from `start` up to `depth` edges; rows farther away are absent.
  std::map<uint64_t, int> distances(uint64_t start, int depth) const {
    std::map<uint64_t, int> seen{{start, 0}};
    std::vector<uint64_t> level{start}, next;
    for (int d = 1; d <= depth && !level.empty(); ++d) {
      next.clear();
      for (uint64_t row : level)
        for (uint64_t to : out[row])
          if (seen.emplace(to, d).second) next.push_back(to);
      level.swap(next);
    }
    return seen;
  }

  // The shortest work's end for `start`: the first row at its greatest distance up to
  // kShortestDepth, with that distance.
  std::pair<uint64_t, int> shortest_end(uint64_t start) const {
    std::pair<uint64_t, int> end{start, 0};
    for (const auto& [row, d] : distances(start, kShortestDepth))
      if (d > end.second) end = {row, d};
    return end;
  }

  // The reach work's answer: the keys of the rows 1 to 3 edges away, the start's excepted.
  Keys reach(uint64_t start) const {
    Keys keys;
    for (const auto& [row, d] : distances(start, 3))
      if (d >= 1 && row != start) keys.push_back(key_of(row));
    return sorted(std::move(keys));
  }

  Keys answer(uint64_t start, int hops) const {
    std::vector<uint64_t> ends;
    walk_ends(start, hops, ends);
    Keys keys;
    keys.reserve(ends.size());
    for (uint64_t end : ends) keys.push_back(key_of(end));
    return sorted(std::move(keys));
  }
};

// `count` rows (fixed seed, with repetition) among those with kFewestWalks to kMostWalks walks
// of three edges; none when no row has.
std::vector<uint64_t> draw_starts(const Graph& graph, uint64_t count) {
  const std::vector<uint64_t> walks = graph.walk_counts(3);
  std::vector<uint64_t> candidates;
  for (uint64_t row = 0; row < graph.rows; ++row)
    if (walks[row] >= kFewestWalks && walks[row] <= kMostWalks) candidates.push_back(row);
  std::vector<uint64_t> starts;
  if (candidates.empty()) return starts;
  std::mt19937_64 rng(17);
  for (uint64_t i = 0; i < count; ++i) starts.push_back(candidates[rng() % candidates.size()]);
  return starts;
}

// ---------------------------------------------------------------------------------------------
// The c_api side

// Reads the answer of a statement returning one column, [{"k":"..."}, ...] or [{"d":3}, ...]
// (texts hold no escapes), into its values as texts; any other shape ends the run.
Keys keys_of_json(const char* text) {
  const char* at = text;
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "unexpected JSON answer (%s) at: %.40s\n", what, at);
    std::abort();
  };
  auto space = [&] {
    while (*at == ' ' || *at == '\n' || *at == '\t' || *at == '\r') ++at;
  };
  auto take = [&](const char* word) {
    space();
    const size_t n = std::strlen(word);
    if (std::strncmp(at, word, n) != 0) return false;
    at += n;
    return true;
  };
  Keys keys;
  if (!take("[")) fail("not an array");
  if (take("]")) return keys;
  do {
    if (!take("{") || !take("\"")) fail("not a row of one column");
    const char* name_end = std::strchr(at, '"');
    if (name_end == nullptr) fail("column name");
    at = name_end + 1;
    if (!take(":")) fail("not a row of one column");
    if (take("\"")) {
      const char* end = std::strchr(at, '"');
      if (end == nullptr || std::memchr(at, '\\', size_t(end - at)) != nullptr) fail("text");
      keys.emplace_back(at, end);
      at = end + 1;
    } else {
      const char* end = at;
      while (*end == '-' || (*end >= '0' && *end <= '9')) ++end;
      if (end == at) fail("neither a text nor an integer");
      keys.emplace_back(at, end);
      at = end;
    }
    if (!take("}")) fail("a row of more than one column");
  } while (take(","));
  if (!take("]")) fail("unterminated array");
  return keys;
}

struct CApi {
  zorvial_db* db = nullptr;
  std::string path;

  explicit CApi(std::string database_path) : path(std::move(database_path)) { open(); }
  ~CApi() { zorvial_close(db); }
  CApi(const CApi&) = delete;
  CApi& operator=(const CApi&) = delete;

  void open() {
    db = zorvial_open_with_config(path.c_str(), kConfig);
    if (db == nullptr) die("zorvial_open_with_config");
  }
  void close() {
    zorvial_close(db);
    db = nullptr;
  }

  void load(const Graph& graph) {
    if (zorvial_create_collection(db, "person", "[]") != 1) die("zorvial_create_collection");
    for (uint64_t first = 0; first < graph.rows; first += kLoadPerCall) {
      std::string batch = "[";
      for (uint64_t row = first; row < std::min(graph.rows, first + kLoadPerCall); ++row)
        batch += (row > first ? ",{\"key\":\"" : "{\"key\":\"") + key_of(row) + "\",\"doc\":{}}";
      if (zorvial_put_many(db, "person", (batch + "]").c_str()) < 0) die("zorvial_put_many");
    }
    for (size_t first = 0; first < graph.edges.size(); first += kLoadPerCall) {
      zorvial_tx* tx = zorvial_tx_begin(db);
      if (tx == nullptr) die("zorvial_tx_begin");
      for (size_t i = first; i < std::min(graph.edges.size(), first + kLoadPerCall); ++i) {
        const bench_graph::Edge& e = graph.edges[i];
        if (zorvial_tx_link(tx, "person", key_of(e.source).c_str(), "knows", "person",
                            key_of(e.destination).c_str()) != 0)
          die("zorvial_tx_link");
      }
      if (zorvial_tx_commit(tx) != 0) die("zorvial_tx_commit");
    }
  }
};

// A statement prepared once and run by zorvial_stmt_query.
struct CStatement {
  zorvial_stmt* stmt = nullptr;

  CStatement(zorvial_db* db, const char* sql) : stmt(zorvial_prepare(db, sql)) {}
  ~CStatement() { zorvial_stmt_free(stmt); }
  CStatement(const CStatement&) = delete;
  CStatement& operator=(const CStatement&) = delete;

  // The answer's length in bytes (the answer is released); 0 on failure.
  size_t run(const char* params) {
    char* answer = zorvial_stmt_query(stmt, params);
    if (answer == nullptr) return 0;
    const size_t length = std::strlen(answer);
    zorvial_string_free(answer);
    return length;
  }
  // The answer's keys, or none with the failure message.
  std::optional<Keys> keys(const char* params, std::string& failure) {
    char* answer = zorvial_stmt_query(stmt, params);
    if (answer == nullptr) {
      failure = last_error();
      return std::nullopt;
    }
    Keys out = keys_of_json(answer);
    zorvial_string_free(answer);
    return out;
  }
};

// ---------------------------------------------------------------------------------------------
// The sql_road and trees sides: the engine-level database

struct EngineSide {
  ze::Database db;
  zl::SqlDatabase sql;
  ze::CollectionId person;
  ze::PlanPtr trees[kHopWorks];

  explicit EngineSide(const std::string& path)
      : db(must(ze::open_database(path, bench_store_config(kCacheBytes)))), sql(db) {
    std::optional<ze::CollectionId> id = must(ze::resolve_collection(db, "public", "person"));
    if (!id) {
      std::fprintf(stderr, "the copied database has no collection person\n");
      std::abort();
    }
    person = *id;
    trees[0] = bench_gql_trees::traversal_plan(person, 2);
    trees[1] = bench_gql_trees::traversal_plan(person, 3);
  }

  static std::vector<zl::ParamValue> params(const std::vector<std::string>& args) {
    using P = zl::ParamValue;
    std::vector<zl::ParamValue> values;
    for (const std::string& arg : args) values.push_back(P{P::Text{arg}});
    return values;
  }

  // The rows of `plan` run with the keys `args` (rebound in place first).
  zl::QlResult<zl::RowAnswer> run(zl::PreparedPlan& plan, const std::vector<std::string>& args) {
    ZV_TRY(plan.rebind(sql, params(args)));
    zl::StatementOutcome outcome = ZV_TRY(sql.query(plan));
    auto* rows = std::get_if<zl::StatementOutcome::Rows>(&outcome.value);
    if (rows == nullptr)
      return std::unexpected(zl::QlError::unsupported("the GQL statement answered no rows"));
    return std::move(rows->answer);
  }

  static Keys keys_of(const zl::RowAnswer& answer) {
    Keys keys;
    for (const zl::AnswerRow& row : answer.rows) {
      const zl::RowValue& v = row.values.at(0);
      if (v.kind() == zl::RowValue::Kind::Text)
        keys.emplace_back(v.as_text());
      else if (v.kind() == zl::RowValue::Kind::Int)
        keys.push_back(std::to_string(v.as_int()));
      else
        keys.push_back("(neither text nor integer)");
    }
    return keys;
  }

  // The walks of the hand-built tree of `hops` edges from the row keyed `key`.
  uint64_t tree_walks(const std::string& key, int hops) {
    bench_gql_trees::TraversalHost host(static_cast<uint16_t>(hops));
    std::vector<ze::GqlValue> values{ze::GqlValue::text(key)};
    ze::BuiltOperator root = must(ze::build_operator(
        *trees[hops - 2], values, ze::BuildPosition::Spine, ze::ApplyKind::Optional, 0));
    ze::GqlLimits limits;
    ze::NoInterrupt interrupt;
    uint64_t walks = 0;
    for (uint64_t page = 1;; ++page) {
      ze::GqlBudget budget(limits, interrupt);
      ze::ExecCtx ctx{db, host, values, budget, page, std::nullopt, std::nullopt};
      for (uint64_t taken = 0; taken < kPageRows; ++taken) {
        auto row = root.op->next(ctx);
        if (!row) {
          std::fprintf(stderr, "%s\n", row.error().to_error().display().c_str());
          std::abort();
        }
        if (!*row) return walks;
        ++walks;
      }
    }
  }
};

// ---------------------------------------------------------------------------------------------
// SQLite

struct SqliteSide {
  sqlite3* db = nullptr;
  sqlite3_stmt* hop[kWorks] = {};
  sqlite3_stmt* join[kHopWorks] = {};

  SqliteSide(const std::string& dir, const Graph& graph) {
    check_sqlite(nullptr, sqlite3_open((dir + "/db").c_str(), &db), "open");
    sqlite_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;");
    sqlite_exec(db,
                "CREATE TABLE person(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE);"
                "CREATE TABLE knows(src INTEGER NOT NULL, dst INTEGER NOT NULL)");
    sqlite3_stmt *person = nullptr, *knows = nullptr;
    sqlite_prepare(db, "INSERT INTO person VALUES (?, ?)", &person);
    sqlite_prepare(db, "INSERT INTO knows VALUES (?, ?)", &knows);
    sqlite_exec(db, "BEGIN");
    for (uint64_t row = 0; row < graph.rows; ++row) {
      const std::string key = key_of(row);
      sqlite3_bind_int64(person, 1, int64_t(row));
      sqlite3_bind_text(person, 2, key.data(), int(key.size()), SQLITE_TRANSIENT);
      check_sqlite(db, sqlite3_step(person), "insert person");
      sqlite3_reset(person);
    }
    for (const bench_graph::Edge& e : graph.edges) {
      sqlite3_bind_int64(knows, 1, int64_t(e.source));
      sqlite3_bind_int64(knows, 2, int64_t(e.destination));
      check_sqlite(db, sqlite3_step(knows), "insert knows");
      sqlite3_reset(knows);
    }
    sqlite_exec(db, "COMMIT");
    sqlite3_finalize(person);
    sqlite3_finalize(knows);
    sqlite_exec(db,
                "CREATE INDEX knows_src_dst ON knows(src, dst);"
                "CREATE INDEX knows_dst_src ON knows(dst, src); ANALYZE");
    for (int which = 0; which < kWorks; ++which)
      sqlite_prepare(db, kSqlitePeer[which], &hop[which]);
    for (int which = 0; which < kHopWorks; ++which)
      sqlite_prepare(db, kSqliteJoin[which], &join[which]);
  }
  ~SqliteSide() {
    for (sqlite3_stmt* s : hop) sqlite3_finalize(s);
    for (sqlite3_stmt* s : join) sqlite3_finalize(s);
    sqlite3_close(db);
  }
  SqliteSide(const SqliteSide&) = delete;
  SqliteSide& operator=(const SqliteSide&) = delete;

  // Steps hop[which] (join[which] when `self_join`) with the keys `args` to its end; `each`
  // takes every answer text and length.
  template <class Each>
  void run(int which, const std::vector<std::string>& args, Each&& each, bool self_join = false) {
    sqlite3_stmt* s = self_join ? join[which] : hop[which];
    for (size_t i = 0; i < args.size(); ++i)
      sqlite3_bind_text(s, int(i + 1), args[i].data(), int(args[i].size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
      each(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
           size_t(sqlite3_column_bytes(s, 0)));
    check_sqlite(db, rc, sqlite3_sql(s));
    sqlite3_reset(s);
  }

  Keys keys(int which, const std::vector<std::string>& args, bool self_join = false) {
    Keys out;
    run(
        which, args, [&](const char* text, size_t length) { out.emplace_back(text, length); },
        self_join);
    return out;
  }

  // EXPLAIN QUERY PLAN's steps of hop[which], joined by "; ".
  std::string plan(int which) {
    sqlite3_stmt* explain = nullptr;
    sqlite_prepare(db, (std::string("EXPLAIN QUERY PLAN ") + kSqlitePeer[which]).c_str(), &explain);
    std::string text;
    while (sqlite3_step(explain) == SQLITE_ROW)
      text += (text.empty() ? "" : "; ") +
              std::string(reinterpret_cast<const char*>(sqlite3_column_text(explain, 3)));
    sqlite3_finalize(explain);
    return text;
  }
};

// ---------------------------------------------------------------------------------------------
// PostgreSQL

// Sends `count` lines, line(i) each, through `sql` (a COPY ... FROM STDIN) on `conn`.
template <class Line>
void pg_copy(PGconn* conn, const char* sql, uint64_t count, Line&& line) {
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "postgres: %s: %s\n", what, PQerrorMessage(conn));
    std::abort();
  };
  check_pg(conn, PQexec(conn, sql), PGRES_COPY_IN, sql);
  std::string chunk;
  for (uint64_t i = 0; i < count; ++i) {
    chunk += line(i);
    if (chunk.size() > (1 << 20) || i + 1 == count) {
      if (PQputCopyData(conn, chunk.data(), int(chunk.size())) != 1) fail("COPY data");
      chunk.clear();
    }
  }
  if (PQputCopyEnd(conn, nullptr) != 1) fail("COPY end");
  check_pg(conn, PQgetResult(conn), PGRES_COMMAND_OK, sql);
}

struct PostgresSide {
  PGconn* conn;

  PostgresSide(const PostgresServer& server, const Graph& graph) : conn(server.connect()) {
    pg_exec(conn,
            "CREATE TABLE person(id bigint PRIMARY KEY, key text NOT NULL UNIQUE);"
            "CREATE TABLE knows(src bigint NOT NULL, dst bigint NOT NULL)");
    copy("COPY person (id, key) FROM STDIN", graph.rows,
         [&](uint64_t row) { return std::to_string(row) + '\t' + key_of(row) + '\n'; });
    copy("COPY knows (src, dst) FROM STDIN", graph.edges.size(), [&](uint64_t i) {
      const bench_graph::Edge& e = graph.edges[i];
      return std::to_string(e.source) + '\t' + std::to_string(e.destination) + '\n';
    });
    pg_exec(conn,
            "CREATE INDEX knows_src_dst ON knows(src, dst);"
            "CREATE INDEX knows_dst_src ON knows(dst, src)");
    pg_exec(conn, "VACUUM ANALYZE person");
    pg_exec(conn, "VACUUM ANALYZE knows");
    for (int which = 0; which < kWorks; ++which)
      pg_prepare(conn, kPostgresName[which], kPostgresPeer[which], kParams[which]);
    for (int which = 0; which < kHopWorks; ++which)
      pg_prepare(conn, kPostgresJoinName[which], kPostgresJoin[which], 1);
  }
  ~PostgresSide() { PQfinish(conn); }
  PostgresSide(const PostgresSide&) = delete;
  PostgresSide& operator=(const PostgresSide&) = delete;

  [[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "postgres: %s: %s\n", what, PQerrorMessage(conn));
    std::abort();
  }

  template <class Line>
  void copy(const char* sql, uint64_t count, Line&& line) {
    pg_copy(conn, sql, count, line);
  }

  // Runs the prepared work `which` (its self-join when `self_join`) with the keys `args`; `each`
  // takes every answer text and length.
  template <class Each>
  void run(int which, const std::vector<std::string>& args, Each&& each, bool self_join = false) {
    const char* values[2] = {};
    for (size_t i = 0; i < args.size() && i < 2; ++i) values[i] = args[i].c_str();
    const char* name = self_join ? kPostgresJoinName[which] : kPostgresName[which];
    PGresult* result = PQexecPrepared(conn, name, int(args.size()), values, nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) fail(name);
    for (int row = 0; row < PQntuples(result); ++row)
      each(PQgetvalue(result, row, 0), size_t(PQgetlength(result, row, 0)));
    PQclear(result);
  }

  Keys keys(int which, const std::vector<std::string>& args, bool self_join = false) {
    Keys out;
    run(
        which, args, [&](const char* text, size_t length) { out.emplace_back(text, length); },
        self_join);
    return out;
  }
};

// Ends the run when `side`'s answer for `start` differs from the reference.
void expect_same(const char* work, const char* side, const std::string& start, const Keys& ours,
                 const Keys& reference) {
  if (ours == reference) return;
  std::fprintf(stderr, "%s from %s: %s answers %zu rows, the walks are %zu\n", work, start.c_str(),
               side, ours.size(), reference.size());
  for (size_t i = 0; i < std::min(ours.size(), reference.size()); ++i)
    if (ours[i] != reference[i]) {
      std::fprintf(stderr, "  first difference at %zu: %s | %s\n", i, ours[i].c_str(),
                   reference[i].c_str());
      break;
    }
  std::abort();
}

// ---------------------------------------------------------------------------------------------
// The edge-table works
//
// The same graph as an SQL edge table with a weight: Zorvial holds person (n BIGINT) with the
// rows' keys and the edge table knows (src TEXT REFERENCES person, dst TEXT REFERENCES person,
// w BIGINT, PRIMARY KEY (src, dst)) in the property graph g, loaded through zorvial_tx_execute
// with INSERTs of 1,000 rows with their values as parameters, a transaction per 1,000 edges.
// SQLite holds knows (src TEXT, dst TEXT, w INTEGER, PRIMARY KEY (src, dst)) WITHOUT ROWID
// with an index on (src, w, dst), loaded by one prepared INSERT with the same transactions;
// PostgreSQL the same table (a primary key and the index) loaded with COPY, then VACUUM
// ANALYZE. The works:
//   edge load   the edges (ZV_BENCH_LOAD_EDGES of them, default all) into empty tables over
//               the written person rows, in every round (edges per second)
//   table 2-hop w<50  SELECT * FROM GRAPH_TABLE (g MATCH (a WHERE a._key = $1)-[e:knows WHERE
//               e.w < $2]->()-[f:knows WHERE f.w < $2]->(c) RETURN c._key AS k), $2 = 50;
//               the peers' self-join SELECT f.dst FROM knows e JOIN knows f ON f.src = e.dst
//               WHERE e.src = ? AND e.w < ? AND f.w < ?
//   table 2-hop the same without the weight filters
// from the starts of the hop works, answers compared with the walks enumerated in C++.

// An edge's weight w in [0, 100), fixed by its ends.
int64_t weight_of(uint64_t source, uint64_t destination) {
  return int64_t((source * 31 + destination * 17) % 100);
}
constexpr int64_t kWeightBelow = 50;
// The edges of one load transaction on every side (one INSERT on Zorvial's): a commit logs every
// page the transaction dirtied, at most about 16 MiB, and edges in random order dirty a few
// leaves each once the tables are large (10,000 of them pass that past 200,000 edges).
constexpr uint64_t kEdgesPerTransaction = 1000;

enum TableWork : int { kFilteredHop = 0, kPlainHop = 1, kEdgeLoad = 2 };
constexpr int kTableQueryWorks = 2, kTableWorks = 3;
const char* const kTableWork[kTableWorks] = {"table 2-hop w<50", "table 2-hop", "edge load"};
const char* const kTableGql[kTableQueryWorks] = {
    "SELECT * FROM GRAPH_TABLE (g MATCH (a WHERE a._key = $1)-[e:knows WHERE e.w < $2]->()"
    "-[f:knows WHERE f.w < $2]->(c) RETURN c._key AS k)",
    "SELECT * FROM GRAPH_TABLE (g MATCH (a WHERE a._key = $1)-[e:knows]->()-[f:knows]->(c) "
    "RETURN c._key AS k)"};
const char* const kTableSqlite[kTableQueryWorks] = {
    "SELECT f.dst FROM knows e JOIN knows f ON f.src = e.dst "
    "WHERE e.src = ?1 AND e.w < ?2 AND f.w < ?2",
    "SELECT f.dst FROM knows e JOIN knows f ON f.src = e.dst WHERE e.src = ?1"};
const char* const kTablePostgres[kTableQueryWorks] = {
    "SELECT f.dst FROM tknows e JOIN tknows f ON f.src = e.dst "
    "WHERE e.src = $1 AND e.w < $2::int AND f.w < $2::int",
    "SELECT f.dst FROM tknows e JOIN tknows f ON f.src = e.dst WHERE e.src = $1"};
const char* const kTablePostgresName[kTableQueryWorks] = {"table2w", "table2"};

// The ends of the 2-hop walks from `start`, only over edges lighter than kWeightBelow when
// `filtered`, as sorted keys.
Keys table_answer(const Graph& graph, uint64_t start, bool filtered) {
  Keys keys;
  for (uint64_t b : graph.out[start])
    if (!filtered || weight_of(start, b) < kWeightBelow)
      for (uint64_t c : graph.out[b])
        if (!filtered || weight_of(b, c) < kWeightBelow) keys.push_back(key_of(c));
  return sorted(std::move(keys));
}

// Runs `sql` on `db` (no rows), ending the run on a refusal.
void c_exec(zorvial_db* db, const char* sql) {
  if (zorvial_execute(db, sql, nullptr) < 0) die(sql);
}

// Runs INSERTs of up to kLoadPerCall rows of `columns` in `tx`, row(i, params) appending row
// i's values (as JSON array members) for i < count; the rows written, checked against count.
template <class Row>
void c_insert(zorvial_tx* tx, const char* table, const char* columns, int width, uint64_t count,
              Row&& row) {
  std::string full_sql;
  uint64_t written = 0;
  for (uint64_t first = 0; first < count; first += kLoadPerCall) {
    const uint64_t n = std::min(count - first, kLoadPerCall);
    std::string sql = std::string("INSERT INTO ") + table + " (" + columns + ") VALUES ";
    if (n == kLoadPerCall && !full_sql.empty()) {
      sql = full_sql;
    } else {
      for (uint64_t i = 0; i < n; ++i) {
        sql += i ? ", (" : "(";
        for (int c = 0; c < width; ++c)
          sql += (c ? ", $" : "$") + std::to_string(i * uint64_t(width) + uint64_t(c) + 1);
        sql += ")";
      }
      if (n == kLoadPerCall) full_sql = sql;
    }
    std::string params = "[";
    for (uint64_t i = first; i < first + n; ++i) {
      if (i > first) params += ",";
      row(i, params);
    }
    params += "]";
    const int64_t got = zorvial_tx_execute(tx, sql.c_str(), params.c_str());
    if (got < 0) die("zorvial_tx_execute");
    written += uint64_t(got);
  }
  if (written != count) {
    std::fprintf(stderr, "INSERT INTO %s wrote %llu rows of %llu\n", table,
                 static_cast<unsigned long long>(written), static_cast<unsigned long long>(count));
    std::abort();
  }
}

// Creates person, knows and the graph g on `db` and writes the person rows in one transaction.
void c_create_edge_tables(zorvial_db* db, uint64_t rows) {
  c_exec(db, "CREATE TABLE person (n BIGINT)");
  c_exec(db,
         "CREATE TABLE knows (src TEXT REFERENCES person, dst TEXT REFERENCES person, w BIGINT, "
         "PRIMARY KEY (src, dst))");
  c_exec(db,
         "CREATE PROPERTY GRAPH g VERTEX TABLES (person) EDGE TABLES (knows SOURCE KEY (src) "
         "REFERENCES person DESTINATION KEY (dst) REFERENCES person)");
  zorvial_tx* tx = zorvial_tx_begin(db);
  if (tx == nullptr) die("zorvial_tx_begin");
  c_insert(tx, "person", "_key, n", 2, rows, [](uint64_t i, std::string& params) {
    params += "\"" + key_of(i) + "\"," + std::to_string(i);
  });
  if (zorvial_tx_commit(tx) != 0) die("zorvial_tx_commit");
}

// Writes the first `count` edges into knows, a transaction per kEdgesPerTransaction.
void c_load_edges(zorvial_db* db, const Graph& graph, uint64_t count) {
  for (uint64_t first = 0; first < count; first += kEdgesPerTransaction) {
    zorvial_tx* tx = zorvial_tx_begin(db);
    if (tx == nullptr) die("zorvial_tx_begin");
    c_insert(tx, "knows", "src, dst, w", 3, std::min(count - first, kEdgesPerTransaction),
             [&](uint64_t i, std::string& params) {
               const bench_graph::Edge& e = graph.edges[first + i];
               params += "\"" + key_of(e.source) + "\",\"" + key_of(e.destination) + "\"," +
                         std::to_string(weight_of(e.source, e.destination));
             });
    if (zorvial_tx_commit(tx) != 0) die("zorvial_tx_commit");
  }
}

// SQLite's person and knows: created and the rows written by the constructor.
struct SqliteTables {
  sqlite3* db = nullptr;
  sqlite3_stmt* hop[kTableQueryWorks] = {};

  SqliteTables(const std::string& path, uint64_t rows) {
    check_sqlite(nullptr, sqlite3_open(path.c_str(), &db), "open");
    sqlite_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;");
    sqlite_exec(db,
                "CREATE TABLE person(key TEXT PRIMARY KEY) WITHOUT ROWID;"
                "CREATE TABLE knows(src TEXT NOT NULL, dst TEXT NOT NULL, w INTEGER NOT NULL, "
                "PRIMARY KEY (src, dst)) WITHOUT ROWID;"
                "CREATE INDEX knows_src_w ON knows(src, w, dst)");
    sqlite3_stmt* person = nullptr;
    sqlite_prepare(db, "INSERT INTO person VALUES (?)", &person);
    sqlite_exec(db, "BEGIN");
    for (uint64_t row = 0; row < rows; ++row) {
      const std::string key = key_of(row);
      sqlite3_bind_text(person, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
      check_sqlite(db, sqlite3_step(person), "insert person");
      sqlite3_reset(person);
    }
    sqlite_exec(db, "COMMIT");
    sqlite3_finalize(person);
  }
  ~SqliteTables() {
    for (sqlite3_stmt* s : hop) sqlite3_finalize(s);
    sqlite3_close(db);
  }
  SqliteTables(const SqliteTables&) = delete;
  SqliteTables& operator=(const SqliteTables&) = delete;

  // Writes the first `count` edges, a transaction per kEdgesPerTransaction.
  void load(const Graph& graph, uint64_t count) {
    sqlite3_stmt* knows = nullptr;
    sqlite_prepare(db, "INSERT INTO knows VALUES (?, ?, ?)", &knows);
    sqlite_exec(db, "BEGIN");
    for (uint64_t i = 0; i < count; ++i) {
      if (i > 0 && i % kEdgesPerTransaction == 0) sqlite_exec(db, "COMMIT; BEGIN");
      const bench_graph::Edge& e = graph.edges[i];
      const std::string src = key_of(e.source), dst = key_of(e.destination);
      sqlite3_bind_text(knows, 1, src.data(), int(src.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(knows, 2, dst.data(), int(dst.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(knows, 3, weight_of(e.source, e.destination));
      check_sqlite(db, sqlite3_step(knows), "insert knows");
      sqlite3_reset(knows);
    }
    sqlite_exec(db, "COMMIT");
    sqlite3_finalize(knows);
  }

  void prepare() {
    sqlite_exec(db, "ANALYZE");
    for (int which = 0; which < kTableQueryWorks; ++which)
      sqlite_prepare(db, kTableSqlite[which], &hop[which]);
  }

  // Steps hop[which] with the start's key and the weight bound; `each` takes every answer.
  template <class Each>
  void run(int which, const std::string& key, Each&& each) {
    sqlite3_stmt* s = hop[which];
    sqlite3_bind_text(s, 1, key.data(), int(key.size()), SQLITE_STATIC);
    if (which == kFilteredHop) sqlite3_bind_int64(s, 2, kWeightBelow);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
      each(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
           size_t(sqlite3_column_bytes(s, 0)));
    check_sqlite(db, rc, sqlite3_sql(s));
    sqlite3_reset(s);
  }
};

// PostgreSQL's tperson and tknows (the load's lperson and lknows when `prefix` is "l").
struct PostgresTables {
  PGconn* conn;

  explicit PostgresTables(const PostgresServer& server) : conn(server.connect()) {}
  ~PostgresTables() { PQfinish(conn); }
  PostgresTables(const PostgresTables&) = delete;
  PostgresTables& operator=(const PostgresTables&) = delete;

  // Creates the tables {prefix}person and {prefix}knows afresh and copies the rows in.
  void create(const std::string& prefix, uint64_t rows) {
    const std::string sql = "DROP TABLE IF EXISTS " + prefix + "knows; DROP TABLE IF EXISTS " +
                            prefix + "person; CREATE TABLE " + prefix +
                            "person(key text PRIMARY KEY); CREATE TABLE " + prefix +
                            "knows(src text NOT NULL, dst text NOT NULL, w int NOT NULL, "
                            "PRIMARY KEY (src, dst)); CREATE INDEX ON " +
                            prefix + "knows(src, w, dst)";
    pg_exec(conn, sql.c_str());
    pg_copy(conn, ("COPY " + prefix + "person (key) FROM STDIN").c_str(), rows,
            [&](uint64_t row) { return key_of(row) + '\n'; });
  }

  // Copies the first `count` edges into {prefix}knows.
  void load(const std::string& prefix, const Graph& graph, uint64_t count) {
    pg_copy(conn, ("COPY " + prefix + "knows (src, dst, w) FROM STDIN").c_str(), count,
            [&](uint64_t i) {
              const bench_graph::Edge& e = graph.edges[i];
              return key_of(e.source) + '\t' + key_of(e.destination) + '\t' +
                     std::to_string(weight_of(e.source, e.destination)) + '\n';
            });
  }

  void prepare() {
    pg_exec(conn, "VACUUM ANALYZE tperson");
    pg_exec(conn, "VACUUM ANALYZE tknows");
    for (int which = 0; which < kTableQueryWorks; ++which)
      pg_prepare(conn, kTablePostgresName[which], kTablePostgres[which], which == 0 ? 2 : 1);
  }

  template <class Each>
  void run(int which, const std::string& key, Each&& each) {
    const std::string bound = std::to_string(kWeightBelow);
    const char* values[2] = {key.c_str(), bound.c_str()};
    const char* name = kTablePostgresName[which];
    PGresult* result =
        PQexecPrepared(conn, name, which == kFilteredHop ? 2 : 1, values, nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
      std::fprintf(stderr, "postgres: %s: %s\n", name, PQerrorMessage(conn));
      std::abort();
    }
    for (int row = 0; row < PQntuples(result); ++row)
      each(PQgetvalue(result, row, 0), size_t(PQgetlength(result, row, 0)));
    PQclear(result);
  }
};

// The edge-table works on the c_api, sqlite_join and pg_join sides, in their own rounds.
template <class Wanted>
void run_edge_table_works(const Graph& graph, const std::vector<uint64_t>& start_rows,
                          const std::string& dir, PostgresServer* server, Wanted&& side_wanted,
                          const std::vector<std::string>& only) {
  const uint64_t load_count =
      std::min<uint64_t>(env_or("ZV_BENCH_LOAD_EDGES", graph.edges.size()), graph.edges.size());
  auto work_wanted = [&](int which) {
    return only.empty() || std::find(only.begin(), only.end(), kTableWork[which]) != only.end();
  };
  bool any = false;
  for (int which = 0; which < kTableWorks; ++which) any = any || work_wanted(which);
  if (!any) return;

  // The queries (the start's key; the weight bound for the filtered work) and their answers.
  std::vector<std::string> params[kTableQueryWorks];
  std::vector<Keys> reference[kTableQueryWorks];
  uint64_t answer_rows[kTableQueryWorks] = {};
  for (uint64_t row : start_rows)
    for (int which = 0; which < kTableQueryWorks; ++which) {
      params[which].push_back("[\"" + key_of(row) + "\"" +
                              (which == kFilteredHop ? "," + std::to_string(kWeightBelow) : "") +
                              "]");
      reference[which].push_back(table_answer(graph, row, which == kFilteredHop));
      answer_rows[which] += reference[which].back().size();
    }

  // The loaded tables the query works run on.
  auto start = std::chrono::steady_clock::now();
  std::optional<CApi> c;
  if (side_wanted("c_api")) {
    std::filesystem::create_directories(dir + "/zorvial");
    c.emplace(dir + "/zorvial/db");
    c_create_edge_tables(c->db, graph.rows);
    std::fprintf(stderr, "c_api wrote %llu person rows in %.1f s\n",
                 static_cast<unsigned long long>(graph.rows), seconds_since(start));
    start = std::chrono::steady_clock::now();
    c_load_edges(c->db, graph, graph.edges.size());
    std::fprintf(stderr, "c_api loaded %zu edges into the edge table in %.1f s\n",
                 graph.edges.size(), seconds_since(start));
  }
  std::optional<SqliteTables> sqlite;
  if (side_wanted("sqlite_join")) {
    std::filesystem::create_directories(dir + "/sqlite");
    sqlite.emplace(dir + "/sqlite/db", graph.rows);
    sqlite->load(graph, graph.edges.size());
    sqlite->prepare();
  }
  std::optional<PostgresTables> postgres;
  if (server != nullptr && side_wanted("pg_join")) {
    postgres.emplace(*server);
    postgres->create("t", graph.rows);
    postgres->load("t", graph, graph.edges.size());
    postgres->prepare();
  }

  std::optional<CStatement> statement[kTableQueryWorks];
  for (int which = 0; which < kTableQueryWorks; ++which) {
    const char* work = kTableWork[which];
    for (size_t i = 0; i < start_rows.size(); ++i) {
      if (c) {
        if (!statement[which]) {
          statement[which].emplace(c->db, kTableGql[which]);
          if (statement[which]->stmt == nullptr) die("zorvial_prepare");
        }
        std::string failure;
        std::optional<Keys> keys = statement[which]->keys(params[which][i].c_str(), failure);
        if (!keys) {
          std::fprintf(stderr, "%s refused: %s\n", work, failure.c_str());
          std::abort();
        }
        expect_same(work, "c_api", params[which][i], sorted(std::move(*keys)), reference[which][i]);
      }
      const std::string key = key_of(start_rows[i]);
      Keys keys;
      auto take = [&](const char* text, size_t length) { keys.emplace_back(text, length); };
      if (sqlite) {
        sqlite->run(which, key, take);
        expect_same(work, "sqlite_join", params[which][i], sorted(std::move(keys)),
                    reference[which][i]);
        keys.clear();
      }
      if (postgres) {
        postgres->run(which, key, take);
        expect_same(work, "pg_join", params[which][i], sorted(std::move(keys)),
                    reference[which][i]);
      }
    }
  }

  size_t sink = 0;
  Interleaved rounds("gql-tables");
  auto time_queries = [&](Round& r, auto&& run) {
    for (int which = 0; which < kTableQueryWorks; ++which)
      if (work_wanted(which))
        r.time(kTableWork[which], double(start_rows.size()), [&] {
          for (size_t i = 0; i < start_rows.size(); ++i) run(which, i);
        });
  };
  // One side's rounds: its query works, then, when the load is asked for, the load into fresh
  // tables that `fresh_load` makes in the round's directory (untimed) and answers as a call.
  auto side_rounds = [&](const char* name, auto run_query, auto fresh_load) {
    rounds.side(name, [&, run_query, fresh_load](Round& r) {
      time_queries(r, run_query);
      if (!work_wanted(kEdgeLoad)) return;
      auto load = fresh_load(r);
      r.time(kTableWork[kEdgeLoad], double(load_count), load);
    });
  };
  // A peer's query work: the start's key in, the bytes of each answer counted.
  auto peer_query = [&](auto& peer) {
    return [&, tables = &*peer](int which, size_t i) {
      tables->run(which, key_of(start_rows[i]),
                  [&](const char*, size_t length) { sink += length; });
    };
  };
  if (c)
    side_rounds(
        "c_api",
        [&](int which, size_t i) {
          const size_t bytes = statement[which]->run(params[which][i].c_str());
          if (bytes == 0) die("zorvial_stmt_query");
          sink += bytes;
        },
        [&](Round& r) {
          auto fresh = std::make_shared<CApi>(r.dir() + "/db");
          c_create_edge_tables(fresh->db, graph.rows);
          return [&, fresh] { c_load_edges(fresh->db, graph, load_count); };
        });
  if (sqlite)
    side_rounds("sqlite_join", peer_query(sqlite), [&](Round& r) {
      auto fresh = std::make_shared<SqliteTables>(r.dir() + "/db", graph.rows);
      return [&, fresh] { fresh->load(graph, load_count); };
    });
  if (postgres)
    side_rounds("pg_join", peer_query(postgres), [&](Round&) {
      postgres->create("l", graph.rows);
      return [&] { postgres->load("l", graph, load_count); };
    });
  rounds.run();
  if (sink == size_t(-1)) std::printf("unreachable\n");

  std::vector<Comparison> table_rows;
  for (int which = 0; which < kTableWorks; ++which) {
    const double goal = which == kEdgeLoad ? 0.5 : 1.0;
    table_rows.push_back({kTableWork[which], "c_api", "sqlite_join", goal,
                          which == kEdgeLoad ? "WITHOUT ROWID PK(src,dst) + (src,w,dst)"
                                             : "self-join on (src,dst), (src,w,dst)"});
    table_rows.push_back({kTableWork[which], "c_api", "pg_join", 0,
                          which == kEdgeLoad ? "COPY, PK(src,dst) + (src,w,dst)"
                                             : "self-join on (src,dst), (src,w,dst)"});
  }
  char heading[400];
  std::snprintf(heading, sizeof heading,
                "Edge table knows(src, dst, w) in graph g, per second: %llu person rows, %zu "
                "edges (%llu loaded per round); %zu starts with %llu 2-hop walks under w < %lld "
                "and %llu in all; 256 MiB caches, no sync",
                static_cast<unsigned long long>(graph.rows), graph.edges.size(),
                static_cast<unsigned long long>(load_count), start_rows.size(),
                static_cast<unsigned long long>(answer_rows[kFilteredHop]),
                static_cast<long long>(kWeightBelow),
                static_cast<unsigned long long>(answer_rows[kPlainHop]));
  rounds.print(heading, table_rows);
}

// A row per work of the c_api side against the sql_road side: the share of a C call's time that
// the C boundary takes (1 - c_api rate / sql_road rate).
void print_boundary_shares(const Samples& samples) {
  std::printf("\nthe C boundary's share of each work (1 - c_api median / sql_road median)\n");
  std::printf("%-24s %-24s %-24s %8s\n", "work (per second)", "c_api", "sql_road", "share");
  for (const char* work : kWork) {
    auto c = samples.spread(work, "c_api"), road = samples.spread(work, "sql_road");
    if (!c || !road) continue;
    std::printf("%-24s %-24s %-24s %7.1f%%\n", work, spread_text(*c).c_str(),
                spread_text(*road).c_str(), 100.0 * (1.0 - c->median / road->median));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t rows = row_count(100000);
  const uint64_t edge_count = env_or("ZV_BENCH_EDGES", 1000000);
  const uint64_t start_count = env_or("ZV_BENCH_STARTS", 200);
  auto start = std::chrono::steady_clock::now();
  const Graph graph(rows, edge_count);
  const std::vector<uint64_t> start_rows = draw_starts(graph, start_count);
  if (start_rows.empty()) {
    std::printf("no row of this graph has %llu to %llu walks of three edges: nothing to measure\n",
                static_cast<unsigned long long>(kFewestWalks),
                static_cast<unsigned long long>(kMostWalks));
    return 0;
  }
  // The queries and reference answers of every work: the hop and reach works from every start
  // (the path works from the first path_start_count), the shortest work to its chosen end.
  const uint64_t path_start_count =
      std::min<uint64_t>(env_or("ZV_BENCH_PATH_STARTS", 20), start_rows.size());
  std::vector<Query> queries[kWorks];
  std::vector<Keys> reference[kWorks];
  uint64_t answer_rows[kWorks] = {};
  auto add_query = [&](int which, std::vector<std::string> args, Keys answer) {
    std::string params = "[";
    for (const std::string& arg : args) params += (params.size() > 1 ? ",\"" : "\"") + arg + "\"";
    queries[which].push_back({std::move(args), params + "]"});
    answer_rows[which] += answer.size();
    reference[which].push_back(std::move(answer));
  };
  for (uint64_t row : start_rows) {
    add_query(kTwoHop, {key_of(row)}, graph.answer(row, 2));
    add_query(kThreeHop, {key_of(row)}, graph.answer(row, 3));
  }
  for (uint64_t i = 0; i < path_start_count; ++i) {
    const uint64_t row = start_rows[i];
    const auto [end, distance] = graph.shortest_end(row);
    add_query(kShortest, {key_of(row), key_of(end)}, {std::to_string(distance)});
    add_query(kReach, {key_of(row)}, graph.reach(row));
  }
  std::fprintf(stderr, "graph of %llu rows and %zu edges, %zu starts drawn in %.1f s\n",
               static_cast<unsigned long long>(rows), graph.edges.size(), start_rows.size(),
               seconds_since(start));

  const std::string c_dir = scratch_dir("gql", "zorvial");
  const std::string road_dir = scratch_dir("gql", "road");
  const std::string sqlite_dir = scratch_dir("gql", "sqlite");
  for (const std::string& dir : {c_dir, road_dir, sqlite_dir})
    std::filesystem::create_directories(dir);
  // Removed once the databases in them are closed.
  struct RemovedAtEnd {
    std::vector<std::string> dirs;
    ~RemovedAtEnd() {
      for (const std::string& dir : dirs) std::filesystem::remove_all(dir);
    }
  } removed{{c_dir, road_dir, sqlite_dir}};

  const char* sides_env = std::getenv("ZV_BENCH_SIDES");
  const std::string sides = sides_env ? std::string(",") + sides_env + "," : "";
  auto side_wanted = [&](const char* side) {
    return sides.empty() || sides.find(std::string(",") + side + ",") != std::string::npos;
  };

  start = std::chrono::steady_clock::now();
  CApi c(c_dir + "/db");
  c.load(graph);
  std::fprintf(stderr, "c_api loaded %llu rows and %zu edges in %.1f s\n",
               static_cast<unsigned long long>(rows), graph.edges.size(), seconds_since(start));
  // The engine-level sides' database: a copy of the loaded one, opened by the engine itself.
  c.close();
  std::filesystem::copy(c_dir + "/db", road_dir + "/db", std::filesystem::copy_options::recursive);
  c.open();
  EngineSide engine(road_dir + "/db");
  std::optional<SqliteSide> sqlite;
  if (side_wanted("sqlite") || side_wanted("sqlite_join")) {
    start = std::chrono::steady_clock::now();
    sqlite.emplace(sqlite_dir, graph);
    std::fprintf(stderr, "sqlite loaded in %.1f s\n", seconds_since(start));
  }
  std::optional<PostgresServer> server;
  std::optional<PostgresSide> postgres;
  if (side_wanted("postgres") || side_wanted("pg_join") || side_wanted("pg_table")) {
    start = std::chrono::steady_clock::now();
    server.emplace(scratch_dir("gql", "postgres"), "256MB");
    if (server->skipped().empty()) {
      postgres.emplace(*server, graph);
      std::fprintf(stderr, "postgres loaded in %.1f s\n", seconds_since(start));
    } else {
      std::printf("PostgreSQL skipped: %s\n", server->skipped().c_str());
    }
  }

  // The works a side refuses are not timed on that side.
  std::map<std::string, std::vector<std::string>> refused;
  auto refuse = [&](const char* side, const std::string& work, const std::string& message) {
    std::printf("%-8s not timed on %s: %s\n", work.c_str(), side, message.c_str());
    if (work == kWork[kShortest] && message.find("PredecessorArcs") != std::string::npos)
      std::printf(
          "  (the fixed predecessor_arcs cap: the search settles every state within six edges, "
          "about five per row reached; ZV_BENCH_ROWS=10000 ZV_BENCH_EDGES=100000 fits it)\n");
    refused[side].push_back(work);
  };
  auto timed = [&](const char* side, const std::string& work) {
    const std::vector<std::string>& list = refused[side];
    return std::find(list.begin(), list.end(), work) == list.end();
  };

  // The plan zorvial_explain gives for a work's first query, on one line.
  auto explain = [&](int which) {
    char* plan = zorvial_explain(c.db, kGqlSql[which], queries[which][0].params.c_str());
    std::string text = plan ? plan : "(" + last_error() + ")";
    zorvial_string_free(plan);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "; ");
    return text;
  };

  // Every side's answers checked against the reference before any timing.
  std::optional<CStatement> statement[kWorks];
  std::optional<zl::PreparedPlan> road_plan[kWorks];
  for (int which = 0; which < kWorks; ++which) {
    const char* work = kWork[which];
    const std::vector<Query>& list = queries[which];
    statement[which].emplace(c.db, kGqlSql[which]);
    if (statement[which]->stmt == nullptr) {
      refuse("c_api", work, last_error());
    } else {
      std::string failure;
      for (size_t i = 0; i < list.size(); ++i) {
        std::optional<Keys> keys = statement[which]->keys(list[i].params.c_str(), failure);
        if (!keys) {
          refuse("c_api", work, failure);
          break;
        }
        expect_same(work, "c_api", list[i].params, sorted(std::move(*keys)), reference[which][i]);
      }
    }
    if (which == kReach && timed("c_api", work) &&
        explain(kReach).find(". Reach from ") == std::string::npos)
      refuse("c_api", work, "zorvial_explain shows no Reach step: " + explain(kReach));
    auto prepared = zl::prepare_sql(engine.sql, kGqlSql[which], EngineSide::params(list[0].args),
                                    zl::unlimited_budget());
    if (!prepared) {
      refuse("sql_road", work, prepared.error().display());
    } else {
      road_plan[which] = std::move(*prepared);
      for (size_t i = 0; i < list.size(); ++i) {
        auto answer = engine.run(*road_plan[which], list[i].args);
        if (!answer) {
          refuse("sql_road", work, answer.error().display());
          break;
        }
        expect_same(work, "sql_road", list[i].params, sorted(EngineSide::keys_of(*answer)),
                    reference[which][i]);
      }
    }
    for (size_t i = 0; which < kHopWorks && i < list.size(); ++i) {
      const uint64_t got = engine.tree_walks(list[i].args[0], which + 2);
      if (got != reference[which][i].size()) {
        std::fprintf(stderr, "%s from %s: the trees walk %llu times, the walks are %zu\n", work,
                     list[i].params.c_str(), static_cast<unsigned long long>(got),
                     reference[which][i].size());
        std::abort();
      }
    }
    for (size_t i = 0; sqlite && i < list.size(); ++i)
      expect_same(work, "sqlite", list[i].params, sorted(sqlite->keys(which, list[i].args)),
                  reference[which][i]);
    for (size_t i = 0; postgres && i < list.size(); ++i)
      expect_same(work, "postgres", list[i].params, sorted(postgres->keys(which, list[i].args)),
                  reference[which][i]);
    for (size_t i = 0; which < kHopWorks && sqlite && i < list.size(); ++i)
      expect_same(work, "sqlite_join", list[i].params,
                  sorted(sqlite->keys(which, list[i].args, true)), reference[which][i]);
    for (size_t i = 0; which < kHopWorks && postgres && i < list.size(); ++i)
      expect_same(work, "pg_join", list[i].params,
                  sorted(postgres->keys(which, list[i].args, true)), reference[which][i]);
  }

  // Works named as arguments run alone.
  const std::vector<std::string> only(argv + 1, argv + argc);
  auto wanted = [&](const char* side, int which) {
    return timed(side, kWork[which]) &&
           (only.empty() || std::find(only.begin(), only.end(), kWork[which]) != only.end());
  };
  size_t sink = 0;
  Interleaved rounds("gql");
  if (side_wanted("c_api"))
    rounds.side("c_api", [&](Round& r) {
      for (int which = 0; which < kWorks; ++which)
        if (wanted("c_api", which))
          r.time(kWork[which], double(queries[which].size()), [&] {
            for (const Query& query : queries[which]) {
              const size_t bytes = statement[which]->run(query.params.c_str());
              if (bytes == 0) die("zorvial_stmt_query");
              sink += bytes;
            }
          });
    });
  if (side_wanted("sql_road"))
    rounds.side("sql_road", [&](Round& r) {
      for (int which = 0; which < kWorks; ++which)
        if (road_plan[which] && wanted("sql_road", which))
          r.time(kWork[which], double(queries[which].size()), [&] {
            for (const Query& query : queries[which])
              sink += must(engine.run(*road_plan[which], query.args)).rows.size();
          });
    });
  if (side_wanted("trees"))
    rounds.side("trees", [&](Round& r) {
      for (int which = 0; which < kHopWorks; ++which)
        if (wanted("trees", which))
          r.time(kWork[which], double(queries[which].size()), [&] {
            for (const Query& query : queries[which])
              sink += engine.tree_walks(query.args[0], which + 2);
          });
    });
  auto add_peer = [&](const char* name, auto& side, bool self_join) {
    rounds.side(name, [&, name, self_join](Round& r) {
      for (int which = 0; which < (self_join ? kHopWorks : kWorks); ++which)
        if (wanted(name, which))
          r.time(kWork[which], double(queries[which].size()), [&] {
            for (const Query& query : queries[which])
              side->run(
                  which, query.args, [&](const char*, size_t length) { sink += length; },
                  self_join);
          });
    });
  };
  if (sqlite && side_wanted("sqlite")) add_peer("sqlite", sqlite, false);
  if (sqlite && side_wanted("sqlite_join")) add_peer("sqlite_join", sqlite, true);
  if (postgres && side_wanted("postgres")) add_peer("postgres", postgres, false);
  if (postgres && side_wanted("pg_join")) add_peer("pg_join", postgres, true);
  rounds.run();
  if (sink == size_t(-1)) std::printf("unreachable\n");

  std::vector<Comparison> table_rows;
  for (int which = 0; which < kWorks; ++which) {
    const char* work = kWork[which];
    table_rows.push_back({work, "c_api", "sqlite", 1.0});
    table_rows.push_back({work, "c_api", "postgres", 1.0});
    if (which < kHopWorks) {
      table_rows.push_back({work, "c_api", "sqlite_join", 1.0, "self-join, indexed knows"});
      table_rows.push_back({work, "c_api", "pg_join", 1.0, "self-join, indexed knows"});
    }
    table_rows.push_back({work, "sql_road", "sqlite", 0, "in process, no C boundary"});
    table_rows.push_back({work, "sql_road", "postgres", 0, "in process, no C boundary"});
    if (which < kHopWorks)
      table_rows.push_back({work, "trees", "sqlite", 0, "hand-built trees, node ids only"});
  }
  char heading[400];
  std::snprintf(heading, sizeof heading,
                "GQL traversals, queries per second: %llu person rows, %zu knows edges; %zu "
                "starts with %llu 2-hop and %llu 3-hop walks in all (one answer row each), the "
                "path works from %llu of them (%llu rows reached); 256 MiB caches, no sync",
                static_cast<unsigned long long>(rows), graph.edges.size(), start_rows.size(),
                static_cast<unsigned long long>(answer_rows[kTwoHop]),
                static_cast<unsigned long long>(answer_rows[kThreeHop]),
                static_cast<unsigned long long>(path_start_count),
                static_cast<unsigned long long>(answer_rows[kReach]));
  rounds.print(heading, table_rows);
  print_boundary_shares(rounds.samples());

  // How the 3-hop and path statements are answered, as zorvial_explain tells it.
  for (int which : {int(kThreeHop), int(kShortest), int(kReach)})
    std::printf("\nplan of %s: %s\n", kWork[which], explain(which).c_str());
  if (sqlite) std::printf("  sqlite (3-hop): %s\n", sqlite->plan(kThreeHop).c_str());

  const std::string tables_dir = scratch_dir("gql", "tables");
  removed.dirs.push_back(tables_dir);
  run_edge_table_works(graph, start_rows, tables_dir,
                       server && server->skipped().empty() ? &*server : nullptr, side_wanted, only);
  return 0;
}
