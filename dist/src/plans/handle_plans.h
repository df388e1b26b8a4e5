// The statement plans a handle keeps (the face's HandlePlans: its plan cache and collection-name
// cache under one catalog generation) in its Db slot, created on first use under plan_cache_lock
// and told of the handle's catalog changes.
#pragma once

#include "dist/src/service/db.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

using lang::CatalogGeneration;
using lang::CollectionNameCache;
using lang::HandlePlanCache;
using lang::PreparedPlan;

// The handle's plan cache; the same object for the handle's whole life.
HandlePlanCache& plan_cache_of(Db& db);

// The handle's collection-name cache; the same object for the handle's whole life.
CollectionNameCache& collection_names_of(Db& db);

// Advances the handle's catalog generation and empties its plan cache (the name cache's
// entries go with the generation). REQUIRES: the caller
// holds no lock of the handle.
void invalidate_plans(Db& db);

}  // namespace zorvial::dist
