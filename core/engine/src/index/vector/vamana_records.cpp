/*
 * Encodes, checks, reads and writes the records of a Vamana graph: one header, stored under node
 * id 0, and for each node a quantized vector record and an adjacency record. Integers are
 * big-endian, and decoding rejects malformed input with an error. Reads and writes first ask
 * whether a build holds the graph in memory, and otherwise go to the store. Each write reaches its
 * destination first and is then reported to the node cache of the same database.
 */
#include "core/engine/src/index/vector/vamana_records.h"

#include <algorithm>
#include <array>
#include <bit>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/vamana_build_graph.h"
#include "core/engine/src/index/vector/vamana_node_cache.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// The first byte is compared as the format version and the other five as one block of graph
// parameters, so changing any of them makes headers already stored unreadable.
constexpr uint8_t kHeaderParameters[6] = {0x01, 0x30, 0x00, 0x64, 0x00, 0x78};

// A graph that a build holds in memory takes the write instead of the store.
Result<void> put(Database& db, const Key& key, Bytes value) {
  // The writer is required even when a build graph will take the value, so a call without one
  // fails before either destination changes.
  PageWalStore* store = ZV_TRY(require_writer(db));
  if (VamanaBuildGraph* graph = VamanaBuildGraph::holding(db, Bytes(key))) {
    graph->put(Bytes(key), value);
    return {};
  }
  ZV_TRY(writer_put(*store, Bytes(key), value));
  return {};
}

}  // namespace

Result<uint64_t> vamana_dimension(const IndexDescriptor& d) {
  // Accepts dimensions from 1 to kMaxVectorDimension; zero is refused here, so callers need not
  // test for it.
  if (d.family != IndexFamily::VamanaGraph || d.kind.code != Kind::Vector ||
      d.kind.dimension == 0 || d.kind.dimension > kMaxVectorDimension)
    return std::unexpected(Error::corrupt("vamana graph descriptor family/kind"));
  return d.kind.dimension;
}

bool VamanaNode::links_to(uint64_t node) const {
  auto named = [node](const VamanaEdge& e) { return e.node == node; };
  return std::ranges::any_of(pruned, named) || std::ranges::any_of(pending, named);
}

// Drops the node from both lists in memory only; the remaining edges keep their order, and the
// change is stored only once an adjacency write follows.
void VamanaNode::forget(uint64_t node) {
  auto named = [node](const VamanaEdge& e) { return e.node == node; };
  std::erase_if(pruned, named);
  std::erase_if(pending, named);
}

// Decodes through the general quantized entry decoder and renames two of its errors for this
// record type. The match is on the exact message text, so rewording either message there would let
// the general wording through here; other errors pass unchanged.
Result<QuantizedVector> decode_vamana_node(Bytes value, uint64_t dimension) {
  auto decoded = decode_quantized_entry(value, dimension);
  if (decoded) return decoded;
  const std::string& message = decoded.error().message();
  if (message == "quantized vector entry length")
    return std::unexpected(Error::corrupt("vamana node record length"));
  if (message == "quantized vector entry codec")
    return std::unexpected(Error::corrupt("vamana node record codec"));
  return decoded;
}

// For records that already passed decode_vamana_node with the same dimension. A failure here means
// a broken precondition rather than bad stored data, hence a panic instead of an error.
QuantizedVector checked_vamana_node(Bytes record, uint64_t dimension) {
  auto node = decode_vamana_node(record, dimension);
  if (!node) kernel::panic("a vamana node record was checked when it was loaded");
  return *node;
}

namespace {

// The adjacency value of the two lists into `value`, its buffer reused.
void encode_adjacency_into(std::vector<uint8_t>& value, const std::vector<VamanaEdge>& pruned,
                           const std::vector<VamanaEdge>& pending) {
  // Sized exactly for both lists, as the reader refuses any other length. Two empty lists still
  // give the 4 bytes of counts.
  value.resize(4 + kVamanaEdgeSize * (pruned.size() + pending.size()));
  kernel::store_be<uint16_t>(value.data(), static_cast<uint16_t>(pruned.size()));
  kernel::store_be<uint16_t>(value.data() + 2, static_cast<uint16_t>(pending.size()));
  uint8_t* at = value.data() + 4;
  // The pruned edges must come first: nothing marks an edge's list, and the reader splits them by
  // the first count alone.
  for (const auto* list : {&pruned, &pending}) {
    for (const VamanaEdge& edge : *list) {
      kernel::store_be<uint64_t>(at, edge.node);
      // The float's bits are stored, not a converted number, so every distance reads back bit for
      // bit.
      kernel::store_be<uint32_t>(at + 8, std::bit_cast<uint32_t>(edge.distance));
      at += kVamanaEdgeSize;
    }
  }
}

}  // namespace

