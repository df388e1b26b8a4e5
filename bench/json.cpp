// JSON text parse and print, and binary JSON encode, decode and skip, of a row-like document:
// about ten typed fields and a few free members. Items per second are documents per second.
#include <benchmark/benchmark.h>

#include "core/engine/src/json/json_text.h"
#include "core/engine/src/records/binary_json.h"

namespace {

using zorvial::engine::JsonTextReader;
using zorvial::engine::JsonValue;

// Adjacent raw literals join into one string with no separator, so every piece but the last must
// end in its own comma to keep the JSON valid.
constexpr const char* kRow =
    R"({"__z7_key":"user-000123","name":"Ada Lovelace","age":36,"score":1234.5678,)"
    R"("active":true,"email":"ada@example.org","joined":1700000000,"ratio":0.125,)"
    R"("location":{"type":"Point","coordinates":[-0.1276,51.5072]},"embedding":[0.25,-1.5,3.0,0.125],)"
    R"("tags":["math","engine","poetry"],"note":"a free member","extra":{"a":1,"b":[1,2,3]},"n":null})";

void BM_JsonParseRow(benchmark::State& state) {
  // Built once outside the timed loop and reused, so its construction is not part of the measured
  // rate.
  JsonTextReader reader;
  std::string_view text(kRow);
  for (auto _ : state) {
    // The result is destroyed at the end of each iteration, so the rate covers freeing the
    // document as well as parsing it.
    auto value = reader.parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonParseRow);

void BM_JsonPrintRow(benchmark::State& state) {
  // Parsed before the loop and therefore untimed; the dereference relies on kRow being valid JSON,
  // so an edit to kRow must keep it parseable.
  JsonValue value = *JsonTextReader().parse(kRow);
  std::string out;
  for (auto _ : state) {
    // Printing appends, so without this the text would grow by one document per iteration.
    out.clear();
    zorvial::engine::append_json_text(value, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JsonPrintRow);

void BM_BinaryJsonEncodeRow(benchmark::State& state) {
  JsonValue value = *JsonTextReader().parse(kRow);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    // Emptying the vector keeps its capacity, so later iterations can encode without growing the
    // buffer again.
    out.clear();
    auto r = zorvial::engine::encode_json_value(value, out, 0);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BinaryJsonEncodeRow);

void BM_BinaryJsonDecodeRow(benchmark::State& state) {
  JsonValue value = *JsonTextReader().parse(kRow);
  std::vector<uint8_t> bytes;
  (void)zorvial::engine::encode_json_value(value, bytes, 0);
  for (auto _ : state) {
    // A new reader over the same bytes starts each decode at the first byte; constructing it is
    // timed too.
    zorvial::engine::RecordReader reader(bytes);
    auto decoded = zorvial::engine::decode_json_value(reader, 0);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BinaryJsonDecodeRow);

void BM_BinaryJsonSkipRow(benchmark::State& state) {
  JsonValue value = *JsonTextReader().parse(kRow);
  std::vector<uint8_t> bytes;
  (void)zorvial::engine::encode_json_value(value, bytes, 0);
  for (auto _ : state) {
    zorvial::engine::RecordReader reader(bytes);
    // Reads the same encoding as the decode benchmark, so the gap between the two rates shows what
    // building the JsonValue costs.
    auto skipped = zorvial::engine::skip_json_value(reader, 0);
    benchmark::DoNotOptimize(skipped);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BinaryJsonSkipRow);

}  // namespace

// Supplies main, which runs the registered benchmarks; --benchmark_filter=BinaryJson picks just
// encode, decode and skip.
BENCHMARK_MAIN();
