// Parse rate: statements per second of the SQL parser (`parse`, tokens to a parsed statement),
// beside SQLite's whole prepare (sqlite3_prepare_v2 and sqlite3_finalize) of the equivalent
// statement, `?n` for `$n` and a key column for `_key`, against a database holding the same
// table and indexes. The goal: parsing costs at most a tenth of SQLite's prepare of the same
// statement, that is, it runs at least ten times as many statements per second.
//
// The mix, each statement its own work:
//   point        a SELECT by key
//   range        a range with ORDER BY another column and LIMIT 10
//   grouped      an aggregate grouped by a divided key, with HAVING
//   where16      a WHERE of sixteen predicates with OR groups, IN lists, BETWEEN, lower(col) = v
//   functions    a select list of six row functions and `||` chains
//   insert1      an INSERT of one row of eight values
//   insert100    an INSERT of 100 such rows
//   update_key   an UPDATE at one key
//   delete_where a predicated DELETE
//   create_table a CREATE TABLE of ten columns with a WITH list (SQLite: the same columns; the
//                table does not exist, since a prepare alone never creates it)
//   create_index a CREATE INDEX on one column
//   begin        BEGIN
// ZV_BENCH_PARSES sets the statements parsed per work and round (20,000 by default).
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_sqlite.h"
#include "bench_util.h"
#include "lang/src/api/api.h"

namespace zl = zorvial::lang;

namespace {

struct Work {
  std::string name;
  std::string zorvial;
  std::string sqlite;
};

// An INSERT of `rows` rows of eight values into items; `key` names the key column.
std::string insert_rows(const char* key, int rows) {
  std::string text = std::string("INSERT INTO items (") + key +
                     ", name, price, category, created, stock, rating, vendor) VALUES ";
  for (int row = 0; row < rows; ++row) {
    text += row > 0 ? ", " : "";
    text += "('k" + std::to_string(row) + "', 'widget', 9.5, 'a', 1700000000, 3, 5, 'acme')";
  }
  return text;
}

const std::vector<Work>& works() {
  static const std::vector<Work> list = {
      {"point", "SELECT name, price, category FROM items WHERE _key = $1",
       "SELECT name, price, category FROM items WHERE k = ?1"},
      {"range",
       "SELECT name, price FROM items WHERE price BETWEEN $1 AND $2 ORDER BY created DESC LIMIT "
       "10",
       "SELECT name, price FROM items WHERE price BETWEEN ?1 AND ?2 ORDER BY created DESC LIMIT "
       "10"},
      {"grouped",
       "SELECT created / 3600 AS h, count(*), sum(price) FROM items GROUP BY created / 3600 "
       "HAVING count(*) > 100",
       "SELECT created / 3600 AS h, count(*), sum(price) FROM items GROUP BY created / 3600 "
       "HAVING count(*) > 100"},
      {"where16",
       "SELECT name FROM items WHERE (price > $1 OR price < $2) AND category IN ('a', 'b', 'c') "
       "AND created BETWEEN $3 AND $4 AND lower(name) = 'widget' AND (stock = 0 OR stock > 10) "
       "AND rating >= 3 AND rating <= 5 AND vendor NOT IN ('x', 'y') AND (region = 'eu' OR "
       "region = 'us' OR region = 'apac') AND weight < 100 AND colour <> 'red' AND size IN (1, "
       "2, 3, 4)",
       "SELECT name FROM items WHERE (price > ?1 OR price < ?2) AND category IN ('a', 'b', 'c') "
       "AND created BETWEEN ?3 AND ?4 AND lower(name) = 'widget' AND (stock = 0 OR stock > 10) "
       "AND rating >= 3 AND rating <= 5 AND vendor NOT IN ('x', 'y') AND (region = 'eu' OR "
       "region = 'us' OR region = 'apac') AND weight < 100 AND colour <> 'red' AND size IN (1, "
       "2, 3, 4)"},
      {"functions",
       "SELECT lower(name), upper(category), length(name), substr(name, 1, 3), name || '-' || "
       "category || '-' || region, trim(vendor) || colour FROM items",
       "SELECT lower(name), upper(category), length(name), substr(name, 1, 3), name || '-' || "
       "category || '-' || region, trim(vendor) || colour FROM items"},
      {"insert1", insert_rows("_key", 1), insert_rows("k", 1)},
      {"insert100", insert_rows("_key", 100), insert_rows("k", 100)},
      {"update_key", "UPDATE items SET price = $2, stock = 3, vendor = 'acme' WHERE _key = $1",
       "UPDATE items SET price = ?2, stock = 3, vendor = 'acme' WHERE k = ?1"},
      {"delete_where", "DELETE FROM items WHERE price > $1 AND category = 'a'",
       "DELETE FROM items WHERE price > ?1 AND category = 'a'"},
      {"create_table",
       "CREATE TABLE items2 (k TEXT PRIMARY KEY, name TEXT, price REAL, category TEXT, created "
       "BIGINT, stock INT, rating INT, vendor TEXT, region TEXT, weight REAL) WITH (index: [price, "
       "created, category])",
       "CREATE TABLE items2 (k TEXT PRIMARY KEY, name TEXT, price REAL, category TEXT, created "
       "BIGINT, stock INT, rating INT, vendor TEXT, region TEXT, weight REAL)"},
      {"create_index", "CREATE INDEX items_stock ON items (stock)",
       "CREATE INDEX items_stock ON items (stock)"},
      {"begin", "BEGIN", "BEGIN"},
  };
  return list;
}

constexpr const char* kSchema =
    "CREATE TABLE items (k TEXT PRIMARY KEY, name TEXT, price REAL, category TEXT, created "
    "INTEGER, stock INTEGER, rating INTEGER, vendor TEXT, region TEXT, weight REAL, colour TEXT, "
    "size INTEGER);"
    "CREATE INDEX items_price ON items (price);"
    "CREATE INDEX items_created ON items (created);"
    "CREATE INDEX items_category ON items (category);";

}  // namespace

