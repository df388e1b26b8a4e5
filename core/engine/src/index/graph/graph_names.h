// The graph name dictionary read whole, for the catalog listings of edge types and contexts:
// every lookup record in key order, each checked, under a bound on the number read.
//
// Lookup record: key 12 kind name (kind 0 edge type, 1 graph context; the name's UTF-8 bytes),
// value ord(id) with a nonzero id and nothing after it. Key order puts every edge type before
// every context and orders each kind by the bytes of its names. The base context (id 0) has no
// record.
//
// Thread-safety: the handle's; reads the open transaction's view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::engine {

// At most this many lookup records, of both kinds together, are read: twice the names a kind
// may hold, so a valid dictionary always fits.
inline constexpr size_t kGraphNameReadBound = 8192;

struct GraphNameEntry {
  uint64_t id = 0;
  std::string name;
  bool operator==(const GraphNameEntry&) const = default;
};

struct GraphNames {
  std::vector<GraphNameEntry> edge_types;  // dictionary key order
  std::vector<GraphNameEntry> contexts;    // dictionary key order
};

// Every lookup record of the dictionary. The caller checks the graph feature first; without it
// the dictionary holds no record. Errors: Failed (poisoned handle), the cursor's Kernel /
// Unsupported; Corrupt "graph name lookup key" (a key of the tag alone or a kind above 1),
// "graph name dictionary bound exceeded" (a record past the 8,192th), "graph name lookup
// encoding" (a name that is not UTF-8), decode_ord_u64's texts for a value that does not decode,
// and "graph name lookup value" for an id of 0 or bytes after it; checked in that order per
// record, the first failure ending the read.
[[nodiscard]] Result<GraphNames> read_graph_names(Database& db);

}  // namespace zorvial::engine
