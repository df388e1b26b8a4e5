// CatalogDescriptor: the catalog record of one collection (name, layout, timestamps flag,
// declared types, column rules, schema, edge-table binding, drop state), stored as three
// replicated "Z7CAT01" records under 01 copy ord(collection).
//
// Payload, integers big-endian:
//   0 collection id u32 | 4 layout id u32 | 8 flags u8 (0x01 timestamps, 0x02 dropping,
//   0x04 declared types, 0x08 column rules, 0x10 schema, 0x20 edge-table binding) |
//   dropping only: 9 phase u8, 10 mode u8, 11 entries removed u64 |
//   then the name: raw to the end when no section follows, else u16 length + bytes, followed
//   by the sections in flag order (declared types, column rules, schema, binding).
// (1) Descriptors are rewritten whole, never edited in place.
// (2) A stored descriptor never names the schema "public": the default schema is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/graph/catalog/graph_records.h"
#include "engine/lib/column_rule.h"
#include "engine/lib/error.h"
#include "engine/lib/ids.h"
#include "engine/store/catalog/metadata_record.h"
#include "kernel/base/bytes.h"

namespace zorvial::engine {

inline constexpr MetadataMagic kCatalogDescriptorMagic = metadata_magic("Z7CAT01");

// The phases of a collection drop; their names are what the DROPPING refusal prints.
enum class DropPhase : uint8_t { Indexes = 0, VectorSidecars = 1, Rows = 2, ExternalKeyMappings = 3, Descriptor = 4 };
enum class DropMode : uint8_t { Restrict = 0, Cascade = 1 };
// "indexes", "vector sidecars", "rows", "external-key mappings", "descriptor".
const char* drop_phase_name(DropPhase phase);

struct DropState {
  uint64_t entries_removed = 0;
  DropPhase phase = DropPhase::Indexes;
  DropMode mode = DropMode::Restrict;
  bool operator==(const DropState&) const = default;
};

struct CatalogDescriptor {
  std::string name;
  std::vector<DeclaredType> declared_types;
  std::vector<ColumnRule> column_rules;
  std::optional<std::string> schema;
  std::optional<EdgeTableBinding> binding;
  std::optional<DropState> drop;
  CollectionId collection;
  uint32_t layout_id = 0;
  bool timestamps = false;
  bool operator==(const CatalogDescriptor&) const = default;
};

class Database;

// The payload of `descriptor`, checked: InvalidInput with the writer's refusal texts.
[[nodiscard]] Result<std::vector<uint8_t>> encode_catalog_descriptor(const CatalogDescriptor& descriptor);
// Validates and encodes, then writes the three copies through the writer, then makes the
// descriptor the content of the descriptor cache. Every refusal comes before the first put.
[[nodiscard]] Result<void> write_catalog_descriptor(Database& db, const CatalogDescriptor& descriptor);
// One 2081-byte record: the envelope's errors, then Corrupt with the decoder's texts (or the
// binding's Unsupported "edge table tail version {}").
[[nodiscard]] Result<CatalogDescriptor> decode_catalog_descriptor(kernel::Bytes record);
// 1..63 bytes, not "public", "information_schema" or "pg_..." (ASCII case ignored).
[[nodiscard]] Result<void> check_schema_name(std::string_view name);

}  // namespace zorvial::engine
