// SQL statements executed end to end inside the library: parse, compile_statement, then the
// row SELECT run, the aggregate run or execute_compiled, beside SQLite and a private
// PostgreSQL 15 server on the same rows with the same indexes, and beside the engine's own
// prepared query of the same work (what the SQL layer adds is the gap between those two).
//
// The rows (fixed seed): ZV_BENCH_ROWS rows (default 1,000,000) of one table t, row i under key
// key_of(i) holding a (int, uniform in [0, rows)), b (int, a permutation of [0, rows): unique,
// so an ORDER BY b has no ties), g (int, 100 values), h (int, 100,000 values), v (int, 0..999)
// and s (text, 12 letters). a, b, g and h are each under a scalar index in every database.
// SQLite (WAL, synchronous off, a 512 MiB cache) and PostgreSQL key the table with a text
// primary key k; the engine keys it by `_key`.
//
// PostgreSQL (bench_postgres.h): a server of its own in a scratch directory on a Unix socket,
// fsync off, no parallel workers, 384 MB of shared buffers (the table and its indexes take
// about 250 MB), loaded with COPY and then VACUUM ANALYZE, queried through libpq prepared
// statements (text parameters and results). Where it cannot start, it is skipped and the run
// says so.
//
// The works, each side's answers compared before any timing:
//   point            SELECT s, v FROM t WHERE _key = $1 (ZV_BENCH_POINTS keys per round,
//                    default 20,000): compiled once, new parameters bound per run
//   insert prepared  1,000 rows into w in one transaction, one prepared INSERT per row; the SQL
//                    side compiles each row's INSERT again (a write that reads parameters is
//                    compiled per run, and that cost counts), then one commit
//   insert values    one INSERT ... VALUES of 1,000 rows into w (parse, compile, execute,
//                    commit)
//   range order      SELECT _key, b FROM t WHERE a BETWEEN $1 AND $2 ORDER BY b LIMIT 10 over
//                    about 1% of the rows (ZV_BENCH_RANGES ranges per round, default 200):
//                    compiled once, new parameters bound per run
//   group g, group h SELECT g, count(*), sum(v) FROM t GROUP BY g (and by h): compiled once
// Sides: zorvial (the SQL road), engine (the prepared engine query, as bench_query and
// bench_aggregate run it: prepare_query and its pages, insert_row, plan_aggregate and
// execute_aggregate), sqlite, postgres. The inserts go to a table w of t's columns and
// indexes, empty at the start, with keys distinct per side and round, so every side's w grows
// alike: 1,000 rows of random index keys into the loaded t would dirty more pages than the
// engine's one-transaction WAL allowance (16 MiB) takes. Rates are statements per second
// (rows per second for the inserts). A work the SQL road refuses is reported with its
// refusal and not timed. Works named as arguments ("point", "group h", ...) run alone, after
// the same loads and checks; ZV_BENCH_SIDES=zorvial,engine keeps only the sides it names.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_postgres.h"
#include "bench_sql.h"
#include "bench_sql_postgres.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/query/aggregate/aggregate_executor.h"
#include "core/engine/src/query/api.h"
#include "core/engine/src/query/explain/explain_query.h"
#include "core/engine/src/writes/row_put.h"

namespace {

constexpr uint64_t kCacheBytes = uint64_t{512} << 20;
constexpr uint64_t kLoadPerTx = 1000;

// What one round of every side works on.
using RoundInput = RoundKeys;

// ---------------------------------------------------------------------------------------------
// The engine: the loaded table and the engine-direct road

struct EngineTable {
  ze::Database db;
  ze::CollectionId t, w;
  ze::IndexId a, b, g, h;

