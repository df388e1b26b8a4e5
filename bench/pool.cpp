// Buffer pool costs that could grow with the budget: creating and dropping a pool of 64 MiB and
// 512 MiB, and a commit-like flush (a few cached pages changed, then flush_all) in a pool of
// that size whose pages are all resident.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/kernel/src/pool/buffer_pool.h"
#include "core/kernel/src/testing/memory_pager.h"

namespace zk = zorvial::kernel;

namespace {

constexpr uint32_t kPages = 1024;  // resident pages of the flush benchmark
constexpr uint32_t kDirtyPerFlush = 4;

template <class R>
auto must(R r) {
  if (!r) std::abort();
  return std::move(r).value();
}

// A pager of `pages` sealed empty leaf pages that manages allocation.
std::shared_ptr<zk::testing::MemoryPager> pager_of(uint32_t pages) {
  auto pager = std::make_shared<zk::testing::MemoryPager>(true);
  std::vector<uint8_t> bytes(size_t{pages} * zk::PAGE_SIZE);
  for (uint32_t p = 0; p < pages; ++p) {
    uint8_t* page = bytes.data() + size_t{p} * zk::PAGE_SIZE;
    zk::PageHeader::init(page, zk::kPageLeaf, 1, p);
    zk::PageHeader::seal(page);
  }
  pager->set_contents(std::move(bytes));
  return pager;
}

uint64_t budget_of(const benchmark::State& state) { return uint64_t(state.range(0)) << 20; }

// Creation and drop together: the drop gives back whatever creation touched.
void BM_CreateAndDrop(benchmark::State& state) {
  auto pager = pager_of(2);
  for (auto _ : state) {
    auto pool = must(zk::BufferPool::create(pager, budget_of(state)));
    benchmark::DoNotOptimize(pool.get());
  }
}

void BM_FlushFewDirty(benchmark::State& state) {
  auto pager = pager_of(kPages);
  auto pool = must(zk::BufferPool::create(pager, budget_of(state)));
  for (uint32_t p = 0; p < kPages; ++p) pool->unpin(must(pool->pin(p, false)));
  uint32_t next = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kDirtyPerFlush; ++i) {
      zk::WriteGuard g = must(pool->pin_mut(next));
      next = (next + 97) % kPages;
    }
    must(pool->flush_all());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_CreateAndDrop)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlushFewDirty)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
