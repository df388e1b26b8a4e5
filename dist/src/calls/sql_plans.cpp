#include "dist/src/calls/sql_plans.h"

#include <mutex>
#include <utility>

#include "dist/src/plans/handle_plans.h"

namespace zorvial::dist {

CachedPlan take_cached_plan(Db& db, std::string_view text) {
  HandlePlanCache& cache = plan_cache_of(db);
  CachedPlan taken;
  taken.source = &cache.generation();
  taken.generation = taken.source->load();
  std::lock_guard lock(cache.mutex());
  taken.plan = cache.take(text, taken.generation);
  return taken;
}

lang::QlResult<lang::PreparedPlan> ready_plan(lang::SqlDatabase& sql, std::string_view text,
                                              CachedPlan& cached,
                                              std::vector<lang::ParamValue> params) {
  const uint64_t now = cached.source != nullptr ? cached.source->load() : cached.generation;
  std::optional<lang::PreparedPlan> taken = std::exchange(cached.plan, std::nullopt);
  if (now != cached.generation) {
    taken.reset();
    cached.generation = now;
  }
  if (!taken) return lang::prepare_sql(sql, text, std::move(params), lang::unlimited_budget());
  ZV_TRY(taken->rebind(sql, std::move(params)));
  return std::move(*taken);
}

void give_back_plan(Db& db, std::string_view text, uint64_t generation, lang::PreparedPlan plan) {
  if (!plan.serves_again()) return;
  HandlePlanCache& cache = plan_cache_of(db);
  std::lock_guard lock(cache.mutex());
  cache.insert(text, generation, std::move(plan));
}

}  // namespace zorvial::dist
