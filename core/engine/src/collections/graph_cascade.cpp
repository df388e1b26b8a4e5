#include "engine/collections/graph_cascade.h"

#include "engine/collections/catalog.h"

namespace zorvial::engine {

// Placeholder until the edge writes land: without the graph feature no edge can exist.
Result<void> cascade_graph_delete(Database& db, EntityId) {
  if ((db.feature_word() & feature::kGraph) == 0) return {};
  return std::unexpected(Error::unsupported("graph edges are not available yet"));
}

Result<void> retire_endpoint_keys(Database&, std::span<const EdgeKey>) { return {}; }

Result<bool> delete_edge_row(Database&, const EdgeKey&, uint64_t, bool) {
  return std::unexpected(Error::unsupported("graph edges are not available yet"));
}

}  // namespace zorvial::engine
