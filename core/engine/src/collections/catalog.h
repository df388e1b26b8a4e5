// The catalog calls the store makes at open, admission and creation.
//
// This is the least the store needs of the collections layer: the database-wide collection
// header with its optional resource policy, and the five calls below. The catalog records
// themselves (collections, layouts, indexes, the graph catalog) arrive with the collections
// layer, which fills these calls in behind the same signatures.
//
// Until then the header is not stored: load_collection_header answers none for every
// database, write_collection_header writes nothing, and load_catalog has nothing to load.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/lib/error.h"

namespace zorvial::engine {

class Database;
class PageWalStore;

// Limits a database carries for its store: byte and page allowances for the writer and a bound
// on snapshot slots.
struct ResourcePolicy {
  uint64_t data_bytes = ~uint64_t{0};
  uint64_t wal_bytes = ~uint64_t{0};
  uint32_t tracked_pages = ~uint32_t{0};
  uint32_t reader_bound = ~uint32_t{0};
};

struct CollectionHeader {
  uint32_t next_collection_id = 1;
  uint32_t next_layout_id = 1;
  std::optional<ResourcePolicy> policy;
};

// The header from its replicas in the main tree, or none when the database holds none yet.
[[nodiscard]] Result<std::optional<CollectionHeader>> load_collection_header(PageWalStore& store);
// Checks the header and the index and graph catalogs; writes nothing. On failure: Corrupt
// {0, "typed-collection catalog refused before open"}, with the detailed error in `detail`.
[[nodiscard]] kernel::KResult<std::optional<CollectionHeader>> verify_typed_catalog(PageWalStore& store,
                                                                                    std::optional<Error>& detail);
// Loads and checks the catalog records into the database; called last by every open.
[[nodiscard]] Result<void> load_catalog(Database& db);
// Writes the three header replicas into the main tree (dirty pages, nothing committed).
[[nodiscard]] Result<void> write_collection_header(Database& db, uint32_t next_collection_id,
                                                   uint32_t next_layout_id);
// Writes the transaction's pending allocator records, then commits.
[[nodiscard]] Result<void> flush_allocators(Database& db);

}  // namespace zorvial::engine