  EngineTable(const std::string& dir, const std::vector<Row>& data)
      : db(must(ze::open_database(dir + "/db", bench_store_config(kCacheBytes)))) {
    std::vector<ze::LayoutField> fields;
    for (const char* name : {"a", "b", "g", "h", "v"})
      fields.push_back(ze::LayoutField{name, ze::Kind{ze::Kind::Int}});
    fields.push_back(ze::LayoutField{"s", ze::Kind{ze::Kind::Text}});
    t = must(db.create_collection("public", "t", fields, {}, {}));
    w = must(db.create_collection("public", "w", fields, {}, {}));
    must(ze::flush_allocators(db));
    for (uint64_t i = 0; i < data.size(); ++i) {
      must(ze::put_entry(db, t, data[i].key, document(data[i])));
      if ((i + 1) % kLoadPerTx == 0) must(ze::flush_allocators(db));
    }
    must(ze::flush_allocators(db));
    a = index(t, "t_a", "a");
    b = index(t, "t_b", "b");
    g = index(t, "t_g", "g");
    h = index(t, "t_h", "h");
    for (const char* field : {"a", "b", "g", "h"})
      index(w, (std::string("w_") + field).c_str(), field);
  }

  static ze::JsonValue document(const Row& r) {
    return ze::JsonValue::object({{"a", ze::JsonValue(r.a)},
                                  {"b", ze::JsonValue(r.b)},
                                  {"g", ze::JsonValue(r.g)},
                                  {"h", ze::JsonValue(r.h)},
                                  {"v", ze::JsonValue(r.v)},
                                  {"s", ze::JsonValue(r.s)}});
  }

  ze::IndexId index(ze::CollectionId collection, const char* name, const char* field) {
    ze::IndexRequest request;
    request.collection = collection;
    request.name = name;
    request.field = field;
    request.kind = ze::Kind{ze::Kind::Int};
    request.family = ze::IndexFamily::Scalar;
    request.per_index_tree = true;
    ze::IndexId id = create_built_index(db, request);
    if (must(ze::read_index_descriptor(db, id)).state != ze::IndexState::Ready) {
      std::fprintf(stderr, "index %s did not become ready\n", name);
      std::abort();
    }
    return id;
  }
};

template <class R>
auto must_query(R r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().to_error().display().c_str());
    std::abort();
  }
  if constexpr (!std::is_void_v<typename R::value_type>) return std::move(*r);
}

// The engine-direct road: each query prepared from its spec and run page by page.
struct EngineDirect {
  EngineTable& table;

  ze::PreparedQuery prepare(ze::CollectionId collection, const std::vector<ze::FilterSpec>& filters,
                            ze::OrderSpec order, std::optional<uint64_t> limit,
                            const std::vector<std::string>& fields,
                            ze::DriverRequest driver = ze::DriverRequest::automatic()) {
    ze::QuerySpec spec;
    spec.driver = driver;
    spec.collection = collection;
    spec.order = std::move(order);
    spec.filters = filters;
    spec.limit = limit;
    spec.projection = std::span<const std::string>(fields);
    return must_query(ze::prepare_query(table.db, spec));
  }

  Answer run(ze::PreparedQuery query) {
    Answer out;
    must(ze::select_pages(query, ze::StatementStop{}, [&](const ze::QueryPage& page) {
      for (const ze::PageRow& row : page.rows) {
        Cells cells;
        for (const ze::ProjectedColumn& column : row.columns)
          cells.push_back(column.value.kind == ze::ColumnValue::Kind::Value
                              ? json_text(column.value.value)
                              : "null");
        out.push_back(std::move(cells));
      }
      return ze::PageStep::Continue;
    }));
    return out;
  }

  // The row of `key` in t, or in `collection`.
  Answer point(const std::string& key, std::optional<ze::CollectionId> collection = {}) {
    std::vector<uint8_t> bytes(key.begin(), key.end());
    std::vector<ze::FilterSpec> filters = {
        ze::FilterSpec::key(ze::KeyBound::included(bytes), ze::KeyBound::included(bytes))};
    static const std::vector<std::string> fields = {"s", "v"};
    return run(prepare(collection.value_or(table.t), filters,
                       ze::OrderSpec{ze::OrderSpec::EntityId{}}, std::nullopt, fields,
                       ze::DriverRequest::keys()));
  }

  // The keys come from the rows' sequences here; the answer carries b only, compared with the
  // b column of the other sides.
  Answer range(int64_t low, int64_t high) { return run(range_query(low, high)); }

