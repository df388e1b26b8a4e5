// The batched UPDATE and DELETE pass beside SQLite, in one run and on the same generated rows.
//
// A row has four typed fields (name, city: text; age: int; score: real) under the key "user-" +
// 8 digits, in a collection with one scalar index (city); SQLite holds them in a table with the
// same columns, the key as TEXT PRIMARY KEY and the same index. Both run without syncing (store
// sync off, SQLite WAL with synchronous=OFF) with 64 MiB caches.
//
// Works, each over freshly loaded rows, each one statement in one transaction with its commit;
// the sides run interleaved round by round (bench_util.h), each round both works:
//   update_const   every row rewritten with a constant SET (score = 1.5): the store's pass walks
//                  the rows in batches of 256 by entity id; SQLite runs UPDATE users SET score
//   delete_all     every row deleted: the store's pass with RESTRICT (no edges), SQLite DELETE
//                  FROM users WHERE age >= 0 (a predicate, so it deletes row by row)
// The run ends with a table of both sides' median rates with their spreads and the ratio of the
// medians (store over SQLite; higher is better; the goal is 0.5 for both).
//
// Options (environment): ZV_BENCH_ROWS (default 100000), ZV_BENCH_ROUNDS.
#include "core/engine/src/query/dml/dml_pass.h"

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
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/str.h"

namespace ze = zorvial::engine;
namespace fs = std::filesystem;
using zorvial::kernel::str_cat;

namespace {

constexpr uint64_t kCacheBytes = uint64_t{64} << 20;

struct Row {
  std::string key, name, city;
  int64_t age;
  double score;
};

const char* const kCities[] = {"Lisbon", "Oslo",  "Kyoto", "Lima",
                               "Accra",  "Perth", "Quito", "Riga"};

const std::vector<Row>& rows() {
  static const std::vector<Row> r = [] {
    std::mt19937_64 rng(42);
    std::vector<Row> v;
    for (uint64_t i = 0; i < row_count(); ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "user-%08llu", (unsigned long long)i);
      v.push_back(Row{key, str_cat("name-", rng() % 1000000), kCities[rng() % 8],
                      int64_t(18 + rng() % 70), double(rng() % 100000) / 100.0});
    }
    return v;
  }();
  return r;
}

struct StoreSide {
  ze::Database db;
  ze::CollectionId collection;

  explicit StoreSide(const std::string& dir)
      : db(must(ze::open_database(dir, bench_store_config(kCacheBytes)))) {
    using ze::Kind;
    collection = must(db.create_collection("public", "users",
                                           {{"name", Kind{Kind::Text}},
                                            {"city", Kind{Kind::Text}},
                                            {"age", Kind{Kind::Int}},
                                            {"score", Kind{Kind::Real}}},
                                           {}, {}));
    ze::IndexRequest request;
    request.collection = collection;
    request.name = "users_city";
    request.field = "city";
    request.kind = Kind{Kind::Text};
    request.per_index_tree = true;
    must(ze::create_index(db, request));
    must(ze::flush_allocators(db));
    uint64_t in_tx = 0;
    for (const Row& r : rows()) {
      ze::JsonObject o;
      o.insert_or_assign("age", ze::JsonValue(r.age));
      o.insert_or_assign("city", ze::JsonValue(r.city));
      o.insert_or_assign("name", ze::JsonValue(r.name));
      o.insert_or_assign("score", ze::JsonValue(r.score));
      must(ze::put_entry(db, collection, r.key, ze::JsonValue(std::move(o))));
      if (++in_tx == 1000) must(ze::flush_allocators(db)), in_tx = 0;
    }
    must(ze::flush_allocators(db));
  }

  uint64_t run(bool update) {
    ze::DmlPassSpec spec;
    spec.collection = collection;
    spec.driver = ze::DriverRequest::entities();
    if (update) {
      spec.kind = ze::DmlKind::Update;
      spec.set.push_back(ze::SetItem{"score", ze::JsonValue(1.5)});
    } else {
      spec.kind = ze::DmlKind::Delete;
      spec.edge_mode = ze::EdgeMode::Restrict;
    }
    ze::DmlPassOutcome outcome = must(ze::apply_dml_pass(db, spec, ze::QueryBudget{}));
    must(ze::flush_allocators(db));
    return outcome.rows_written;
  }
};

struct SqliteSide {
  sqlite3* db = nullptr;

  explicit SqliteSide(const std::string& dir) {
    fs::create_directories(dir);
    if (sqlite3_open((dir + "/db").c_str(), &db) != SQLITE_OK) std::abort();
    exec(str_cat("PRAGMA cache_size=-", kCacheBytes / 1024).c_str());
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=OFF");
    exec(
        "CREATE TABLE users (key TEXT PRIMARY KEY, name TEXT, city TEXT, age INTEGER, score REAL)");
    exec("CREATE INDEX users_city ON users(city)");
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO users VALUES (?,?,?,?,?)", -1, &insert, nullptr) !=
        SQLITE_OK)
      std::abort();
    exec("BEGIN");
    for (const Row& r : rows()) {
      sqlite3_bind_text(insert, 1, r.key.data(), int(r.key.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, r.name.data(), int(r.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, r.city.data(), int(r.city.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 4, r.age);
      sqlite3_bind_double(insert, 5, r.score);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    exec("COMMIT");
    sqlite3_finalize(insert);
  }
  ~SqliteSide() { sqlite3_close(db); }
  void exec(const char* sql) { sqlite_exec(db, sql); }
  uint64_t run(bool update) {
    exec("BEGIN");
    exec(update ? "UPDATE users SET score = 1.5" : "DELETE FROM users WHERE age >= 0");
    uint64_t changed = uint64_t(sqlite3_changes(db));
    exec("COMMIT");
    return changed;
  }
};

const char* work_of(bool update) { return update ? "update_const" : "delete_all"; }

// One round of one side: both passes, each over freshly loaded rows in its own directory.
template <class Side>
void pass_round(Round& round) {
  for (bool update : {true, false}) {
    std::string dir = round.dir() + "/" + work_of(update);
    {
      Side s(dir);
      uint64_t n = 0;
      round.time(work_of(update), double(rows().size()), [&] { n = s.run(update); });
      if (n != rows().size()) std::abort();
    }
    fs::remove_all(dir);
  }
}

}  // namespace

int main() {
  rows();
  Interleaved sides("dml-pass");
  sides.side("store", pass_round<StoreSide>);
  sides.side("sqlite", pass_round<SqliteSide>);
  sides.run();
  sides.print(
      str_cat(rows().size(),
              " rows, one scalar index; store sync off, SQLite WAL synchronous=OFF; 64 MiB caches"),
      {{"update_const", "store", "sqlite", 0.5, "UPDATE pass, constant SET, one index"},
       {"delete_all", "store", "sqlite", 0.5, "DELETE pass, all rows"}});
  return 0;
}
