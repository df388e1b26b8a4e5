/*
 * Builds the full posting key for one value and row and looks up that single entry, so no range of
 * the index is walked.
 */
#include "core/engine/src/query/filter/scalar_posting_exists.h"

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/query/reads/index_reads.h"

namespace zorvial::engine {

QResult<bool> scalar_posting_exists(Database& db, const IndexDescriptor& index,
                                    kernel::Bytes value_key, uint64_t sequence,
                                    BudgetMeter& meter) {
  // Charged before the read, so a refused budget ends the probe without touching the index.
  ZV_TRY(meter.charge(BudgetResource::ScalarPostings, 1));
  const Key key = posting_key(index.id, value_key, sequence);
  auto value = ZV_TRY(read_index_entry(db, index, kernel::Bytes(key)));
  if (!value) return false;
  if (!value->empty()) return std::unexpected(Error::corrupt("scalar index entry"));
  return true;
}

}  // namespace zorvial::engine