std::vector<uint8_t> encode_vamana_adjacency(const std::vector<VamanaEdge>& pruned,
                                             const std::vector<VamanaEdge>& pending) {
  std::vector<uint8_t> value;
  encode_adjacency_into(value, pruned, pending);
  return value;
}

// Fills `edges` with the pruned edges followed by the pending ones and answers how many are
// pruned. The buffer is cleared first and can be reused; after an error it may hold part of the
// list and must not be used.
Result<size_t> check_vamana_edges_into(Bytes value, uint64_t node, std::vector<VamanaEdge>& edges) {
  edges.clear();
  if (value.size() < 4) return std::unexpected(Error::corrupt("vamana adjacency record length"));
  size_t pruned_count = kernel::load_be<uint16_t>(value.data());
  size_t edge_count = pruned_count + kernel::load_be<uint16_t>(value.data() + 2);
  // The count is bounded before anything is reserved, and the length must match exactly, so the
  // loop below reads within the value and trailing bytes are refused.
  if (edge_count > kVamanaMaxEdges || value.size() != 4 + kVamanaEdgeSize * edge_count)
    return std::unexpected(Error::corrupt("vamana node degree"));
  edges.reserve(edge_count);
  for (size_t edge_index = 0; edge_index < edge_count; ++edge_index) {
    const uint8_t* at = value.data() + 4 + kVamanaEdgeSize * edge_index;
    VamanaEdge edge{kernel::load_be<uint64_t>(at),
                    std::bit_cast<float>(kernel::load_be<uint32_t>(at + 8))};
    // Id 0 names the header's key, so it can't be a neighbour, and a node may not link to itself.
    // Distances are not checked.
    if (edge.node == 0 || edge.node == node)
      return std::unexpected(Error::corrupt("vamana node neighbour identity"));
    edges.push_back(edge);
  }
  // Every node load and write checks this, so the ids seen are marked in a 4096-bit filter on
  // the stack; only an id whose bit is already set is compared with the ids before it.
  std::array<uint64_t, 64> seen{};
  for (size_t at = 0; at < edges.size(); ++at) {
    const uint64_t id = edges[at].node;
    // The top 12 bits of the wrapping product pick one of 4096 bits. Id 1 gives 0x9E3 = 2531,
    // which is word 39, bit 35; id 2 gives 0x3C6 = 966, word 15, bit 6.
    const size_t bit = size_t((id * 0x9E3779B97F4A7C15u) >> 52);
    const uint64_t mask = uint64_t{1} << (bit & 63);
    // Equal ids share a bit, so a clear bit proves the id new. A set bit may be a mere collision,
    // which the scan settles.
    if (seen[bit >> 6] & mask) {
      for (size_t before = 0; before < at; ++before)
        if (edges[before].node == id)
          return std::unexpected(Error::corrupt("vamana node duplicate neighbour"));
    }
    seen[bit >> 6] |= mask;
  }
  return pruned_count;
}

Result<VamanaAdjacency> check_vamana_adjacency(Bytes value, uint64_t node) {
  std::vector<VamanaEdge> edges;
  const size_t pruned_count = ZV_TRY(check_vamana_edges_into(value, node, edges));
  VamanaAdjacency adjacency;
  // The pending tail is copied out before the resize cuts it off; with 3 pruned and 2 pending
  // edges, entries 3 and 4 move to `pending` and the first 3 stay.
  adjacency.pending.assign(edges.begin() + pruned_count, edges.end());
  edges.resize(pruned_count);
  adjacency.pruned = std::move(edges);
  return adjacency;
}

std::vector<uint8_t> encode_vamana_header(const VamanaGraphHeader& header) {
  std::vector<uint8_t> value(kVamanaHeaderSize);
  std::copy(std::begin(kHeaderParameters), std::end(kHeaderParameters), value.begin());
  // After the 6 parameter bytes come three 8-byte fields at offsets 6, 14 and 22, ending at byte
  // 30; the decoder reads the same offsets.
  kernel::store_be<uint64_t>(value.data() + 6, header.entry);
  kernel::store_be<uint64_t>(value.data() + 14, header.count);
  kernel::store_be<uint64_t>(value.data() + 22, header.watermark);
  return value;
}

Result<VamanaGraphHeader> decode_vamana_header(Bytes value) {
  if (value.size() != kVamanaHeaderSize)
    return std::unexpected(Error::corrupt("vamana graph header length"));
  // The version is tested before the other parameters, so a different format is reported as such
  // and not as a parameter mismatch.
  if (value[0] != kHeaderParameters[0])
    return std::unexpected(Error::unsupported("vamana graph header version"));
  if (!std::equal(value.begin() + 1, value.begin() + 6, std::begin(kHeaderParameters) + 1))
    return std::unexpected(Error::unsupported("vamana graph degree/search list/alpha"));
  VamanaGraphHeader header{kernel::load_be<uint64_t>(value.data() + 6),
                           kernel::load_be<uint64_t>(value.data() + 14),
                           kernel::load_be<uint64_t>(value.data() + 22)};
  // Entry and count must be zero together: entry 7 with count 0 is corrupt, as is entry 0 with
  // count 3, while all zeros is a valid empty graph.
  if (header.watermark > header.count || (header.entry == 0) != (header.count == 0))
    return std::unexpected(Error::corrupt("vamana graph header entry/count"));
  return header;
}

