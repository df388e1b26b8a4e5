// The C interface through the shared library, beside SQLite and LMDB through theirs, on the same
// documents, with the sides interleaved round by round (bench_util.h).
//
// The program uses nothing but <zorvial.h>, <sqlite3.h> and <lmdb.h>: every Zorvial operation is
// an exported call of libzorvial.so with its JSON argument and answer texts, as a host sees it.
// A document is a JSON object of 100 bytes; its key "user-" + digits. Every side runs without
// syncing with a 64 MiB cache: Zorvial {"budget_bytes":67108864,"sync":"off"}; SQLite in WAL
// mode, synchronous=OFF, cache_size 64 MiB, the documents in docs(key TEXT PRIMARY KEY, doc
// TEXT) read with sqlite3_column_text, as a document store on SQLite keeps them; LMDB with
// MDB_NOSYNC, the key as its key and the document text as its value (LMDB has no cache of its
// own and reads through the OS page cache). The peers answer the texts Zorvial's calls answer:
// a read gives the document with "_key" first, a scan page a JSON array of such documents.
//
// Works, per side and round, in this order, on a fresh database (ZV_BENCH_ROWS rows, a multiple
// of 2000, default 100000; ZV_BENCH_SINGLE single-row puts, default 20000; ZV_BENCH_GRAPH rows
// with 8 out-edges each, default 10000; ZV_BENCH_SYNCED rows of synced transactions, a multiple
// of 1000, default 20000):
//   tx_1000         the first half of the rows in transactions of 1000 puts (Zorvial:
//                   zorvial_tx_begin, zorvial_tx_put, zorvial_tx_commit)
//   put_many_1000   the second half, 1000 rows per zorvial_put_many call; the peers run the
//                   same transactions of 1000 as for tx_1000
//   put_single      random loaded rows given another row's document (of the same size), each
//                   put its own commit (SQLite: INSERT ... ON CONFLICT(key) DO UPDATE in
//                   autocommit; LMDB: one write transaction per put). The bytes written per
//                   commit are the growth of /proc/self/io over these puts divided by the puts:
//                   write_bytes (the bytes this process made dirty for storage; a page already
//                   dirty in the OS page cache is not counted again) and wchar (the bytes its
//                   write calls passed), both printed; the goal is judged by write_bytes, by
//                   wchar where write_bytes reads 0 for Zorvial
//   get_warm        100000 random reads by key after 1000 warming ones, the answer copied out;
//                   every read is its own read transaction, as a call of Zorvial is
//   scan_full       every row in pages of 256, each page read in its own read transaction and
//                   answered as one JSON text
//   get_cold        1000 random reads by key right after a reopen with the files out of the
//                   OS page cache: "cold" is made by closing the database (Zorvial folds its
//                   WAL first, as SQLite's close does, so that the open replays nothing), then
//                   fdatasync and posix_fadvise(POSIX_FADV_DONTNEED) on every file of the
//                   side's directory, then opening it again; read_bytes of /proc/self/io per
//                   read is printed to show what came from storage
//   link_single     Zorvial and SQLite: one edge per call, each its own commit (SQLite resolves
//                   both keys to rows, then INSERTs into edges(src, type, dst) keyed so)
//   neighbours      Zorvial and SQLite: outgoing neighbours with their documents, limit 256
//   tx_1000_synced  the first ZV_BENCH_SYNCED rows in transactions of 1000 puts as tx_1000, on
//                   a second fresh database of the side that syncs every commit: Zorvial
//                   {"sync":"normal"} (an fsync of the log per commit), SQLite synchronous=FULL,
//                   LMDB without MDB_NOSYNC
// Rates are operations (rows for the batch and scan works) per second; ratios are Zorvial's
// median over the peer's (higher is better), each beside its goal. The UPDATE and DELETE
// passes and the index build are not calls of this interface (it has no SQL and no index
// call): bench_dml_pass and bench_index_build measure them on the engine.
#include <lmdb.h>
#include <sqlite3.h>
#include <zorvial.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_sqlite.h"
#include "bench_util.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kPerTx = 1000;
constexpr uint64_t kPageRows = 256;
constexpr uint64_t kWarmGets = 100000;
constexpr uint64_t kColdGets = 1000;
constexpr uint64_t kWalks = 20000;
constexpr size_t kDocBytes = 100;
constexpr uint64_t kPageBytes = 4096;
// A single-row put rewrites one row in place: one changed page, its leaf.
constexpr double kGoalPagesPerChangedPage = 3;

