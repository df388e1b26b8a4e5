/*
 * Pairs a forward scan of row keys with point reads of locator keys. Each key's tail decodes to an
 * entity, whose sequence then builds the locator key. Passing the last listed entity back as
 * resume continues the list.
 */
#include "core/engine/src/query/exec/rank/missing_vector_walk.h"

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

using kernel::Bytes;

Result<EntityId> decode_entity_key_tail(Bytes key, size_t prefix_size, CollectionId collection) {
  size_t position = prefix_size;
  const uint64_t sequence = ZV_TRY(decode_ord_u64(key, position));
  // The decode advances position, so equality with the key's size proves the sequence came last.
  if (position != key.size() || sequence == 0)
    return std::unexpected(Error::corrupt("entity identity"));
  return EntityId{collection, sequence};
}

QResult<std::vector<EntityId>> walk_missing_vectors(Database& db, IndexId index,
                                                    CollectionId collection,
                                                    const std::optional<EntityId>& resume,
                                                    uint64_t k, BudgetMeter& meter) {
  std::vector<EntityId> missing;
  if (k == 0) return missing;
  // Tested after k, so k = 0 succeeds even on a poisoned handle.
  if (db.poisoned()) return std::unexpected(QueryError(Error::failed()));
  const Key prefix = collection_key_prefix(kRowKeyTag, collection);
  const Key start = resume ? entity_key(*resume) : prefix;
  TxCursor rows = ZV_TRY(tx_cursor_seek(db, Bytes(start)));
  for (;;) {
    std::optional<kernel::EntryView> entry = ZV_TRY(rows.peek());
    if (!entry || !key_has_prefix(entry->key, Bytes(prefix))) break;
    const EntityId entity = ZV_TRY(decode_entity_key_tail(entry->key, prefix.size(), collection));
    // Stepping precedes both continues below; otherwise a skipped row would be peeked again
    // forever.
    rows.step();
    if (resume && entity == *resume) continue;
    ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
    ZV_TRY(meter.charge(BudgetResource::VectorLocators, 1));
    const Key locator_key = exact_locator_key(index, entity.sequence);
    auto locator = ZV_TRY(tx_get(db, Bytes(locator_key)));
    // The outer layer holds a kernel error; the inner one is empty when no locator exists.
    if (!locator)
      return std::unexpected(QueryError(Error::from_kernel(std::move(locator).error())));
    if (*locator) continue;
    missing.push_back(entity);
    // With k = 2, resume 3 and rows 3, 5, 8, 9, where only 5 has a locator, this stops at 9 after
    // three lookups.
    if (missing.size() == k) break;
  }
  return missing;
}

}  // namespace zorvial::engine
