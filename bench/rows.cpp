// Encode and decode of a typed row: ten declared fields of mixed kinds plus three free
// members, in rows per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/row_reader.h"

using namespace zorvial::engine;

namespace {

// The static is built on the first call and shared by reference afterwards, so later calls pay
// only the initialization check.
const Layout& bench_layout() {
  static const Layout layout{1,
                             {{"__z7_key", Kind{Kind::Text}},
                              {"name", Kind{Kind::Text}},
                              {"email", Kind{Kind::Text}},
                              {"age", Kind{Kind::Int}},
                              {"visits", Kind{Kind::Int}},
                              {"balance", Kind{Kind::Real}},
                              {"score", Kind{Kind::Real}},
                              {"active", Kind{Kind::Bool}},
                              {"prefs", Kind{Kind::Json}},
                              {"home", Kind{Kind::Point}}}};
  return layout;
}

const JsonValue& bench_document() {
  static const JsonValue doc = [] {
    // The members nickname, tags and _updated_unix have no entry in bench_layout(), so they are
    // the free ones. The line breaks inside the raw string fall between JSON tokens, where they
    // are plain whitespace.
    auto v = parse_json_text(
        R"({"__z7_key":"user-000123","name":"Ada Lovelace","email":"ada@example.org",
        "age":36,"visits":123456,"balance":1024.75,"score":0.875,"active":true,
        "prefs":{"theme":"dark","langs":["en","fr"]},"home":{"type":"Point","coordinates":[-0.1276,51.5072]},
        "nickname":"countess","tags":["math","poetry"],"_updated_unix":1700000000})");
    // A literal that no longer parses ends the process at first use instead of leaving the
    // benchmarks without a row.
    if (!v) std::abort();
    return std::move(*v);
  }();
  return doc;
}

void BM_EncodeRow(benchmark::State& state) {
  // Both references are taken before the loop, which keeps building the layout and parsing the
  // JSON out of the timing.
  const Layout& layout = bench_layout();
  const JsonValue& doc = bench_document();
  for (auto _ : state) {
    auto r = encode_record(layout, doc);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeRow);

// Loads every row from the same one-layout handle, as a scan of one collection does.
class OneLayout : public RowHandle {
 public:
  // The requested layout number is ignored, so each load costs a copy of the shared handle and no
  // lookup.
  Result<LayoutRef> load_layout(uint32_t) override { return layout_; }
  Result<std::optional<std::vector<uint8_t>>> get(zorvial::kernel::Bytes) override {
    // Every key reads as absent.
    return std::optional<std::vector<uint8_t>>{};
  }

 private:
  LayoutRef layout_ = std::make_shared<const Layout>(bench_layout());
};

void BM_DecodeRowJson(benchmark::State& state) {
  // Encoded once up front, so the loop times decoding alone.
  std::vector<uint8_t> record = encode_record(bench_layout(), bench_document())->bytes;
  OneLayout handle;
  for (auto _ : state) {
    auto row = decode_record_json(handle, EntityId{CollectionId{1}, 1}, record, nullptr, true);
    benchmark::DoNotOptimize(row);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeRowJson);

void BM_ReadDeclaredField(benchmark::State& state) {
  std::vector<uint8_t> record = encode_record(bench_layout(), bench_document())->bytes;
  for (auto _ : state) {
    // Asks for the eighth of the ten declared fields, behind three texts. The bench_layout() call,
    // with its static check, is inside the timing here.
    auto f = read_declared_field(bench_layout(), record, "active");
    benchmark::DoNotOptimize(f);
  }
  // One item is one field read, not a whole row.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadDeclaredField);

}  // namespace

BENCHMARK_MAIN();