  ze::PreparedQuery range_query(int64_t low, int64_t high) {
    std::vector<ze::FilterSpec> filters = {ze::FilterSpec::scalar(
        table.a,
        ze::ScalarFilter::range(ze::ScalarValueBound::included(ze::ScalarValue::of_int(low)),
                                ze::ScalarValueBound::included(ze::ScalarValue::of_int(high))))};
    static const std::vector<std::string> fields = {"b"};
    return prepare(table.t, filters, ze::OrderSpec{ze::OrderSpec::Scalar{table.b, 0}}, 10, fields);
  }

  ze::AggregatePlan group_plan(int which) {
    ze::AggregateSpec spec;
    spec.collection = table.t;
    spec.group_key = ze::GroupKeySpec{ze::GroupKeySpec::Index{which == 0 ? table.g : table.h}};
    spec.accumulators = {
        {ze::AccumulatorKind::CountStar, std::nullopt},
        {ze::AccumulatorKind::Sum, ze::AccumulatorInput{ze::AccumulatorInput::Field{"v"}}}};
    return must(ze::plan_aggregate(table.db, spec));
  }

  Answer group(int which) {
    ze::AggregatePlan plan = group_plan(which);
    const std::vector<ze::AggregateColumn> columns = {{ze::AggregateColumn::Kind::GroupKey, 0},
                                                      {ze::AggregateColumn::Kind::Accumulator, 0},
                                                      {ze::AggregateColumn::Kind::Accumulator, 1}};
    Answer out;
    for (const ze::AggregateRow& row :
         must(ze::execute_aggregate(columns, ze::GroupKeyRendering::Integer, plan))) {
      Cells cells;
      for (const ze::AggregateCell& c : row) {
        if (auto* i = std::get_if<int64_t>(&c.value))
          cells.push_back(std::to_string(*i));
        else if (auto* d = std::get_if<double>(&c.value))
          cells.push_back(real_text(*d));
        else if (auto* text = std::get_if<std::string>(&c.value))
          cells.push_back(*text);
        else
          cells.push_back("null");
      }
      out.push_back(std::move(cells));
    }
    return out;
  }

