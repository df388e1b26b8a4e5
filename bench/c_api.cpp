// The C interface through the shared library, beside SQLite through its C API, in one run.
//
// The program uses nothing but <zorvial.h> and <sqlite3.h>: every Zorvial operation is an
// exported call of libzorvial.so with its JSON argument and answer texts, as a host sees it.
// Both sides run without syncing (Zorvial "sync":"off"; SQLite WAL with synchronous=OFF) with
// 64 MiB caches. SQLite keeps each row as docs(key TEXT PRIMARY KEY, doc TEXT) holding the
// same JSON text, and the edges as edges(src, type, dst) without rowid, keyed (src, type, dst).
//
// Works (ZV_BENCH_ROWS rows, default 100000; the single-row works use ZV_BENCH_SINGLE of them,
// default 20000; the graph ZV_BENCH_GRAPH rows, default 10000, with 8 out-edges each):
//   put_single      one row per call, each its own commit (SQLite: one INSERT OR REPLACE per
//                   autocommit statement)
//   get_single      one row by key at random, the answer text copied out
//   put_many_1000   batches of 1000 rows per call (SQLite: 1000 INSERTs in one transaction)
//   scan_pages_256  every row in pages of 256 (SQLite: the rows in rowid order, 256 per step)
//   link_single     one edge per call, each its own commit
//   neighbours      outgoing neighbours with their documents, limit 256
// Rates are operations (rows for the batch and scan works) per second; the ratio is Zorvial
// over SQLite (higher is better).
#include <sqlite3.h>
#include <zorvial.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_sqlite.h"
#include "bench_util.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(const char* what, const char* message) {
  std::fprintf(stderr, "%s: %s\n", what, message ? message : "(no message)");
  std::abort();
}

void check_zorvial(bool ok, const char* what) {
  if (ok) return;
  char* message = zorvial_last_error();
  die(what, message);
}

std::string key_of(uint64_t i) { return "user-" + std::to_string(i); }
std::string doc_of(uint64_t i) {
  return "{\"active\":" + std::string(i % 3 ? "true" : "false") + ",\"n\":" + std::to_string(i) +
         ",\"name\":\"person " + std::to_string(i) + "\",\"tags\":[\"a\",\"b\"]}";
}

struct Rates {
  const char* work;
  double zorvial = 0, sqlite = 0;
};

std::string scratch(const std::string& name) { return scratch_dir("c-api", name); }

// ---- Zorvial side

struct ZorvialSide {
  zorvial_db* db = nullptr;
  std::string dir;

  explicit ZorvialSide(const char* name) : dir(scratch("zorvial-" + std::string(name))) {
    fs::create_directories(dir);
    db = zorvial_open_with_config((dir + "/db").c_str(),
                                  "{\"budget_bytes\":67108864,\"sync\":\"off\"}");
    check_zorvial(db != nullptr, "zorvial_open_with_config");
    check_zorvial(zorvial_create_collection(db, "people", "[]") == 1, "create people");
  }
  ~ZorvialSide() {
    zorvial_close(db);
    fs::remove_all(dir);
  }
};

// ---- SQLite side

struct SqliteSide {
  sqlite3* db = nullptr;
  std::string dir;

  explicit SqliteSide(const char* name) : dir(scratch("sqlite-" + std::string(name))) {
    fs::create_directories(dir);
    check_sqlite(db, sqlite3_open((dir + "/db.sqlite").c_str(), &db), "open");
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=OFF");
    exec("PRAGMA cache_size=-65536");
    exec("CREATE TABLE docs(key TEXT PRIMARY KEY, doc TEXT NOT NULL)");
    exec(
        "CREATE TABLE edges(src INTEGER, type INTEGER, dst INTEGER, "
        "PRIMARY KEY(src, type, dst)) WITHOUT ROWID");
  }
  ~SqliteSide() {
    sqlite3_close(db);
    fs::remove_all(dir);
  }
  void exec(const char* sql) { sqlite_exec(db, sql); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    check_sqlite(db, sqlite3_prepare_v2(db, sql, -1, &s, nullptr), sql);
    return s;
  }
  void step_done(sqlite3_stmt* s, const char* what) {
    check_sqlite(db, sqlite3_step(s), what);
    sqlite3_reset(s);
  }
};

void bind_text(sqlite3_stmt* s, int i, const std::string& t) {
  sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
}

}  // namespace

