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

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/format/metadata_record.h"
#include "core/engine/src/catalog/format/payload_cursor.h"
#include "core/engine/src/catalog/graph/graph_records.h"
#include "core/engine/src/schema/column_rule.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr MetadataMagic kCatalogDescriptorMagic = metadata_magic("Z7CAT01");

// The phases of a collection drop; their names are what the DROPPING refusal prints.
enum class DropPhase : uint8_t {
  Indexes = 0,
  VectorSidecars = 1,
  Rows = 2,
  ExternalKeyMappings = 3,
  Descriptor = 4
};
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

// The payload of `descriptor`. Refusals (InvalidInput), in the order of the sections: "at
// most 65535 declared column types", "declared column type entries are 1..255 bytes", "at most
// 65535 column rules", "a column rule names a field of 1..255 bytes", "the column rule for
// `{field}` sets neither a DEFAULT nor NOT NULL", "a uuid5 name is at most 255 bytes",
// check_schema_name's texts, then encode_edge_table_binding's. The name, the collection id and
// the layout id are not checked: the callers have.
// REQUIRES: every text of the descriptor is valid UTF-8.
[[nodiscard]] Result<std::vector<uint8_t>> encode_catalog_descriptor(
    const CatalogDescriptor& descriptor);
// Encodes and wraps the descriptor (InvalidInput "metadata too large" past the envelope), then
// writes its three copies through the writer (Failed, ReadOnly, kernel failures; the first ends
// the write and leaves the descriptor slot as it was), then makes a copy of it the content of
// the descriptor slot. Every refusal comes before the first put.
[[nodiscard]] Result<void> write_catalog_descriptor(Database& db,
                                                    const CatalogDescriptor& descriptor);
// One 2081-byte record: the envelope's errors, then the first of Corrupt "catalog fields",
// "catalog drop tail", "catalog drop phase", "catalog drop mode", "catalog tail", the UTF-8
// failure texts, "catalog declared type entry", the column rule's errors, "catalog schema tail",
// the binding's errors (among them Unsupported "edge table tail version {}"), "catalog declared
// type tail" (bytes after the last section), "catalog domain" (a zero id, a name not 1..255
// bytes).
[[nodiscard]] Result<CatalogDescriptor> decode_catalog_descriptor(kernel::Bytes record);
// One column rule of the rules section: field name (u8 length, 1..255), rule byte (0x01 NOT
// NULL, 0x02 a generator follows, 0x04 the row's key), generator kind u8 and, for uuid5, 16
// namespace bytes and a u8-length name. Errors (Corrupt): "catalog column rule entry" (empty
// field name, rule byte of 8 or more), "catalog column rule decides nothing" (rule byte 0),
// "catalog column rule generator" (kind outside 1..4), the cursor's "catalog tail" and UTF-8 texts.
[[nodiscard]] Result<ColumnRule> decode_column_rule(PayloadCursor& cursor);
// 1..63 bytes, else InvalidInput "a schema name must contain 1..63 UTF-8 bytes"; after ASCII
// lower-casing not "public", "information_schema" or "pg_...", else InvalidInput "unacceptable
// schema name `{name}`: `public`, `information_schema` and the `pg_` prefix are reserved".
[[nodiscard]] Result<void> check_schema_name(std::string_view name);

}  // namespace zorvial::engine
