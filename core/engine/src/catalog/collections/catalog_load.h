// The catalog checks every road into a database runs (the writer's open, a snapshot admission,
// the restore after a rollback), and the dropping collection they find.
//
// verify_typed_catalog runs after the WAL replay and before anything is published: the
// collection header, the index catalog and the graph catalog, stopping at the first failure,
// so a damaged or inconsistent catalog is never opened and never published.
#pragma once

#include <cstdint>
#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/catalog.h"
#include "core/kernel/src/error/kernel_error.h"

namespace zorvial::engine {

class Database;
class PageWalStore;

// The three checks on the store; the header on success. The failing check's engine error, as
// it is (the hook form below wraps it for the store).
[[nodiscard]] Result<CollectionHeader> check_typed_catalog(PageWalStore& store);

// The hook form: on failure `detail` holds the engine error and the answer is Corrupt {0,
// "typed-collection catalog refused before open"}, which the opening code replaces by it.
[[nodiscard]] kernel::KResult<CollectionHeader> verify_typed_catalog(PageWalStore& store,
                                                                     std::optional<Error>& detail);

// The collection whose drop is in flight: none without reading when the header declares no
// drop (no feature word, or bit 0x200 clear); otherwise the lowest collection id, among the
// ids of all three descriptor copy ranges, whose agreed descriptor carries a drop state.
// Errors: Kernel(StorePoisoned), the cursor's and decoders' errors, Corrupt "catalog replica
// key", "out of range integral type conversion attempted", and Corrupt "collection header
// declares a drop in flight and no collection is DROPPING".
[[nodiscard]] Result<std::optional<CollectionId>> find_dropping_collection(PageWalStore& store,
                                                                           bool has_feature_word,
                                                                           uint64_t feature_word);

// Loads what an open keeps of the catalog into the database: its dropping collection.
[[nodiscard]] Result<void> load_catalog(Database& db);

}  // namespace zorvial::engine
