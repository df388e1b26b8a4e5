// What the SQL benchmarks share (bench_sql, which runs statements inside the library, and
// bench_sql_c_api, which runs them through the shared library): the generated rows, the works'
// SQL texts, the answers as text cells, the SQL road over an engine Database, and SQLite's side
// with the same rows and indexes.
//
// The rows (fixed seed): row i under key key_of(i) holds a (int, uniform in [0, rows)), b (int,
// a permutation of [0, rows): unique, so an ORDER BY b has no ties), g (int, 100 values), h
// (int, 100,000 values), v (int, 0..999) and s (text, 12 letters). The SQL side keys a row by
// `_key`; SQLite keys it with a text primary key k. The inserts go to a table w of t's columns
// and indexes.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_sqlite.h"
#include "bench_util.h"
#include "lang/src/api/api.h"
#include "lang/src/run/run_aggregate_plan.h"
#include "lang/src/run/run_select_plan.h"
#include "lang/src/statement/compile_statement.h"
#include "lang/src/statement/rebind_plan.h"

namespace ze = zorvial::engine;
namespace zl = zorvial::lang;

constexpr uint64_t kInsertRows = 1000;
constexpr int64_t kLowGroups = 100;
constexpr int64_t kHighGroups = 100000;
constexpr int64_t kValues = 1000;

struct Row {
  std::string key;
  int64_t a, b, g, h, v;
  std::string s;
};

inline std::string letters(std::mt19937_64& random) {
  std::string s(12, 'a');
  for (char& c : s) c = char('a' + random() % 26);
  return s;
}

// `n` rows with keys key_of(first) on; b runs over [first, first + n) in a shuffled order.
inline std::vector<Row> make_rows(uint64_t first, uint64_t n, uint64_t rows, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<int64_t> b(n);
  std::iota(b.begin(), b.end(), int64_t(first));
  std::shuffle(b.begin(), b.end(), random);
  std::vector<Row> out(n);
  for (uint64_t i = 0; i < n; ++i) {
    out[i] = Row{key_of(first + i),
                 int64_t(random() % rows),
                 b[i],
                 int64_t(random() % kLowGroups),
                 int64_t(random() % kHighGroups),
                 int64_t(random() % kValues),
                 letters(random)};
  }
  return out;
}

// An answer as text cells, the same on every side: an integer as its digits, a real in 12
// significant digits, NULL as "null".
using Cells = std::vector<std::string>;
using Answer = std::vector<Cells>;

inline std::string json_text(const ze::JsonValue& v) {
  if (v.is_null()) return "null";
  if (auto i = v.to_i64(); i && v.is_integer()) return std::to_string(*i);
  if (v.is_float()) return real_text(v.as_float());
  if (v.is_string()) return std::string(v.as_string());
  return "?";
}

inline std::string row_value_text(const zl::RowValue& v) {
  switch (v.kind()) {
    case zl::RowValue::Kind::Int:
      return std::to_string(v.as_int());
    case zl::RowValue::Kind::Float:
      return real_text(v.as_float());
    case zl::RowValue::Kind::Text:
      return v.as_text();
    case zl::RowValue::Kind::Json:
      return json_text(v.as_json());
    case zl::RowValue::Kind::Bool:
      return v.as_bool() ? "true" : "false";
    default:
      return "null";
  }
}

inline Answer answer_of(const zl::RowAnswer& rows) {
  Answer out;
  for (const zl::AnswerRow& row : rows.rows) {
    Cells cells;
    for (const zl::RowValue& v : row.values) cells.push_back(row_value_text(v));
    out.push_back(std::move(cells));
  }
  return out;
}

// The works' SQL: ours with $n and `_key`, the peers' with the key column k.
const char* const kPointSql = "SELECT s, v FROM t WHERE _key = $1";
const char* const kPointPeer = "SELECT s, v FROM t WHERE k = $1";
const char* const kRangeSql = "SELECT _key, b FROM t WHERE a BETWEEN $1 AND $2 ORDER BY b LIMIT 10";
const char* const kRangePeer = "SELECT k, b FROM t WHERE a BETWEEN $1 AND $2 ORDER BY b LIMIT 10";
const char* const kGroupSql[2] = {"SELECT g, count(*), sum(v) FROM t GROUP BY g",
                                  "SELECT h, count(*), sum(v) FROM t GROUP BY h"};
