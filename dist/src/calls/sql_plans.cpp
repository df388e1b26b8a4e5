/*
 * Takes a statement's plan out of the handle's cache, readies it for new parameters and puts it
 * back, holding the cache's mutex only around the cache access itself.
 */
#include "dist/src/calls/sql_plans.h"

#include <mutex>
#include <utility>

#include "dist/src/plans/handle_plans.h"

namespace zorvial::dist {

CachedPlan take_cached_plan(Db& db, std::string_view text) {
  HandlePlanCache& cache = plan_cache_of(db);
  CachedPlan taken;
  // The number looked up with is also the one returned, so the plan can be given back under it.
  taken.generation = cache.generation().load();
  std::lock_guard lock(cache.mutex());
  taken.plan = cache.take(text, taken.generation);
  return taken;
}

lang::QlResult<lang::PreparedPlan> ready_plan(lang::SqlDatabase& sql, std::string_view text,
                                              std::optional<lang::PreparedPlan> taken,
                                              std::vector<lang::ParamValue> params) {
  if (!taken) return lang::prepare_sql(sql, text, std::move(params), lang::unlimited_budget());
  // A failed rebind returns its error from here; the text is not prepared afresh instead.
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
