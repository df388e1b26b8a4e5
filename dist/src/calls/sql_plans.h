// The plan-cache road the SQL calls share: a plan is taken from the handle's cache before the
// call enters its view, made ready for the call's parameters inside it (the taken plan rebound,
// or the text prepared afresh under the unlimited budget), and given back after the view is
// released when it may serve again. The cache's lock is never held together with a view's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "dist/src/plans/plan_cache.h"
#include "dist/src/service/db.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

struct CachedPlan {
  std::optional<lang::PreparedPlan> plan;     // none: the cache missed
  uint64_t generation = 0;                    // the catalog generation read before the take
  const CatalogGeneration* source = nullptr;  // the handle's generation, read again in the view
};

// The handle's generation, then the plan stored under `text` and it, its entry removed.
// REQUIRES: the caller holds no lock of the handle.
CachedPlan take_cached_plan(Db& db, std::string_view text);

// The plan to run with `params`, called inside the call's view or writer: the taken plan
// rebound (a failed rebind drops it and answers the error), or `text` prepared afresh. The
// generation is read again first: when a catalog change moved it since the take, the taken plan
// is dropped and `cached.generation` becomes the one read here, which the view's catalog matches
// (a write that changes the catalog advances the generation before it frees the writer).
[[nodiscard]] lang::QlResult<lang::PreparedPlan> ready_plan(lang::SqlDatabase& sql,
                                                            std::string_view text,
                                                            CachedPlan& cached,
                                                            std::vector<lang::ParamValue> params);

// Stores `plan` under `text` and `generation` when it serves again; drops it otherwise.
// REQUIRES: the caller holds no lock of the handle.
void give_back_plan(Db& db, std::string_view text, uint64_t generation, lang::PreparedPlan plan);

}  // namespace zorvial::dist