[[noreturn]] void die(const char* what, const char* message) {
  std::fprintf(stderr, "%s: %s\n", what, message ? message : "(no message)");
  std::abort();
}

void check_zorvial(bool ok, const char* what) {
  if (!ok) die(what, zorvial_last_error());
}

void check_mdb(int rc, const char* what) {
  if (rc != MDB_SUCCESS) die(what, mdb_strerror(rc));
}

// ---------------------------------------------------------------------------------------------
// The data every side gets, built before any clock runs.

struct Data {
  uint64_t rows, single, graph_rows, synced;
  std::vector<std::string> keys, docs;
  std::vector<std::string> batches;               // put_many texts of 1000 rows each
  std::vector<uint64_t> puts, warm, cold, walks;  // row numbers at random
  std::vector<std::pair<uint64_t, uint64_t>> links;

  Data()
      : rows(std::max(row_count(), 2 * kPerTx) / (2 * kPerTx) * (2 * kPerTx)),
        single(env_or("ZV_BENCH_SINGLE", 20000)),
        graph_rows(std::min(rows, env_or("ZV_BENCH_GRAPH", 10000))),
        synced(std::clamp<uint64_t>(env_or("ZV_BENCH_SYNCED", 20000), kPerTx, rows) / kPerTx *
               kPerTx) {
    for (uint64_t i = 0; i < rows; ++i) {
      keys.push_back("user-" + std::to_string(i));
      std::string doc = "{\"active\":" + std::string(i % 3 ? "true" : "false") +
                        ",\"n\":" + std::to_string(i) + ",\"name\":\"person " + std::to_string(i) +
                        "\",\"tags\":[\"a\",\"b\"],\"note\":\"";
      doc.append(kDocBytes - doc.size() - 2, '.');
      docs.push_back(doc + "\"}");
    }
    for (uint64_t start = rows / 2; start < rows; start += kPerTx) {
      std::string text = "[";
      for (uint64_t i = start; i < start + kPerTx; ++i) {
        if (i > start) text += ",";
        text += "{\"key\":\"" + keys[i] + "\",\"doc\":" + docs[i] + "}";
      }
      batches.push_back(text + "]");
    }
    std::mt19937_64 rng(42);
    auto draw = [&](std::vector<uint64_t>& out, uint64_t n, uint64_t below) {
      for (uint64_t i = 0; i < n; ++i) out.push_back(rng() % below);
    };
    draw(puts, single, rows);
    draw(warm, kWarmGets, rows);
    draw(cold, kColdGets, rows);
    draw(walks, kWalks, graph_rows);
    for (uint64_t i = 0; i < graph_rows; ++i)
      for (int j = 0; j < 8; ++j) links.emplace_back(i, rng() % graph_rows);
  }

  // The answer text of a read: the document with "_key" first, as zorvial_get answers it.
  void answer(std::string& out, const char* key, const char* doc, size_t doc_bytes) const {
    out += "{\"_key\":\"";
    out += key;
    out += "\",";
    out.append(doc + 1, doc_bytes - 1);
  }
};

// ---------------------------------------------------------------------------------------------
// /proc/self/io and the page cache

struct ProcIo {
  uint64_t wchar = 0, read_bytes = 0, write_bytes = 0;

  static ProcIo now() {
    ProcIo io;
    std::ifstream in("/proc/self/io");
    std::string name;
    uint64_t value;
    while (in >> name >> value) {
      if (name == "wchar:") io.wchar = value;
      if (name == "read_bytes:") io.read_bytes = value;
      if (name == "write_bytes:") io.write_bytes = value;
    }
    return io;
  }
};