// A key outside the prefix gives an empty optional, not an error, so a scan can tell the end of
// its range from a damaged key. The second field of the result is true when bytes follow the node
// id.
Result<std::optional<VamanaNodeKey>> decode_vamana_node_key(Bytes key, Bytes prefix) {
  if (key.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), key.begin()))
    return std::optional<VamanaNodeKey>();
  size_t position = prefix.size();
  auto node = decode_ord_u64(key, position);
  if (!node) return std::unexpected(Error::corrupt("vamana node key"));
  return VamanaNodeKey{*node, position != key.size()};
}

Result<std::optional<std::vector<uint8_t>>> vamana_get(Database& db, Bytes key) {
  if (const VamanaBuildGraph* graph = VamanaBuildGraph::holding(db, key)) {
    // This branch never reaches tx_get, so the poisoned state is tested here before the graph
    // answers.
    if (db.poisoned()) return std::unexpected(Error::failed());
    return graph->get(key);
  }
  auto found = ZV_TRY(tx_get(db, key));
  // Two layers of failure: ZV_TRY passes on the outer one, and the kernel error inside is
  // converted here. An absent key is a success holding no value.
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return std::move(*found);
}

Result<VamanaGraphHeader> read_vamana_header(Database& db, IndexId index) {
  auto value = ZV_TRY(vamana_get(db, Bytes(vamana_node_key(index, 0))));
  // An index with no header yet reads as a default header, not as an error.
  if (!value) return VamanaGraphHeader{};
  return decode_vamana_header(Bytes(*value));
}

Result<void> write_vamana_header(Database& db, IndexId index, const VamanaGraphHeader& header) {
  VamanaNodeCache& cache = VamanaNodeCache::of(db);
  ZV_TRY(put(db, vamana_node_key(index, 0), Bytes(encode_vamana_header(header))));
  // Reached only when the put succeeded, so a failed write is never announced to the cache. The
  // other writers below keep the same order.
  cache.header_written(db, index);
  return {};
}

Result<void> write_vamana_node(Database& db, IndexId index, uint64_t node, Bytes record) {
  VamanaNodeCache& cache = VamanaNodeCache::of(db);
  ZV_TRY(put(db, vamana_node_key(index, node), record));
  cache.record_written(db, index, node, record);
  return {};
}

// Takes an adjacency value already encoded and does not check it here; a malformed one would
// surface when it is next decoded.
Result<void> write_vamana_adjacency_value(Database& db, IndexId index, uint64_t node, Bytes value) {
  VamanaNodeCache& cache = VamanaNodeCache::of(db);
  ZV_TRY(put(db, vamana_adjacency_key(index, node), value));
  cache.adjacency_written(db, index, node, value);
  return {};
}

Result<void> write_vamana_adjacency(Database& db, IndexId index, uint64_t node,
                                    const std::vector<VamanaEdge>& pruned,
                                    const std::vector<VamanaEdge>& pending) {
  VamanaNodeCache& cache = VamanaNodeCache::of(db);
  // An insert writes dozens of these: one buffer per thread serves them all.
  thread_local std::vector<uint8_t> value;
  // The encoder resizes and overwrites the whole buffer, so nothing of a longer earlier value
  // remains. The bytes last until this thread's next call.
  encode_adjacency_into(value, pruned, pending);
  ZV_TRY(put(db, vamana_adjacency_key(index, node), Bytes(value)));
  cache.adjacency_written(db, index, node, Bytes(value));
  return {};
}

// Reads both records through vamana_get, not the node cache. A missing vector record means there
// is no such node, but a vector record without its adjacency is corruption.
Result<std::optional<VamanaNode>> load_vamana_node(Database& db, IndexId index, uint64_t dimension,
                                                   uint64_t node) {
  auto record = ZV_TRY(vamana_get(db, Bytes(vamana_node_key(index, node))));
  if (!record) return std::optional<VamanaNode>();
  // Decoded only to validate it; the raw bytes are what the returned node carries.
  ZV_TRY(decode_vamana_node(Bytes(*record), dimension));
  auto adjacency = ZV_TRY(vamana_get(db, Bytes(vamana_adjacency_key(index, node))));
  if (!adjacency) return std::unexpected(Error::corrupt("vamana node has no adjacency record"));
  VamanaAdjacency edges = ZV_TRY(check_vamana_adjacency(Bytes(*adjacency), node));
  return std::optional<VamanaNode>(
      VamanaNode{std::move(*record), std::move(edges.pruned), std::move(edges.pending)});
}

}  // namespace zorvial::engine
