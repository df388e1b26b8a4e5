// The handle's calls on the graph dictionary: the graph header read through the handle's
// graph header cache, and the writes of the header and of one interned name. The records,
// their keys and codecs are catalog/graph/graph_records.h and catalog/format/catalog_keys.h.
//
// Graph header cache (Database::graph_header_cache): the last header read or written, or
// nothing. (1) It is filled by a successful read and by a header write that put all three
// copies; (2) a header write empties it before its first put, so a failed write leaves it
// empty; (3) the catalog restore after a rollback empties it.
//
// The callers (name interning) keep every name 1..128 bytes, the counts at 4096 or below and
// each allocator at its count plus one; nothing here validates them.
//
// Names: 1..128 bytes of UTF-8, compared byte for byte; dense ids from 1 per kind, at most
// kMaxGraphNames of each. The base context has id 0, is named `base` in any ASCII case and
// has no dictionary entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/graph/graph_records.h"

namespace zorvial::engine {

// The graph header: the cached one, else the agreement read of its three copies (which fills
// the cache). Errors: InvalidInput "graph feature is not enabled" when the handle's feature
// word lacks bit 0x2; Failed when the handle is poisoned and the store must be read; the
// agreement read's (Kernel, Unsupported, the decoder's, Corrupt "conflicting metadata copies",
// Corrupt "all metadata copies missing or damaged").
[[nodiscard]] Result<GraphHeader> read_graph_header(Database& db);

// Writes the three header copies, then caches the header. Errors: Failed, ReadOnly, the puts'.
[[nodiscard]] Result<void> write_graph_header(Database& db, const GraphHeader& header);

// Writes the three copies of the name's descriptor, then its lookup record (value ord(id)).
// Errors: Failed, ReadOnly, the encoder's, the puts'; the first failure ends the write.
[[nodiscard]] Result<void> write_graph_name(Database& db, const GraphName& name);

inline constexpr uint32_t kMaxGraphNames = 4096;
inline constexpr size_t kMaxGraphNameBytes = 128;

// InvalidInput "edge type name requires 1..128 UTF-8 bytes" (kind 0) or "graph context name
// requires 1..128 UTF-8 bytes" (kind 1) for a name of 0 or more than 128 bytes.
[[nodiscard]] Result<void> check_graph_name_length(uint8_t kind, std::string_view name);

// True for a four-byte name equal to "base" after ASCII lower-casing.
[[nodiscard]] bool is_base_name(std::string_view name);

// The id of `name` of `kind` through its lookup record and agreed descriptor, or none when it
// has no lookup record. Errors: Failed (poisoned); the lookup's Kernel / Unsupported; the
// integer reader's texts and Corrupt "graph name lookup value" for a value that is not one
// nonzero ord integer; the descriptor's agreement read (a copy of another kind or id is
// damaged); Corrupt "graph name lookup descriptor mismatch" when the agreed name differs.
// A name found is remembered on the handle (Database::graph_name_cache) until the catalog
// restore.
[[nodiscard]] Result<std::optional<uint64_t>> read_graph_name(Database& db, uint8_t kind,
                                                              std::string_view name);

// The edge type of `name`; never creates one. Errors: check_graph_name_length's, then
// read_graph_header's (InvalidInput "graph feature is not enabled"), then read_graph_name's.
[[nodiscard]] Result<std::optional<EdgeTypeId>> lookup_edge_type(Database& db,
                                                                 std::string_view name);

// The name of edge type `id`: the agreement read of its three descriptor copies, a copy of
// another kind or id counted as damaged. Errors: Failed (poisoned) before any read; the
// lookups' Kernel / Unsupported; Corrupt "conflicting metadata copies"; Corrupt "all metadata
// copies missing or damaged" (also for an id never interned).
[[nodiscard]] Result<std::string> read_edge_type_name(Database& db, EdgeTypeId id);

// The graph context of `name`: 0 for the empty name (after read_graph_header); never creates
// one. Errors: read_graph_header's; check_graph_name_length's for more than 128 bytes; then
// read_graph_name's.
[[nodiscard]] Result<std::optional<GraphContextId>> lookup_graph_context(Database& db,
                                                                         std::string_view name);

// Makes sure the graph feature (0x2) and a graph header exist; sets the pending-writes flag.
// With the feature already set it only reads the header. Otherwise the collection header
// gains the bit (a first-form header becomes second-form with feature word 3) and a new
// header (allocators 1, counts 0) is written. Errors: Failed, ReadOnly before anything;
// read_graph_header's; the header writes', which poison the handle.
[[nodiscard]] Result<void> admit_graph_feature(Database& db);

}  // namespace zorvial::engine
