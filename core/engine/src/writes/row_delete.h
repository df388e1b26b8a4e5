// Row delete: one row, named by its collection and external key, removed with everything that
// hangs off it: its incident graph edges, its index entries, its vector sidecars, the row
// record, the external-key mapping and one unit of the collection's live row count.
//
// Order (fixed): the edges, then the index entries while the record and sidecars still exist,
// then the sidecars, the record, and last the mapping. Then the transaction's sequence map
// learns of the deletion, and the live row count delta drops by one.
//
// Sequence map deleted set: a row inserted by this transaction (its sequence in the entry's
// [first, next)) and deleted again is recorded in the entry's deleted set, which the graph's
// endpoint test reads. The set holds at most kMaxDeletedSequences: the addition that would make
// it hold one more moves the entry's first sequence past the largest one in the set (staying at
// the u64 maximum) and empties the set, so every sequence below the new first is looked up in
// the store again.
//
// Runs in the single writer's open transaction on the caller's thread; nothing is durable
// before the commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// True when a row was deleted, false when no row of the collection has the key (nothing
// written). Errors: Failed (poisoned) or ReadOnly, changing nothing; then, with the
// pending-writes flag set, resolve_external_key's (not poisoning); cascade_graph_delete's (the
// cascade poisons the writer itself once it has removed something); and, poisoning the writer,
// write_row_and_indexes', the deletes' (Kernel, Failed, ReadOnly) and decrement_live_row_count's.
[[nodiscard]] Result<bool> delete_row(Database& db, CollectionId collection, kernel::Bytes key);

// Everything of a delete after the cascade, for a row already fetched with its sidecars: its
// index entries (from `row.document`), its sidecars, the row record, the mapping of
// `row.external_key`, the sequence map and the live row count delta. REQUIRES: the writer check
// passed and the row's incident edges are gone. Errors, all poisoning the writer:
// write_row_and_indexes', the deletes' (Kernel, Failed, ReadOnly), decrement_live_row_count's.
[[nodiscard]] Result<void> remove_fetched_row(Database& db, const ExistingRow& row);

// Fetches rows for remove_fetched_row reading of each stored record only what the removal
// needs: its external key, and of its document the members that the collection's indexes read
// (each index family reads one member of the old document, or none), every part of the record
// checked as a whole read checks it. NotApplicable, having read only the record, for a
// record whose layout has vector fields (their sidecars are read with the whole row), whose
// layout or index list cannot be read, or that does not check or has no "__z7_key" field: the
// caller then reads the whole row, which gives the error. For one statement on the writer's thread:
// the collection's index list is read with the first row.
class RemovalFetch {
 public:
  enum class Outcome : uint8_t { NotApplicable, Gone, Fetched };

  // The row `entity` of `collection` into `row`. Errors: the row read's (Failed, Kernel).
  [[nodiscard]] Result<Outcome> fetch(Database& db, CollectionId collection, EntityId entity,
                                      ExistingRow& row);

 private:
  std::optional<std::vector<std::string>> indexed_fields_;
};

// Records that `sequence` was deleted in the transaction when it lies in the entry's
// [first, next), applying the bound on the deleted set.
void note_deleted_sequence(SequenceMapEntry& entry, uint64_t sequence);

}  // namespace zorvial::engine
