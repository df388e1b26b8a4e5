// B-tree throughput on an in-memory pager: sequential and random inserts of 1M keys of 16
// bytes with 100-byte values, point lookups, and a full forward scan.
#include "core/kernel/src/btree/btree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "core/kernel/src/testing/memory_pager.h"

namespace zk = zorvial::kernel;

namespace {

// Each benchmark builds its own Fixture and fills it through insert_all with the numbers from
// order, encoded by key_of. The insert benchmarks time that filling, while the lookup and scan
// benchmarks do it before their timed loop. A failed put or a scan of the wrong length aborts the
// run.
constexpr int kKeys = 1'000'000;

// The tree is given the address of cache, so a Fixture must stay where it was built. Being
// declared last, tree is destroyed before the members it uses.
struct Fixture {
  Fixture() {
    pager = std::make_shared<zk::testing::MemoryPager>(true);
    pool = std::move(*zk::BufferPool::create(pager, 512ull << 20));
    pool->set_extent(2);
    tree.emplace(*zk::BTree::create(*pool, 1, hint, hits, attempts));
    cache.enabled = true;
    tree->path_cache = &cache;
  }
  std::shared_ptr<zk::testing::MemoryPager> pager;
  std::unique_ptr<zk::BufferPool> pool;
  zk::AppendHint hint;
  uint64_t hits = 0, attempts = 0;
  zk::PathCache cache;
  std::optional<zk::BTree> tree;
};

std::vector<uint8_t> key_of(uint64_t n) {
  std::vector<uint8_t> k(16, 'k');
  // Big-endian in the last 8 bytes, so bytewise order equals numeric order: 258 puts 2 in k[15]
  // and 1 in k[14].
  for (int i = 0; i < 8; ++i) k[15 - i] = uint8_t(n >> (8 * i));
  return k;
}

std::vector<uint64_t> order(bool random) {
  std::vector<uint64_t> v(kKeys);
  std::iota(v.begin(), v.end(), 0);
  // The fixed seed makes each call return the same permutation.
  if (random) std::shuffle(v.begin(), v.end(), std::mt19937_64(42));
  return v;
}

void insert_all(Fixture& f, const std::vector<uint64_t>& keys) {
  std::vector<uint8_t> value(100, 0x5A);
  for (uint64_t n : keys)
    if (!f.tree->put(key_of(n), value)) std::abort();
}

void BM_InsertSequential(benchmark::State& state) {
  auto keys = order(false);
  for (auto _ : state) {
    // A fresh tree per iteration keeps the keys new to it; its setup and teardown are timed too.
    Fixture f;
    insert_all(f, keys);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_InsertRandom(benchmark::State& state) {
  auto keys = order(true);
  for (auto _ : state) {
    Fixture f;
    insert_all(f, keys);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_PointLookup(benchmark::State& state) {
  Fixture f;
  insert_all(f, order(false));
  auto probes = order(true);
  size_t i = 0;
  for (auto _ : state) {
    // Probes wrap after 1,000,000 lookups, and each one is a key that was inserted.
    auto v = f.tree->get(key_of(probes[i++ % kKeys]));
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ForwardScan(benchmark::State& state) {
  Fixture f;
  insert_all(f, order(true));
  for (auto _ : state) {
    auto cur = f.tree->seek({});
    size_t n = 0;
    while (true) {
      auto e = cur->next();
      // An error and the end of the tree both stop the loop; the count check below catches a scan
      // cut short.
      if (!e || !*e) break;
      benchmark::DoNotOptimize((*e)->value.data());
      cur->step();
      ++n;
    }
    if (n != kKeys) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

}  // namespace

// One iteration is already a million inserts, so the count is fixed rather than left to the
// library.
BENCHMARK(BM_InsertSequential)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_InsertRandom)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PointLookup);
BENCHMARK(BM_ForwardScan)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