int main() {
  const uint64_t rows = env_or("ZV_BENCH_ROWS", 100000);
  const uint64_t single = std::min(rows, env_or("ZV_BENCH_SINGLE", 20000));
  const uint64_t graph_rows = std::min(rows, env_or("ZV_BENCH_GRAPH", 10000));
  const uint64_t gets = 100000;
  std::vector<std::string> keys(rows), docs(rows);
  for (uint64_t i = 0; i < rows; ++i) keys[i] = key_of(i), docs[i] = doc_of(i);
  std::mt19937_64 rng(42);
  std::vector<uint64_t> probes(gets);
  for (auto& p : probes) p = rng() % single;
  // The graph: row i links to 8 rows at random (repeats collapse into one edge).
  std::vector<std::pair<uint64_t, uint64_t>> links;
  for (uint64_t i = 0; i < graph_rows; ++i) {
    for (int j = 0; j < 8; ++j) links.emplace_back(i, rng() % graph_rows);
  }
  // The batch texts, built before the clock runs.
  std::vector<std::string> batches;
  for (uint64_t start = 0; start < rows; start += 1000) {
    std::string text = "[";
    for (uint64_t i = start; i < std::min(rows, start + 1000); ++i) {
      if (i > start) text += ",";
      text += "{\"key\":\"" + keys[i] + "\",\"doc\":" + docs[i] + "}";
    }
    batches.push_back(text + "]");
  }
  std::vector<Rates> table;
  size_t sink = 0;

  {
    ZorvialSide z("single");
    SqliteSide s("single");
    Rates put{"put_single"}, get{"get_single"};
    auto t = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < single; ++i) {
      check_zorvial(zorvial_put(z.db, "people", keys[i].c_str(), docs[i].c_str()) == 0, "put");
    }
    put.zorvial = double(single) / seconds_since(t);
    sqlite3_stmt* ins = s.prepare("INSERT OR REPLACE INTO docs(key, doc) VALUES (?, ?)");
    t = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < single; ++i) {
      bind_text(ins, 1, keys[i]);
      bind_text(ins, 2, docs[i]);
      s.step_done(ins, "insert");
    }
    put.sqlite = double(single) / seconds_since(t);
    sqlite3_finalize(ins);

    t = std::chrono::steady_clock::now();
    for (uint64_t p : probes) {
      char* answer = zorvial_get(z.db, "people", keys[p].c_str());
      check_zorvial(answer != nullptr, "get");
      sink += std::strlen(answer);
      zorvial_string_free(answer);
    }
    get.zorvial = double(gets) / seconds_since(t);
    sqlite3_stmt* sel = s.prepare("SELECT doc FROM docs WHERE key = ?");
    t = std::chrono::steady_clock::now();
    for (uint64_t p : probes) {
      bind_text(sel, 1, keys[p]);
      check_sqlite(s.db, sqlite3_step(sel), "select");
      std::string copy(reinterpret_cast<const char*>(sqlite3_column_text(sel, 0)),
                       static_cast<size_t>(sqlite3_column_bytes(sel, 0)));
      sink += copy.size();
      sqlite3_reset(sel);
    }
    get.sqlite = double(gets) / seconds_since(t);
    sqlite3_finalize(sel);
    table.push_back(put);
    table.push_back(get);
  }

  {
    ZorvialSide z("batch");
    SqliteSide s("batch");
    Rates many{"put_many_1000"}, scan{"scan_pages_256"};
    auto t = std::chrono::steady_clock::now();
    for (const std::string& batch : batches) {
      check_zorvial(zorvial_put_many(z.db, "people", batch.c_str()) >= 0, "put_many");
    }
    many.zorvial = double(rows) / seconds_since(t);
    sqlite3_stmt* ins = s.prepare("INSERT OR REPLACE INTO docs(key, doc) VALUES (?, ?)");
    t = std::chrono::steady_clock::now();
    for (uint64_t start = 0; start < rows; start += 1000) {
      s.exec("BEGIN");
      for (uint64_t i = start; i < std::min(rows, start + 1000); ++i) {
        bind_text(ins, 1, keys[i]);
        bind_text(ins, 2, docs[i]);
        s.step_done(ins, "insert");
      }
      s.exec("COMMIT");
    }
    many.sqlite = double(rows) / seconds_since(t);
    sqlite3_finalize(ins);

    t = std::chrono::steady_clock::now();
    zorvial_cursor* cursor = zorvial_scan_open(z.db, "people", 256);
    check_zorvial(cursor != nullptr, "scan_open");
    uint64_t scanned = 0;
    while (char* page = zorvial_scan_next(cursor)) {
      sink += std::strlen(page);
      zorvial_string_free(page);
      scanned += 256;
    }
    check_zorvial(zorvial_last_error_code() == 0, "scan_next");
    zorvial_scan_close(cursor);
    scan.zorvial = double(rows) / seconds_since(t);
    if (scanned < rows) die("scan", "fewer pages than rows");
    // SQLite: the same rows in pages of 256, each page a JSON array text like the cursor's.
    sqlite3_stmt* page =
        s.prepare("SELECT rowid, key, doc FROM docs WHERE rowid > ? ORDER BY rowid LIMIT 256");
    t = std::chrono::steady_clock::now();
    int64_t after = 0;
    for (int n = 256; n == 256;) {
      std::string text = "[";
      sqlite3_bind_int64(page, 1, after);
      n = 0;
      while (sqlite3_step(page) == SQLITE_ROW) {
        if (n++) text += ",";
        after = sqlite3_column_int64(page, 0);
        text += "{\"key\":\"";
        text += reinterpret_cast<const char*>(sqlite3_column_text(page, 1));
        text += "\",\"doc\":";
        text += reinterpret_cast<const char*>(sqlite3_column_text(page, 2));
        text += "}";
      }
      sqlite3_reset(page);
      sink += text.size();
    }
    scan.sqlite = double(rows) / seconds_since(t);
    sqlite3_finalize(page);
    table.push_back(many);
    table.push_back(scan);
  }

  {
    ZorvialSide z("graph");
    SqliteSide s("graph");
    Rates link{"link_single"}, near{"neighbours"};
    for (uint64_t start = 0; start < graph_rows; start += 1000) {
      check_zorvial(zorvial_put_many(z.db, "people", batches[start / 1000].c_str()) >= 0, "rows");
    }
    sqlite3_stmt* ins = s.prepare("INSERT INTO docs(rowid, key, doc) VALUES (?, ?, ?)");
    s.exec("BEGIN");
    for (uint64_t i = 0; i < std::min(rows, (graph_rows + 999) / 1000 * 1000); ++i) {
      sqlite3_bind_int64(ins, 1, static_cast<int64_t>(i + 1));
      bind_text(ins, 2, keys[i]);
      bind_text(ins, 3, docs[i]);
      s.step_done(ins, "insert");
    }
    s.exec("COMMIT");
    sqlite3_finalize(ins);

    auto t = std::chrono::steady_clock::now();
    for (const auto& [from, to] : links) {
      check_zorvial(zorvial_link(z.db, "people", keys[from].c_str(), "knows", "people",
                                 keys[to].c_str()) == 0,
                    "link");
    }
    link.zorvial = double(links.size()) / seconds_since(t);
    // SQLite resolves both keys to their rows as the call does, then writes the edge.
    sqlite3_stmt* find = s.prepare("SELECT rowid FROM docs WHERE key = ?");
    sqlite3_stmt* edge = s.prepare("INSERT OR REPLACE INTO edges(src, type, dst) VALUES (?, 1, ?)");
    t = std::chrono::steady_clock::now();
    for (const auto& [from, to] : links) {
      int64_t ends[2];
      for (int e = 0; e < 2; ++e) {
        bind_text(find, 1, keys[e ? to : from]);
        check_sqlite(s.db, sqlite3_step(find), "find");
        ends[e] = sqlite3_column_int64(find, 0);
        sqlite3_reset(find);
      }
      sqlite3_bind_int64(edge, 1, ends[0]);
      sqlite3_bind_int64(edge, 2, ends[1]);
      s.step_done(edge, "edge");
    }
    link.sqlite = double(links.size()) / seconds_since(t);
    sqlite3_finalize(edge);

    const uint64_t walks = 20000;
    t = std::chrono::steady_clock::now();
    for (uint64_t w = 0; w < walks; ++w) {
      char* answer =
          zorvial_neighbours(z.db, "people", keys[probes[w] % graph_rows].c_str(), "knows", 0, 256);
      check_zorvial(answer != nullptr, "neighbours");
      sink += std::strlen(answer);
      zorvial_string_free(answer);
    }
    near.zorvial = double(walks) / seconds_since(t);
    sqlite3_stmt* walk = s.prepare(
        "SELECT d.key, d.doc FROM (SELECT DISTINCT dst FROM edges WHERE src = ? AND type = 1) e "
        "JOIN docs d ON d.rowid = e.dst ORDER BY e.dst LIMIT 257");
    t = std::chrono::steady_clock::now();
    for (uint64_t w = 0; w < walks; ++w) {
      bind_text(find, 1, keys[probes[w] % graph_rows]);
      check_sqlite(s.db, sqlite3_step(find), "find");
      sqlite3_bind_int64(walk, 1, sqlite3_column_int64(find, 0));
      sqlite3_reset(find);
      std::string text = "[";
      int n = 0;
      while (sqlite3_step(walk) == SQLITE_ROW) {
        if (n++) text += ",";
        text += "{\"collection\":\"people\",\"document\":";
        text += reinterpret_cast<const char*>(sqlite3_column_text(walk, 1));
        text += ",\"key\":\"";
        text += reinterpret_cast<const char*>(sqlite3_column_text(walk, 0));
        text += "\"}";
      }
      sqlite3_reset(walk);
      sink += text.size();
    }
    near.sqlite = double(walks) / seconds_since(t);
    sqlite3_finalize(walk);
    sqlite3_finalize(find);
    table.push_back(link);
    table.push_back(near);
  }

  std::printf(
      "C interface through libzorvial.so beside SQLite (%llu rows, %llu single, %llu graph)\n",
      static_cast<unsigned long long>(rows), static_cast<unsigned long long>(single),
      static_cast<unsigned long long>(graph_rows));
  std::printf("%-16s %14s %14s %8s\n", "work", "zorvial/s", "sqlite/s", "ratio");
  for (const Rates& r : table) {
    std::printf("%-16s %14.0f %14.0f %8.2f\n", r.work, r.zorvial, r.sqlite, r.zorvial / r.sqlite);
  }
  if (sink == 0) std::printf("(no bytes read)\n");
  return 0;
}
