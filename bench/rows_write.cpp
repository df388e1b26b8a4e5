// Row writes, reads by external key and full scans of a typed collection beside SQLite, in one
// run and on the same generated rows.
//
// A row has ten typed fields (four texts, three integers, two reals, one bool; about 150 bytes
// of values) under the key "user-" + 8 digits. The store keeps them in a collection declaring
// those fields; SQLite in a table with the same columns and the key as TEXT PRIMARY KEY. Both
// run without syncing (store sync off, SQLite WAL with synchronous=OFF) with 64 MiB caches.
//
// Works, each on a fresh database; the sides run interleaved round by round (bench_util.h), each
// round all the works:
//   put_tx1_idxN, put_tx1000_idxN   all rows put in transactions of 1 and of 1000 rows, with
//                                   N = 0, 1 (city) or 3 (city, age, email unique) scalar
//                                   indexes; SQLite runs INSERT with the same indexes
//   get_warm                        random reads by key of loaded rows, decoded to the row's
//                                   values (the store: the key's mapping, the row, its JSON
//                                   document; SQLite: SELECT * by primary key, every column read)
//   scan_full                       every row in storage order, decoded the same way
// The run ends with a table of both sides' median rates with their spreads and the ratio of the
// medians (store over SQLite; higher is better, the goal is 1.0).
//
// Options (environment): ZV_BENCH_ROWS (default 20000), ZV_BENCH_ROUNDS.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/str.h"

namespace ze = zorvial::engine;
namespace fs = std::filesystem;
using zorvial::kernel::str_cat;

namespace {

constexpr uint64_t kCacheBytes = uint64_t{64} << 20;

// ---------------------------------------------------------------------------------------------
// The rows

struct Row {
  std::string key;
  std::string name, email, city, note;
  int64_t age, visits, joined;
  double score, balance;
  bool active;
};

const char* const kCities[] = {"Lisbon", "Oslo",  "Kyoto", "Lima",
                               "Accra",  "Perth", "Quito", "Riga"};

std::vector<Row> make_rows(uint64_t n) {
  std::mt19937_64 rng(42);
  std::vector<Row> rows;
  rows.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    Row r;
    char key[32];
    std::snprintf(key, sizeof key, "user-%08llu", (unsigned long long)i);
    r.key = key;
    r.name = str_cat("name-", rng() % 1000000);
    r.email = str_cat("user", i, "@example.org");
    r.city = kCities[rng() % 8];
    r.note = str_cat("a note of some length for row ", i, " with ", rng() % 1000, " words");
    r.age = int64_t(18 + rng() % 70);
    r.visits = int64_t(rng() % 100000);
    r.joined = int64_t(1600000000 + rng() % 100000000);
    r.score = double(rng() % 100000) / 100.0;
    r.balance = double(rng() % 10000000) / 100.0;
    r.active = (rng() & 1) != 0;
    rows.push_back(std::move(r));
  }
  return rows;
}

ze::JsonValue document(const Row& r) {
  ze::JsonObject o;
  o.reserve(10);
  o.insert_or_assign("active", ze::JsonValue(r.active));
  o.insert_or_assign("age", ze::JsonValue(r.age));
  o.insert_or_assign("balance", ze::JsonValue(r.balance));
  o.insert_or_assign("city", ze::JsonValue(r.city));
  o.insert_or_assign("email", ze::JsonValue(r.email));
  o.insert_or_assign("joined", ze::JsonValue(r.joined));
  o.insert_or_assign("name", ze::JsonValue(r.name));
  o.insert_or_assign("note", ze::JsonValue(r.note));
  o.insert_or_assign("score", ze::JsonValue(r.score));
  o.insert_or_assign("visits", ze::JsonValue(r.visits));
  return ze::JsonValue(std::move(o));
}

std::vector<ze::LayoutField> fields() {
  using ze::Kind;
  return {{"name", Kind{Kind::Text}},  {"email", Kind{Kind::Text}}, {"city", Kind{Kind::Text}},
          {"note", Kind{Kind::Text}},  {"age", Kind{Kind::Int}},    {"visits", Kind{Kind::Int}},
          {"joined", Kind{Kind::Int}}, {"score", Kind{Kind::Real}}, {"balance", Kind{Kind::Real}},
          {"active", Kind{Kind::Bool}}};
}

