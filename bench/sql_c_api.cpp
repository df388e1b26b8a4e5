// SQL statements through the C interface of the shared library, beside SQLite's C API on the
// same rows with the same indexes, and beside the library's own SQL road of the same works run
// in this process (bench_sql's engine-level side): the gap between those two is what the C
// boundary costs.
//
// Every Zorvial operation of the c_api side is an exported call of libzorvial.so with its text
// arguments and its JSON answer, as a host sees it. The rows are bench_sql's (bench_sql.h, fixed
// seed): ZV_BENCH_ROWS rows (default 1,000,000) of a table t created by SQL through
// zorvial_execute, CREATE TABLE t (a INT, b INT, g INT, h INT, v INT, s TEXT) WITH (index:
// none), loaded with zorvial_put_many in calls of 1,000 rows, then CREATE INDEX on a, b, g and
// h; the inserts go to a table w of the same columns and indexes, empty at the start. The
// sql_road side opens a copy of that database, made after the load, with the engine directly.
// SQLite keys the rows with a text primary key k and has the same four indexes on t and w.
// Every side runs in single mode without syncing and with a 512 MiB cache: Zorvial
// {"budget_bytes":536870912,"sync":"off"}, SQLite in WAL mode, synchronous=OFF,
// cache_size 512 MiB. A private PostgreSQL server (bench_sql_postgres.h: fsync off, no parallel
// workers, 384 MB of shared buffers, the same rows by COPY and the same indexes, VACUUM ANALYZE,
// libpq prepared statements over a Unix socket) runs the reads beside them: point, range order
// and the groups; where it cannot start, the run says so and goes on without it.
//
// The works, per side and round, each side's answers compared with SQLite's before any timing
// (SQLite's answer columns are read with sqlite3_column_text, a text answer as Zorvial's is):
//   prepare point      ZV_BENCH_PREPARES (default 10,000) prepares of the point SELECT, each
//                      freed at once: zorvial_prepare + zorvial_stmt_free against
//                      sqlite3_prepare_v2 + sqlite3_finalize
//   prepare insert     the same for the 7-parameter INSERT into w
//   prepare+run point  ZV_BENCH_PREPARES times: prepare, the first zorvial_stmt_query with a
//                      key, free (SQLite: prepare, bind, step to the end, finalize)
//   point              SELECT s, v FROM t WHERE _key = $1 for ZV_BENCH_POINTS keys (default
//                      20,000), one prepared statement given new params each time (SQLite:
//                      reset, bind, step, sqlite3_column_text)
//   insert tx          1,000 rows into w in one transaction: zorvial_tx_begin, 1,000 ×
//                      zorvial_tx_execute of the INSERT text with its params, zorvial_tx_commit
//                      (SQLite: BEGIN, 1,000 × bind/step/reset of one prepared INSERT, COMMIT)
//   insert values      one INSERT ... VALUES of 1,000 rows through zorvial_execute (SQLite:
//                      sqlite3_exec of the same text); also printed against SQLite's insert tx
//   range order        SELECT _key, b FROM t WHERE a BETWEEN $1 AND $2 ORDER BY b LIMIT 10 over
//                      about 1% of the rows, ZV_BENCH_RANGES ranges (default 200), prepared once
//   group g, group h   SELECT g, count(*) AS n, sum(v) AS total FROM t GROUP BY g (100 groups;
//                      by h: 100,000 groups), prepared once
// The reads are printed against SQLite and against PostgreSQL, each with its goal.
// The sql_road side runs the same statements through the language layer without the C
// interface, as bench_sql does: a prepare is the parse (what zorvial_prepare does), a prepare
// and first run a parse, compile and run, a prepared run a rebind and run, an insert of the
// transaction a parse, compile and execute per row. Rates are statements per second (rows per
// second for the inserts). A work a side refuses is reported with its refusal and not timed on
// that side. Works named as arguments ("point", "group h", ...) run alone, after the same loads
// and checks; ZV_BENCH_SIDES=c_api,sqlite keeps only the sides it names.
#include <sqlite3.h>
#include <zorvial.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_sql.h"
#include "bench_sql_postgres.h"
#include "core/engine/src/catalog/collections/open.h"

