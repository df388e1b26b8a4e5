/*
 * Keeps one set of plan and name caches in each handle's slot, built on first use, and passes
 * catalog changes on to the plan cache.
 */
#include "dist/src/plans/handle_plans.h"

#include <memory>
#include <mutex>

namespace zorvial::dist {
namespace {

class PlanSlot final : public HandleExtension {
 public:
  void catalog_changed() override { plans.plans.invalidate(); }
  void catalog_changing() override { plans.plans.advance_generation(); }

  lang::HandlePlans plans;
};

PlanSlot& plan_slot_of(Db& db) {
  // Held across the test and the creation, so two first callers cannot each build a slot.
  std::lock_guard lock(db.plan_cache_lock());
  std::unique_ptr<HandleExtension>& slot = db.plan_cache();
  if (!slot) slot = std::make_unique<PlanSlot>();
  // The slot holds nothing but a PlanSlot: only this function fills it.
  return static_cast<PlanSlot&>(*slot);
}

}  // namespace

HandlePlanCache& plan_cache_of(Db& db) { return plan_slot_of(db).plans.plans; }

CollectionNameCache& collection_names_of(Db& db) { return plan_slot_of(db).plans.names; }

void invalidate_plans(Db& db) { plan_cache_of(db).invalidate(); }

}  // namespace zorvial::dist