const std::vector<Row>& rows() {
  static const std::vector<Row> r = make_rows(row_count(20000));
  return r;
}

// The rows as the store's documents, built once outside the timed loops as SQLite's bound
// values are.
const std::vector<ze::JsonValue>& documents() {
  static const std::vector<ze::JsonValue> d = [] {
    std::vector<ze::JsonValue> v;
    v.reserve(rows().size());
    for (const Row& r : rows()) v.push_back(document(r));
    return v;
  }();
  return d;
}

// Random keys of loaded rows, the same for both sides.
const std::vector<uint64_t>& probes() {
  static const std::vector<uint64_t> p = [] {
    std::mt19937_64 rng(7);
    std::vector<uint64_t> v(rows().size());
    for (auto& x : v) x = rng() % rows().size();
    return v;
  }();
  return p;
}

// ---------------------------------------------------------------------------------------------
// The store

struct StoreSide {
  ze::Database db;
  ze::CollectionId collection;

  StoreSide(const std::string& dir, int indexes)
      : db(must(ze::open_database(dir, bench_store_config(kCacheBytes)))) {
    collection = must(db.create_collection("public", "users", fields(), {}, {}));
    using ze::Kind;
    auto scalar = [&](const char* index, const char* field, Kind kind, bool unique) {
      ze::IndexRequest request;
      request.collection = collection;
      request.name = index;
      request.field = field;
      request.kind = kind;
      request.unique = unique;
      request.per_index_tree = true;
      must(ze::create_index(db, request));
    };
    if (indexes >= 1) scalar("users_city", "city", Kind{Kind::Text}, false);
    if (indexes >= 3) {
      scalar("users_age", "age", Kind{Kind::Int}, false);
      scalar("users_email", "email", Kind{Kind::Text}, true);
    }
    must(ze::flush_allocators(db));
  }

  void put_all(uint64_t per_tx) {
    uint64_t in_tx = 0;
    const std::vector<ze::JsonValue>& docs = documents();
    for (size_t i = 0; i < docs.size(); ++i) {
      must(ze::put_entry(db, collection, rows()[i].key, docs[i]));
      if (++in_tx == per_tx) {
        must(ze::flush_allocators(db));
        in_tx = 0;
      }
    }
    if (in_tx) must(ze::flush_allocators(db));
  }

  void get(uint64_t i) {
    const std::string& key = rows()[i].key;
    auto row = must(ze::resolve_external_key(
        db, collection,
        zorvial::kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()), false,
        true));
    if (!row) std::abort();
    benchmark::DoNotOptimize(row->document);
  }

  uint64_t scan() {
    ze::RowScan scan = must(ze::open_row_scan(db, collection, std::nullopt));
    uint64_t n = 0;
    while (auto row = must(scan.next())) {
      benchmark::DoNotOptimize(row->document);
      ++n;
    }
    return n;
  }
};

// ---------------------------------------------------------------------------------------------
// SQLite

struct SqliteSide {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* scan_stmt = nullptr;

  SqliteSide(const std::string& dir, int indexes) {
    fs::create_directories(dir);
    check_sqlite(nullptr, sqlite3_open((dir + "/db").c_str(), &db), "open");
    exec(str_cat("PRAGMA cache_size=-", kCacheBytes / 1024).c_str());
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=OFF");
    exec(
        "CREATE TABLE users (key TEXT PRIMARY KEY, name TEXT, email TEXT, city TEXT, note TEXT, "
        "age INTEGER, visits INTEGER, joined INTEGER, score REAL, balance REAL, active INTEGER)");
    if (indexes >= 1) exec("CREATE INDEX users_city ON users(city)");
    if (indexes >= 3) {
      exec("CREATE INDEX users_age ON users(age)");
      exec("CREATE UNIQUE INDEX users_email ON users(email)");
    }
    prepare("INSERT INTO users VALUES (?,?,?,?,?,?,?,?,?,?,?)", &insert);
    prepare("SELECT * FROM users WHERE key = ?", &select);
    prepare("SELECT * FROM users", &scan_stmt);
  }
  ~SqliteSide() {
    for (sqlite3_stmt* s : {insert, select, scan_stmt}) sqlite3_finalize(s);
    sqlite3_close(db);
  }

  void exec(const char* sql) { sqlite_exec(db, sql); }
  void prepare(const char* sql, sqlite3_stmt** out) { sqlite_prepare(db, sql, out); }

