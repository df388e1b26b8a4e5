// The plan cache a handle keeps in its Db slot, created on first use under plan_cache_lock,
// and beside it the handle's collection-name cache under the same catalog generation. Its plans
// are the statement runner's prepared plans.
#pragma once

#include "dist/src/plans/collection_names.h"
#include "dist/src/plans/plan_cache.h"
#include "dist/src/service/db.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

using lang::PreparedPlan;

using HandlePlanCache = PlanCache<PreparedPlan>;

// The handle's plan cache; the same object for the handle's whole life.
HandlePlanCache& plan_cache_of(Db& db);

// The handle's collection-name cache; the same object for the handle's whole life.
CollectionNameCache& collection_names_of(Db& db);

// Advances the handle's catalog generation and empties its plan cache (the name cache's
// entries go with the generation). REQUIRES: the caller
// holds no lock of the handle.
void invalidate_plans(Db& db);

}  // namespace zorvial::dist
