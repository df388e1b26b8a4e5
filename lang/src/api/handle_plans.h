// HandlePlans: what one database handle keeps of its statements between calls, under one catalog
// generation: the plan cache of its prepared plans and its collection-name cache.
//
// The road a call takes through the cache: a plan is taken before the call enters its view or
// writer, made ready for the call's parameters inside it (the taken plan rebound, or the text
// compiled afresh), and given back after the view or writer is released when it may serve again.
// The cache's lock is never held together with a view's or the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lang/src/api/collection_names.h"
#include "lang/src/api/plan_cache.h"
#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/statement/prepared_plan.h"
#include "lang/src/statement/sql_database.h"

namespace zorvial::lang {

using HandlePlanCache = PlanCache<PreparedPlan>;

struct HandlePlans {
  HandlePlanCache plans;
  CollectionNameCache names{plans.generation()};
};

struct CachedPlan {
  std::optional<PreparedPlan> plan;           // none: the cache missed
  uint64_t generation = 0;                    // the catalog generation read before the take
  const CatalogGeneration* source = nullptr;  // the handle's generation, read again in the view
};

// The handle's generation, then the plan stored under `text` and it, its entry removed.
// REQUIRES: the caller holds no lock of the handle.
CachedPlan take_cached_plan(HandlePlanCache& cache, std::string_view text);

// Inside the call's view or writer: the taken plan, or none when the cache missed. The generation
// is read again first: when a catalog change moved it since the take, the taken plan is dropped
// (none) and `cached.generation` becomes the one read here, which the view's catalog matches (a
// write that changes the catalog advances the generation before it frees the writer). The caller
// rebinds the plan it gets, and drops it when the rebind fails.
std::optional<PreparedPlan> settle_cached_plan(CachedPlan& cached);

// The plan a read runs with `params`: settle_cached_plan's plan rebound (a failed rebind drops
// it and answers the error), or `text` prepared afresh, unlimited and uninterrupted.
[[nodiscard]] QlResult<PreparedPlan> ready_plan(SqlDatabase& sql, std::string_view text,
                                                CachedPlan& cached, std::vector<ParamValue> params);

// Stores `plan` under `text` and `generation` when it serves again; drops it otherwise.
// REQUIRES: the caller holds no lock of the handle.
void give_back_plan(HandlePlanCache& cache, std::string_view text, uint64_t generation,
                    PreparedPlan plan);

}  // namespace zorvial::lang
