/*
 * Answers two questions through a caller-supplied lookup: whether an edge is stored with its
 * matching reverse record, and what a graph context is called. Edge records are single lookups
 * made through read, while context names go through the three-copy agreement read.
 */
#include "core/engine/src/catalog/graph/edge_lookups.h"

#include <optional>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/catalog/graph/graph_records.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

Result<std::optional<std::vector<uint8_t>>> read(const MainTreeLookup& lookup, const Key& key) {
  auto found = ZV_TRY(lookup(Bytes(key.data(), key.size())));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return std::move(*found);
}

}  // namespace

Result<bool> check_reverse_edge(const MainTreeLookup& lookup, const EdgeKey& edge,
                                uint64_t edge_id) {
  auto primary = ZV_TRY(read(lookup, edge_record_key(kPrimaryEdgeTag, edge, edge_id)));
  auto reverse = ZV_TRY(read(lookup, edge_record_key(kReverseEdgeTag, edge, edge_id)));
  // Both records are fetched before either is judged, so a reverse record left without its primary
  // is reported as corruption rather than as a missing edge.
  if (!primary) {
    if (reverse)
      return std::unexpected(Error::corrupt("reverse edge without authoritative primary"));
    return false;
  }
  // The properties are decoded only to prove that they can be; the result is dropped.
  ZV_TRY(decode_edge_properties(Bytes(primary->data(), primary->size())));
  if (!reverse || !reverse->empty())
    return std::unexpected(Error::corrupt("missing/nonempty reverse edge marker"));
  return true;
}

Result<std::string> graph_context_name(const MainTreeLookup& lookup, GraphContextId context) {
  if (context.value == 0) return std::string("(base graph)");
  auto decode = [context](Bytes record) -> Result<GraphName> {
    GraphName name = ZV_TRY(decode_graph_name(record));
    // A descriptor carrying another kind or id is an error for this copy only: read_replicated
    // skips it and tries the next copy.
    if (name.kind != kGraphContextName || name.id != context.value)
      return std::unexpected(Error::corrupt("graph name descriptor identity"));
    return name;
  };
  GraphName name = ZV_TRY(read_replicated<GraphName>(
      lookup,
      [context](uint8_t copy) {
        return graph_name_descriptor_key(kGraphContextName, copy, context.value);
      },
      decode));
  return std::move(name.name);
}

}  // namespace zorvial::engine