int main() {
  const uint64_t parses = env_or("ZV_BENCH_PARSES", 20000);
  // Every statement of the mix parses, and SQLite prepares its twin, before any timing.
  sqlite3* db = nullptr;
  check_sqlite(db, sqlite3_open(":memory:", &db), "open");
  sqlite_exec(db, kSchema);
  for (const Work& w : works()) {
    must(zl::parse(w.zorvial));
    sqlite3_stmt* stmt = nullptr;
    sqlite_prepare(db, w.sqlite.c_str(), &stmt);
    sqlite3_finalize(stmt);
  }

  Interleaved rounds("parse");
  rounds.side("zorvial", [&](Round& r) {
    for (const Work& w : works()) {
      size_t sink = 0;
      r.time(w.name, double(parses), [&] {
        for (uint64_t i = 0; i < parses; ++i) sink += must(zl::parse(w.zorvial)).value.index();
      });
      if (sink == size_t(-1)) std::printf("unreachable\n");
    }
  });
  rounds.side("sqlite", [&](Round& r) {
    for (const Work& w : works()) {
      r.time(w.name, double(parses), [&] {
        for (uint64_t i = 0; i < parses; ++i) {
          sqlite3_stmt* stmt = nullptr;
          sqlite_prepare(db, w.sqlite.c_str(), &stmt);
          sqlite3_finalize(stmt);
        }
      });
    }
  });
  rounds.run();

  std::vector<Comparison> rows;
  for (const Work& w : works()) {
    std::string note;
    auto ours = rounds.samples().spread(w.name, "zorvial");
    auto theirs = rounds.samples().spread(w.name, "sqlite");
    if (ours && theirs) {
      char share[64];
      std::snprintf(share, sizeof share, "parse = %.1f%% of SQLite's prepare (goal <= 10%%)",
                    100.0 * theirs->median / ours->median);
      note = share;
    }
    rows.push_back({w.name, "zorvial", "sqlite", 10.0, note});
  }
  rounds.print("SQL parse (statements per second) beside SQLite's prepare and finalize", rows);
  sqlite3_close(db);
  return 0;
}
