// Prepare rate: statements per second of the compiler's share of a prepare (the language face's
// parse, then compile_statement against the catalog), beside SQLite's sqlite3_prepare_v2 and
// sqlite3_finalize of the same SQL on the same schema (`?n` for `$n` and a key column for
// `_key`). The table holds eight columns, each with a scalar index, in both databases. The goal:
// a ratio of at least 1.0; the C interface adds its boundary to this figure, so a ratio near 1.0
// here already misses that goal there.
//
// The works:
//   point    SELECT * FROM t WHERE _key = $1
//   range    a range over one indexed column, ORDER BY another, LIMIT 10
//   grouped  an aggregate grouped by an indexed column, with a range WHERE and HAVING
//   insert   INSERT INTO t (_key, c1, ..., c8) VALUES ($1, ..., $9), one row naming every column
// A work whose statement the compiler refuses is reported with its refusal and not timed.
//
// After the timing, one compile of each work reports the catalog reads it made: the collections
// it read, each one's layout and index-list reads (the compile context reads each at most once
// per collection per statement), and the buffer-pool page fetches of the whole compile. The
// compile context is a stage below the face, which does not show it, so that report reaches the
// dispatcher itself; so does the timed compile, since the face compiles only into a whole
// prepared plan with the catalog relations' seams, which costs more than the stage timed here.
// ZV_BENCH_PARSES sets the statements prepared per work and round (20,000 by default).
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/open.h"
#include "lang/src/api/api.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/statement/compile_dispatch.h"
#include "lang/src/statement/compile_statement.h"

namespace ze = zorvial::engine;
namespace zl = zorvial::lang;

namespace {

struct Work {
  std::string name;
  std::string zorvial;
  std::string sqlite;
  std::vector<zl::ParamValue> params;
};

struct ColumnDef {
  const char* name;
  ze::Kind kind;
  const char* sqlite_type;
};

const ColumnDef kColumns[] = {
    {"name", ze::Kind{ze::Kind::Text}, "TEXT"},     {"price", ze::Kind{ze::Kind::Real}, "REAL"},
    {"category", ze::Kind{ze::Kind::Text}, "TEXT"}, {"created", ze::Kind{ze::Kind::Int}, "INTEGER"},
    {"stock", ze::Kind{ze::Kind::Int}, "INTEGER"},  {"rating", ze::Kind{ze::Kind::Int}, "INTEGER"},
    {"vendor", ze::Kind{ze::Kind::Text}, "TEXT"},   {"weight", ze::Kind{ze::Kind::Real}, "REAL"},
};

// INSERT of one row naming the key column and every column of t, parameters numbered with
// `marker` from 1.
std::string insert_sql(const char* marker, const char* key_column) {
  std::string columns = key_column, values = std::string(marker) + "1";
  int number = 1;
  for (const ColumnDef& column : kColumns) {
    columns += std::string(", ") + column.name;
    values += std::string(", ") + marker + std::to_string(++number);
  }
  return "INSERT INTO t (" + columns + ") VALUES (" + values + ")";
}

std::vector<Work> works() {
  using P = zl::ParamValue;
  return {
      {"point",
       "SELECT * FROM t WHERE _key = $1",
       "SELECT * FROM t WHERE k = ?1",
       {P{P::Text{"k00000001"}}}},
      {"range",
       "SELECT * FROM t WHERE price BETWEEN $1 AND $2 ORDER BY created LIMIT 10",
       "SELECT * FROM t WHERE price BETWEEN ?1 AND ?2 ORDER BY created LIMIT 10",
       {P{P::Float{1.5}}, P{P::Float{9.5}}}},
      {"grouped",
       "SELECT category, count(*), avg(price) AS mean FROM t WHERE created >= $1 GROUP BY "
       "category HAVING count(*) > 10",
       "SELECT category, count(*), avg(price) AS mean FROM t WHERE created >= ?1 GROUP BY "
       "category HAVING count(*) > 10",
       {P{P::Int{1700000000}}}},
      {"insert",
       insert_sql("$", "_key"),
       insert_sql("?", "k"),
       {P{P::Text{"k00000001"}}, P{P::Text{"widget"}}, P{P::Float{4.5}}, P{P::Text{"tools"}},
        P{P::Int{1700000000}}, P{P::Int{12}}, P{P::Int{4}}, P{P::Text{"acme"}}, P{P::Float{0.25}}}},
  };
}

std::string sqlite_schema() {
  std::string schema = "CREATE TABLE t (k TEXT PRIMARY KEY";
  for (const ColumnDef& column : kColumns)
    schema += std::string(", ") + column.name + " " + column.sqlite_type;
  schema += ");";
  for (const ColumnDef& column : kColumns)
    schema += std::string("CREATE INDEX t_") + column.name + " ON t (" + column.name + ");";
  return schema;
}

// The table t of eight columns, each with a ready scalar index.
void create_table(ze::Database& db) {
  std::vector<ze::LayoutField> fields;
  for (const ColumnDef& column : kColumns)
    fields.push_back(ze::LayoutField{column.name, column.kind});
  ze::CollectionId t = must(db.create_collection("public", "t", fields, {}, {}));
  must(ze::flush_allocators(db));
  for (const ColumnDef& column : kColumns) {
    ze::IndexRequest request;
    request.collection = t;
    request.name = std::string("t_") + column.name;
    request.field = column.name;
    request.kind = column.kind;
    request.family = ze::IndexFamily::Scalar;
    request.per_index_tree = true;
    create_built_index(db, request);
  }
}

// One prepare: the text parsed, then compiled against the catalog.
zl::QlResult<zl::CompileOutcome> prepare(ze::Database& db, const Work& w) {
  zl::Statement statement = ZV_TRY(zl::parse(w.zorvial));
  std::vector<std::string> notices;
  return zl::compile_statement(db, std::move(statement), w.params, notices);
}

// Parse and compile once; the refusal's text when either fails.
std::string prepare_once(ze::Database& db, const Work& w) {
  auto compiled = prepare(db, w);
  return compiled ? std::string() : compiled.error().display();
}

// What one compile of `w` reads of the catalog.
void print_catalog_reads(ze::Database& db, const Work& w) {
  const uint64_t fetches_before = db.store().pool().hits() + db.store().pool().misses();
  zl::CompileContext context(db, w.params);
  auto compiled = zl::compile_dispatch(context, must(zl::parse(w.zorvial)));
  const uint64_t fetches = db.store().pool().hits() + db.store().pool().misses() - fetches_before;
  uint64_t layouts = 0, index_lists = 0;
  for (const zl::CollectionCatalog& entry : context.catalog_cache) {
    layouts += entry.layout ? 1 : 0;
    index_lists += entry.indexes ? 1 : 0;
  }
  std::printf(
      "%-10s %s: collections %zu, layout reads %llu, index-list reads %llu, page "
      "fetches %llu\n",
      w.name.c_str(), compiled ? "compiled" : "refused", context.catalog_cache.size(),
      static_cast<unsigned long long>(layouts), static_cast<unsigned long long>(index_lists),
      static_cast<unsigned long long>(fetches));
}

}  // namespace