// Writes back and drops from the OS page cache every file under `dir`; false where the system
// refused for one.
bool drop_page_cache(const std::string& dir) {
  bool ok = true;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) ok = drop_file_cache(entry.path().string()) && ok;
  return ok;
}

bool g_cache_dropped = true;

// ---------------------------------------------------------------------------------------------
// The sides. Each offers the same calls, so that one round body serves all three.

class ZorvialSide {
 public:
  static constexpr bool kGraph = true;

  explicit ZorvialSide(const std::string& dir, bool synced = false)
      : path_(dir + (synced ? "/db-synced" : "/db")),
        config_(synced ? "{\"budget_bytes\":67108864,\"sync\":\"normal\"}"
                       : "{\"budget_bytes\":67108864,\"sync\":\"off\"}") {
    open();
    check_zorvial(zorvial_create_collection(db_, "people", "[]") == 1, "create people");
  }
  ~ZorvialSide() { zorvial_close(db_); }

  void open() {
    db_ = zorvial_open_with_config(path_.c_str(), config_);
    check_zorvial(db_ != nullptr, "zorvial_open_with_config");
  }
  void reopen() { open(); }
  void close() {
    check_zorvial(zorvial_checkpoint(db_) == 1, "checkpoint");
    zorvial_close(db_);
    db_ = nullptr;
  }
  void transactions(const Data& d, uint64_t begin, uint64_t end) {
    for (uint64_t start = begin; start < end; start += kPerTx) {
      zorvial_tx* tx = zorvial_tx_begin(db_);
      check_zorvial(tx != nullptr, "tx_begin");
      for (uint64_t i = start; i < start + kPerTx; ++i)
        check_zorvial(zorvial_tx_put(tx, "people", d.keys[i].c_str(), d.docs[i].c_str()) == 0,
                      "tx_put");
      check_zorvial(zorvial_tx_commit(tx) == 0, "tx_commit");
    }
  }
  void batches(const Data& d, uint64_t begin, uint64_t end) {
    for (uint64_t start = begin; start < end; start += kPerTx)
      check_zorvial(
          zorvial_put_many(db_, "people", d.batches[(start - d.rows / 2) / kPerTx].c_str()) ==
              int64_t(kPerTx),
          "put_many");
  }
  void put(const Data& d, uint64_t i, uint64_t doc) {
    check_zorvial(zorvial_put(db_, "people", d.keys[i].c_str(), d.docs[doc].c_str()) == 0, "put");
  }
  size_t get(const Data& d, uint64_t i) {
    char* answer = zorvial_get(db_, "people", d.keys[i].c_str());
    check_zorvial(answer != nullptr, "get");
    size_t n = std::strlen(answer);
    zorvial_string_free(answer);
    return n;
  }
  // Answers the pages read.
  uint64_t scan(const Data&) {
    zorvial_cursor* cursor = zorvial_scan_open(db_, "people", kPageRows);
    check_zorvial(cursor != nullptr, "scan_open");
    uint64_t pages = 0;
    while (char* page = zorvial_scan_next(cursor)) {
      pages += std::strlen(page) > 0;
      zorvial_string_free(page);
    }
    check_zorvial(zorvial_last_error_code() == 0, "scan_next");
    zorvial_scan_close(cursor);
    return pages;
  }
  void link(const Data& d, uint64_t from, uint64_t to) {
    check_zorvial(zorvial_link(db_, "people", d.keys[from].c_str(), "knows", "people",
                               d.keys[to].c_str()) == 0,
                  "link");
  }
  size_t neighbours(const Data& d, uint64_t i) {
    char* answer = zorvial_neighbours(db_, "people", d.keys[i].c_str(), "knows", 0, 256);
    check_zorvial(answer != nullptr, "neighbours");
    size_t n = std::strlen(answer);
    zorvial_string_free(answer);
    return n;
  }

 private:
  std::string path_;
  const char* config_;
  zorvial_db* db_ = nullptr;
};

void bind_text(sqlite3_stmt* s, int i, const std::string& t) {
  sqlite3_bind_text(s, i, t.data(), int(t.size()), SQLITE_STATIC);
}
const char* column_text(sqlite3_stmt* s, int i) {
  return reinterpret_cast<const char*>(sqlite3_column_text(s, i));
}

