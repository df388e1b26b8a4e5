/*
 * Maintains one lineage record per slot and makes the Slot expressions for a slot range.
 */
#include "lang/src/gql/plan/seeds/lineage_records.h"

#include <algorithm>
#include <utility>

namespace zorvial::lang {

void lineage_set(std::vector<LineageRecord>& lineage, uint16_t slot, LineageRecord record) {
  std::erase_if(lineage, [slot](const LineageRecord& r) { return r.slot == slot; });
  // Overrides whatever slot the caller's record carried.
  record.slot = slot;
  lineage.push_back(std::move(record));
}

std::vector<ExprId> slot_ref_exprs(PlannerState& state, uint16_t first, uint16_t end) {
  std::vector<ExprId> ids;
  // First 3 and end 5 add two expressions; an empty range adds none.
  for (uint32_t slot = first; slot < end; ++slot) {
    ids.push_back(state.add_expr(gql_slot(static_cast<uint16_t>(slot))));
  }
  return ids;
}

}  // namespace zorvial::lang
