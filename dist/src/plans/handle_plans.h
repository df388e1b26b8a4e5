// The plan cache a handle keeps in its Db slot, created on first use under plan_cache_lock,
// and beside it the handle's collection-name cache under the same catalog generation.
//
// PreparedPlan is the compiled statement the SQL calls store; it carries nothing yet, so the
// cache serves its catalog generation and invalidation until those calls arrive.
#pragma once

#include "dist/src/plans/collection_names.h"
#include "dist/src/plans/plan_cache.h"
#include "dist/src/service/db.h"

namespace zorvial::dist {

struct PreparedPlan {};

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
