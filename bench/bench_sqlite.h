// The SQLite result check of the benchmarks that run SQLite beside the store.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

// Ends the run with SQLite's message unless `rc` is a success code.
inline void check_sqlite(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    std::abort();
  }
}

// Runs `sql` (statements without results), ending the run on an error.
inline void sqlite_exec(sqlite3* db, const char* sql) {
  check_sqlite(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

// Prepares `sql` into `*out`, ending the run on an error.
inline void sqlite_prepare(sqlite3* db, const char* sql, sqlite3_stmt** out) {
  check_sqlite(db, sqlite3_prepare_v2(db, sql, -1, out, nullptr), sql);
}