const char* const kInsertSql =
    "INSERT INTO w (_key, a, b, g, h, v, s) VALUES ($1, $2, $3, $4, $5, $6, $7)";
const char* const kInsertPeer =
    "INSERT INTO w (k, a, b, g, h, v, s) VALUES ($1, $2, $3, $4, $5, $6, $7)";

// The point keys and ranges of one round, the same for every side.
struct RoundKeys {
  std::vector<std::string> keys;                    // point
  std::vector<std::pair<int64_t, int64_t>> ranges;  // range order, inclusive
};

// `count` rounds of `points` keys and `ranges` ranges over `rows` rows, each range rows / 100
// wide (fixed seed), as Input, which is or derives from RoundKeys.
template <class Input>
std::vector<Input> round_inputs(uint64_t rows, uint64_t points, uint64_t ranges, size_t count) {
  std::vector<Input> inputs(count);
  std::mt19937_64 random(7);
  const int64_t width = int64_t(std::max<uint64_t>(1, rows / 100));
  for (RoundKeys& input : inputs) {
    for (uint64_t i = 0; i < points; ++i) input.keys.push_back(key_of(random() % rows));
    for (uint64_t i = 0; i < ranges; ++i) {
      const int64_t low = int64_t(random() % rows);
      input.ranges.push_back({low, low + width - 1});
    }
  }
  return inputs;
}

// One 1,000-row INSERT ... VALUES of `rows`, the key column named `key_column`.
inline std::string insert_values_sql(const std::vector<Row>& rows, const char* key_column) {
  std::string sql = std::string("INSERT INTO w (") + key_column + ", a, b, g, h, v, s) VALUES ";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    sql += (i ? ", ('" : "('") + r.key + "', " + std::to_string(r.a) + ", " + std::to_string(r.b) +
           ", " + std::to_string(r.g) + ", " + std::to_string(r.h) + ", " + std::to_string(r.v) +
           ", '" + r.s + "')";
  }
  return sql;
}

// The rows a side inserts in round `round` for `kind` (0 prepared, 1 values), `side` numbering
// the sides so that their keys and b values never meet.
inline std::vector<Row> insert_rows(uint64_t rows, int side, int round, int kind) {
  const uint64_t first =
      rows + ((uint64_t(round) * 4 + uint64_t(side)) * 2 + uint64_t(kind)) * kInsertRows;
  return make_rows(first, kInsertRows, rows, 1000 + first);
}

// ---------------------------------------------------------------------------------------------
// The SQL road: statements parsed and compiled by the language layer and run by its executors.
// The SELECTs are compiled once; each run binds its parameters into the compiled plan.
class SqlRoad {
 public:
  explicit SqlRoad(ze::Database& db) : db_(db), sql_(db) {}

  // Parses and compiles `text` with `params`.
  zl::QlResult<zl::CompiledStatement> compile(const std::string& text,
                                              std::vector<zl::ParamValue> params) {
    zl::Statement statement = ZV_TRY(zl::parse(text));
    return compile(std::move(statement), std::move(params));
  }
  zl::QlResult<zl::CompiledStatement> compile(zl::Statement statement,
                                              std::vector<zl::ParamValue> params) {
    std::vector<std::string> notices;
    zl::CompileOutcome outcome =
        ZV_TRY(zl::compile_statement(db_, std::move(statement), std::move(params), notices));
    return std::move(outcome.statement);
  }

