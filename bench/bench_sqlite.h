// The SQLite result check of the benchmarks that run SQLite beside the store, and the text cells
// their answers are compared in.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// A real as an answer cell: 12 significant digits, the same text on every side.
inline std::string real_text(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

// The current row of `s` as answer cells: an integer as its digits, a real as real_text, NULL as
// "null", anything else as its text.
inline std::vector<std::string> sqlite_row_cells(sqlite3_stmt* s) {
  std::vector<std::string> cells;
  for (int c = 0; c < sqlite3_column_count(s); ++c) {
    switch (sqlite3_column_type(s, c)) {
      case SQLITE_INTEGER:
        cells.push_back(std::to_string(sqlite3_column_int64(s, c)));
        break;
      case SQLITE_FLOAT:
        cells.push_back(real_text(sqlite3_column_double(s, c)));
        break;
      case SQLITE_NULL:
        cells.push_back("null");
        break;
      default:
        cells.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
    }
  }
  return cells;
}
