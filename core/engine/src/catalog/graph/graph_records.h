// This folder: the graph's catalog records, which the collection catalog reads and verifies at
// every open: the graph header, name and edge-id allocator codecs (this file); the edge record key
// and property codecs (edge_codec.h); the reverse-record check and context names (edge_lookups.h);
// the edge-table binding codec (edge_table_binding.h); the column-rule check (column_check.h) and
// the schema check (schema_check.h); and the graph catalog verification (graph_verify.h).
//
// The graph's catalog records: the graph header (name allocators and counts), graph name
// descriptors, the edge-id allocator, and the edge-table binding section of a catalog
// descriptor. Keys: catalog/format/catalog_keys.h.
//
// Graph header payload, 28 bytes big-endian: encoding u16 (1), flags u16 (1), edge-type name
// allocator u64, graph-context name allocator u64, edge-type count u32, graph-context count u32.
// Name payload, 11 + n bytes: kind u8 (0 edge type, 1 graph context), id u64, length u16 (1..128),
// the UTF-8 name. Edge-id allocator payload: the next edge id, u64, never 0.
// (1) A valid header has each allocator equal to its count plus one, and counts of at most 4096.
// (2) A valid name has kind 0 or 1, a nonzero id and 1..128 bytes of UTF-8.
// (3) A record of another version of a family (same first five magic bytes, e.g. "Z7GRF02") is
//     Unsupported once its envelope is intact, so a newer file refuses instead of passing as
//     damage; a damaged one reports the envelope's error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/format/metadata_record.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr MetadataMagic kGraphHeaderMagic = metadata_magic("Z7GRF01");
inline constexpr MetadataMagic kGraphNameMagic = metadata_magic("Z7GNM01");
inline constexpr MetadataMagic kEdgeIdAllocatorMagic = metadata_magic("Z7GEI01");
// At most this many names of each kind, each of 1..kGraphNameMax UTF-8 bytes.
inline constexpr uint32_t kGraphNamesPerKind = 4096;
inline constexpr size_t kGraphNameMax = 128;

struct GraphHeader {
  uint64_t edge_type_allocator = 1;
  uint64_t context_allocator = 1;
  uint32_t edge_type_count = 0;
  uint32_t context_count = 0;
  bool operator==(const GraphHeader&) const = default;
};

struct GraphName {
  std::string name;
  uint64_t id = 0;
  uint8_t kind = 0;  // 0 edge type, 1 graph context
  bool operator==(const GraphName&) const = default;
};

// The binding section of an edge table's catalog descriptor (byte form:
// edge_table_binding.h): the REFERENCES columns with the collections they point at, the PRIMARY
// KEY columns, and, once a property graph has declared the table, its two end columns, its edge
// type and the graph's name. Column names are 1..255 bytes; a REFERENCES column is TEXT.
struct EdgeTableBinding {
  struct Reference {
    std::string column;
    CollectionId collection;
    bool operator==(const Reference&) const = default;
  };
  struct Declaration {
    std::string source;       // the reference column of the source end
    std::string destination;  // the reference column of the destination end
    EdgeTypeId edge_type;     // never 0
    std::string graph;        // the declaring property graph, 0..255 bytes
    bool operator==(const Declaration&) const = default;
  };
  std::vector<Reference> references;  // declaration order, 1..255
  std::vector<std::string> key;       // PRIMARY KEY columns, 0..255
  std::optional<Declaration> declaration;
  bool operator==(const EdgeTableBinding&) const = default;
};

// The graph header in its "Z7GRF01" envelope (encoding 1, flags 1). Nothing is validated: the
// interning code keeps the header valid. Errors: none in practice (the payload is 28 bytes).
[[nodiscard]] Result<std::vector<uint8_t>> encode_graph_header(const GraphHeader& header);

// One graph header copy. Errors: the envelope's Corrupt texts; Unsupported "graph header
// encoding" (another version), "graph header payload of {} bytes" (not 28), "graph encoding {}
// flags 0x{}" (encoding in decimal, flags in lower-case hexadecimal, when either is not 1);
// Corrupt "graph name allocator/count" when (1) fails.
[[nodiscard]] Result<GraphHeader> decode_graph_header(kernel::Bytes record);

// The next edge id in its "Z7GEI01" envelope. Nothing is validated.
[[nodiscard]] Result<std::vector<uint8_t>> encode_edge_id_allocator(uint64_t next_edge_id);

// One edge-id allocator copy: the next edge id. Errors: the envelope's Corrupt texts;
// Unsupported "graph edge-id allocator encoding" (another version); Corrupt "graph edge-id
// allocator length" (a payload other than 8 bytes), "graph edge-id allocator is zero".
[[nodiscard]] Result<uint64_t> decode_edge_id_allocator(kernel::Bytes record);

// A name descriptor in its "Z7GNM01" envelope. REQUIRES: the caller checked the name (2);
// InvalidInput "metadata too large" is the only error, for a name far past the limit.
[[nodiscard]] Result<std::vector<uint8_t>> encode_graph_name(const GraphName& name);

// One name descriptor copy. Errors: the envelope's Corrupt texts; Unsupported "graph name
// descriptor encoding" (another version); Corrupt "short graph name descriptor" (a payload of 11
// bytes or fewer), "graph name descriptor fields" (kind, id or length outside (2), or a payload
// that is not 11 + length bytes), or the UTF-8 failure's text.
[[nodiscard]] Result<GraphName> decode_graph_name(kernel::Bytes record);

}  // namespace zorvial::engine