  // The answer of a compiled SELECT or aggregate.
  zl::QlResult<zl::RowAnswer> run(const zl::CompiledStatement& compiled) {
    if (auto* select = std::get_if<zl::CompiledStatement::Select>(&compiled.value))
      return zl::run_row_select(db_, select->plan, sql_.settings(), ze::StatementStop{});
    if (auto* aggregate = std::get_if<zl::CompiledStatement::Aggregate>(&compiled.value))
      return zl::run_aggregate_plan(db_, aggregate->plan, ze::StatementStop{});
    return std::unexpected(zl::QlError::unsupported("the benchmark runs only SELECTs here"));
  }

  // Binds `params` into `compiled` in place.
  zl::QlResult<void> rebind(zl::CompiledStatement& compiled, std::vector<zl::ParamValue> params) {
    return zl::rebind_statement(db_, compiled, std::move(params));
  }

  // Executes a compiled write; answers the rows it wrote.
  zl::QlResult<uint64_t> execute(const zl::CompiledStatement& compiled) {
    auto* write = std::get_if<zl::CompiledStatement::Write>(&compiled.value);
    if (write == nullptr)
      return std::unexpected(zl::QlError::unsupported("the benchmark executes only writes here"));
    zl::StatementOutcome outcome =
        ZV_TRY(sql_.execute_compiled(write->plan, {}, ze::QueryBudget{}, nullptr));
    auto* written = std::get_if<zl::StatementOutcome::Written>(&outcome.value);
    if (written == nullptr)
      return std::unexpected(zl::QlError::unsupported("the write answered no row count"));
    return written->count;
  }

  // The commit that ends the open transaction.
  zl::QlResult<void> commit() {
    auto flushed = ze::flush_allocators(db_);
    if (!flushed) return std::unexpected(zl::QlError::from_engine_error(flushed.error()));
    sql_.clear_statement_settings();
    return {};
  }

  // `rows` inserted by one prepared INSERT each, compiled again for each row, then one commit.
  zl::QlResult<void> insert_prepared(const zl::Statement& insert, const std::vector<Row>& rows) {
    using P = zl::ParamValue;
    for (const Row& r : rows) {
      zl::CompiledStatement compiled =
          ZV_TRY(compile(insert, {P{P::Text{r.key}}, P{P::Int{r.a}}, P{P::Int{r.b}}, P{P::Int{r.g}},
                                  P{P::Int{r.h}}, P{P::Int{r.v}}, P{P::Text{r.s}}}));
      const uint64_t written = ZV_TRY(execute(compiled));
      if (written != 1) return std::unexpected(zl::QlError::unsupported("one row not written"));
    }
    return commit();
  }

  // One INSERT ... VALUES text parsed, compiled, executed and committed.
  zl::QlResult<void> insert_values(const std::string& text, uint64_t rows) {
    zl::CompiledStatement compiled = ZV_TRY(compile(text, {}));
    const uint64_t written = ZV_TRY(execute(compiled));
    if (written != rows) return std::unexpected(zl::QlError::unsupported("rows not written"));
    return commit();
  }

 private:
  ze::Database& db_;
  zl::SqlDatabase sql_;
};

// ---------------------------------------------------------------------------------------------
// SQLite

struct SqliteSide {
  sqlite3* db = nullptr;
  sqlite3_stmt *point = nullptr, *range = nullptr, *load = nullptr, *insert = nullptr;
  sqlite3_stmt* group[2] = {};