namespace {

constexpr uint64_t kCacheBytes = uint64_t{512} << 20;
constexpr uint64_t kLoadPerCall = 1000;
const char* const kConfig = "{\"budget_bytes\":536870912,\"sync\":\"off\"}";

// The group SQL names its columns, so that the JSON members are known.
const char* const kGroupCApi[2] = {"SELECT g, count(*) AS n, sum(v) AS total FROM t GROUP BY g",
                                   "SELECT h, count(*) AS n, sum(v) AS total FROM t GROUP BY h"};
const char* const kReadBackSql = "SELECT s, v FROM w WHERE _key = $1";
const char* const kWorkGroup[2] = {"group g", "group h"};

// The column names of each answer, in the order of the SELECT.
const std::vector<std::string> kPointColumns = {"s", "v"};
const std::vector<std::string> kRangeColumns = {"_key", "b"};
const std::vector<std::string> kGroupColumns[2] = {{"g", "n", "total"}, {"h", "n", "total"}};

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
// The JSON row answers read back as cells

// Reads a JSON array of flat row objects (the answer of zorvial_query and zorvial_stmt_query)
// into cells in the order of `columns`: a string as its text, an integer as its digits, a number
// with a fraction or an exponent as real_text, null as "null". A member missing from a row
// reads "missing"; a member that is no column, or a nested value, ends the run.
class JsonRows {
 public:
  static Answer read(const char* text, const std::vector<std::string>& columns) {
    JsonRows reader(text);
    return reader.rows(columns);
  }

 private:
  explicit JsonRows(const char* text) : at_(text) {}

  [[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "unexpected JSON answer (%s) at: %.40s\n", what, at_);
    std::abort();
  }
  void space() {
    while (*at_ == ' ' || *at_ == '\n' || *at_ == '\t' || *at_ == '\r') ++at_;
  }
  void expect(char c) {
    space();
    if (*at_ != c) fail("punctuation");
    ++at_;
  }
  bool take(char c) {
    space();
    if (*at_ != c) return false;
    ++at_;
    return true;
  }

  std::string string() {
    expect('"');
    std::string out;
    while (*at_ != '"') {
      if (*at_ == '\0') fail("unterminated string");
      if (*at_ != '\\') {
        out += *at_++;
        continue;
      }
      ++at_;
      switch (*at_++) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          const unsigned code = unsigned(std::strtoul(std::string(at_, 4).c_str(), nullptr, 16));
          if (code >= 0x80) fail("a non-ASCII escape");
          out += char(code);
          at_ += 4;
          break;
        }
        default:
          fail("escape");
      }
    }
    ++at_;
    return out;
  }

  std::string value() {
    space();
    if (*at_ == '"') return string();
    for (const char* word : {"null", "true", "false"}) {
      const size_t n = std::strlen(word);
      if (std::strncmp(at_, word, n) == 0) {
        at_ += n;
        return word;
      }
    }
    const char* start = at_;
    bool real = false;
    while (std::strchr("-+0123456789.eE", *at_) != nullptr && *at_ != '\0') {
      real = real || *at_ == '.' || *at_ == 'e' || *at_ == 'E';
      ++at_;
    }
    if (at_ == start) fail("value");
    const std::string number(start, at_);
    return real ? real_text(std::strtod(number.c_str(), nullptr)) : number;
  }

  Answer rows(const std::vector<std::string>& columns) {
    Answer out;
    expect('[');
    if (take(']')) return out;
    do {
      std::map<std::string, std::string> members;
      expect('{');
      if (!take('}')) {
        do {
          std::string name = string();
          expect(':');
          if (std::find(columns.begin(), columns.end(), name) == columns.end())
            fail("a member that is no column");
          members[name] = value();
        } while (take(','));
        expect('}');
      }
      Cells cells;
      for (const std::string& column : columns) {
        auto found = members.find(column);
        cells.push_back(found == members.end() ? "missing" : found->second);
      }
      out.push_back(std::move(cells));
    } while (take(','));
    expect(']');
    return out;
  }

  const char* at_;
};

// ---------------------------------------------------------------------------------------------
// The parameters as the C interface takes them

std::string json_string(const std::string& text) { return "\"" + text + "\""; }

std::string point_params(const std::string& key) { return "[" + json_string(key) + "]"; }

std::string range_params(int64_t low, int64_t high) {
  return "[" + std::to_string(low) + "," + std::to_string(high) + "]";
}

std::string insert_params(const Row& r) {
  return "[" + json_string(r.key) + "," + std::to_string(r.a) + "," + std::to_string(r.b) + "," +
         std::to_string(r.g) + "," + std::to_string(r.h) + "," + std::to_string(r.v) + "," +
         json_string(r.s) + "]";
}

