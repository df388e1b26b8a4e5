// Store throughput beside SQLite in WAL mode, in the same run: commits of 1 and of 1000 small
// records with sync off, normal and full (SQLite synchronous OFF, NORMAL, FULL), and point
// reads from a snapshot. Ends with a table of both rates and their ratio.
//
// Both sides keep the records in a B-tree by key: the store's main tree, SQLite's primary-key
// index. Point reads look a random key up: the store through a snapshot reader's pool, SQLite
// through a read-only connection inside one read transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/collections/open.h"
#include "engine/store/pagewal/snapshot.h"
#include "kernel/base/str.h"

using namespace zorvial::engine;
using namespace zorvial::kernel;

namespace {


std::string temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zv-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

template <class R>
auto must(R r) {
  if (!r) {
    std::fprintf(stderr, "store failed: %s\n", r.error().display().c_str());
    std::abort();
  }
  if constexpr (!std::is_void_v<typename R::value_type>) return std::move(*r);
}

std::string key_of(uint64_t i) { return str_cat("key-", 100000000 + i); }
std::string value_of(uint64_t i) { return str_cat("small value number ", i, " ......"); }

constexpr uint8_t kBenchTag = 0xF0;  // a key family apart from the catalog's

std::vector<uint8_t> store_key(uint64_t i) {
  std::string k = key_of(i);
  std::vector<uint8_t> out(1 + k.size(), kBenchTag);
  std::copy(k.begin(), k.end(), out.begin() + 1);
  return out;
}

Bytes bytes_of(const std::string& s) { return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

StoreConfig config_for(SyncMode sync) {
  StoreConfig c;
  c.sync = sync;
  return c;
}

const char* sqlite_sync(SyncMode sync) {
  switch (sync) {
    case SyncMode::Full: return "FULL";
    case SyncMode::Normal: return "NORMAL";
    case SyncMode::Off: return "OFF";
  }
  return "NORMAL";
}

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, err);
    std::abort();
  }
}

sqlite3* open_sqlite(const std::string& dir, SyncMode sync) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/bench.sqlite").c_str(), &db) != SQLITE_OK) std::abort();
  exec(db, "PRAGMA journal_mode=WAL");
  exec(db, str_cat("PRAGMA synchronous=", sqlite_sync(sync)).c_str());
  exec(db, "CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY, v BLOB)");
  return db;
}

void zorvial_commit(benchmark::State& state, SyncMode sync, int per_tx) {
  std::string dir = temp_dir();
  {
    Database db = must(open_database(dir + "/db", config_for(sync)));
    uint64_t n = 0;
    for (auto _ : state) {
      for (int i = 0; i < per_tx; ++i, ++n) {
        auto k = store_key(n);
        must(db.store().main_put(Bytes(k.data(), k.size()), bytes_of(value_of(n))));
      }
      must(db.store().commit());
    }
    state.SetItemsProcessed(int64_t(n));
  }
  std::filesystem::remove_all(dir);
}

void sqlite_commit(benchmark::State& state, SyncMode sync, int per_tx) {
  std::string dir = temp_dir();
  sqlite3* db = open_sqlite(dir, sync);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO kv(k, v) VALUES (?1, ?2)", -1, &insert, nullptr);
  uint64_t n = 0;
  for (auto _ : state) {
    exec(db, "BEGIN");
    for (int i = 0; i < per_tx; ++i, ++n) {
      std::string k = key_of(n), v = value_of(n);
      sqlite3_bind_text(insert, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, v.data(), int(v.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    exec(db, "COMMIT");
  }
  state.SetItemsProcessed(int64_t(n));
  sqlite3_finalize(insert);
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
}

constexpr uint64_t kReadRecords = 10000;

void zorvial_point_read(benchmark::State& state) {
  std::string dir = temp_dir();
  {
    Database db = must(open_database(dir + "/db", config_for(SyncMode::Off)));
    for (uint64_t i = 0; i < kReadRecords; ++i) {
      auto k = store_key(i);
      must(db.store().main_put(Bytes(k.data(), k.size()), bytes_of(value_of(i))));
    }
    must(db.store().commit());
    auto reader = must(open_snapshot_reader(dir + "/db", StoreConfig{}, 1));
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint64_t> pick(0, kReadRecords - 1);
    for (auto _ : state) {
      std::lock_guard<std::mutex> g(reader->mutex());
      auto k = store_key(pick(rng));
      auto v = must(reader->catalog().store().main_get(Bytes(k.data(), k.size())));
      if (!v) std::abort();
      benchmark::DoNotOptimize(v->data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
  }
  std::filesystem::remove_all(dir);
}

void sqlite_point_read(benchmark::State& state) {
  std::string dir = temp_dir();
  sqlite3* db = open_sqlite(dir, SyncMode::Off);
  exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO kv(k, v) VALUES (?1, ?2)", -1, &insert, nullptr);
  for (uint64_t i = 0; i < kReadRecords; ++i) {
    std::string k = key_of(i), v = value_of(i);
    sqlite3_bind_text(insert, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, v.data(), int(v.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  exec(db, "COMMIT");
  sqlite3_finalize(insert);
  sqlite3* reader = nullptr;
  sqlite3_open_v2((dir + "/bench.sqlite").c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
  exec(reader, "BEGIN");  // one read snapshot, like the store's snapshot reader
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(reader, "SELECT v FROM kv WHERE k = ?1", -1, &select, nullptr);
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint64_t> pick(0, kReadRecords - 1);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    std::string k = key_of(pick(rng));
    sqlite3_bind_text(select, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(select) != SQLITE_ROW) std::abort();
    auto* v = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
    out.assign(v, v + sqlite3_column_bytes(select, 0));
    benchmark::DoNotOptimize(out.data());
    sqlite3_reset(select);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  exec(reader, "COMMIT");
  sqlite3_finalize(select);
  sqlite3_close(reader);
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
}

// Console output as usual, plus a closing table of both engines' rates and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      std::string name = run.benchmark_name();
      auto slash = name.find('/');
      rates_[name.substr(slash + 1)][name.substr(0, slash)] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-22s %16s %16s %8s\n", "work", "zorvial items/s", "sqlite items/s", "ratio");
    for (const auto& [work, by] : rates_) {
      auto z = by.find("zorvial"), s = by.find("sqlite");
      if (z == by.end() || s == by.end()) continue;
      std::printf("%-22s %16.0f %16.0f %8.2f\n", work.c_str(), z->second, s->second, z->second / s->second);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  struct Sync {
    SyncMode mode;
    const char* name;
  } syncs[] = {{SyncMode::Off, "off"}, {SyncMode::Normal, "normal"}, {SyncMode::Full, "full"}};
  for (int per_tx : {1, 1000}) {
    for (const auto& s : syncs) {
      std::string work = str_cat("commit_tx", per_tx, "/", s.name);
      benchmark::RegisterBenchmark(("zorvial/" + work).c_str(), zorvial_commit, s.mode, per_tx)->UseRealTime();
      benchmark::RegisterBenchmark(("sqlite/" + work).c_str(), sqlite_commit, s.mode, per_tx)->UseRealTime();
    }
  }
  benchmark::RegisterBenchmark("zorvial/point_read", zorvial_point_read);
  benchmark::RegisterBenchmark("sqlite/point_read", sqlite_point_read);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