class SqliteSide {
 public:
  static constexpr bool kGraph = true;

  explicit SqliteSide(const std::string& dir, bool synced = false)
      : path_(dir + (synced ? "/db-synced.sqlite" : "/db.sqlite")), synced_(synced) {
    open();
    exec("CREATE TABLE docs(key TEXT PRIMARY KEY, doc TEXT)");
    exec(
        "CREATE TABLE edges(src INTEGER, type INTEGER, dst INTEGER, PRIMARY KEY(src, type, dst)) "
        "WITHOUT ROWID");
    prepare_all();
  }
  ~SqliteSide() { close(); }

  void open() {
    check_sqlite(nullptr, sqlite3_open(path_.c_str(), &db_), "open");
    exec("PRAGMA journal_mode=WAL");
    exec(synced_ ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    exec("PRAGMA cache_size=-65536");
  }
  void reopen() {
    open();
    prepare_all();
  }
  void close() {
    for (sqlite3_stmt* s : {put_, get_, page_, find_, edge_, walk_}) sqlite3_finalize(s);
    put_ = get_ = page_ = find_ = edge_ = walk_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
  }
  void transactions(const Data& d, uint64_t begin, uint64_t end) {
    for (uint64_t start = begin; start < end; start += kPerTx) {
      exec("BEGIN");
      for (uint64_t i = start; i < start + kPerTx; ++i) put(d, i, i);
      exec("COMMIT");
    }
  }
  void batches(const Data& d, uint64_t begin, uint64_t end) { transactions(d, begin, end); }
  void put(const Data& d, uint64_t i, uint64_t doc) {
    bind_text(put_, 1, d.keys[i]);
    bind_text(put_, 2, d.docs[doc]);
    step_done(put_, "put");
  }
  size_t get(const Data& d, uint64_t i) {
    bind_text(get_, 1, d.keys[i]);
    if (sqlite3_step(get_) != SQLITE_ROW) die("get", sqlite3_errmsg(db_));
    std::string out;
    d.answer(out, d.keys[i].c_str(), column_text(get_, 0), size_t(sqlite3_column_bytes(get_, 0)));
    sqlite3_reset(get_);
    return out.size();
  }
  // Pages of 256 rows by rowid, each its own statement, as a resumable cursor reads them.
  uint64_t scan(const Data& d) {
    int64_t after = 0;
    uint64_t pages = 0;
    for (int n = int(kPageRows); n == int(kPageRows);) {
      std::string text = "[";
      sqlite3_bind_int64(page_, 1, after);
      n = 0;
      while (sqlite3_step(page_) == SQLITE_ROW) {
        if (n++) text += ",";
        after = sqlite3_column_int64(page_, 0);
        d.answer(text, column_text(page_, 1), column_text(page_, 2),
                 size_t(sqlite3_column_bytes(page_, 2)));
      }
      sqlite3_reset(page_);
      pages += n > 0;
    }
    return pages;
  }
  void link(const Data& d, uint64_t from, uint64_t to) {
    sqlite3_bind_int64(edge_, 1, row_of(d, from));
    sqlite3_bind_int64(edge_, 2, row_of(d, to));
    step_done(edge_, "edge");
  }
  size_t neighbours(const Data& d, uint64_t i) {
    sqlite3_bind_int64(walk_, 1, row_of(d, i));
    std::string text = "[";
    for (int n = 0; sqlite3_step(walk_) == SQLITE_ROW; ++n) {
      if (n) text += ",";
      text += "{\"collection\":\"people\",\"document\":";
      d.answer(text, column_text(walk_, 0), column_text(walk_, 1),
               size_t(sqlite3_column_bytes(walk_, 1)));
      text += ",\"key\":\"";
      text += column_text(walk_, 0);
      text += "\"}";
    }
    sqlite3_reset(walk_);
    return text.size();
  }

 private:
  void exec(const char* sql) { sqlite_exec(db_, sql); }
  void prepare_all() {
    sqlite_prepare(db_,
                   "INSERT INTO docs(key, doc) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET doc = "
                   "excluded.doc",
                   &put_);
    sqlite_prepare(db_, "SELECT doc FROM docs WHERE key = ?", &get_);
    sqlite_prepare(db_, "SELECT rowid, key, doc FROM docs WHERE rowid > ? ORDER BY rowid LIMIT 256",
                   &page_);
    sqlite_prepare(db_, "SELECT rowid FROM docs WHERE key = ?", &find_);
    sqlite_prepare(db_, "INSERT OR REPLACE INTO edges(src, type, dst) VALUES (?, 1, ?)", &edge_);
    sqlite_prepare(db_,
                   "SELECT d.key, d.doc FROM (SELECT DISTINCT dst FROM edges WHERE src = ? AND "
                   "type = 1) e JOIN docs d ON d.rowid = e.dst ORDER BY e.dst LIMIT 257",
                   &walk_);
  }
  void step_done(sqlite3_stmt* s, const char* what) {
    check_sqlite(db_, sqlite3_step(s), what);
    sqlite3_reset(s);
  }
  // The row of a key, resolved as the link and neighbour calls resolve theirs.
  int64_t row_of(const Data& d, uint64_t i) {
    bind_text(find_, 1, d.keys[i]);
    if (sqlite3_step(find_) != SQLITE_ROW) die("find", sqlite3_errmsg(db_));
    int64_t row = sqlite3_column_int64(find_, 0);
    sqlite3_reset(find_);
    return row;
  }

  std::string path_;
  bool synced_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt *put_ = nullptr, *get_ = nullptr, *page_ = nullptr, *find_ = nullptr,
               *edge_ = nullptr, *walk_ = nullptr;
};

class LmdbSide {
 public:
  static constexpr bool kGraph = false;

