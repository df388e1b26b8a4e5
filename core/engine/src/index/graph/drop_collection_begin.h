// The first half of a collection drop: its start, where the graph has its say (edge tables
// that reference the collection, an edge table a property graph declared, a drop already in
// flight and, under RESTRICT, edges that still touch the collection's rows). On success the
// collection is DROPPING and committed as such. The second half, drop_collection_step in
// writes/drop_collection_steps.h, then removes it in bounded steps; it lives above
// this folder because its steps reach every index family.
//
// (1) Every refusal comes before the first write and leaves the writer usable.
// (2) At most one drop is in flight per handle (Database::dropping), mirrored by the header's
//     feature bit 0x200 so that a reopened store knows a drop is pending.
// (3) The RESTRICT probe costs at most kRestrictProbeSeeks seeks per edge direction, whatever
//     the number of edges: each seek finds one (entity, context) pair and skips the rest of it.
// Runs on the single writer's thread; takes no lock.
#pragma once

#include <cstddef>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::engine {

// The RESTRICT edge probe's seeks per direction.
inline constexpr size_t kRestrictProbeSeeks = 1024;

struct EdgeContextProbe {
  std::vector<GraphContextId> contexts;  // distinct, ascending
  bool stopped = false;                  // a direction used up its seeks
  bool operator==(const EdgeContextProbe&) const = default;
};

// The graph contexts of the edges that leave (0x71) or reach (0x72) rows of `collection`;
// nothing without the graph feature. Errors: Failed (poisoned handle) before each seek; the
// cursor's Kernel; read_graph_header's; decode_edge_key's Corrupt; Corrupt "stored edge has
// unknown type/context identity" for an edge type of 0 or at or past the edge-type allocator,
// or a context at or past the context allocator.
[[nodiscard]] Result<EdgeContextProbe> probe_edge_contexts(Database& db, CollectionId collection);

// Starts the drop of `collection` and commits. Refusals, in this order, none of which writes:
// ReadOnly; Failed (poisoned); InvalidInput "commit pending writes before dropping a
// collection"; "collection `{name}` is already DROPPING; DROP TABLE {table} CASCADE finishes
// its drop before another starts" (the drop in flight, this collection's or another's, named
// as dropping_table_name gives it; the errors of loading its descriptor); catalog_entry's
// errors; with the edge-table feature, "`{name}` cannot be dropped while edge table `{table}`
// references it" (the first such table in name order, without its schema), and the errors of
// that walk; "`{name}` is an edge table a property graph declared: dropping one is not
// supported yet; its edges stay under its label"; under Restrict, probe_edge_contexts' errors,
// the context names' read errors and "RESTRICT: `{name}` cannot be dropped while graph edges
// reference its rows; {n} context(s) hold such edges: `{c1}`, `{c2}`{suffix}. Drop the edges,
// or ask for CASCADE." (context 0 shown as "(base graph)"; suffix " (the probe stopped after
// 1024 seeks per direction; there may be more)" when the probe stopped). Then a flush of
// earlier uncommitted work (its error returned), and the marking commit, whose failure
// poisons the handle.
[[nodiscard]] Result<void> begin_drop_collection(Database& db, CollectionId collection,
                                                 DropMode mode);

// The marking commit: sets the header's drop-in-flight bit (a first-form header becomes
// 0x201, index allocator 1, count 0), writes `descriptor` (which carries its drop state),
// records the collection as the drop in flight and commits. Errors: the header read's and
// write's, write_catalog_descriptor's, flush_allocators'. Does not poison; the caller does.
[[nodiscard]] Result<void> mark_collection_dropping(Database& db,
                                                    const CatalogDescriptor& descriptor);

}  // namespace zorvial::engine
