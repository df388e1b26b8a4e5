#include "lang/src/api/plan_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorvial::lang {
namespace plan_cache_test {

// A move-only plan that counts how many of its kind are alive, so a dropped plan shows.
struct Plan {
  explicit Plan(int id, std::shared_ptr<int> alive) : id(id), alive(std::move(alive)) {
    ++*this->alive;
  }
  Plan(Plan&& o) noexcept : id(o.id), alive(std::move(o.alive)) {}
  Plan& operator=(Plan&& o) noexcept {
    if (alive) --*alive;
    id = o.id;
    alive = std::move(o.alive);
    return *this;
  }
  ~Plan() {
    if (alive) --*alive;
  }
  int id;
  std::shared_ptr<int> alive;
};

class PlanCacheTest : public ::testing::Test {
 protected:
  Plan plan(int id) { return Plan(id, alive); }
  void insert(const std::string& text, int id, uint64_t generation = 0) {
    std::lock_guard lock(cache.mutex());
    cache.insert(text, generation, plan(id));
  }
  // The id of the plan taken out, or -1.
  int take(const std::string& text, uint64_t generation = 0) {
    std::lock_guard lock(cache.mutex());
    std::optional<Plan> taken = cache.take(text, generation);
    return taken ? taken->id : -1;
  }
  static std::string text_of(char fill, size_t length, int n) {
    std::string s = std::to_string(n) + ":";
    return s + std::string(length - s.size(), fill);
  }

  std::shared_ptr<int> alive = std::make_shared<int>(0);
  PlanCache<Plan> cache;
};

TEST_F(PlanCacheTest, TakeRemovesTheEntryAndExactTextIsTheKey) {
  EXPECT_EQ(take("SELECT 1"), -1);
  insert("SELECT 1", 1);
  for (const char* other : {"select 1", "SELECT  1", "SELECT 1 ", "SELECT"})
    EXPECT_EQ(take(other), -1);
  EXPECT_EQ(take("SELECT 1", 1), -1);  // another generation
  EXPECT_EQ(cache.text_bytes(), 8u);
  EXPECT_EQ(take("SELECT 1"), 1);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.text_bytes(), 0u);
  EXPECT_EQ(take("SELECT 1"), -1);
  EXPECT_EQ(*alive, 0);
  // The same key inserted twice keeps the later plan only.
  insert("q", 1);
  insert("q", 2);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(*alive, 1);
  EXPECT_EQ(take("q"), 2);
}

TEST_F(PlanCacheTest, SixtyFifthTextEvictsTheLeastRecentlyUsed) {
  for (int i = 0; i < 64; ++i) insert("q" + std::to_string(i), i);
  EXPECT_EQ(cache.size(), 64u);
  // q0 taken and put back becomes the most recent; q1 is now the oldest.
  ASSERT_EQ(take("q0"), 0);
  insert("q0", 0);
  insert("q64", 64);
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_EQ(*alive, 64);
  EXPECT_EQ(take("q1"), -1);
  EXPECT_EQ(cache.texts().front(), "q2");
  EXPECT_EQ(cache.texts().back(), "q64");
  EXPECT_EQ(take("q0"), 0);
}

TEST_F(PlanCacheTest, TextCeilings) {
  // 8192 bytes is cached, 8193 never is, and its plan is dropped.
  insert(text_of('x', 8192, 0), 0);
  EXPECT_EQ(cache.size(), 1u);
  insert(text_of('x', 8193, 1), 1);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(*alive, 1);
  EXPECT_EQ(take(text_of('x', 8193, 1)), -1);
  EXPECT_EQ(take(text_of('x', 8192, 0)), 0);

  // Thirty-three texts of 8192 bytes hold 270336: the oldest goes, 32 remain at 262144.
  for (int i = 0; i < 33; ++i) insert(text_of('y', 8192, i), i);
  EXPECT_EQ(cache.size(), 32u);
  EXPECT_EQ(cache.text_bytes(), 262144u);
  EXPECT_EQ(take(text_of('y', 8192, 0)), -1);
  EXPECT_EQ(take(text_of('y', 8192, 1)), 1);
  EXPECT_EQ(*alive, 31);
}

TEST_F(PlanCacheTest, InvalidateAdvancesTheGenerationAndEmptiesTheCache) {
  EXPECT_EQ(cache.generation().load(), 0u);
  insert("q", 1, cache.generation().load());
  insert("r", 2, cache.generation().load());
  cache.invalidate();
  EXPECT_EQ(cache.generation().load(), 1u);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.text_bytes(), 0u);
  EXPECT_EQ(*alive, 0);
  EXPECT_EQ(take("q", 1), -1);
  // A caller that read the generation before the invalidation stores under the old one,
  // which is never answered again.
  insert("q", 3, 0);
  EXPECT_EQ(take("q", cache.generation().load()), -1);
  insert("q", 4, cache.generation().load());
  EXPECT_EQ(take("q", cache.generation().load()), 4);
  EXPECT_EQ(take("q", 0), 3);
}

}  // namespace plan_cache_test
}  // namespace zorvial::lang