std::vector<zl::ParamValue> insert_values(const Row& r) {
  using P = zl::ParamValue;
  return {P{P::Text{r.key}}, P{P::Int{r.a}}, P{P::Int{r.b}}, P{P::Int{r.g}},
          P{P::Int{r.h}},    P{P::Int{r.v}}, P{P::Text{r.s}}};
}

// ---------------------------------------------------------------------------------------------
// The c_api side: a database made through the shared library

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

  // Runs one statement through zorvial_execute; false with the refusal printed when it fails.
  bool execute(const std::string& sql) {
    if (zorvial_execute(db, sql.c_str(), nullptr) >= 0) return true;
    std::printf("zorvial_execute of %s failed (code %u): %s\n", sql.c_str(),
                zorvial_last_error_code(), last_error().c_str());
    return false;
  }

  // The tables t and w with their indexes, t holding `data`; false when the SQL calls refuse.
  bool load(const std::vector<Row>& data) {
    for (const char* table : {"t", "w"})
      if (!execute(std::string("CREATE TABLE ") + table +
                   " (a INT, b INT, g INT, h INT, v INT, s TEXT) WITH (index: none)"))
        return false;
    for (size_t start = 0; start < data.size(); start += kLoadPerCall) {
      std::string batch = "[";
      for (size_t i = start; i < std::min(data.size(), start + kLoadPerCall); ++i) {
        const Row& r = data[i];
        batch += (i > start ? ",{\"key\":\"" : "{\"key\":\"") + r.key +
                 "\",\"doc\":{\"a\":" + std::to_string(r.a) + ",\"b\":" + std::to_string(r.b) +
                 ",\"g\":" + std::to_string(r.g) + ",\"h\":" + std::to_string(r.h) + ",\"s\":\"" +
                 r.s + "\",\"v\":" + std::to_string(r.v) + "}}";
      }
      if (zorvial_put_many(db, "t", (batch + "]").c_str()) < 0) die("zorvial_put_many");
    }
    for (const char* table : {"t", "w"})
      for (const char* column : {"a", "b", "g", "h"})
        if (!execute(std::string("CREATE INDEX ") + table + "_" + column + " ON " + table + " (" +
                     column + ")"))
          return false;
    return true;
  }
};

// A prepared statement of the c_api side, run by zorvial_stmt_query.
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
  // The answer as cells of `columns`, or the failure message.
  std::optional<Answer> answer(const char* params, const std::vector<std::string>& columns,
                               std::string& failure) {
    char* answer = zorvial_stmt_query(stmt, params);
    if (answer == nullptr) {
      failure = last_error();
      return std::nullopt;
    }
    Answer out = JsonRows::read(answer, columns);
    zorvial_string_free(answer);
    return out;
  }
};

// SQLite's rows of `s` read as text, as a host answering text does: the bytes of every column of
// every row; `s` is reset.
size_t sqlite_text_rows(sqlite3* db, sqlite3_stmt* s) {
  size_t bytes = 0;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      sqlite3_column_text(s, c);
      bytes += size_t(sqlite3_column_bytes(s, c));
    }
  }
  check_sqlite(db, rc, sqlite3_sql(s));
  sqlite3_reset(s);
  return bytes;
}

// What one round of every side works on.
// A round's keys and ranges with their `params` texts.
struct RoundInput : RoundKeys {
  std::vector<std::string> key_params, range_params;
};

