// Opening a database whose catalog holds 1, 100 and 1000 collections, and one whose single
// collection (with one scalar index) holds 10 or 1,000,000 rows: the time of one open (replay,
// pilot, the catalog check, publication) and close, on a database that was checkpointed after
// it was filled. The catalog check reads the collection header, the index catalog and the
// graph catalog, so its cost follows the catalog, not the rows: both row counts open in the
// same time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/str.h"

namespace ze = zorvial::engine;
namespace fs = std::filesystem;

namespace {

std::string make_database(int collections) {
  std::string dir = scratch_dir("catalog", zorvial::kernel::str_cat(collections));
  ze::Database db = must(ze::open_database(dir, ze::StoreConfig{}));
  for (int i = 0; i < collections; ++i) {
    std::vector<ze::LayoutField> fields = {{"name", ze::Kind{ze::Kind::Text}},
                                           {"score", ze::Kind{ze::Kind::Real}},
                                           {"emb", ze::Kind::vector(8)}};
    must(
        db.create_collection("public", zorvial::kernel::str_cat("collection_", i), fields, {}, {}));
    if (i % 100 == 99) must(ze::flush_allocators(db));
  }
  must(ze::flush_allocators(db));
  must(db.store().checkpoint());
  return dir;
}

void BM_OpenCatalog(benchmark::State& state) {
  int collections = static_cast<int>(state.range(0));
  std::string dir = make_database(collections);
  for (auto _ : state) {
    ze::Database db = must(ze::open_database(dir, ze::StoreConfig{}));
    benchmark::DoNotOptimize(&db);
  }
  state.counters["collections"] = collections;
  fs::remove_all(dir);
}
BENCHMARK(BM_OpenCatalog)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

std::string make_rows_database(int64_t rows) {
  std::string dir = scratch_dir("rows-open", zorvial::kernel::str_cat(rows));
  ze::StoreConfig config;
  config.sync = ze::SyncMode::Off;
  ze::Database db = must(ze::open_database(dir, config));
  ze::CollectionId c = must(db.create_collection(
      "public", "rows", {{"name", ze::Kind{ze::Kind::Text}}, {"n", ze::Kind{ze::Kind::Int}}}, {},
      {}));
  ze::IndexRequest index;
  index.collection = c;
  index.name = "rows_n";
  index.field = "n";
  index.kind = ze::Kind{ze::Kind::Int};
  index.per_index_tree = true;
  must(ze::create_index(db, index));
  for (int64_t i = 0; i < rows; ++i) {
    ze::JsonObject doc;
    doc.insert_or_assign("n", ze::JsonValue(i % 1000));
    doc.insert_or_assign("name", ze::JsonValue(zorvial::kernel::str_cat("row ", i)));
    must(ze::put_entry(db, c, zorvial::kernel::str_cat("k", i), ze::JsonValue(std::move(doc))));
    if (i % 10000 == 9999) must(ze::flush_allocators(db));
  }
  must(ze::flush_allocators(db));
  must(db.store().checkpoint());
  return dir;
}

void BM_OpenRows(benchmark::State& state) {
  int64_t rows = state.range(0);
  std::string dir = make_rows_database(rows);
  for (auto _ : state) {
    ze::Database db = must(ze::open_database(dir, ze::StoreConfig{}));
    benchmark::DoNotOptimize(&db);
  }
  state.counters["rows"] = double(rows);
  fs::remove_all(dir);
}
BENCHMARK(BM_OpenRows)->Arg(10)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
