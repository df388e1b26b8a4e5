// The graph's catalog records: the graph header (name allocators and counts), graph name
// descriptors, the edge-id allocator, and the edge-table binding section of a catalog
// descriptor. Keys: store/catalog/catalog_keys.h.
//
// Graph header payload, 28 bytes big-endian: encoding u16 (1), flags u16 (1), edge-type name
// allocator u64, graph-context name allocator u64, edge-type count u32, graph-context count u32.
// Name payload, 11 + n bytes: kind u8 (0 edge type, 1 graph context), id u64, length u16 (1..128),
// the UTF-8 name. Edge-id allocator payload: the next edge id, u64, never 0.
// (1) A valid header has each allocator equal to its count plus one, and counts of at most 4096.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/lib/error.h"
#include "engine/lib/ids.h"
#include "engine/store/catalog/metadata_record.h"
#include "kernel/base/bytes.h"

namespace zorvial::engine {

inline constexpr MetadataMagic kGraphHeaderMagic = metadata_magic("Z7GRF01");
inline constexpr MetadataMagic kGraphNameMagic = metadata_magic("Z7GNM01");
inline constexpr MetadataMagic kEdgeIdAllocatorMagic = metadata_magic("Z7GEI01");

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

// The binding section of an edge table's catalog descriptor.
struct EdgeTableBinding {
  struct Reference {
    std::string column;
    CollectionId collection;
    bool operator==(const Reference&) const = default;
  };
  struct Ends {
    std::string source_column;
    std::string destination_column;
    EdgeTypeId edge_type;
    std::string property_graph;  // 0..255 bytes
    bool operator==(const Ends&) const = default;
  };
  std::vector<Reference> references;
  std::vector<std::string> key_columns;
  std::optional<Ends> ends;
  bool operator==(const EdgeTableBinding&) const = default;
};

}  // namespace zorvial::engine
