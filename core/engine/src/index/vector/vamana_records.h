// The records of a Vamana graph index ("VamanaGraphV1"): one node record and one adjacency
// record per node, and one graph header per index, all in the store's main tree.
//
// Terms: a node is one row that holds the indexed vector; its id is the row's entity sequence
// (the index names the collection). Node id 0 is never a row: its node key holds the header.
//
// Keys (catalog_keys.h; ord(n) the order-preserving key integer):
//   node record      '}' ord(index) ord(node)  -> the QuantizedVector value of the row's vector
//   graph header     '}' ord(index) 81 00      -> VamanaGraphHeader (sorts first in the range)
//   adjacency record 7F  ord(index) ord(node)  -> the node's edges
//
// Adjacency value: a u16 BE (pruned edges), b u16 BE (pending edges), then a + b edges of 12
// bytes: neighbour id u64 BE, then the binary32 pattern of the Euclidean distance between the
// two nodes' dequantized vectors, BE. `pruned` holds what the node's last robust prune kept
// (at most 48), `pending` the edges appended since, in order of arrival.
//   (1) a + b <= 96 and the length is exactly 4 + 12 (a + b);
//   (2) no neighbour id is 0 or the node's own id, and none occurs twice across both lists;
//   (3) edges are symmetric: the writers (vamana_insert, vamana_remove) keep both directions.
//
// Header value, 30 bytes: version 01, degree 30 (48), search list 00 64 (100), alpha x 100
// 00 78 (120), then entry, count and watermark as u64 BE.
//   (4) entry is 0 exactly when count is 0, and watermark <= count; no header reads as the
//       empty graph (0, 0, 0).
//   (5) The three parameters are fixed by the format: other values are Unsupported, and the
//       algorithms use the constants below instead of reading them back.
//
// Reads go through the handle's view of the transaction (Failed when the handle is poisoned);
// writes through require_writer and writer_put. Kernel errors become engine errors
// (Error::from_kernel).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr size_t kVamanaDegree = 48;    // edges kept by one robust prune
inline constexpr size_t kVamanaMaxEdges = 96;  // pruned + pending of one node
inline constexpr uint64_t kVamanaSearchList = 100;
inline constexpr double kVamanaAlpha = 1.2;
inline constexpr size_t kVamanaEdgeSize = 12;
inline constexpr size_t kVamanaHeaderSize = 30;

struct VamanaEdge {
  uint64_t node = 0;
  float distance = 0;
  bool operator==(const VamanaEdge&) const = default;
};

struct VamanaGraphHeader {
  uint64_t entry = 0;
  uint64_t count = 0;
  uint64_t watermark = 0;
  bool operator==(const VamanaGraphHeader&) const = default;
};

// A loaded node: its record and both edge lists in stored order.
struct VamanaNode {
  std::vector<uint8_t> record;
  std::vector<VamanaEdge> pruned;
  std::vector<VamanaEdge> pending;

  size_t edge_count() const { return pruned.size() + pending.size(); }
  bool links_to(uint64_t node) const;
  // Removes every edge to `node` from both lists.
  void forget(uint64_t node);
};

struct VamanaAdjacency {
  std::vector<VamanaEdge> pruned;
  std::vector<VamanaEdge> pending;
};

// The dimension of a Vamana graph index over a vector column of 1..16384 lanes. Errors:
// Corrupt "vamana graph descriptor family/kind" for any other descriptor.
[[nodiscard]] Result<uint64_t> vamana_dimension(const IndexDescriptor& descriptor);

// The node record checked in place (the view borrows `value`). Errors (Corrupt, in this
// order): "vamana node record length" (not dimension + 14 bytes), "exact vector locator
// layout" (layout id 0), "vamana node record codec" (the dimension or the scale and codes are
// not what quantize_sidecar produces).
[[nodiscard]] Result<QuantizedVector> decode_vamana_node(kernel::Bytes value, uint64_t dimension);

