// Store throughput beside SQLite (WAL mode) and LMDB in one run, on the same records.
//
// Every side keeps the records in one B-tree ordered by key: the store's main tree, a SQLite
// table WITHOUT ROWID (clustered by its primary key), LMDB's main database. A record is a key
// "key-" + (100000000 + i) (13 bytes; the store puts its one-byte key family tag in front) and
// a value of 100 bytes. The data sets hold 10,000, 100,000 and 1,000,000 records; every write
// is an upsert of a random loaded key with a new value, so a data set keeps its size.
//
// Durability pairs (printed with the results):
//   sync off: store `off`, SQLite synchronous=OFF, LMDB MDB_NOSYNC;
//   durable:  store `normal` (an fsync of the log at every commit), SQLite WAL
//             synchronous=FULL, LMDB's default (a sync at every commit). SQLite's NORMAL in
//             WAL mode syncs only at checkpoints, so it pairs with no level of the store.
// Caches are 64 MiB: the store's pool and SQLite's cache_size; LMDB has no cache of its own and
// reads through the operating system's page cache.
//
// Each work runs in rounds with the sides interleaved (store, SQLite, LMDB, store, ...), each
// side in its own directory of one temporary directory; a rate is the median of its rounds,
// shown with their spread (min-max). The run ends with one table: work, store rate, peer, peer
// rate, ratio of the medians, goal and whether it was met.
//
// Options, as flags or environment variables (Google Benchmark's own flags pass through):
//   --records=10000,100000,1000000   ZV_BENCH_RECORDS   data set sizes, in this order
//   --rounds=5                       ZV_BENCH_ROUNDS    rounds per work and side (at least 5)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/store/snapshot.h"
#include "core/kernel/src/base/str.h"
#include "core/kernel/src/testing/temp_dir.h"

using namespace zorvial::engine;
using namespace zorvial::kernel;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kCacheBytes = 64 * kMiB;
// The growth rows give the store's pool and SQLite's cache an eighth of the store's data at every
// size: each data set exceeds its pool by the same factor, so what grows with size is the cost
// of the operation, not the share of the data that misses the cache.
constexpr uint64_t kSmallPoolShare = 8;
constexpr uint64_t kLargeBudget = 512 * kMiB;
constexpr uint64_t kLoadBatch = 10000;
constexpr uint64_t kColdReads = 1000;
constexpr double kMinSeconds = 0.2;

// ---------------------------------------------------------------------------------------------
// Settings

struct Settings {
  std::vector<uint64_t> records{10000, 100000, 1000000};
  int rounds = round_count();
};

std::vector<uint64_t> parse_sizes(std::string_view text) {
  std::vector<uint64_t> out;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string part(text.substr(0, comma));
    uint64_t n = std::strtoull(part.c_str(), nullptr, 10);
    if (n < 1000) {
      std::fprintf(stderr, "records: %s is below 1000\n", part.c_str());
      std::exit(2);
    }
    out.push_back(n);
    text = comma == std::string_view::npos ? "" : text.substr(comma + 1);
  }
  return out;
}

// Reads the environment, then takes this benchmark's own flags out of argv.
Settings read_settings(int& argc, char** argv) {
  Settings s;
  if (const char* env = std::getenv("ZV_BENCH_RECORDS")) s.records = parse_sizes(env);
  int kept = 1;
  for (int arg = 1; arg < argc; ++arg) {
    std::string_view a = argv[arg];
    if (a.starts_with("--records="))
      s.records = parse_sizes(a.substr(10));
    else if (a.starts_with("--rounds="))
      s.rounds = std::max(kMinRounds, std::atoi(argv[arg] + 9));
    else
      argv[kept++] = argv[arg];
  }
  argc = kept;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Records

// The store's key family of these records, apart from the catalog's.
constexpr uint8_t kBenchTag = 0xF0;
constexpr size_t kKeyChars = 13;
constexpr size_t kValueBytes = 100;

// The key of record i, built without allocating: the tag, then "key-" and nine digits.
class Key {
 public:
  explicit Key(uint64_t index) {
    bytes_[0] = kBenchTag;
    std::memcpy(bytes_ + 1, "key-", 4);
    uint64_t n = 100000000 + index;
    for (size_t digit = kKeyChars; digit > 4; --digit, n /= 10) bytes_[digit] = '0' + n % 10;
  }
  Bytes store_bytes() const { return Bytes(bytes_, sizeof bytes_); }
  const char* text() const { return reinterpret_cast<const char*>(bytes_ + 1); }

 private:
  uint8_t bytes_[1 + kKeyChars];
};

// A 100-byte value naming its record and version, padded with dots.
class Value {
 public:
  Value(uint64_t index, uint64_t version) {
    std::memset(bytes_, '.', sizeof bytes_);
    std::string head = str_cat("value ", index, " version ", version, " ");
    std::memcpy(bytes_, head.data(), std::min(head.size(), sizeof bytes_));
  }
  Bytes bytes() const { return Bytes(bytes_, sizeof bytes_); }
  const uint8_t* data() const { return bytes_; }

 private:
  uint8_t bytes_[kValueBytes];
};

// Random record numbers below `records`, the same sequence for every side.
class Picker {
 public:
  explicit Picker(uint64_t records, uint64_t seed = 7) : rng_(seed), pick_(0, records - 1) {}
  uint64_t next() { return pick_(rng_); }

 private:
  std::mt19937_64 rng_;
  std::uniform_int_distribution<uint64_t> pick_;
};

// Every write gets a fresh version, so no upsert rewrites the bytes already there.
uint64_t next_version() {
  static uint64_t version = 0;
  return ++version;
}

// ---------------------------------------------------------------------------------------------
// Failures end the run: a benchmark that measured a failing side has no rate to report.

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_store: %s\n", what.c_str());
  std::abort();
}

