// The database-wide collection header: the collection and layout id allocators, the feature
// word that admits record families, the index id allocator and count, and an optional resource
// policy. Three replicated records under 00 00 copy, magic "Z7COLL1" (first form) or "Z7COLL2"
// (second form, with the index fields).
//
// Payload, integers big-endian, the policy block little-endian:
//   0 next collection id u32 | 4 next layout id u32 | second form: 8 feature word u64 |
//   16 index allocator u64 | 24 index count u32 | then, when present, the 56-byte policy
//   block: "Z7LIMIT1", data_bytes, wal_bytes, tracked_pages, readers, record limit, further.
// Valid payload sizes: 8 and 64 (first form), 28 and 84 (second form).
// (1) Allocators are never 0 and only grow; 4294967295 refuses to hand out.
// (2) Feature word: bit 0 always set, no bit above 20; bits are only ever set, except 0x200
//     (a drop in flight), which the end of a drop clears.
// (3) The index allocator is greater than the index count.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/format/metadata_record.h"
#include "core/engine/src/store/catalog_hooks.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

class Database;
class PageWalStore;

inline constexpr MetadataMagic kHeaderMagic1 = metadata_magic("Z7COLL1");
inline constexpr MetadataMagic kHeaderMagic2 = metadata_magic("Z7COLL2");

// Feature bits of the header's feature word.
namespace feature {
inline constexpr uint64_t kAlways = 0x1;
inline constexpr uint64_t kGraph = 0x2;
inline constexpr uint64_t kExactVector = 0x4;
inline constexpr uint64_t kSpatialPoint = 0x8;
inline constexpr uint64_t kText = 0x10;
inline constexpr uint64_t kQuantizedVector = 0x20;
inline constexpr uint64_t kPackedText = 0x40;
inline constexpr uint64_t kPerIndexTree = 0x80;
inline constexpr uint64_t kSpatialGeometry = 0x100;
inline constexpr uint64_t kDropInFlight = 0x200;
inline constexpr uint64_t kExpressionIndex = 0x400;
inline constexpr uint64_t kDeclaredTypes = 0x800;
inline constexpr uint64_t kColumnRules = 0x1000;
inline constexpr uint64_t kLiveRowCounts = 0x2000;
inline constexpr uint64_t kEndpointSets = 0x4000;
inline constexpr uint64_t kVamanaGraph = 0x8000;
inline constexpr uint64_t kJsonMemberIndex = 0x10000;
inline constexpr uint64_t kSchemas = 0x20000;
inline constexpr uint64_t kEdgeIdentity = 0x40000;
inline constexpr uint64_t kEdgeTables = 0x80000;
// A column rule that makes a field the row's key: a reader without it would take the rule for
// damage.
inline constexpr uint64_t kKeyColumns = 0x100000;
}  // namespace feature

// The stored policy block; the store's view of it is ResourcePolicy.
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

// The policy rules, first failure first: ResourceLimit "invalid resource limits", "total byte
// limit overflow", "page-WAL bounds wal_bytes to 16 MiB", "page-WAL bounds readers to eight
// slots".
[[nodiscard]] kernel::KResult<void> validate_resource_policy(const ResourcePolicyBlock& policy);

// The envelope bytes of a header, and back. Decoding errors: the envelope's; Unsupported for a
// newer version, a payload size it does not know, feature bits it does not know, or a policy
// beyond the page-WAL bounds; Corrupt "header counters", "index allocator/count", or
// "persisted resource policy: {rule}".
[[nodiscard]] Result<std::vector<uint8_t>> encode_collection_header(const CollectionHeader& header);
[[nodiscard]] Result<CollectionHeader> decode_collection_header(kernel::Bytes record);

// The agreed header of the three copies on a store view (the agreement read).
[[nodiscard]] Result<CollectionHeader> load_collection_header(PageWalStore& store);
// The two allocators (next collection id, next layout id) of the agreed header in the
// transaction's view; Failed when the handle is poisoned.
[[nodiscard]] Result<std::pair<uint32_t, uint32_t>> read_collection_header(Database& db);
// Writes the three copies of the header made of the two allocators and the handle's index
// fields and policy; changes nothing in the handle. The first failure is returned (the
// caller poisons the handle).
[[nodiscard]] Result<void> write_collection_header(Database& db, uint32_t next_collection_id,
                                                   uint32_t next_layout_id);

}  // namespace zorvial::engine