  explicit LmdbSide(const std::string& dir, bool synced = false)
      : path_(dir + (synced ? "/lmdb-synced" : "/lmdb")), synced_(synced) {
    fs::create_directories(path_);
    open();
  }
  ~LmdbSide() { close(); }

  void open() {
    check_mdb(mdb_env_create(&env_), "env_create");
    check_mdb(mdb_env_set_mapsize(env_, uint64_t{4} << 30), "mapsize");
    check_mdb(mdb_env_open(env_, path_.c_str(), synced_ ? 0 : MDB_NOSYNC, 0644), "env_open");
    MDB_txn* txn = nullptr;
    check_mdb(mdb_txn_begin(env_, nullptr, 0, &txn), "begin");
    check_mdb(mdb_dbi_open(txn, nullptr, 0, &dbi_), "dbi_open");
    check_mdb(mdb_txn_commit(txn), "commit");
    check_mdb(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &read_), "begin read");
    mdb_txn_reset(read_);
  }
  void reopen() { open(); }
  void close() {
    if (read_) mdb_txn_abort(read_);
    read_ = nullptr;
    if (env_) mdb_env_close(env_);
    env_ = nullptr;
  }
  void transactions(const Data& d, uint64_t begin, uint64_t end) {
    for (uint64_t start = begin; start < end; start += kPerTx) {
      MDB_txn* txn = nullptr;
      check_mdb(mdb_txn_begin(env_, nullptr, 0, &txn), "begin");
      for (uint64_t i = start; i < start + kPerTx; ++i) put_in(txn, d, i, i);
      check_mdb(mdb_txn_commit(txn), "commit");
    }
  }
  void batches(const Data& d, uint64_t begin, uint64_t end) { transactions(d, begin, end); }
  void put(const Data& d, uint64_t i, uint64_t doc) {
    MDB_txn* txn = nullptr;
    check_mdb(mdb_txn_begin(env_, nullptr, 0, &txn), "begin");
    put_in(txn, d, i, doc);
    check_mdb(mdb_txn_commit(txn), "commit");
  }
  size_t get(const Data& d, uint64_t i) {
    check_mdb(mdb_txn_renew(read_), "renew");
    MDB_val key = key_of(d, i), value;
    check_mdb(mdb_get(read_, dbi_, &key, &value), "get");
    std::string out;
    d.answer(out, d.keys[i].c_str(), static_cast<const char*>(value.mv_data), value.mv_size);
    mdb_txn_reset(read_);
    return out.size();
  }
  // Pages of 256 rows in key order, each in its own read transaction from the last key read.
  uint64_t scan(const Data& d) {
    std::string last;
    uint64_t pages = 0;
    for (uint64_t n = kPageRows; n == kPageRows;) {
      check_mdb(mdb_txn_renew(read_), "renew");
      MDB_cursor* cursor = nullptr;
      check_mdb(mdb_cursor_open(read_, dbi_, &cursor), "cursor");
      MDB_val key{last.size(), last.data()}, value;
      int rc = mdb_cursor_get(cursor, &key, &value, last.empty() ? MDB_FIRST : MDB_SET_RANGE);
      if (rc == MDB_SUCCESS && !last.empty() &&
          std::string_view(static_cast<char*>(key.mv_data), key.mv_size) == last)
        rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
      std::string text = "[";
      for (n = 0; rc == MDB_SUCCESS && n < kPageRows;
           rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
        if (n++) text += ",";
        last.assign(static_cast<const char*>(key.mv_data), key.mv_size);
        d.answer(text, last.c_str(), static_cast<const char*>(value.mv_data), value.mv_size);
      }
      mdb_cursor_close(cursor);
      mdb_txn_reset(read_);
      pages += n > 0;
    }
    return pages;
  }
  void link(const Data&, uint64_t, uint64_t) {}
  size_t neighbours(const Data&, uint64_t) { return 0; }

