// The handle's calls on the graph dictionary: the graph header read through the handle's
// graph header cache, and the writes of the header and of one interned name. The records,
// their keys and codecs are index/graph/catalog/graph_records.h and store/catalog/catalog_keys.h.
//
// Graph header cache (Database::graph_header_cache): the last header read or written, or
// nothing. (1) It is filled by a successful read and by a header write that put all three
// copies; (2) a header write empties it before its first put, so a failed write leaves it
// empty; (3) the catalog restore after a rollback empties it.
//
// The callers (name interning) keep every name 1..128 bytes, the counts at 4096 or below and
// each allocator at its count plus one; nothing here validates them.
#pragma once

#include "engine/collections/database.h"
#include "engine/index/graph/catalog/graph_records.h"
#include "engine/lib/error.h"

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

}  // namespace zorvial::engine
