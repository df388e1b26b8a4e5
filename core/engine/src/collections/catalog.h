// The catalog calls the store makes at open, admission and creation.
//
// This is the least the store needs of the collections layer: the database-wide collection
// header with its optional resource policy, and the five calls below, which the store reaches
// through its CatalogHooks (collections/open.h). The catalog records themselves (collections,
// layouts, indexes, the graph catalog) arrive with the collections layer, which fills these
// calls in behind the same signatures.
//
// The header is stored as three replicated metadata records under the main-tree keys
// 0x00 0x00 copy (copy 0..2): envelope magic "Z7COLL1" (first form) or "Z7COLL2" (second
// form, with the index fields). Payload, integers big-endian, the policy block little-endian:
//   0 next collection id u32 | 4 next layout id u32 | second form: 8 feature word u64 |
//   16 index allocator u64 | 24 index count u32 | then, when present, the 56-byte policy
//   block ("Z7LIMIT1", data_bytes, wal_bytes, tracked_pages, readers, record limit, further).
// A reader takes the first good copy and requires every later good copy to agree.
// load_catalog has nothing to load yet.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/lib/error.h"
#include "engine/store/pagewal/catalog_hooks.h"
#include "kernel/base/bytes.h"

namespace zorvial::engine {

class Database;
class PageWalStore;

struct ResourcePolicyBlock {
  uint64_t data_bytes = 0;
  uint64_t wal_bytes = 0;
  uint64_t tracked_pages = 0;
  uint64_t readers = 0;
  uint64_t record_limit = 0;
  uint64_t further_bytes = 0;
  bool operator==(const ResourcePolicyBlock&) const = default;
};

// The second form's index fields.
struct IndexFields {
  uint64_t feature_word = 1;
  uint64_t index_allocator = 1;
  uint32_t index_count = 0;
  bool operator==(const IndexFields&) const = default;
};

struct CollectionHeader {
  uint32_t next_collection_id = 1;
  uint32_t next_layout_id = 1;
  std::optional<IndexFields> index;
  // As stored; `policy` is the store's view of it.
  std::optional<ResourcePolicyBlock> policy_block;
  std::optional<ResourcePolicy> policy;
  bool operator==(const CollectionHeader& o) const {
    return next_collection_id == o.next_collection_id && next_layout_id == o.next_layout_id &&
           index == o.index && policy_block == o.policy_block;
  }
};

// The envelope bytes of a header, and back. Decoding errors: the envelope's, Unsupported
// "typed-collection header payload of {} bytes is not implemented by this binary".
[[nodiscard]] Result<std::vector<uint8_t>> encode_collection_header(const CollectionHeader& header);
[[nodiscard]] Result<CollectionHeader> decode_collection_header(kernel::Bytes record);

// The agreed header of the three copies: Corrupt "conflicting metadata copies" / "all
// metadata copies missing or damaged", Kernel(StorePoisoned), or a newer version's Unsupported.
[[nodiscard]] Result<CollectionHeader> load_collection_header(PageWalStore& store);
// Checks the header and the index and graph catalogs; writes nothing. On failure: Corrupt
// {0, "typed-collection catalog refused before open"}, with the detailed error in `detail`.
[[nodiscard]] kernel::KResult<std::optional<CollectionHeader>> verify_typed_catalog(
    PageWalStore& store, std::optional<Error>& detail);
// Loads and checks the catalog records into the database; called last by every open.
[[nodiscard]] Result<void> load_catalog(Database& db);
// Writes the three header replicas into the main tree (dirty pages, nothing committed).
[[nodiscard]] Result<void> write_collection_header(Database& db, uint32_t next_collection_id,
                                                   uint32_t next_layout_id);
// Writes the transaction's pending allocator records, then commits.
[[nodiscard]] Result<void> flush_allocators(Database& db);

}  // namespace zorvial::engine
