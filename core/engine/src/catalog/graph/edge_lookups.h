// Point reads of the graph's records through a main-tree lookup (the writer's view through
// handle_lookup, or a store view): whether one edge's two records are present and consistent,
// and the printed name of a graph context.
#pragma once

#include <cstdint>
#include <string>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/format/replica_read.h"

namespace zorvial::engine {

// True when the edge's primary record (with decodable properties) and its empty reverse record
// are both present; false when neither is. Errors: the lookup's
// (engine errors as they are, kernel errors converted); decode_edge_properties'; Corrupt
// "missing/nonempty reverse edge marker" (a primary whose reverse is absent or not empty),
// "reverse edge without authoritative primary" (a reverse without its primary).
[[nodiscard]] Result<bool> check_reverse_edge(const MainTreeLookup& lookup, const EdgeKey& edge,
                                              uint64_t edge_id);

// "(base graph)" for context 0; otherwise the name of the context's name descriptor (kind 1),
// read from its three copies by agreement (a copy of another kind or id counts as damaged).
// Errors: the agreement read's (Kernel, Unsupported, Corrupt "conflicting metadata copies",
// "all metadata copies missing or damaged").
[[nodiscard]] Result<std::string> graph_context_name(const MainTreeLookup& lookup,
                                                     GraphContextId context);

}  // namespace zorvial::engine