int main() {
  const uint64_t parses = env_or("ZV_BENCH_PARSES", 20000);
  const std::string dir = scratch_dir("sql_prepare", "engine");
  ze::Database db = must(ze::open_database(dir + "/db", bench_store_config(64ull << 20)));
  create_table(db);
  sqlite3* lite = nullptr;
  check_sqlite(lite, sqlite3_open(":memory:", &lite), "open");
  sqlite_exec(lite, sqlite_schema().c_str());

  // Every work compiles, and SQLite prepares its twin, before any timing.
  std::vector<Work> timed;
  for (const Work& w : works()) {
    sqlite3_stmt* stmt = nullptr;
    sqlite_prepare(lite, w.sqlite.c_str(), &stmt);
    sqlite3_finalize(stmt);
    const std::string refusal = prepare_once(db, w);
    if (refusal.empty())
      timed.push_back(w);
    else
      std::printf("%-10s not timed: %s\n", w.name.c_str(), refusal.c_str());
  }

  Interleaved rounds("sql_prepare");
  rounds.side("zorvial", [&](Round& r) {
    for (const Work& w : timed) {
      size_t sink = 0;
      r.time(w.name, double(parses), [&] {
        for (uint64_t i = 0; i < parses; ++i) sink += must(prepare(db, w)).statement.kind();
      });
      if (sink == size_t(-1)) std::printf("unreachable\n");
    }
  });
  rounds.side("sqlite", [&](Round& r) {
    for (const Work& w : timed) {
      r.time(w.name, double(parses), [&] {
        for (uint64_t i = 0; i < parses; ++i) {
          sqlite3_stmt* stmt = nullptr;
          sqlite_prepare(lite, w.sqlite.c_str(), &stmt);
          sqlite3_finalize(stmt);
        }
      });
    }
  });
  rounds.run();

  std::vector<Comparison> rows;
  for (const Work& w : timed) rows.push_back({w.name, "zorvial", "sqlite", 1.0});
  rounds.print(
      "SQL prepare (parse + compile_statement, statements per second) beside SQLite's "
      "sqlite3_prepare_v2 and finalize",
      rows);
  std::printf("\ncatalog reads of one compile (allowed: one per collection per statement)\n");
  for (const Work& w : works()) print_catalog_reads(db, w);
  sqlite3_close(lite);
  return 0;
}