  SqliteSide(const std::string& dir, const std::vector<Row>& data) {
    check_sqlite(nullptr, sqlite3_open((dir + "/db").c_str(), &db), "open");
    sqlite_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-524288;");
    sqlite_exec(db,
                "CREATE TABLE t(k TEXT PRIMARY KEY, a INTEGER, b INTEGER, g INTEGER, h INTEGER, "
                "v INTEGER, s TEXT)");
    sqlite_prepare(db, "INSERT INTO t VALUES ($1, $2, $3, $4, $5, $6, $7)", &load);
    insert_rows(load, data);
    sqlite_exec(db,
                "CREATE INDEX t_a ON t(a); CREATE INDEX t_b ON t(b); CREATE INDEX t_g ON t(g);"
                "CREATE INDEX t_h ON t(h); ANALYZE");
    sqlite_exec(db,
                "CREATE TABLE w(k TEXT PRIMARY KEY, a INTEGER, b INTEGER, g INTEGER, h INTEGER, "
                "v INTEGER, s TEXT); CREATE INDEX w_a ON w(a); CREATE INDEX w_b ON w(b); "
                "CREATE INDEX w_g ON w(g); CREATE INDEX w_h ON w(h)");
    sqlite_prepare(db, kInsertPeer, &insert);
    sqlite_prepare(db, kPointPeer, &point);
    sqlite_prepare(db, kRangePeer, &range);
    for (int i = 0; i < 2; ++i) sqlite_prepare(db, kGroupSql[i], &group[i]);
  }
  ~SqliteSide() {
    for (sqlite3_stmt* s : {point, range, load, insert, group[0], group[1]}) sqlite3_finalize(s);
    sqlite3_close(db);
  }
  SqliteSide(const SqliteSide&) = delete;
  SqliteSide& operator=(const SqliteSide&) = delete;

  // Steps `s` to its end, its rows as cells; resets it.
  Answer rows(sqlite3_stmt* s) {
    Answer out;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      out.push_back(sqlite_row_cells(s));
    }
    check_sqlite(db, rc, sqlite3_sql(s));
    sqlite3_reset(s);
    return out;
  }

  // EXPLAIN QUERY PLAN's steps of `sql`, joined by "; ".
  std::string plan(const char* sql) {
    sqlite3_stmt* explain = nullptr;
    sqlite_prepare(db, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str(), &explain);
    std::string text;
    for (const Cells& row : rows(explain)) text += (text.empty() ? "" : "; ") + row.back();
    sqlite3_finalize(explain);
    return text;
  }

  Answer point_answer(const std::string& key) {
    sqlite3_bind_text(point, 1, key.data(), int(key.size()), SQLITE_STATIC);
    return rows(point);
  }
  Answer range_answer(int64_t low, int64_t high) {
    sqlite3_bind_int64(range, 1, low);
    sqlite3_bind_int64(range, 2, high);
    return rows(range);
  }

  // `data` stored by `statement` (into t or w), one transaction.
  void insert_rows(sqlite3_stmt* statement, const std::vector<Row>& data) {
    sqlite3_stmt* insert = statement;
    sqlite_exec(db, "BEGIN");
    for (const Row& r : data) {
      sqlite3_bind_text(insert, 1, r.key.data(), int(r.key.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 2, r.a);
      sqlite3_bind_int64(insert, 3, r.b);
      sqlite3_bind_int64(insert, 4, r.g);
      sqlite3_bind_int64(insert, 5, r.h);
      sqlite3_bind_int64(insert, 6, r.v);
      sqlite3_bind_text(insert, 7, r.s.data(), int(r.s.size()), SQLITE_STATIC);
      check_sqlite(db, sqlite3_step(insert), "insert");
      sqlite3_reset(insert);
    }
    sqlite_exec(db, "COMMIT");
  }
};

inline Answer sorted(Answer a) {
  std::sort(a.begin(), a.end());
  return a;
}

// The b column of a range answer (the engine-direct road projects b alone).
inline Answer b_column(const Answer& a) {
  Answer out;
  for (const Cells& row : a) out.push_back({row.back()});
  return out;
}

// Ends the run when `side`'s answer differs from the reference.
inline void expect_same(const char* work, const char* side, const Answer& ours,
                        const Answer& theirs) {
  if (ours == theirs) return;
  std::fprintf(stderr, "%s: %s and the reference differ (%zu and %zu rows)\n", work, side,
               ours.size(), theirs.size());
  for (size_t i = 0; i < std::min<size_t>(3, std::max(ours.size(), theirs.size())); ++i) {
    auto line = [&](const Answer& a) {
      std::string text;
      if (i < a.size())
        for (const std::string& c : a[i]) text += c + " ";
      return text;
    };
    std::fprintf(stderr, "  row %zu: %s| %s\n", i, line(ours).c_str(), line(theirs).c_str());
  }
  std::abort();
}