 private:
  static MDB_val key_of(const Data& d, uint64_t i) {
    return MDB_val{d.keys[i].size(), const_cast<char*>(d.keys[i].data())};
  }
  void put_in(MDB_txn* txn, const Data& d, uint64_t i, uint64_t doc) {
    MDB_val key = key_of(d, i), value{d.docs[doc].size(), const_cast<char*>(d.docs[doc].data())};
    check_mdb(mdb_put(txn, dbi_, &key, &value, 0), "put");
  }

  std::string path_;
  bool synced_;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* read_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// One round of one side

template <class Side>
void round_of(Round& r, const Data& d) {
  Side side(r.dir());
  size_t sink = 0;
  uint64_t half = d.rows / 2;
  r.time("tx_1000", double(half), [&] { side.transactions(d, 0, half); });
  r.time("put_many_1000", double(half), [&] { side.batches(d, half, d.rows); });

  ProcIo before = ProcIo::now();
  r.time("put_single", double(d.single), [&] {
    for (uint64_t k = 0; k < d.single; ++k) side.put(d, d.puts[k], (d.puts[k] + k + 1) % d.rows);
  });
  ProcIo after = ProcIo::now();
  r.value("write_bytes/commit", double(after.write_bytes - before.write_bytes) / double(d.single));
  r.value("wchar/commit", double(after.wchar - before.wchar) / double(d.single));

  for (uint64_t k = 0; k < 1000; ++k) sink += side.get(d, d.warm[k]);
  r.time("get_warm", double(d.warm.size()), [&] {
    for (uint64_t i : d.warm) sink += side.get(d, i);
  });
  uint64_t pages = 0;
  r.time("scan_full", double(d.rows), [&] { pages = side.scan(d); });
  if (pages != (d.rows + kPageRows - 1) / kPageRows) die("scan", "a page count unlike the rows'");

  side.close();
  g_cache_dropped = drop_page_cache(r.dir()) && g_cache_dropped;
  side.reopen();
  before = ProcIo::now();
  r.time("get_cold", double(d.cold.size()), [&] {
    for (uint64_t i : d.cold) sink += side.get(d, i);
  });
  after = ProcIo::now();
  r.value("read_bytes/cold get", double(after.read_bytes - before.read_bytes) / double(kColdGets));

  if constexpr (Side::kGraph) {
    r.time("link_single", double(d.links.size()), [&] {
      for (const auto& [from, to] : d.links) side.link(d, from, to);
    });
    for (uint64_t k = 0; k < 1000; ++k) sink += side.neighbours(d, d.walks[k]);
    r.time("neighbours", double(d.walks.size()), [&] {
      for (uint64_t i : d.walks) sink += side.neighbours(d, i);
    });
  }
  if (sink == 0) die("reads", "no bytes read");
  side.close();

  Side synced(r.dir(), true);
  r.time("tx_1000_synced", double(d.synced), [&] { synced.transactions(d, 0, d.synced); });
}

}  // namespace

