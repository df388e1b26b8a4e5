// The handle's plan cache: one per handle, invalidated by the writing collection calls once
// they reach the writer, and left alone by calls refused before it.
#include "dist/src/plans/handle_plans.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "dist/api/handle.h"
#include "dist/tests/support/service_fixture.h"

namespace zorvial::dist {
namespace handle_plans_test {

using testing::open_single;
using testing::TempDir;

TEST(HandlePlans, CollectionWritesInvalidateOnceTheWriterIsReached) {
  TempDir dir;
  zorvial_db handle{open_single(dir.path())};
  ASSERT_NE(handle.db, nullptr);
  HandlePlanCache& cache = plan_cache_of(*handle.db);
  EXPECT_EQ(&cache, &plan_cache_of(*handle.db));

  // Both helpers hold the cache's mutex around each access, and store or look up under the
  // generation current at that moment.
  auto cache_plan = [&] {
    std::lock_guard lock(cache.mutex());
    cache.insert("SELECT 1", cache.generation().load(), PreparedPlan{});
  };
  // A hit takes the plan out of the cache, so it is put back; asking whether it is cached
  // therefore leaves the cache as it was.
  auto cached = [&] {
    std::lock_guard lock(cache.mutex());
    bool hit = cache.take("SELECT 1", cache.generation().load()).has_value();
    if (hit) cache.insert("SELECT 1", cache.generation().load(), PreparedPlan{});
    return hit;
  };

  cache_plan();
  // Refused before the writer: nothing invalidated.
  EXPECT_EQ(zorvial_create_collection(&handle, "c", "[1]"), -1);
  EXPECT_EQ(zorvial_drop_collection(&handle, nullptr), -1);
  EXPECT_TRUE(cached());
  EXPECT_EQ(cache.generation().load(), 0u);

  // `answer` is 1 when the call changed the catalog and 0 when it found nothing to do.
  struct Step {
    const char* what;
    int32_t answer;
    std::function<int32_t()> call;
  };
  std::vector<Step> steps = {
      {"create", 1, [&] { return zorvial_create_collection(&handle, "c", "[]"); }},
      {"create existing", 0, [&] { return zorvial_create_collection(&handle, "c", "[]"); }},
      {"drop", 1, [&] { return zorvial_drop_collection(&handle, "c"); }},
      {"drop missing", 0, [&] { return zorvial_drop_collection(&handle, "c"); }},
  };
  uint64_t generation = 0;
  for (const Step& step : steps) {
    // Each step needs a fresh plan, because the step before it threw the last one away and the
    // miss checked below would then prove nothing.
    cache_plan();
    EXPECT_EQ(step.call(), step.answer) << step.what;
    // The generation runs 1, 2, 3, 4 over the four steps: the two calls that answer 0 reached the
    // writer too, so they also advance it.
    EXPECT_EQ(cache.generation().load(), ++generation) << step.what;
    EXPECT_FALSE(cached()) << step.what;
  }
}

}  // namespace handle_plans_test
}  // namespace zorvial::dist