// A row per work of the c_api side against the sql_road side: the share of a C call's time that
// the C boundary takes (1 - c_api rate / sql_road rate).
void print_boundary_shares(const Samples& samples, const std::vector<std::string>& works) {
  std::printf("\nthe C boundary's share of each work (1 - c_api median / sql_road median)\n");
  std::printf("%-24s %-24s %-24s %8s\n", "work (per second)", "c_api", "sql_road", "share");
  for (const std::string& work : works) {
    auto c = samples.spread(work, "c_api"), road = samples.spread(work, "sql_road");
    if (!c || !road) continue;
    std::printf("%-24s %-24s %-24s %7.1f%%\n", work.c_str(), spread_text(*c).c_str(),
                spread_text(*road).c_str(), 100.0 * (1.0 - c->median / road->median));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t rows = row_count(1000000);
  const uint64_t points = env_or("ZV_BENCH_POINTS", 20000);
  const uint64_t ranges = env_or("ZV_BENCH_RANGES", 200);
  const uint64_t prepares = env_or("ZV_BENCH_PREPARES", 10000);
  const int rounds_planned = round_count();
  const std::vector<Row> data = make_rows(0, rows, rows, 42);

  // The inputs of every round, the same for every side; the last one is the checks'.
  std::vector<RoundInput> inputs =
      round_inputs<RoundInput>(rows, points, ranges, size_t(rounds_planned) + 1);
  for (RoundInput& input : inputs) {
    for (const std::string& key : input.keys) input.key_params.push_back(point_params(key));
    for (const auto& [low, high] : input.ranges)
      input.range_params.push_back(range_params(low, high));
  }

  const std::string c_dir = scratch_dir("sql_c_api", "zorvial");
  const std::string road_dir = scratch_dir("sql_c_api", "road");
  const std::string sqlite_dir = scratch_dir("sql_c_api", "sqlite");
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

  std::printf(
      "SQL statements through libzorvial.so over %llu rows, single mode, no sync on any "
      "side\n",
      static_cast<unsigned long long>(rows));
  auto start = std::chrono::steady_clock::now();
  CApi c(c_dir + "/db");
  if (!c.load(data)) {
    std::printf("the SQL calls of this build refuse the tables: nothing to measure\n");
    return 0;
  }
  std::fprintf(stderr, "c_api loaded and indexed %llu rows in %.1f s\n",
               static_cast<unsigned long long>(rows), seconds_since(start));
  // The sql_road side's database: a copy of the loaded one, opened by the engine itself.
  c.close();
  std::filesystem::copy(c_dir + "/db", road_dir + "/db", std::filesystem::copy_options::recursive);
  c.open();
  ze::Database road_db = must(ze::open_database(road_dir + "/db", bench_store_config(kCacheBytes)));
  SqlRoad road(road_db);
  start = std::chrono::steady_clock::now();
  SqliteSide sqlite(sqlite_dir, data);
  std::fprintf(stderr, "sqlite loaded in %.1f s\n", seconds_since(start));
  start = std::chrono::steady_clock::now();
  std::optional<PostgresServer> server;
  std::optional<PostgresSide> postgres;
  if (side_wanted("postgres")) {
    server.emplace(scratch_dir("sql_c_api", "postgres"), "384MB");
    if (server->skipped().empty()) {
      postgres.emplace(*server, data);
      std::fprintf(stderr, "postgres loaded in %.1f s\n", seconds_since(start));
    } else {
      std::printf("PostgreSQL skipped: %s\n", server->skipped().c_str());
    }
  }

  using P = zl::ParamValue;
  // The works a side refuses are not timed on that side.
  std::map<std::string, std::vector<std::string>> refused;
  auto refuse = [&](const char* side, const std::string& work, const std::string& message) {
    std::printf("%-18s not timed on %s: %s\n", work.c_str(), side, message.c_str());
    refused[side].push_back(work);
  };
  auto timed = [&](const char* side, const std::string& work) {
    const std::vector<std::string>& list = refused[side];
    return std::find(list.begin(), list.end(), work) == list.end();
  };
  const RoundInput& check = inputs.back();

  // The c_api side's statements, prepared once and checked against SQLite's answers.
  CStatement point(c.db, kPointSql), range(c.db, kRangeSql);
  CStatement group[2] = {{c.db, kGroupCApi[0]}, {c.db, kGroupCApi[1]}};
  std::string failure;
  auto check_c = [&](const char* work, CStatement& statement, auto&& each) {
    if (statement.stmt == nullptr) return refuse("c_api", work, last_error());
    if (!each(statement)) refuse("c_api", work, failure);
  };
  check_c("point", point, [&](CStatement& s) {
    for (size_t i = 0; i < std::min<size_t>(100, check.keys.size()); ++i) {
      auto answer = s.answer(check.key_params[i].c_str(), kPointColumns, failure);
      if (!answer) return false;
      expect_same("point", "c_api", *answer, sqlite.point_answer(check.keys[i]));
    }
    return true;
  });
  check_c("range order", range, [&](CStatement& s) {
    for (size_t i = 0; i < std::min<size_t>(20, check.ranges.size()); ++i) {
      auto answer = s.answer(check.range_params[i].c_str(), kRangeColumns, failure);
      if (!answer) return false;
      expect_same("range order", "c_api", *answer,
                  sqlite.range_answer(check.ranges[i].first, check.ranges[i].second));
    }
    return true;
  });
  Answer group_reference[2];
  for (int which = 0; which < 2; ++which) {
    group_reference[which] = sorted(sqlite.rows(sqlite.group[which]));
    if (postgres)
      expect_same(kWorkGroup[which], "postgres", sorted(postgres->group_answer(which)),
                  group_reference[which]);
    check_c(kWorkGroup[which], group[which], [&](CStatement& s) {
      auto answer = s.answer(nullptr, kGroupColumns[which], failure);
      if (!answer) return false;
      expect_same(kWorkGroup[which], "c_api", sorted(*answer), group_reference[which]);
      return true;
    });
  }
  if (postgres) {
    for (size_t i = 0; i < std::min<size_t>(100, check.keys.size()); ++i)
      expect_same("point", "postgres", postgres->point_answer(check.keys[i]),
                  sqlite.point_answer(check.keys[i]));
    for (size_t i = 0; i < std::min<size_t>(20, check.ranges.size()); ++i) {
      const auto [low, high] = check.ranges[i];
      expect_same("range order", "postgres", postgres->range_answer(low, high),
                  sqlite.range_answer(low, high));
    }
  }
  // prepare+run is checked on statements of its own; the prepares on the texts alone.
  for (const char* sql : {kPointSql, kInsertSql}) {
    zorvial_stmt* prepared = zorvial_prepare(c.db, sql);
    if (prepared == nullptr)
      refuse("c_api", sql == kPointSql ? "prepare point" : "prepare insert", last_error());
    zorvial_stmt_free(prepared);
  }
  for (size_t i = 0; i < std::min<size_t>(20, check.keys.size()); ++i) {
    CStatement fresh(c.db, kPointSql);
    auto answer = fresh.stmt ? fresh.answer(check.key_params[i].c_str(), kPointColumns, failure)
                             : std::nullopt;
    if (!answer) {
      refuse("c_api", "prepare+run point", fresh.stmt ? failure : last_error());
      break;
    }
    expect_same("prepare+run point", "c_api", *answer, sqlite.point_answer(check.keys[i]));
  }
  // The writes are tried once on rows of their own (round 0, before every round's) and read
  // back.
  enum SideNumber { kCApi, kRoad, kSqlite };
  const std::vector<Row> tried[2] = {insert_rows(rows, kCApi, 0, 0),
                                     insert_rows(rows, kCApi, 0, 1)};
  {
    zorvial_tx* tx = zorvial_tx_begin(c.db);
    if (tx == nullptr) die("zorvial_tx_begin");
    for (const Row& r : tried[0]) {
      if (zorvial_tx_execute(tx, kInsertSql, insert_params(r).c_str()) != 1) {
        refuse("c_api", "insert tx", last_error());
        break;
      }
    }
    if (timed("c_api", "insert tx")) {
      if (zorvial_tx_commit(tx) != 0) die("zorvial_tx_commit");
    } else if (zorvial_tx_rollback(tx) != 0) {
      die("zorvial_tx_rollback");
    }
  }
  if (zorvial_execute(c.db, insert_values_sql(tried[1], "_key").c_str(), nullptr) !=
      int64_t(kInsertRows))
    refuse("c_api", "insert values", last_error());
  CStatement read_back(c.db, kReadBackSql);
  for (int kind = 0; kind < 2; ++kind) {
    if (!timed("c_api", kind == 0 ? "insert tx" : "insert values")) continue;
    for (const Row& r : tried[kind]) {
      auto answer = read_back.answer(point_params(r.key).c_str(), kPointColumns, failure);
      if (!answer) die("zorvial_stmt_query of a row read back");
      expect_same("insert", "c_api", *answer, {{r.s, std::to_string(r.v)}});
    }
  }

  // The sql_road side's statements, compiled once and checked the same way.
  std::optional<zl::CompiledStatement> road_point, road_range, road_group[2];
  auto road_compile = [&](const char* work, const char* sql, std::vector<zl::ParamValue> params,
                          std::optional<zl::CompiledStatement>& out) {
    auto compiled = road.compile(sql, std::move(params));
    if (!compiled) return refuse("sql_road", work, compiled.error().display());
    out = std::move(*compiled);
  };
  road_compile("point", kPointSql, {P{P::Text{check.keys[0]}}}, road_point);
  if (road_point)
    for (size_t i = 0; i < std::min<size_t>(100, check.keys.size()); ++i) {
      must(road.rebind(*road_point, {P{P::Text{check.keys[i]}}}));
      expect_same("point", "sql_road", answer_of(must(road.run(*road_point))),
                  sqlite.point_answer(check.keys[i]));
    }
  road_compile("range order", kRangeSql,
               {P{P::Int{check.ranges[0].first}}, P{P::Int{check.ranges[0].second}}}, road_range);
  if (road_range)
    for (size_t i = 0; i < std::min<size_t>(20, check.ranges.size()); ++i) {
      const auto [low, high] = check.ranges[i];
      must(road.rebind(*road_range, {P{P::Int{low}}, P{P::Int{high}}}));
      expect_same("range order", "sql_road", answer_of(must(road.run(*road_range))),
                  sqlite.range_answer(low, high));
    }
  for (int which = 0; which < 2; ++which) {
    road_compile(kWorkGroup[which], kGroupCApi[which], {}, road_group[which]);
    if (road_group[which])
      expect_same(kWorkGroup[which], "sql_road",
                  sorted(answer_of(must(road.run(*road_group[which])))), group_reference[which]);
  }
  const std::vector<Row> road_tried[2] = {insert_rows(rows, kRoad, 0, 0),
                                          insert_rows(rows, kRoad, 0, 1)};
  auto road_insert_tx = [&](const std::vector<Row>& batch) -> zl::QlResult<void> {
    for (const Row& r : batch) {
      zl::CompiledStatement compiled = ZV_TRY(road.compile(kInsertSql, insert_values(r)));
      if (ZV_TRY(road.execute(compiled)) != 1)
        return std::unexpected(zl::QlError::unsupported("one row not written"));
    }
    return road.commit();
  };
  if (auto done = road_insert_tx(road_tried[0]); !done)
    refuse("sql_road", "insert tx", done.error().display());
  if (auto done = road.insert_values(insert_values_sql(road_tried[1], "_key"), kInsertRows); !done)
    refuse("sql_road", "insert values", done.error().display());
  for (int kind = 0; kind < 2; ++kind) {
    if (!timed("sql_road", kind == 0 ? "insert tx" : "insert values")) continue;
    for (const Row& r : road_tried[kind])
      expect_same("insert", "sql_road",
                  answer_of(must(road.run(must(road.compile(kReadBackSql, {P{P::Text{r.key}}}))))),
                  {{r.s, std::to_string(r.v)}});
  }

  // Works named as arguments run alone; ZV_BENCH_SIDES (names joined by commas) keeps only the
  // sides it names.
  const std::vector<std::string> only(argv + 1, argv + argc);
  auto wanted = [&](const char* side, const std::string& work) {
    return timed(side, work) &&
           (only.empty() || std::find(only.begin(), only.end(), work) != only.end());
  };
  // Times `body` as `count` operations of `work`, recorded also under `also` when given.
  auto run_work = [&](Round& r, const char* side, const std::string& work, double count,
                      auto&& body, const char* also = nullptr) {
    if (!wanted(side, work)) return;
    auto begin = std::chrono::steady_clock::now();
    body();
    const double seconds = seconds_since(begin);
    r.rate(work, count, seconds);
    if (also) r.rate(also, count, seconds);
  };
  const char* const kValuesAgainstTx = "values (sqlite: tx)";
  Interleaved rounds("sql_c_api");
  size_t sink = 0;
  if (side_wanted("c_api"))
    rounds.side("c_api", [&](Round& r) {
      const RoundInput& input = inputs[size_t(r.number() - 1)];
      const char* side = "c_api";
      for (const char* sql : {kPointSql, kInsertSql})
        run_work(r, side, sql == kPointSql ? "prepare point" : "prepare insert", double(prepares),
                 [&] {
                   for (uint64_t i = 0; i < prepares; ++i) {
                     zorvial_stmt* prepared = zorvial_prepare(c.db, sql);
                     if (prepared == nullptr) die("zorvial_prepare");
                     zorvial_stmt_free(prepared);
                   }
                 });
      run_work(r, side, "prepare+run point", double(prepares), [&] {
        for (uint64_t i = 0; i < prepares; ++i) {
          CStatement fresh(c.db, kPointSql);
          const size_t bytes = fresh.run(input.key_params[i % points].c_str());
          if (bytes == 0) die("zorvial_stmt_query");
          sink += bytes;
        }
      });
      run_work(r, side, "point", double(points), [&] {
        for (const std::string& params : input.key_params) {
          const size_t bytes = point.run(params.c_str());
          if (bytes == 0) die("zorvial_stmt_query");
          sink += bytes;
        }
      });
      run_work(r, side, "range order", double(ranges), [&] {
        for (const std::string& params : input.range_params) {
          const size_t bytes = range.run(params.c_str());
          if (bytes == 0) die("zorvial_stmt_query");
          sink += bytes;
        }
      });
      for (int which = 0; which < 2; ++which)
        run_work(r, side, kWorkGroup[which], 1, [&] {
          const size_t bytes = group[which].run(nullptr);
          if (bytes == 0) die("zorvial_stmt_query");
          sink += bytes;
        });
      std::vector<std::string> params;
      for (const Row& row : insert_rows(rows, kCApi, r.number(), 0))
        params.push_back(insert_params(row));
      run_work(r, side, "insert tx", double(kInsertRows), [&] {
        zorvial_tx* tx = zorvial_tx_begin(c.db);
        if (tx == nullptr) die("zorvial_tx_begin");
        for (const std::string& p : params)
          if (zorvial_tx_execute(tx, kInsertSql, p.c_str()) != 1) die("zorvial_tx_execute");
        if (zorvial_tx_commit(tx) != 0) die("zorvial_tx_commit");
      });
      const std::string text = insert_values_sql(insert_rows(rows, kCApi, r.number(), 1), "_key");
      run_work(
          r, side, "insert values", double(kInsertRows),
          [&] {
            if (zorvial_execute(c.db, text.c_str(), nullptr) != int64_t(kInsertRows))
              die("zorvial_execute");
          },
          kValuesAgainstTx);
    });
  if (side_wanted("sql_road"))
    rounds.side("sql_road", [&](Round& r) {
      const RoundInput& input = inputs[size_t(r.number() - 1)];
      const char* side = "sql_road";
      for (const char* sql : {kPointSql, kInsertSql})
        run_work(r, side, sql == kPointSql ? "prepare point" : "prepare insert", double(prepares),
                 [&] {
                   for (uint64_t i = 0; i < prepares; ++i) {
                     zl::Statement parsed = must(zl::parse(sql));
                     ++sink;
                   }
                 });
      run_work(r, side, "prepare+run point", double(prepares), [&] {
        for (uint64_t i = 0; i < prepares; ++i) {
          zl::CompiledStatement compiled =
              must(road.compile(kPointSql, {P{P::Text{input.keys[i % points]}}}));
          sink += must(road.run(compiled)).rows.size();
        }
      });
      if (road_point)
        run_work(r, side, "point", double(points), [&] {
          for (const std::string& key : input.keys) {
            must(road.rebind(*road_point, {P{P::Text{key}}}));
            sink += must(road.run(*road_point)).rows.size();
          }
        });
      if (road_range)
        run_work(r, side, "range order", double(ranges), [&] {
          for (const auto& [low, high] : input.ranges) {
            must(road.rebind(*road_range, {P{P::Int{low}}, P{P::Int{high}}}));
            sink += must(road.run(*road_range)).rows.size();
          }
        });
      for (int which = 0; which < 2; ++which)
        if (road_group[which])
          run_work(r, side, kWorkGroup[which], 1,
                   [&] { sink += must(road.run(*road_group[which])).rows.size(); });
      const std::vector<Row> batch = insert_rows(rows, kRoad, r.number(), 0);
      run_work(r, side, "insert tx", double(kInsertRows), [&] { must(road_insert_tx(batch)); });
      const std::string text = insert_values_sql(insert_rows(rows, kRoad, r.number(), 1), "_key");
      run_work(r, side, "insert values", double(kInsertRows),
               [&] { must(road.insert_values(text, kInsertRows)); });
    });
  if (side_wanted("sqlite"))
    rounds.side("sqlite", [&](Round& r) {
      const RoundInput& input = inputs[size_t(r.number() - 1)];
      const char* side = "sqlite";
      for (const char* sql : {kPointPeer, kInsertPeer})
        run_work(r, side, sql == kPointPeer ? "prepare point" : "prepare insert", double(prepares),
                 [&] {
                   for (uint64_t i = 0; i < prepares; ++i) {
                     sqlite3_stmt* prepared = nullptr;
                     sqlite_prepare(sqlite.db, sql, &prepared);
                     sqlite3_finalize(prepared);
                   }
                 });
      run_work(r, side, "prepare+run point", double(prepares), [&] {
        for (uint64_t i = 0; i < prepares; ++i) {
          const std::string& key = input.keys[i % points];
          sqlite3_stmt* prepared = nullptr;
          sqlite_prepare(sqlite.db, kPointPeer, &prepared);
          sqlite3_bind_text(prepared, 1, key.data(), int(key.size()), SQLITE_STATIC);
          sink += sqlite_text_rows(sqlite.db, prepared);
          sqlite3_finalize(prepared);
        }
      });
      run_work(r, side, "point", double(points), [&] {
        for (const std::string& key : input.keys) {
          sqlite3_bind_text(sqlite.point, 1, key.data(), int(key.size()), SQLITE_STATIC);
          sink += sqlite_text_rows(sqlite.db, sqlite.point);
        }
      });
      run_work(r, side, "range order", double(ranges), [&] {
        for (const auto& [low, high] : input.ranges) {
          sqlite3_bind_int64(sqlite.range, 1, low);
          sqlite3_bind_int64(sqlite.range, 2, high);
          sink += sqlite_text_rows(sqlite.db, sqlite.range);
        }
      });
      for (int which = 0; which < 2; ++which)
        run_work(r, side, kWorkGroup[which], 1,
                 [&] { sink += sqlite_text_rows(sqlite.db, sqlite.group[which]); });
      const std::vector<Row> batch = insert_rows(rows, kSqlite, r.number(), 0);
      run_work(
          r, side, "insert tx", double(kInsertRows),
          [&] { sqlite.insert_rows(sqlite.insert, batch); }, kValuesAgainstTx);
      const std::string text = insert_values_sql(insert_rows(rows, kSqlite, r.number(), 1), "k");
      run_work(r, side, "insert values", double(kInsertRows),
               [&] { sqlite_exec(sqlite.db, text.c_str()); });
    });
  if (postgres)
    rounds.side("postgres", [&](Round& r) {
      const RoundInput& input = inputs[size_t(r.number() - 1)];
      const char* side = "postgres";
      run_work(r, side, "point", double(points), [&] {
        for (const std::string& key : input.keys) sink += postgres->point_answer(key).size();
      });
      run_work(r, side, "range order", double(ranges), [&] {
        for (const auto& [low, high] : input.ranges)
          sink += postgres->range_answer(low, high).size();
      });
      for (int which = 0; which < 2; ++which)
        run_work(r, side, kWorkGroup[which], 1,
                 [&] { sink += postgres->group_answer(which).size(); });
    });
  rounds.run();
  if (sink == size_t(-1)) std::printf("unreachable\n");

  // Per work: the C interface against SQLite with its goal; the in-process SQL road against
  // SQLite; the C interface against the SQL road (the boundary's share, no goal).
  struct Goal {
    const char* work;
    double goal;
  };
  const Goal goals[] = {{"prepare point", 1.0}, {"prepare insert", 1.0}, {"prepare+run point", 1.0},
                        {"point", 1.0},         {"insert tx", 1.0},      {"insert values", 0},
                        {kValuesAgainstTx, 0},  {"range order", 1.0},    {"group g", 1.0},
                        {"group h", 1.0}};
  // The reads against PostgreSQL, goals where it is the peer to beat.
  const Goal postgres_goals[] = {
      {"point", 0}, {"range order", 0.6}, {"group g", 0.5}, {"group h", 0}};
  std::vector<Comparison> table_rows;
  std::vector<std::string> works;
  for (const Goal& goal : goals) {
    table_rows.push_back({goal.work, "c_api", "sqlite", goal.goal});
    for (const Goal& pg : postgres_goals)
      if (postgres && std::string(pg.work) == goal.work)
        table_rows.push_back({goal.work, "c_api", "postgres", pg.goal});
    if (goal.work != kValuesAgainstTx) {
      table_rows.push_back({goal.work, "sql_road", "sqlite", 0, "in process, no C boundary"});
      works.push_back(goal.work);
    }
  }
  rounds.print(
      "statements per second (inserts: rows per second); sql_road is bench_sql's "
      "in-process SQL road",
      table_rows);
  print_boundary_shares(rounds.samples(), works);

  // How the range is answered, as zorvial_explain tells it.
  const std::string& params = check.range_params[0];
  char* plan = zorvial_explain(c.db, kRangeSql, params.c_str());
  std::string text = plan ? plan : "(" + last_error() + ")";
  zorvial_string_free(plan);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "; ");
  std::printf("\nplan of range order: %s\n", text.c_str());
  std::printf("  sqlite: %s\n", sqlite.plan(kRangePeer).c_str());
  if (postgres)
    std::printf("  postgres: %s\n",
                postgres->plan("range", {check.ranges[0].first, check.ranges[0].second}).c_str());
  return 0;
}