void check_sqlite(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
    fail(str_cat("sqlite: ", what, ": ", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

void check_mdb(int rc, const char* what) {
  if (rc != MDB_SUCCESS) fail(str_cat("lmdb: ", what, ": ", mdb_strerror(rc)));
}

uint64_t file_bytes(const std::string& path) {
  std::error_code ec;
  uint64_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

// ---------------------------------------------------------------------------------------------
// Page cache

// The whole machine's cache (/proc/sys/vm/drop_caches) is never dropped: the machine is shared,
// and other programs' measurements would pay for it.
enum class ColdMethod { kNotYet, kFadvise, kLargeData };

const char* describe(ColdMethod m) {
  switch (m) {
    case ColdMethod::kFadvise:
      return "page cache dropped per file (fdatasync, posix_fadvise DONTNEED)";
    case ColdMethod::kLargeData:
      return "page cache kept; pool and SQLite cache a quarter of the store's data";
    case ColdMethod::kNotYet:
      break;
  }
  return "not measured";
}

ColdMethod g_cold_method = ColdMethod::kNotYet;

// A file the side has not created (SQLite's WAL after close) counts as dropped.
bool drop_file_caches(const std::vector<std::string>& files) {
  for (const auto& path : files)
    if (!drop_file_cache(path)) return false;
  return true;
}

// Drops the cached pages of `files` by the first method permitted, in the order of ColdMethod;
// a method that failed once is not tried again. Answers the method used.
ColdMethod drop_page_cache(const std::vector<std::string>& files) {
  if (g_cold_method <= ColdMethod::kFadvise && drop_file_caches(files))
    return g_cold_method = ColdMethod::kFadvise;
  return g_cold_method = ColdMethod::kLargeData;
}

// ---------------------------------------------------------------------------------------------
// The sides. Each offers the same calls, so one template per workload serves all three:
//   prepare(mode)     reconfigure (durability, cache) and warm the cache by a full scan
//   begin/put/commit  a write transaction of upserts
//   begin_read/get/scan/end_read   point reads and ordered scans inside one read view
//   close/open(mode)  for cold reads; files() are what open reads

struct Mode {
  bool durable = false;
  uint64_t cache_bytes = kCacheBytes;
  bool operator==(const Mode&) const = default;
};

// Adds up one byte per row so that no scan can be optimized away.
struct RowSink {
  uint64_t rows = 0;
  uint64_t sum = 0;
  void take(const uint8_t* value) {
    ++rows;
    sum += value[0];
  }
};

class StoreSide {
 public:
  StoreSide(const std::string& dir, uint64_t records) : path_(dir + "/store") {
    open(mode_);
    for (uint64_t first = 0; first < records; first += kLoadBatch) {
      for (uint64_t i = first; i < std::min(records, first + kLoadBatch); ++i) put(i, Value(i, 0));
      commit();
    }
    // Folded, so that `data` holds the whole tree and data_bytes() measures it.
    if (!must(db_->store().checkpoint())) fail("store: the checkpoint after loading was skipped");
  }

  void prepare(const Mode& mode) {
    if (!db_ || mode != mode_) {
      close();
      open(mode);
    }
    if (!warm_) warm_ = scan_tree(db_->store().main_tree(), 0, UINT64_MAX) > 0;
  }
  // A write ends the snapshot reader, which would hold every checkpoint back.
  void begin() { snapshot_.reset(); }
  void put(uint64_t i, const Value& v) {
    must(db_->store().main_put(Key(i).store_bytes(), v.bytes()));
  }
  void commit() { must(db_->store().commit()); }

  // Point reads and scans go through the writer's main tree.
  void begin_read() {}
  void end_read() {}
  bool get(uint64_t i) { return found(db_->store().main_get(Key(i).store_bytes())); }
  uint64_t scan(uint64_t from, uint64_t rows) {
    return scan_tree(db_->store().main_tree(), from, rows);
  }

  // A snapshot reader admitted beside the writer, with its own 64 MiB pool, warmed once.
  void admit_snapshot() {
    if (snapshot_) return;
    StoreConfig config;
    config.budget_bytes = kCacheBytes;
    snapshot_ = must(open_snapshot_reader(path_, config, 1));
    std::lock_guard<std::mutex> lock(snapshot_->mutex());
    scan_tree(snapshot_database(*snapshot_).store().main_tree(), 0, UINT64_MAX);
  }
  bool snapshot_get(uint64_t i) {
    std::lock_guard<std::mutex> lock(snapshot_->mutex());
    return found(snapshot_database(*snapshot_).store().main_get(Key(i).store_bytes()));
  }

  void close() {
    snapshot_.reset();
    db_.reset();
    warm_ = false;
  }
  void open(const Mode& mode) {
    mode_ = mode;
    db_.emplace(must(open_database(path_, config(mode_))));
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> files() const { return {path_ + "/data", path_ + "/wal"}; }
  uint64_t data_bytes() const { return file_bytes(path_ + "/data") + file_bytes(path_ + "/wal"); }

  static StoreConfig config(const Mode& mode) {
    StoreConfig c;
    c.budget_bytes = mode.cache_bytes;
    c.sync = mode.durable ? SyncMode::Normal : SyncMode::Off;
    return c;
  }

 private:
  static bool found(KResult<std::optional<ByteVec>> r) {
    std::optional<ByteVec> v = must(std::move(r));
    if (v) benchmark::DoNotOptimize(v->data());
    return v.has_value();
  }

  // Visits up to `rows` records from record `from` in key order; answers the count.
  static uint64_t scan_tree(BTree tree, uint64_t from, uint64_t rows) {
    RowSink sink;
    auto visit = [&](Bytes key, Bytes value) {
      if (key.empty() || key[0] != kBenchTag) return WalkStep::kStop;
      sink.take(value.data());
      return sink.rows == rows ? WalkStep::kStop : WalkStep::kContinue;
    };
    BTreeCursor cursor = must(tree.seek(Key(from).store_bytes()));
    must(std::move(cursor).walk(visit));
    benchmark::DoNotOptimize(sink.sum);
    return sink.rows;
  }

  std::string path_;
  Mode mode_;
  std::optional<Database> db_;
  std::shared_ptr<SnapshotReader> snapshot_;
  bool warm_ = false;
};

// The store read through its snapshot reader, as a side of the point read workload.
struct StoreSnapshotReads {
  StoreSide& store;
  void prepare(const Mode& mode) {
    store.prepare(mode);
    store.admit_snapshot();
  }
  void begin_read() {}
  void end_read() {}
  bool get(uint64_t i) { return store.snapshot_get(i); }
};

class SqliteSide {
 public:
  SqliteSide(const std::string& dir, uint64_t records) : path_(dir + "/sqlite/sqlite.db") {
    std::filesystem::create_directories(dir + "/sqlite");
    open(mode_);
    exec("CREATE TABLE kv(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID");
    prepare_statements();
    begin();
    for (uint64_t i = 0; i < records; ++i) put(i, Value(i, 0));
    commit();
  }
  ~SqliteSide() { close(); }

  void prepare(const Mode& mode) {
    if (!db_) open(mode);
    if (mode != mode_) apply(mode);
    if (!warm_) warm_ = scan_rows(0, -1) > 0;
  }
  void begin() { exec("BEGIN"); }
  void put(uint64_t i, const Value& v) {
    Key k(i);
    sqlite3_bind_text(upsert_, 1, k.text(), kKeyChars, SQLITE_STATIC);
    sqlite3_bind_blob(upsert_, 2, v.data(), kValueBytes, SQLITE_STATIC);
    check_sqlite(db_, sqlite3_step(upsert_), "upsert");
    sqlite3_reset(upsert_);
  }
  void commit() { exec("COMMIT"); }

  // Reads run inside one read transaction, like LMDB's and the snapshot's.
  void begin_read() { exec("BEGIN"); }
  void end_read() { exec("COMMIT"); }
  bool get(uint64_t i) {
    Key k(i);
    sqlite3_bind_text(select_, 1, k.text(), kKeyChars, SQLITE_STATIC);
    int rc = sqlite3_step(select_);
    check_sqlite(db_, rc, "select");
    if (rc == SQLITE_ROW) {
      const void* v = sqlite3_column_blob(select_, 0);
      out_.assign(static_cast<const uint8_t*>(v),
                  static_cast<const uint8_t*>(v) + sqlite3_column_bytes(select_, 0));
      benchmark::DoNotOptimize(out_.data());
    }
    sqlite3_reset(select_);
    return rc == SQLITE_ROW;
  }
  uint64_t scan(uint64_t from, uint64_t rows) { return scan_rows(from, int64_t(rows)); }

  void close() {
    for (sqlite3_stmt* s : {upsert_, select_, scan_}) sqlite3_finalize(s);
    upsert_ = select_ = scan_ = nullptr;
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    warm_ = false;
  }
  void open(const Mode& mode) {
    check_sqlite(nullptr, sqlite3_open(path_.c_str(), &db_), "open");
    exec("PRAGMA journal_mode=WAL");
    apply(mode);
    if (upsert_ == nullptr && table_exists()) prepare_statements();
  }
  std::vector<std::string> files() const { return {path_, path_ + "-wal", path_ + "-shm"}; }

 private:
  void apply(const Mode& mode) {
    mode_ = mode;
    exec(mode.durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    exec(str_cat("PRAGMA cache_size=-", mode.cache_bytes / 1024).c_str());
  }
  bool table_exists() {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE name='kv'", -1, &s, nullptr);
    bool exists = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_finalize(s);
    return exists;
  }
  void prepare_statements() {
    auto prep = [&](const char* sql, sqlite3_stmt** out) {
      check_sqlite(db_, sqlite3_prepare_v2(db_, sql, -1, out, nullptr), sql);
    };
    prep("INSERT INTO kv(k, v) VALUES (?1, ?2) ON CONFLICT(k) DO UPDATE SET v = excluded.v",
         &upsert_);
    prep("SELECT v FROM kv WHERE k = ?1", &select_);
    prep("SELECT k, v FROM kv WHERE k >= ?1 ORDER BY k LIMIT ?2", &scan_);
  }
  uint64_t scan_rows(uint64_t from, int64_t limit) {
    Key k(from);
    sqlite3_bind_text(scan_, 1, k.text(), kKeyChars, SQLITE_STATIC);
    sqlite3_bind_int64(scan_, 2, limit);
    RowSink sink;
    int rc;
    while ((rc = sqlite3_step(scan_)) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(scan_, 0));
      sink.take(static_cast<const uint8_t*>(sqlite3_column_blob(scan_, 1)));
    }
    check_sqlite(db_, rc, "scan");
    sqlite3_reset(scan_);
    benchmark::DoNotOptimize(sink.sum);
    return sink.rows;
  }
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK)
      fail(str_cat("sqlite: ", sql, ": ", err ? err : "?"));
  }

  std::string path_;
  Mode mode_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
  std::vector<uint8_t> out_;
  bool warm_ = false;
};

class LmdbSide {
 public:
  LmdbSide(const std::string& dir, uint64_t records) : path_(dir + "/lmdb") {
    std::filesystem::create_directories(path_);
    open(mode_);
    begin();
    for (uint64_t i = 0; i < records; ++i) put(i, Value(i, 0));
    commit();
  }
  ~LmdbSide() { close(); }

  // LMDB has no cache to size: the budget applies to the other sides only.
  void prepare(const Mode& mode) {
    if (!env_) open(mode);
    if (mode.durable != mode_.durable)
      check_mdb(mdb_env_set_flags(env_, MDB_NOSYNC, mode.durable ? 0 : 1), "set flags");
    mode_ = mode;
    if (!warm_) {
      begin_read();
      warm_ = scan(0, UINT64_MAX) > 0;
      end_read();
    }
  }
  void begin() { check_mdb(mdb_txn_begin(env_, nullptr, 0, &txn_), "begin"); }
  void put(uint64_t i, const Value& v) {
    Key k(i);
    MDB_val key{kKeyChars, const_cast<char*>(k.text())};
    MDB_val val{kValueBytes, const_cast<uint8_t*>(v.data())};
    check_mdb(mdb_put(txn_, dbi_, &key, &val, 0), "put");
  }
  void commit() {
    check_mdb(mdb_txn_commit(txn_), "commit");
    txn_ = nullptr;
  }

  void begin_read() { check_mdb(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn_), "begin read"); }
  void end_read() {
    mdb_txn_abort(txn_);
    txn_ = nullptr;
  }
  bool get(uint64_t i) {
    Key k(i);
    MDB_val key{kKeyChars, const_cast<char*>(k.text())};
    MDB_val val;
    int rc = mdb_get(txn_, dbi_, &key, &val);
    if (rc == MDB_NOTFOUND) return false;
    check_mdb(rc, "get");
    out_.assign(static_cast<const uint8_t*>(val.mv_data),
                static_cast<const uint8_t*>(val.mv_data) + val.mv_size);
    benchmark::DoNotOptimize(out_.data());
    return true;
  }
  uint64_t scan(uint64_t from, uint64_t rows) {
    MDB_cursor* cursor = nullptr;
    check_mdb(mdb_cursor_open(txn_, dbi_, &cursor), "cursor");
    Key k(from);
    MDB_val key{kKeyChars, const_cast<char*>(k.text())}, val;
    RowSink sink;
    for (int rc = mdb_cursor_get(cursor, &key, &val, MDB_SET_RANGE);
         rc == MDB_SUCCESS && sink.rows < rows; rc = mdb_cursor_get(cursor, &key, &val, MDB_NEXT))
      sink.take(static_cast<const uint8_t*>(val.mv_data));
    mdb_cursor_close(cursor);
    benchmark::DoNotOptimize(sink.sum);
    return sink.rows;
  }

  void close() {
    if (env_) mdb_env_close(env_);
    env_ = nullptr;
    warm_ = false;
  }
  void open(const Mode& mode) {
    mode_ = mode;
    check_mdb(mdb_env_create(&env_), "create");
    check_mdb(mdb_env_set_mapsize(env_, 8192 * kMiB), "map size");
    check_mdb(mdb_env_open(env_, path_.c_str(), mode.durable ? 0 : MDB_NOSYNC, 0664), "open");
    MDB_txn* txn = nullptr;
    check_mdb(mdb_txn_begin(env_, nullptr, 0, &txn), "begin");
    check_mdb(mdb_dbi_open(txn, nullptr, 0, &dbi_), "dbi");
    check_mdb(mdb_txn_commit(txn), "commit");
  }
  std::vector<std::string> files() const { return {path_ + "/data.mdb", path_ + "/lock.mdb"}; }

 private:
  std::string path_;
  Mode mode_;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* txn_ = nullptr;
  std::vector<uint8_t> out_;
  bool warm_ = false;
};

// The device's own rate: a small write at offset 0 of a file and an fsync, nothing else.
class DeviceProbe {
 public:
  explicit DeviceProbe(const std::string& dir)
      : fd_(::open((dir + "/fsync-probe").c_str(), O_RDWR | O_CREAT, 0644)) {
    if (fd_ < 0) fail("device probe: open");
  }
  ~DeviceProbe() { ::close(fd_); }
  void sync_once() {
    if (::pwrite(fd_, block_, sizeof block_, 0) != sizeof block_ || ::fsync(fd_) != 0)
      fail("device probe: write and fsync");
  }

 private:
  int fd_;
  uint8_t block_[128] = {};
};

// ---------------------------------------------------------------------------------------------
// Data sets: the three sides loaded with the same records in one temporary directory. Only one
// size is alive at a time.

using zorvial::kernel::testing::TempDir;

struct DataSets {
  explicit DataSets(uint64_t n)
      : records(n),
        store(dir.path(), n),
        sqlite(dir.path(), n),
        lmdb(dir.path(), n),
        device(dir.path()),
        small_pool{false, std::max(kMinBudgetBytes, store.data_bytes() / kSmallPoolShare)} {}
  uint64_t records;
  TempDir dir{"bench-store"};  // declared before the sides: removed after they close
  StoreSide store;
  SqliteSide sqlite;
  LmdbSide lmdb;
  DeviceProbe device;
  Mode small_pool;  // sync off, an eighth of the store's data as the cache
};

DataSets& data_sets(uint64_t records) {
  static std::unique_ptr<DataSets> current;
  if (!current || current->records != records) {
    current.reset();
    auto start = std::chrono::steady_clock::now();
    current = std::make_unique<DataSets>(records);
    std::printf(
        "loaded %llu records into each side in %.1f s (store data %.1f MiB; small pool "
        "%.0f KiB)\n",
        (unsigned long long)records, seconds_since(start),
        double(current->store.data_bytes()) / kMiB, double(current->small_pool.cache_bytes) / 1024);
    std::fflush(stdout);
  }
  return *current;
}

// ---------------------------------------------------------------------------------------------
// Workloads, one template each for every side.

// Transactions of `rows` upserts of random records.
template <class Side>
void upserts(benchmark::State& state, Side& side, uint64_t records, int rows, const Mode& mode) {
  side.prepare(mode);
  Picker pick(records);
  for (auto _ : state) {
    side.begin();
    for (int row = 0; row < rows; ++row) {
      uint64_t i = pick.next();
      side.put(i, Value(i, next_version()));
    }
    side.commit();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

template <class Reader>
void point_reads(benchmark::State& state, Reader& reader, uint64_t records) {
  Picker pick(records);
  reader.begin_read();
  for (auto _ : state)
    if (!reader.get(pick.next())) fail("a loaded record is missing");
  reader.end_read();
  state.SetItemsProcessed(state.iterations());
}

// Scans of `rows` records in key order from a random record (all records when rows is 0).
template <class Side>
void ordered_scans(benchmark::State& state, Side& side, uint64_t records, uint64_t rows) {
  side.prepare(Mode{});
  uint64_t want = rows ? std::min(rows, records) : records;
  Picker pick(records - want + 1);
  uint64_t seen = 0;
  side.begin_read();
  for (auto _ : state) {
    uint64_t got = side.scan(rows ? pick.next() : 0, want);
    if (got != want) fail("a scan missed records");
    seen += got;
  }
  side.end_read();
  state.SetItemsProcessed(int64_t(seen));
}

// The first reads after closing a side, dropping the page cache and opening it again.
template <class Side>
void cold_point_reads(benchmark::State& state, Side& side, DataSets& sets) {
  side.close();
  Mode mode;
  if (drop_page_cache(side.files()) == ColdMethod::kLargeData)
    mode.cache_bytes = std::max(kMinBudgetBytes, sets.store.data_bytes() / 4);
  side.open(mode);
  point_reads(state, side, sets.records);
}

void device_syncs(benchmark::State& state, DeviceProbe& device) {
  for (auto _ : state) device.sync_once();
  state.SetItemsProcessed(state.iterations());
}

// Opening the closed store with the given budget; only the open is timed.
void store_opens(benchmark::State& state, StoreSide& store, uint64_t budget) {
  store.close();
  Mode mode;
  mode.cache_bytes = budget;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Database db = must(open_database(store.path(), StoreSide::config(mode)));
    state.SetIterationTime(seconds_since(start));
  }
  state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------------------------------------
// Registration. A benchmark is named records/work/side/round; its rate is filed under
// (records, work, side), and a side's rate is the median of its rounds.

using Body = std::function<void(benchmark::State&, DataSets&)>;
struct SideRun {
  std::string side;
  Body body;
};
enum class Timing { kRealTime, kManualTime, kFixedReads };

struct RunKey {
  uint64_t records;
  std::string work;
  std::string side;
};
std::map<std::string, RunKey>& registered() {
  static std::map<std::string, RunKey> runs;
  return runs;
}

void add_work(uint64_t records, const std::string& work, const std::vector<SideRun>& sides,
              int rounds, Timing timing = Timing::kRealTime) {
  for (int round = 1; round <= rounds; ++round) {
    for (const SideRun& s : sides) {
      std::string name = str_cat(records, "/", work, "/", s.side, "/round", round);
      registered()[name] = {records, work, s.side};
      Body body = s.body;
      // Each run starts with no dirty pages in the OS, so no side pays for another's writes.
      auto* b = benchmark::RegisterBenchmark(name.c_str(), [records, body](benchmark::State& st) {
        DataSets& sets = data_sets(records);
        ::sync();
        body(st, sets);
      });
      switch (timing) {
        case Timing::kRealTime:
          b->UseRealTime()->MinTime(kMinSeconds);
          break;
        case Timing::kManualTime:
          b->UseManualTime()->MinTime(kMinSeconds);
          break;
        case Timing::kFixedReads:
          b->UseRealTime()->Iterations(kColdReads);
          break;
      }
    }
  }
}

// The same workload on the store, SQLite and LMDB, in that order.
template <class W>
std::vector<SideRun> engines(W work) {
  return {{"store", [work](benchmark::State& st, DataSets& d) { work(st, d.store, d); }},
          {"sqlite", [work](benchmark::State& st, DataSets& d) { work(st, d.sqlite, d); }},
          {"lmdb", [work](benchmark::State& st, DataSets& d) { work(st, d.lmdb, d); }}};
}

const Mode kSyncOff{false, kCacheBytes};
const Mode kDurable{true, kCacheBytes};

void register_size(uint64_t n, int rounds) {
  // Modes are functions of the data sets, since the small pool depends on the store's data.
  using ModeOf = Mode (*)(const DataSets&);
  ModeOf sync_off = [](const DataSets&) { return kSyncOff; };
  ModeOf durable_mode = [](const DataSets&) { return kDurable; };
  ModeOf small_pool = [](const DataSets& d) { return d.small_pool; };
  auto commits = [n](int rows, ModeOf mode) {
    return [n, rows, mode](benchmark::State& st, auto& side, DataSets& d) {
      upserts(st, side, n, rows, mode(d));
    };
  };
  auto reads = [n](ModeOf mode) {
    return [n, mode](benchmark::State& st, auto& side, DataSets& d) {
      side.prepare(mode(d));
      point_reads(st, side, n);
    };
  };
  auto scans = [n](uint64_t rows) {
    return [n, rows](benchmark::State& st, auto& side, DataSets&) {
      ordered_scans(st, side, n, rows);
    };
  };

  add_work(n, "commit_1row_off", engines(commits(1, sync_off)), rounds);
  add_work(n, "commit_1000rows_off", engines(commits(1000, sync_off)), rounds);

  auto durable = engines(commits(1, durable_mode));
  durable.insert(durable.begin(),
                 {"device", [](benchmark::State& st, DataSets& d) { device_syncs(st, d.device); }});
  add_work(n, "commit_1row_durable", durable, rounds);

  auto warm = engines(reads(sync_off));
  warm.insert(warm.begin() + 1, {"store snapshot", [n](benchmark::State& st, DataSets& d) {
                                   StoreSnapshotReads snapshot{d.store};
                                   snapshot.prepare(kSyncOff);
                                   point_reads(st, snapshot, n);
                                 }});
  add_work(n, "read_warm", warm, rounds);

  add_work(n, "scan_100", engines(scans(100)), rounds);
  add_work(n, "scan_10000", engines(scans(10000)), rounds);
  add_work(n, "scan_full", engines(scans(0)), rounds);

  add_work(n, "small_pool_commit_1row_off", engines(commits(1, small_pool)), rounds);
  add_work(n, "small_pool_read", engines(reads(small_pool)), rounds);

  auto opens = [](uint64_t budget) {
    return [budget](benchmark::State& st, DataSets& d) { store_opens(st, d.store, budget); };
  };
  add_work(n, "open",
           {{"store 64 MiB", opens(kCacheBytes)}, {"store 512 MiB", opens(kLargeBudget)}}, rounds,
           Timing::kManualTime);

  add_work(n, "read_cold", engines([](benchmark::State& st, auto& side, DataSets& d) {
             cold_point_reads(st, side, d);
           }),
           rounds, Timing::kFixedReads);
}

// ---------------------------------------------------------------------------------------------
// The closing table.

const char* kPairing =
    "durability pairs: sync off = store `off` / SQLite synchronous=OFF / LMDB MDB_NOSYNC; "
    "durable = store `normal` (fsync of the log per commit) / SQLite WAL synchronous=FULL / "
    "LMDB default sync (SQLite's NORMAL syncs only at checkpoints in WAL mode: no store peer)";

std::string rate_text(double per_second) {
  char buf[32];
  if (per_second >= 1e6)
    std::snprintf(buf, sizeof buf, "%.2f M/s", per_second / 1e6);
  else if (per_second >= 1e3)
    std::snprintf(buf, sizeof buf, "%.1f k/s", per_second / 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.0f /s", per_second);
  return buf;
}

// The time of one operation at the given rate.
std::string time_text(double per_second) {
  char buf[32];
  double seconds = 1 / per_second;
  if (seconds >= 1)
    std::snprintf(buf, sizeof buf, "%.2f s", seconds);
  else if (seconds >= 1e-3)
    std::snprintf(buf, sizeof buf, "%.1f ms", seconds * 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.2f us", seconds * 1e6);
  return buf;
}

// A comparison of the store with one peer; min_ratio 0 means no goal. Rates are shown as such,
// or as the time of one operation where that reads better.
enum class Shown { kRate, kTime };
struct Comparison {
  const char* work;
  const char* label;
  const char* store_side;
  const char* peer_side;
  const char* peer_label;
  double min_ratio;
  Shown shown = Shown::kRate;
};

constexpr Comparison kComparisons[] = {
    {"commit_1row_off", "1-row commits, sync off", "store", "sqlite", "SQLite OFF", 1.0},
    {"commit_1row_off", "1-row commits, sync off", "store", "lmdb", "LMDB NOSYNC", 1.0},
    {"commit_1000rows_off", "1000-row commits, sync off (rows)", "store", "sqlite", "SQLite OFF",
     1.0},
    {"commit_1000rows_off", "1000-row commits, sync off (rows)", "store", "lmdb", "LMDB NOSYNC",
     0.7},
    {"commit_1row_durable", "1-row commits, durable", "store", "device", "write+fsync loop", 0.9},
    {"commit_1row_durable", "1-row commits, durable", "store", "sqlite", "SQLite FULL", 0},
    {"commit_1row_durable", "1-row commits, durable", "store", "lmdb", "LMDB sync", 0},
    {"read_warm", "warm point reads, writer tree", "store", "lmdb", "LMDB mdb_get", 0.7},
    {"read_warm", "warm point reads, writer tree", "store", "sqlite", "SQLite SELECT", 0},
    {"read_warm", "warm point reads, snapshot", "store snapshot", "lmdb", "LMDB mdb_get", 0.7},
    {"read_warm", "warm point reads, snapshot", "store snapshot", "sqlite", "SQLite SELECT", 0},
    {"read_cold", "cold point reads, writer tree", "store", "lmdb", "LMDB mdb_get", 1.0},
    {"read_cold", "cold point reads, writer tree", "store", "sqlite", "SQLite SELECT", 0},
    {"scan_100", "scans of 100 rows (rows)", "store", "sqlite", "SQLite", 0},
    {"scan_100", "scans of 100 rows (rows)", "store", "lmdb", "LMDB", 0},
    {"scan_10000", "scans of 10000 rows (rows)", "store", "sqlite", "SQLite", 0},
    {"scan_10000", "scans of 10000 rows (rows)", "store", "lmdb", "LMDB", 0},
    {"scan_full", "full scans (rows)", "store", "sqlite", "SQLite", 0},
    {"scan_full", "full scans (rows)", "store", "lmdb", "LMDB", 0},
    {"open", "open time, budget 512 MiB", "store 512 MiB", "store 64 MiB", "store 64 MiB", 0.9,
     Shown::kTime},
};

// The cost of one operation at every size. Rows with a goal have pools that scale with the data,
// and their cost must not grow faster than log2(records) from the smallest size on; the 64 MiB
// rows show the same operations where only the larger data sets exceed the pool.
struct Cost {
  const char* work;
  const char* label;
  bool log_goal;
};
constexpr Cost kCosts[] = {
    {"small_pool_commit_1row_off", "put (1-row commit, off), pool 1/8", true},
    {"small_pool_read", "point read, pool 1/8", true},
    {"commit_1row_off", "put (1-row commit, off), 64 MiB", false},
    {"read_warm", "point read, 64 MiB", false},
};

class GoalReporter : public benchmark::ConsoleReporter {
 public:
  explicit GoalReporter(const Settings& settings) : settings_(settings) {}

  bool ReportContext(const Context& context) override {
    bool ok = ConsoleReporter::ReportContext(context);
    std::printf(
        "%s\ncaches: store pool and SQLite cache_size %llu MiB; LMDB reads through the OS "
        "page cache\nload average at start: %s\n",
        kPairing, (unsigned long long)(kCacheBytes / kMiB), load_average().c_str());
    return ok;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto key = registered().find(run.run_name.function_name);
      auto rate = run.counters.find("items_per_second");
      if (run.error_occurred || key == registered().end() || rate == run.counters.end()) continue;
      samples_[key->second.records].add(key->second.work, key->second.side, rate->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%s\n", kPairing);
    std::printf("cold reads: %s; the first %llu random reads after reopening\n",
                describe(g_cold_method), (unsigned long long)kColdReads);
    std::printf(
        "warm reads: store through the writer's main tree (main_get) and through a snapshot "
        "reader; SQLite through a prepared SELECT and LMDB through mdb_get, each in one read "
        "transaction\n");
    std::printf(
        "pool 1/8: the store's pool and SQLite's cache an eighth of the store's data, at every "
        "size\n");
    std::printf(
        "rates are medians of %d rounds with their spread [min-max]; a ratio is the store's "
        "median rate over the peer's (for "
        "times, the peer's time over the store's): higher is better; in the cost rows it is the "
        "cost at that size over the cost at the smallest: lower is better\n",
        settings_.rounds);
    std::printf("load average at the end: %s\n\n", load_average().c_str());
    row("records", "work", "store", "peer", "peer rate", "ratio", "goal", "met");
    for (uint64_t n : settings_.records) comparisons(n);
    growths();
    costs();
  }

 private:
  std::optional<Spread> spread(uint64_t n, const std::string& work, const std::string& side) {
    return samples_[n].spread(work, side);
  }
  std::optional<double> median(uint64_t n, const std::string& work, const std::string& side) {
    auto s = spread(n, work, side);
    return s ? std::optional<double>(s->median) : std::nullopt;
  }

  static void row(const std::string& records, const std::string& work, const std::string& store,
                  const std::string& peer, const std::string& peer_rate, const std::string& ratio,
                  const std::string& goal, const std::string& met) {
    std::printf("%-8s %-40s %29s  %-17s %29s %7s %-18s %s\n", records.c_str(), work.c_str(),
                store.c_str(), peer.c_str(), peer_rate.c_str(), ratio.c_str(), goal.c_str(),
                met.c_str());
  }

  void comparisons(uint64_t n) {
    for (const Comparison& c : kComparisons) {
      auto store = spread(n, c.work, c.store_side), peer = spread(n, c.work, c.peer_side);
      if (!store || !peer) continue;
      double ratio = store->median / peer->median;
      std::string goal = c.min_ratio > 0 ? str_cat(">= ", fixed(c.min_ratio)) : "-";
      std::string met = c.min_ratio > 0 ? (ratio >= c.min_ratio ? "yes" : "NO") : "-";
      // The median with the spread of the rounds; for times the slowest rate is the longest.
      auto shown = [&](const Spread& r) {
        if (c.shown == Shown::kTime)
          return str_cat(time_text(r.median), " [", time_text(r.high), "-", time_text(r.low), "]");
        return str_cat(rate_text(r.median), " [", rate_text(r.low), "-", rate_text(r.high), "]");
      };
      row(str_cat(n), c.label, shown(*store), c.peer_label, shown(*peer), fixed(ratio), goal, met);
    }
  }

  // The store's cost at each size over its cost at the smallest, against the growth of log2.
  void growths() {
    uint64_t base = *std::min_element(settings_.records.begin(), settings_.records.end());
    for (const Cost& g : kCosts) {
      if (!g.log_goal) continue;
      auto base_rate = median(base, g.work, "store");
      if (!base_rate) continue;
      for (uint64_t n : settings_.records) {
        if (n == base) continue;
        auto rate = median(n, g.work, "store");
        if (!rate) continue;
        double growth = *base_rate / *rate;  // cost at n over cost at base
        double allowed = std::log2(double(n)) / std::log2(double(base));
        row(str_cat(n), str_cat(g.label, " (cost)"), time_text(*rate), str_cat("store at ", base),
            time_text(*base_rate), fixed(growth), str_cat("<= ", fixed(allowed), " (log2)"),
            growth <= allowed ? "yes" : "NO");
      }
    }
  }

  // Every side's cost per operation at each size, with its growth over the smallest size.
  void costs() {
    std::printf("\ncost per operation (growth over the smallest size; LMDB: OS page cache)\n");
    std::printf("%-8s %-34s %18s %18s %18s\n", "records", "work", "store", "sqlite", "lmdb");
    uint64_t base = *std::min_element(settings_.records.begin(), settings_.records.end());
    for (const Cost& c : kCosts) {
      for (uint64_t n : settings_.records) {
        std::string cells[3];
        const char* sides[] = {"store", "sqlite", "lmdb"};
        for (int side = 0; side < 3; ++side) {
          auto rate = median(n, c.work, sides[side]);
          auto base_rate = median(base, c.work, sides[side]);
          if (rate && base_rate)
            cells[side] = str_cat(time_text(*rate), " (x", fixed(*base_rate / *rate), ")");
        }
        if (cells[0].empty() && cells[1].empty() && cells[2].empty()) continue;
        std::printf("%-8llu %-34s %18s %18s %18s\n", (unsigned long long)n, c.label,
                    cells[0].c_str(), cells[1].c_str(), cells[2].c_str());
      }
    }
  }

  static std::string fixed(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
  }

  const Settings& settings_;
  std::map<uint64_t, Samples> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  Settings settings = read_settings(argc, argv);
  for (uint64_t n : settings.records) register_size(n, settings.rounds);
  benchmark::Initialize(&argc, argv);
  GoalReporter reporter(settings);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