int main() {
  const Data d;
  Interleaved sides("c-api");
  sides.side("zorvial", [&](Round& r) { round_of<ZorvialSide>(r, d); });
  sides.side("sqlite", [&](Round& r) { round_of<SqliteSide>(r, d); });
  sides.side("lmdb", [&](Round& r) { round_of<LmdbSide>(r, d); });
  sides.run();

  const double goal_bytes = kGoalPagesPerChangedPage * kPageBytes;
  sides.print("C interface through libzorvial.so beside SQLite and LMDB (" +
                  std::to_string(d.rows) + " rows of " + std::to_string(kDocBytes) +
                  "-byte documents, " + std::to_string(d.single) + " single puts, " +
                  std::to_string(d.graph_rows) + " graph rows; sync off, 64 MiB caches)",
              {
                  {"scan_full", "zorvial", "sqlite", 1.0, "full scan, JSON rows out"},
                  {"scan_full", "zorvial", "lmdb", 0.5},
                  {"put_single", "zorvial", "sqlite", 1.5, "single-row put, its own commit"},
                  {"put_single", "zorvial", "lmdb", 0.5},
                  {"tx_1000", "zorvial", "sqlite", 0, "1000-row transactions"},
                  {"tx_1000", "zorvial", "lmdb", 1.0},
                  {"tx_1000_synced", "zorvial", "sqlite", 1.0, "1000-row transactions, synced"},
                  {"tx_1000_synced", "zorvial", "lmdb", 0},
                  {"put_many_1000", "zorvial", "sqlite", 0, "1000 rows per put_many call"},
                  {"put_many_1000", "zorvial", "lmdb", 1.0},
                  {"get_warm", "zorvial", "sqlite", 3.0, "warm point read by key"},
                  {"get_warm", "zorvial", "lmdb", 0.5},
                  {"get_cold", "zorvial", "sqlite", 0, "cold point read by key"},
                  {"get_cold", "zorvial", "lmdb", 0.6},
                  {"link_single", "zorvial", "sqlite", 0, "one edge per call, its own commit"},
                  {"neighbours", "zorvial", "sqlite", 0, "outgoing neighbours, limit 256"},
              });
  std::printf(
      "cold reads: %s\n",
      g_cache_dropped
          ? "files written back and dropped by posix_fadvise(POSIX_FADV_DONTNEED) after close"
          : "posix_fadvise was refused for some file: the OS page cache may have held it");
  std::printf(
      "UPDATE pass, DELETE pass and index build: no call of the C interface runs them; "
      "bench_dml_pass and bench_index_build measure them on the engine\n");

  std::printf("\nbytes per single-row commit and per cold read (median [min-max] of the rounds)\n");
  print_values(sides.samples(), {"write_bytes/commit", "wchar/commit", "read_bytes/cold get"},
               {"zorvial", "sqlite", "lmdb"}, "bytes");
  auto written = sides.samples().spread("write_bytes/commit", "zorvial");
  auto passed = sides.samples().spread("wchar/commit", "zorvial");
  bool by_write_bytes = written && written->median > 0;
  double per_commit = by_write_bytes ? written->median : passed ? passed->median : 0;
  std::printf(
      "goal: <= %.0f pages per changed page (one changed page per single-row commit: <= %.0f "
      "bytes), judged by %s: zorvial %.0f bytes per commit, %s\n",
      kGoalPagesPerChangedPage, goal_bytes,
      by_write_bytes ? "write_bytes" : "wchar (write_bytes read 0 on this file system)", per_commit,
      per_commit <= goal_bytes ? "met" : "NOT met");
  return 0;
}