  void insert(const std::vector<Row>& rows) {
    for (const Row& r : rows)
      must(ze::insert_row(table.db, table.w, r.key, EngineTable::document(r)));
    must(ze::flush_allocators(table.db));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const uint64_t rows = row_count(1000000);
  const uint64_t points = env_or("ZV_BENCH_POINTS", 20000);
  const uint64_t ranges = env_or("ZV_BENCH_RANGES", 200);
  const int rounds_planned = round_count();
  const std::vector<Row> data = make_rows(0, rows, rows, 42);

  // The inputs of every round, the same for every side.
  const std::vector<RoundInput> inputs =
      round_inputs<RoundInput>(rows, points, ranges, size_t(rounds_planned) + 1);

  const std::string engine_dir = scratch_dir("sql", "engine");
  const std::string sqlite_dir = scratch_dir("sql", "sqlite");
  std::filesystem::create_directories(engine_dir);
  std::filesystem::create_directories(sqlite_dir);
  // Removed once the databases in them are closed.
  struct RemovedAtEnd {
    std::vector<std::string> dirs;
    ~RemovedAtEnd() {
      for (const std::string& dir : dirs) std::filesystem::remove_all(dir);
    }
  } removed{{engine_dir, sqlite_dir}};
  auto start = std::chrono::steady_clock::now();
  EngineTable table(engine_dir, data);
  std::fprintf(stderr, "engine loaded %llu rows in %.1f s\n", static_cast<unsigned long long>(rows),
               seconds_since(start));
  start = std::chrono::steady_clock::now();
  SqliteSide sqlite(sqlite_dir, data);
  std::fprintf(stderr, "sqlite loaded in %.1f s\n", seconds_since(start));
  start = std::chrono::steady_clock::now();
  PostgresServer server(scratch_dir("sql", "postgres"), "384MB");
  std::optional<PostgresSide> postgres;
  if (server.skipped().empty()) {
    postgres.emplace(server, data);
    std::fprintf(stderr, "postgres loaded in %.1f s\n", seconds_since(start));
  } else {
    std::printf("PostgreSQL skipped: %s\n", server.skipped().c_str());
  }

  EngineDirect engine{table};
  SqlRoad road(table.db);
  using P = zl::ParamValue;

  // The SQL road's statements, compiled once; a work whose statement is refused is not timed.
  std::vector<std::string> refused;
  auto refuse = [&](const char* work, const zl::QlError& error) {
    std::printf("%-16s not timed on the SQL road: %s\n", work, error.display().c_str());
    refused.push_back(work);
  };
  auto timed = [&](const char* work) {
    return std::find(refused.begin(), refused.end(), work) == refused.end();
  };
  const RoundInput& check = inputs.back();
  std::optional<zl::CompiledStatement> point, range, group[2];
  std::optional<zl::Statement> insert;
  const char* const group_work[2] = {"group g", "group h"};

  // SQLite's answers are the reference of every other side's.
  for (size_t i = 0; i < std::min<size_t>(100, check.keys.size()); ++i) {
    const std::string& key = check.keys[i];
    const Answer reference = sqlite.point_answer(key);
    expect_same("point", "engine", engine.point(key), reference);
    if (postgres) expect_same("point", "postgres", postgres->point_answer(key), reference);
  }
  for (size_t i = 0; i < std::min<size_t>(20, check.ranges.size()); ++i) {
    const auto [low, high] = check.ranges[i];
    const Answer reference = sqlite.range_answer(low, high);
    expect_same("range order", "engine", engine.range(low, high), b_column(reference));
    if (postgres)
      expect_same("range order", "postgres", postgres->range_answer(low, high), reference);
  }
  Answer group_reference[2];
  for (int which = 0; which < 2; ++which) {
    group_reference[which] = sorted(sqlite.rows(sqlite.group[which]));
    expect_same(group_work[which], "engine", sorted(engine.group(which)), group_reference[which]);
    if (postgres)
      expect_same(group_work[which], "postgres", sorted(postgres->group_answer(which)),
                  group_reference[which]);
  }

  // The SQL road's statements, compiled once and checked the same way.
  if (auto c = road.compile(kPointSql, {P{P::Text{check.keys[0]}}}); !c) {
    refuse("point", c.error());
  } else {
    point = std::move(*c);
    for (size_t i = 0; i < std::min<size_t>(100, check.keys.size()); ++i) {
      const std::string& key = check.keys[i];
      auto bound = road.rebind(*point, {P{P::Text{key}}});
      auto answer = bound ? road.run(*point) : std::unexpected(bound.error());
      if (!answer) {
        refuse("point", answer.error());
        point.reset();
        break;
      }
      expect_same("point", "zorvial", answer_of(*answer), sqlite.point_answer(key));
    }
  }
  if (auto c = road.compile(kRangeSql,
                            {P{P::Int{check.ranges[0].first}}, P{P::Int{check.ranges[0].second}}});
      !c) {
    refuse("range order", c.error());
  } else {
    range = std::move(*c);
    for (size_t i = 0; i < std::min<size_t>(20, check.ranges.size()); ++i) {
      const auto [low, high] = check.ranges[i];
      auto bound = road.rebind(*range, {P{P::Int{low}}, P{P::Int{high}}});
      auto answer = bound ? road.run(*range) : std::unexpected(bound.error());
      if (!answer) {
        refuse("range order", answer.error());
        range.reset();
        break;
      }
      expect_same("range order", "zorvial", answer_of(*answer), sqlite.range_answer(low, high));
    }
  }
  for (int which = 0; which < 2; ++which) {
    auto c = road.compile(kGroupSql[which], {});
    auto answer = c ? road.run(*c) : std::unexpected(c.error());
    if (!answer) {
      refuse(group_work[which], answer.error());
      continue;
    }
    group[which] = std::move(*c);
    expect_same(group_work[which], "zorvial", sorted(answer_of(*answer)), group_reference[which]);
  }
  // The writes are tried once, on rows of their own (round 0: before every round's), and the
  // rows read back.
  const std::vector<Row> tried_rows[2] = {insert_rows(rows, 0, 0, 0), insert_rows(rows, 0, 0, 1)};
  if (auto parsed = zl::parse(kInsertSql); !parsed) {
    refuse("insert prepared", parsed.error());
  } else if (auto tried = road.insert_prepared(*parsed, tried_rows[0]); !tried) {
    refuse("insert prepared", tried.error());
  } else {
    insert = std::move(*parsed);
  }
  if (auto tried = road.insert_values(insert_values_sql(tried_rows[1], "_key"), kInsertRows);
      !tried)
    refuse("insert values", tried.error());
  for (int kind = 0; kind < 2; ++kind) {
    if (!timed(kind == 0 ? "insert prepared" : "insert values")) continue;
    for (const Row& r : tried_rows[kind])
      expect_same("insert", "zorvial", engine.point(r.key, table.w), {{r.s, std::to_string(r.v)}});
  }

  // The rows of the inserts and the VALUES texts, made before the rounds.
  enum SideNumber { kZorvial, kEngine, kSqlite, kPostgres };
  auto rows_of = [&](SideNumber side, int round, int kind) {
    return insert_rows(rows, side, round, kind);
  };

  // Works named as arguments run alone; ZV_BENCH_SIDES (names joined by commas) keeps only the
  // sides it names, as a profile of one side wants.
  const std::vector<std::string> only(argv + 1, argv + argc);
  const char* sides_env = std::getenv("ZV_BENCH_SIDES");
  const std::string sides = sides_env ? std::string(",") + sides_env + "," : "";
  auto side_wanted = [&](const char* side) {
    return sides.empty() || sides.find(std::string(",") + side + ",") != std::string::npos;
  };
  auto run_work = [&](Round& r, const std::string& work, double count, auto&& body) {
    if (only.empty() || std::find(only.begin(), only.end(), work) != only.end())
      r.time(work, count, body);
  };
  Interleaved rounds("sql");
  size_t sink = 0;
  if (side_wanted("zorvial"))
    rounds.side("zorvial", [&](Round& r) {
      const RoundInput& input = inputs[size_t(r.number() - 1)];
      if (point)
        run_work(r, "point", double(input.keys.size()), [&] {
          for (const std::string& key : input.keys) {
            must(road.rebind(*point, {P{P::Text{key}}}));
            sink += must(road.run(*point)).rows.size();
          }
        });
      if (range)
        run_work(r, "range order", double(input.ranges.size()), [&] {
          for (const auto& [low, high] : input.ranges) {
            must(road.rebind(*range, {P{P::Int{low}}, P{P::Int{high}}}));
            sink += must(road.run(*range)).rows.size();
          }
        });
      for (int which = 0; which < 2; ++which)
        if (group[which])
          run_work(r, group_work[which], 1,
                   [&] { sink += must(road.run(*group[which])).rows.size(); });
      if (insert) {
        const std::vector<Row> batch = rows_of(kZorvial, r.number(), 0);
        run_work(r, "insert prepared", double(kInsertRows),
                 [&] { must(road.insert_prepared(*insert, batch)); });
      }
      if (timed("insert values")) {
        const std::string text = insert_values_sql(rows_of(kZorvial, r.number(), 1), "_key");
        run_work(r, "insert values", double(kInsertRows),
                 [&] { must(road.insert_values(text, kInsertRows)); });
      }
    });
  if (side_wanted("engine"))
    rounds.side("engine", [&](Round& r) {
      const RoundInput& input = inputs[size_t(r.number() - 1)];
      run_work(r, "point", double(input.keys.size()), [&] {
        for (const std::string& key : input.keys) sink += engine.point(key).size();
      });
      run_work(r, "range order", double(input.ranges.size()), [&] {
        for (const auto& [low, high] : input.ranges) sink += engine.range(low, high).size();
      });
      for (int which = 0; which < 2; ++which)
        run_work(r, group_work[which], 1, [&] { sink += engine.group(which).size(); });
      const std::vector<Row> batch = rows_of(kEngine, r.number(), 0);
      run_work(r, "insert prepared", double(kInsertRows), [&] { engine.insert(batch); });
    });
  if (side_wanted("sqlite"))
    rounds.side("sqlite", [&](Round& r) {
      const RoundInput& input = inputs[size_t(r.number() - 1)];
      run_work(r, "point", double(input.keys.size()), [&] {
        for (const std::string& key : input.keys) sink += sqlite.point_answer(key).size();
      });
      run_work(r, "range order", double(input.ranges.size()), [&] {
        for (const auto& [low, high] : input.ranges) sink += sqlite.range_answer(low, high).size();
      });
      for (int which = 0; which < 2; ++which)
        run_work(r, group_work[which], 1, [&] { sink += sqlite.rows(sqlite.group[which]).size(); });
      const std::vector<Row> batch = rows_of(kSqlite, r.number(), 0);
      run_work(r, "insert prepared", double(kInsertRows),
               [&] { sqlite.insert_rows(sqlite.insert, batch); });
      const std::string text = insert_values_sql(rows_of(kSqlite, r.number(), 1), "k");
      run_work(r, "insert values", double(kInsertRows),
               [&] { sqlite_exec(sqlite.db, text.c_str()); });
    });
  if (postgres && side_wanted("postgres"))
    rounds.side("postgres", [&](Round& r) {
      const RoundInput& input = inputs[size_t(r.number() - 1)];
      run_work(r, "point", double(input.keys.size()), [&] {
        for (const std::string& key : input.keys) sink += postgres->point_answer(key).size();
      });
      run_work(r, "range order", double(input.ranges.size()), [&] {
        for (const auto& [low, high] : input.ranges)
          sink += postgres->range_answer(low, high).size();
      });
      for (int which = 0; which < 2; ++which)
        run_work(r, group_work[which], 1, [&] { sink += postgres->group_answer(which).size(); });
      const std::vector<Row> batch = rows_of(kPostgres, r.number(), 0);
      run_work(r, "insert prepared", double(kInsertRows), [&] { postgres->insert_rows(batch); });
      const std::string text = insert_values_sql(rows_of(kPostgres, r.number(), 1), "k");
      run_work(r, "insert values", double(kInsertRows),
               [&] { pg_exec(postgres->conn, text.c_str()); });
    });
  rounds.run();
  if (sink == size_t(-1)) std::printf("unreachable\n");

  // Per work: the SQL road against SQLite and PostgreSQL with the goal, and against the
  // engine-direct road of the same work (what the SQL layer costs; no goal).
  struct Goal {
    const char* work;
    double sqlite, postgres;
  };
  const Goal goals[] = {{"point", 1.0, 0},       {"insert prepared", 1.0, 0},
                        {"insert values", 0, 0}, {"range order", 1.0, 1.0},
                        {"group g", 1.0, 1.0},   {"group h", 1.0, 1.0}};
  std::vector<Comparison> table_rows;
  for (const Goal& goal : goals) {
    table_rows.push_back({goal.work, "zorvial", "sqlite", goal.sqlite});
    table_rows.push_back({goal.work, "zorvial", "postgres", goal.postgres});
    table_rows.push_back({goal.work, "zorvial", "engine", 0, "the SQL road over the engine's"});
    table_rows.push_back({goal.work, "engine", "sqlite", 0, "engine-direct"});
    table_rows.push_back({goal.work, "engine", "postgres", 0, "engine-direct"});
  }
  std::printf("SQL statements over %llu rows (g: 100 groups, h: 100,000 groups)\n",
              static_cast<unsigned long long>(rows));
  rounds.print("statements per second (inserts: rows per second)", table_rows);

  // How each side answers the range and the groupings (the check round's first range).
  const auto [low, high] = check.ranges[0];
  std::string engine_plan =
      ze::compact_explanation_text(ze::explain_prepared_query(engine.range_query(low, high)));
  while (!engine_plan.empty() && engine_plan.back() == '\n') engine_plan.pop_back();
  for (size_t at; (at = engine_plan.find('\n')) != std::string::npos;)
    engine_plan.replace(at, 1, "; ");
  std::printf("\nplans of range order\n  engine: %s\n", engine_plan.c_str());
  std::printf("  sqlite: %s\n", sqlite.plan(kRangePeer).c_str());
  if (postgres) std::printf("  postgres: %s\n", postgres->plan("range", {low, high}).c_str());
  for (int which = 0; which < 2; ++which) {
    std::printf("plans of %s\n  engine: shape %s\n", group_work[which],
                ze::aggregate_shape_word(engine.group_plan(which).shape));
    std::printf("  sqlite: %s\n", sqlite.plan(kGroupSql[which]).c_str());
    if (postgres)
      std::printf("  postgres: %s\n",
                  postgres->plan(which == 0 ? "group_g" : "group_h", {}).c_str());
  }
  return 0;
}
