/*
 * Carries a prepared plan out of the shared cache, through one call and back. CachedPlan holds the
 * state between the steps: take_cached_plan fills it, ready_plan settles it and then rebinds or
 * compiles, and give_back_plan stores the result. The plan leaves the cache while in use, so two
 * calls never share one.
 */
#include "lang/src/api/handle_plans.h"

#include <mutex>
#include <utility>

namespace zorvial::lang {

CachedPlan take_cached_plan(HandlePlanCache& cache, std::string_view text) {
  CachedPlan taken;
  taken.source = &cache.generation();
  taken.generation = taken.source->load();
  // No text past the ceiling is ever held, so its search is skipped.
  if (text.size() > kPlanCacheMaxTextLength) return taken;
  std::lock_guard lock(cache.mutex());
  taken.plan = cache.take(text, taken.generation);
  return taken;
}

std::optional<PreparedPlan> settle_cached_plan(CachedPlan& cached) {
  const uint64_t now = cached.source != nullptr ? cached.source->load() : cached.generation;
  // The exchange empties cached.plan, which a plain move would leave engaged with a moved-from
  // plan.
  std::optional<PreparedPlan> taken = std::exchange(cached.plan, std::nullopt);
  if (now != cached.generation) {
    taken.reset();
    // Taken at 7 and settled at 8, the old plan is dropped and the recompiled one can be stored
    // under 8.
    cached.generation = now;
  }
  return taken;
}

QlResult<PreparedPlan> ready_plan(SqlDatabase& sql, std::string_view text, CachedPlan& cached,
                                  std::vector<ParamValue> params) {
  std::optional<PreparedPlan> taken = settle_cached_plan(cached);
  if (!taken) return prepare_sql(sql, text, std::move(params), unlimited_budget());
  ZV_TRY(taken->rebind(sql, std::move(params)));
  return std::move(*taken);
}

void give_back_plan(HandlePlanCache& cache, std::string_view text, uint64_t generation,
                    PreparedPlan plan) {
  // Tested before locking, so a plan that will not be kept never takes the mutex.
  if (!plan.serves_again()) return;
  std::lock_guard lock(cache.mutex());
  cache.insert(text, generation, std::move(plan));
}

}  // namespace zorvial::lang
