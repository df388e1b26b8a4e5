#include "lang/src/syntax/sql/node_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace node_pool_test {

TEST(NodePoolTest, BlocksAreAlignedSizedAndReusedWithinTheirClass) {
  // Every size up to the largest kept and a few past it: the block holds its bytes, is aligned
  // to 16, and a released block of a class is what the next request of that class gets.
  for (size_t bytes : {1, 15, 16, 17, 64, 100, 128, 255, 256, 257, 1000}) {
    void* first = node_allocate(bytes);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u) << bytes;
    std::memset(first, 0xAB, bytes);
    node_release(first, bytes);
    void* second = node_allocate(bytes);
    if (bytes <= kNodePoolLargest) {
      EXPECT_EQ(second, first) << bytes;
    }
    std::memset(second, 0xCD, bytes);
    node_release(second, bytes);
  }
  // More blocks than a class keeps come and go without loss (the sanitizers check the rest).
  std::vector<void*> blocks;
  for (size_t count = 0; count < 3 * kNodePoolBlocks; ++count) blocks.push_back(node_allocate(48));
  for (void* block : blocks) node_release(block, 48);
}

// Statements whose nodes live in the pool: row functions, `||` chains and boxed arguments.
const char* const kPooledStatements[] = {
    "SELECT lower(name), upper(category), length(name), substr(name, 1, 3), name || '-' || "
    "category || '-' || region, trim(vendor) || colour FROM items",
    "SELECT extract(year FROM created) + 1, to_char(created, 'YYYY') || 'x', age(a, b) FROM t",
    "SELECT strpos(name, 'a'), replace(name, 'a', 'b')::TEXT, a || b || c FROM t",
};

TEST(NodePoolTest, PooledTreesSurviveCopiesMovesAndReleaseOnAnotherThread) {
  for (const char* sql : kPooledStatements) {
    QlResult<Statement> parsed = parse(sql);
    ASSERT_TRUE(parsed) << sql;
    const std::string form = debug_text(*parsed);
    Statement copy = *parsed;
    Statement moved = std::move(*parsed);
    EXPECT_EQ(debug_text(copy), form);
    EXPECT_EQ(debug_text(moved), form);
    EXPECT_TRUE(copy == moved);
    // Parsed here, released on a thread that ends: its blocks go to that thread's lists, which
    // are emptied when it ends.
    std::string seen;
    std::thread other([&seen, statement = std::move(moved)]() mutable {
      seen = debug_text(statement);
      Statement released = std::move(statement);
    });
    other.join();
    EXPECT_EQ(seen, form);
    // Blocks parsed on another thread come back here when its statement is released here.
    std::vector<Statement> from_other;
    std::thread parser([&] {
      for (int round = 0; round < 4; ++round) from_other.push_back(*parse(sql));
    });
    parser.join();
    for (const Statement& statement : from_other) EXPECT_EQ(debug_text(statement), form);
    from_other.clear();
    EXPECT_EQ(debug_text(copy), form);
  }
}

}  // namespace node_pool_test
}  // namespace zorvial::lang
