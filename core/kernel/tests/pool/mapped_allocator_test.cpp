#include "core/kernel/src/pool/mapped_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/kernel/src/io/fs.h"

namespace zorvial::kernel {
namespace {

constexpr size_t kHugePage = fs::kHugePageBytes;

// Zeroed mappings of every size class: small ones page-aligned, those of 2 MiB or more on a
// 2 MiB boundary (the room trimmed around them given back), all writable end to end.
TEST(MappedMemoryTest, LargeMappingsStartOnAHugePageBoundaryAndAreZeroed) {
  const size_t page = 4096;
  for (size_t len :
       {size_t{1}, page, kHugePage - page, kHugePage, kHugePage + 1, 5 * kHugePage + 123}) {
    SCOPED_TRACE(len);
    auto mapped = fs::map_zeroed_memory(len);
    ASSERT_TRUE(mapped.has_value());
    uint8_t* start = *mapped;
    const auto address = reinterpret_cast<uintptr_t>(start);
    EXPECT_EQ(address % page, 0u);
    if (len >= kHugePage) {
      EXPECT_EQ(address % kHugePage, 0u);
    }
    EXPECT_EQ(start[0], 0);
    EXPECT_EQ(start[len - 1], 0);
    std::memset(start, 0xA5, len);
    EXPECT_EQ(start[len / 2], 0xA5);
    fs::unmap_memory(start, len);
  }
  // A length whose rounding and room would pass the address space fails, leaving nothing.
  EXPECT_FALSE(fs::map_zeroed_memory(SIZE_MAX - 100).has_value());
}

// A vector grown across the mapping threshold and back keeps its elements; its large buffer is
// a mapping of its own, on a huge-page boundary.
TEST(MappedAllocatorTest, VectorKeepsItsElementsAcrossTheThreshold) {
  MappedVector<uint64_t> values;
  const size_t large = 3 * MappedAllocator<uint64_t>::kMappedBytes / sizeof(uint64_t);
  for (uint64_t v = 0; v < large; ++v) values.push_back(v * 7 + 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(values.data()) % kHugePage, 0u);
  for (uint64_t v = 0; v < large; v += 4099) ASSERT_EQ(values[v], v * 7 + 1);
  values.resize(10);
  values.shrink_to_fit();
  EXPECT_EQ(values.back(), 9 * 7 + 1u);
  MappedVector<uint64_t> zeroed(large);
  EXPECT_EQ(zeroed[large - 1], 0u);
  zeroed.swap(values);
  EXPECT_EQ(zeroed.size(), 10u);
  EXPECT_EQ(values.size(), large);
}

}  // namespace
}  // namespace zorvial::kernel