// The view of a record that decode_vamana_node has already accepted; a record it refuses is a
// broken invariant (panic).
QuantizedVector checked_vamana_node(kernel::Bytes record, uint64_t dimension);

// The adjacency value of the two lists; the caller keeps their sum within 96.
std::vector<uint8_t> encode_vamana_adjacency(const std::vector<VamanaEdge>& pruned,
                                             const std::vector<VamanaEdge>& pending);
// The lists of node `node`'s adjacency value. Errors (Corrupt): "vamana adjacency record
// length" (below 4 bytes), "vamana node degree" (more than 96 edges, or a length that is not
// 4 + 12 per edge), "vamana node neighbour identity" (an id 0 or `node`), "vamana node
// duplicate neighbour".
[[nodiscard]] Result<VamanaAdjacency> check_vamana_adjacency(kernel::Bytes value, uint64_t node);
// check_vamana_adjacency's checks and errors, the edges (`pruned` then `pending`) into `edges`
// (replacing what it held, its buffer reused), answering the number of `pruned` edges. On an
// error `edges` holds what was read so far.
[[nodiscard]] Result<size_t> check_vamana_edges_into(kernel::Bytes value, uint64_t node,
                                                     std::vector<VamanaEdge>& edges);

std::vector<uint8_t> encode_vamana_header(const VamanaGraphHeader& header);
// Errors: Corrupt "vamana graph header length", Unsupported "vamana graph header version",
// Unsupported "vamana graph degree/search list/alpha", Corrupt "vamana graph header
// entry/count" (invariant 4 broken).
[[nodiscard]] Result<VamanaGraphHeader> decode_vamana_header(kernel::Bytes value);

// The index's header; (0, 0, 0) without a record. Errors: Failed (poisoned handle), the
// lookup's Kernel / Unsupported, decode_vamana_header's.
[[nodiscard]] Result<VamanaGraphHeader> read_vamana_header(Database& db, IndexId index);

// Each writes one record as given, unchecked. Errors: Failed (poisoned handle), ReadOnly, the
// put's Kernel / Unsupported (a failed put poisons the store).
[[nodiscard]] Result<void> write_vamana_header(Database& db, IndexId index,
                                               const VamanaGraphHeader& header);
[[nodiscard]] Result<void> write_vamana_node(Database& db, IndexId index, uint64_t node,
                                             kernel::Bytes record);
[[nodiscard]] Result<void> write_vamana_adjacency(Database& db, IndexId index, uint64_t node,
                                                  const std::vector<VamanaEdge>& pruned,
                                                  const std::vector<VamanaEdge>& pending);
// An encoded adjacency value, as write_vamana_adjacency writes it.
[[nodiscard]] Result<void> write_vamana_adjacency_value(Database& db, IndexId index, uint64_t node,
                                                        kernel::Bytes value);

// Node `node` with its edges, or none when it has no node record (an adjacency record alone
// does not make a node). Errors: Failed (poisoned handle), the lookups' Kernel / Unsupported,
// decode_vamana_node's, Corrupt "vamana node has no adjacency record", check_vamana_adjacency's.
[[nodiscard]] Result<std::optional<VamanaNode>> load_vamana_node(Database& db, IndexId index,
                                                                 uint64_t dimension, uint64_t node);

// The node id of a key in a node range: none when the key lies outside the range under
// `prefix`; `trailing` when bytes follow the id. Errors: Corrupt "vamana node key" when the id
// does not decode.
struct VamanaNodeKey {
  uint64_t node = 0;
  bool trailing = false;
};
[[nodiscard]] Result<std::optional<VamanaNodeKey>> decode_vamana_node_key(kernel::Bytes key,
                                                                          kernel::Bytes prefix);

// The value under `key` in the transaction's view (a graph a build holds in memory answers for
// its own keys, vamana_build_graph.h), or none. Errors: Failed (poisoned handle),
// Kernel / Unsupported from the lookup.
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> vamana_get(Database& db,
                                                                     kernel::Bytes key);

}  // namespace zorvial::engine
