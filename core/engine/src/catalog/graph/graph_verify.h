// The graph catalog check of an open, an admission and a rollback restore: the graph header,
// edge-id allocator and name records whole and consistent, and no graph record that the
// header's feature bits do not admit. Reads only; the first inconsistency is the answer.
//
// Terms: a tag is present when the first key at or after the one-byte key [tag] starts with
// it; a scan of a tag takes the entries from [tag] until the first key that does not start
// with it. Replica reads are the agreement read of catalog/format/replica_read.h; a name
// descriptor copy of another kind or id than the one asked for counts as damaged.
//
// What a passing store holds:
//   (1) no endpoint set (0x7E) without the endpoint feature; no edge-id allocator (0x09)
//       without the edge identity feature, which itself requires the graph feature;
//   (2) without the graph feature, no header (0x06), name descriptor (0x07), name lookup
//       (0x12) or edge record (0x71, 0x72);
//   (3) with it, an agreed header, and with edge identities an agreed allocator; replica keys
//       of exactly two bytes naming copies 0..2; no record of an unknown version;
//   (4) every decodable name descriptor under a well-formed key of its own kind and id, with
//       a lookup that maps its name back to its id;
//   (5) every lookup well formed, below its kind's allocator, agreeing with its descriptors,
//       and as many lookups of each kind as the header counts.
// Edge records are never read, only tested for presence. Cost: at most 24576 descriptor
// entries and 4096 lookups per kind, each with a few point reads.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/graph/graph_records.h"

namespace zorvial::engine {

class PageWalStore;

// The three flags are the header's bits 0x2 (graph), 0x4000 (endpoint sets) and 0x40000
// (edge identities), all false for a first-form header. Errors: Corrupt with the reason of the
// first violation ("graph endpoint sets exist without the endpoint feature", "edge identity
// feature declared without the graph feature", "graph edge-id allocator replica key", "graph
// edge-id allocator exists without the edge identity feature", "graph metadata exists without
// graph feature", "graph header replica key", "graph descriptor bound exceeded", "graph
// descriptor key", "graph descriptor key identity", "graph descriptor key/value identity",
// "orphan graph name descriptor", "graph name lookup key", "graph name lookup identity",
// "graph name lookup mismatch", "graph name count exceeds product limit", "graph name count
// mismatch", the replica read's and the key integer's texts, UTF-8 texts); the decoders'
// Unsupported; Kernel (StorePoisoned, or a failed read), Unsupported for a kernel
// UnsupportedFormat.
[[nodiscard]] Result<void> verify_graph_catalog(PageWalStore& store, bool graph_feature,
                                                bool endpoint_feature, bool edge_identity_feature);

// The agreed descriptor of name (kind, id) from its three copies; equal copies have equal
// names. Errors: those of the replica read.
[[nodiscard]] Result<GraphName> read_graph_name_replicas(PageWalStore& store, uint8_t kind,
                                                         uint64_t id);

}  // namespace zorvial::engine