  void put_all(uint64_t per_tx) {
    uint64_t in_tx = 0;
    exec("BEGIN");
    for (const Row& r : rows()) {
      auto text = [&](int i, const std::string& s) {
        sqlite3_bind_text(insert, i, s.data(), int(s.size()), SQLITE_STATIC);
      };
      text(1, r.key);
      text(2, r.name);
      text(3, r.email);
      text(4, r.city);
      text(5, r.note);
      sqlite3_bind_int64(insert, 6, r.age);
      sqlite3_bind_int64(insert, 7, r.visits);
      sqlite3_bind_int64(insert, 8, r.joined);
      sqlite3_bind_double(insert, 9, r.score);
      sqlite3_bind_double(insert, 10, r.balance);
      sqlite3_bind_int(insert, 11, r.active);
      check_sqlite(db, sqlite3_step(insert), "insert");
      sqlite3_reset(insert);
      if (++in_tx == per_tx) {
        exec("COMMIT");
        exec("BEGIN");
        in_tx = 0;
      }
    }
    exec("COMMIT");
  }

  // Every column read into values, as the store decodes every member.
  static void read_columns(sqlite3_stmt* s) {
    for (int c = 0; c < 11; ++c) {
      switch (sqlite3_column_type(s, c)) {
        case SQLITE_INTEGER:
          benchmark::DoNotOptimize(sqlite3_column_int64(s, c));
          break;
        case SQLITE_FLOAT:
          benchmark::DoNotOptimize(sqlite3_column_double(s, c));
          break;
        default: {
          std::string v(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                        sqlite3_column_bytes(s, c));
          benchmark::DoNotOptimize(v);
        }
      }
    }
  }

  void get(uint64_t i) {
    const std::string& key = rows()[i].key;
    sqlite3_bind_text(select, 1, key.data(), int(key.size()), SQLITE_STATIC);
    if (sqlite3_step(select) != SQLITE_ROW) std::abort();
    read_columns(select);
    sqlite3_reset(select);
  }

  uint64_t scan() {
    uint64_t n = 0;
    while (sqlite3_step(scan_stmt) == SQLITE_ROW) {
      read_columns(scan_stmt);
      ++n;
    }
    sqlite3_reset(scan_stmt);
    return n;
  }
};

// ---------------------------------------------------------------------------------------------
// One round of one side: every work, each on a fresh database in its own directory

const uint64_t kPerTx[] = {1, 1000};
const int kIndexes[] = {0, 1, 3};

std::string put_work(uint64_t per_tx, int indexes) {
  return str_cat("put_tx", per_tx, "_idx", indexes);
}

template <class Side>
void rows_round(Round& round) {
  for (uint64_t per_tx : kPerTx) {
    for (int indexes : kIndexes) {
      std::string work = put_work(per_tx, indexes);
      std::string dir = round.dir() + "/" + work;
      {
        Side s(dir, indexes);
        round.time(work, double(rows().size()), [&] { s.put_all(per_tx); });
      }
      fs::remove_all(dir);
    }
  }
  Side s(round.dir() + "/reads", 0);
  s.put_all(1000);
  for (uint64_t i = 0; i < 1000; ++i) s.get(probes()[i]);  // warm the caches
  round.time("get_warm", double(probes().size()), [&] {
    for (uint64_t i : probes()) s.get(i);
  });
  s.scan();  // warm
  uint64_t n = 0;
  round.time("scan_full", double(rows().size()), [&] { n = s.scan(); });
  if (n != rows().size()) std::abort();
}

}  // namespace

int main() {
  documents();
  probes();
  Interleaved sides("rows-write");
  sides.side("store", rows_round<StoreSide>);
  sides.side("sqlite", rows_round<SqliteSide>);
  sides.run();
  std::vector<Comparison> table;
  for (uint64_t per_tx : kPerTx)
    for (int indexes : kIndexes)
      table.push_back({put_work(per_tx, indexes), "store", "sqlite", 1.0});
  table.push_back({"get_warm", "store", "sqlite", 1.0});
  table.push_back({"scan_full", "store", "sqlite", 1.0});
  sides.print(
      str_cat(rows().size(), " rows; store sync off, SQLite WAL synchronous=OFF; 64 MiB caches"),
      table);
  return 0;
}
