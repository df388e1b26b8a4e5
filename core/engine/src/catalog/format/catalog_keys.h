// This folder: the catalog's shared byte forms, below catalog/graph and catalog/collections: the
// key builders of every catalog and index family of the main tree (this file), the replicated
// metadata envelope (metadata_record.h) with its agreement read (replica_read.h), and the reader of
// a record's payload (payload_cursor.h).
//
// Keys of the store's main tree: one tag byte (two for the header and layouts) names the record
// family, and every integer inside a key is ord(n) (keys/ord_u64.h), so byte order
// is the order of what the keys identify and each family, collection or index is one range.
//
//   00 00 copy                      collection header replica
//   00 F0 be64(layout*3 + copy)     layout replica
//   01 copy ord(coll)               catalog descriptor replica
//   02 copy ord(coll)               entity sequence replica
//   03 copy ord(index)              index descriptor replica
//   04 ord(index)                   index registry (value: owning collection, be32)
//   05 ord(coll) ord(index)         collection index mapping (empty)
//   06 copy                         graph header replica
//   07 kind copy ord(id)            graph name descriptor replica
//   08 ord(coll)                    live row count (16 bytes)
//   09 copy                         graph edge-id allocator replica
//   10 name | 10 FF schema FF name  collection names (value: collection, be32);
//   10 FF schema                    schema records (empty)
//   11 ord(coll) name               index name (value: ord(index))
//   12 kind name                    graph name lookup (value: ord(id))
//   20 ord(coll) key                external-key mapping (value: ord(sequence))
//   '@' ord(coll) ord(seq)          row;  0x60 ... ord(field): vector sidecar
//   'p' ord(index) scalar ord(seq)  scalar posting; 'q'/'r' edges; 's'..0x7F index families
// Replicated records put the copy byte before the id, so the copy-0 keys of one family list
// each record once, in id order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

using Key = std::vector<uint8_t>;

inline constexpr uint8_t kCatalogDescriptorTag = 0x01;
inline constexpr uint8_t kEntitySequenceTag = 0x02;
inline constexpr uint8_t kIndexDescriptorTag = 0x03;
inline constexpr uint8_t kIndexRegistryTag = 0x04;
inline constexpr uint8_t kCollectionIndexTag = 0x05;
inline constexpr uint8_t kGraphHeaderTag = 0x06;
inline constexpr uint8_t kGraphNameDescriptorTag = 0x07;
inline constexpr uint8_t kLiveRowCountTag = 0x08;
inline constexpr uint8_t kEdgeIdAllocatorTag = 0x09;
inline constexpr uint8_t kCollectionNameTag = 0x10;
inline constexpr uint8_t kIndexNameTag = 0x11;
inline constexpr uint8_t kGraphNameLookupTag = 0x12;
inline constexpr uint8_t kExternalKeyTag = 0x20;
inline constexpr uint8_t kScalarPostingTag = 'p';
inline constexpr uint8_t kPrimaryEdgeTag = 0x71;
inline constexpr uint8_t kReverseEdgeTag = 0x72;
inline constexpr uint8_t kExactLocatorTag = 's';
inline constexpr uint8_t kEndpointSetTag = 0x7E;
// The separator of schema-qualified names: never part of UTF-8 text.
inline constexpr uint8_t kNameSeparator = 0xFF;

// Whether `key` starts with `prefix`.
inline bool key_has_prefix(kernel::Bytes key, kernel::Bytes prefix) {
  return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

// ord(n) as a new string.
Key ord_u64(uint64_t n);

// 00 00 copy.
Key collection_header_key(uint8_t copy);
// 00 F0, then (layout id x 3 + copy) as u64 big-endian.
Key layout_replica_key(uint32_t layout_id, uint8_t copy);
// tag, ord(collection).
Key collection_key_prefix(uint8_t tag, CollectionId collection);
// tag, copy, ord(collection): catalog descriptors (01) and entity sequences (02).
Key collection_replica_key(uint8_t tag, CollectionId collection, uint8_t copy);
// 'p', ord(index), the encoded scalar value as it is, ord(sequence).
Key posting_key(IndexId index, kernel::Bytes value, uint64_t sequence);
// 'p', ord(index): the prefix of one index's scalar postings.
Key scalar_posting_prefix(IndexId index);

// The two parts of a scalar posting key after its prefix 'p' ord(index), borrowed from the key.
struct PostingKeyParts {
  kernel::Bytes value;     // the scalar key of the value
  kernel::Bytes sequence;  // what follows it: ord(sequence) in a well-formed key
};
// Splits `rest`, a scalar posting key past its prefix, where the scalar key of `kind` ends;
// the sequence part is not read. Errors: decode_scalar_key's Corrupt texts.
[[nodiscard]] Result<PostingKeyParts> split_posting_key(kernel::Bytes rest, uint8_t kind);
[[nodiscard]] inline Result<PostingKeyParts> split_posting_key(kernel::Bytes rest,
                                                               ScalarKind kind) {
  return split_posting_key(rest, static_cast<uint8_t>(kind));
}
// The entity sequence of a posting's sequence part: one ord(n) that fills it (0 included).
// Errors: decode_ord_u64's Corrupt texts; Corrupt "scalar posting key fields" when bytes follow.
[[nodiscard]] Result<uint64_t> posting_sequence(kernel::Bytes sequence_part);
// 's', ord(index) and 's', ord(index), ord(sequence).
Key exact_locator_prefix(IndexId index);
Key exact_locator_key(IndexId index, uint64_t sequence);

// Collection names and schemas: 10 name, or 10 FF schema FF name; none is the default schema
// (callers turn "public" into none). qualified_name_key is 10 FF bytes: a schema's record and,
// followed by FF, the prefix of its collections.
Key collection_name_key(std::optional<std::string_view> schema, std::string_view name);
Key qualified_name_key(std::string_view bytes);

// Index catalog: 03 copy ord(index); tag ord(index) (04: the registry, 'p': the scalar
// postings prefix, and every index family's prefix below); 05 ord(collection) ord(index);
// 11 ord(collection) name.
Key index_descriptor_key(IndexId index, uint8_t copy);
Key index_tag_key(uint8_t tag, IndexId index);
Key collection_index_key(CollectionId collection, IndexId index);
Key index_name_key(CollectionId collection, std::string_view name);

// Graph dictionary: 06 copy; 07 kind copy ord(id); 12 kind name; 09 copy. Kinds: 0 edge
// type, 1 graph context.
inline constexpr uint8_t kEdgeTypeName = 0;
inline constexpr uint8_t kGraphContextName = 1;
Key graph_header_key(uint8_t copy);
Key graph_name_descriptor_key(uint8_t kind, uint8_t copy, uint64_t id);
Key graph_name_lookup_key(uint8_t kind, std::string_view name);
Key edge_id_allocator_key(uint8_t copy);
// 'q' source first, or 'r' destination first: ord of the first entity's collection and
// sequence, context, edge type, the other entity's collection and sequence, then ord(edge id)
// when it is not 0.
Key edge_record_key(uint8_t tag, const EdgeKey& edge, uint64_t edge_id);
// tag, ord(collection), ord(sequence), then ord(context) when given, then ord(edge type) when
// given (only with a context).
Key edge_prefix_key(uint8_t tag, EntityId entity, std::optional<GraphContextId> context,
                    std::optional<EdgeTypeId> edge_type);

// Graph endpoint sets: 7E ord(context) ord(edge type) direction ord(collection) ord(sequence),
// one key per end that has at least one edge of that type, context and direction (0: the
// source end, 1: the destination end).
inline constexpr uint8_t kSourceEnd = 0;
inline constexpr uint8_t kDestinationEnd = 1;
Key endpoint_key(GraphContextId context, EdgeTypeId edge_type, uint8_t direction, EntityId entity);
// The prefixes of one (context, edge type, direction) run, and of one collection inside it.
Key endpoint_run_prefix(GraphContextId context, EdgeTypeId edge_type, uint8_t direction);
Key endpoint_collection_prefix(GraphContextId context, EdgeTypeId edge_type, uint8_t direction,
                               CollectionId collection);

struct EndpointKeyFields {
  GraphContextId context;
  EdgeTypeId edge_type;
  uint8_t direction = 0;
  CollectionId collection;
  uint64_t sequence = 0;
  bool operator==(const EndpointKeyFields&) const = default;
};
// Decodes a non-empty endpoint key. Errors (Corrupt): "endpoint key tag", "endpoint key
// direction", "endpoint key fields" (trailing bytes, a zero edge type, collection or
// sequence), "out of range integral type conversion attempted", the integer reader's texts.
[[nodiscard]] Result<EndpointKeyFields> decode_endpoint_key(kernel::Bytes key);

// The smallest byte string above every string that starts with `prefix`: the prefix without
// its trailing FF bytes, its last byte then increased by one. None when the prefix is empty
// or all FF bytes.
std::optional<Key> prefix_upper_bound(kernel::Bytes prefix);

// Entry key prefixes of the index families and the exact vector locator value. Every prefix is
// the family's tag byte, then ord(index); an index drop removes the keys under them.
//   'u' term postings  'v' document lengths  'w' term statistics  'x' corpus statistics
//   'z' packed segments  '{' norm blocks        (text)
//   'y' quantized entries  '}' vamana nodes (graph header included)  7F vamana adjacency
//   't' spatial point postings                   (0x7C geometry cells: keys/geometry_index.h)
inline constexpr uint8_t kTextPostingTag = 'u';
inline constexpr uint8_t kTextDocLengthTag = 'v';
inline constexpr uint8_t kTextTermStatsTag = 'w';
inline constexpr uint8_t kTextCorpusStatsTag = 'x';
inline constexpr uint8_t kTextSegmentTag = 'z';
inline constexpr uint8_t kTextNormBlockTag = '{';
inline constexpr uint8_t kQuantizedEntryTag = 'y';
inline constexpr uint8_t kVamanaNodeTag = '}';
inline constexpr uint8_t kVamanaAdjacencyTag = 0x7F;
inline constexpr uint8_t kPointEntryTag = 't';
inline constexpr size_t kVectorFieldRefSize = 6;

// The family prefix of one index is index_tag_key(family tag, index) (the index catalog above).

// 'u', ord(index), the term bytes, 00, ord(sequence).
Key text_posting_key(IndexId index, kernel::Bytes term, uint64_t sequence);
// 'w', ord(index), the term bytes, 00: a term's document frequency.
Key text_term_stats_key(IndexId index, kernel::Bytes term);
// 'v', ord(index), ord(sequence): a row's document length.
Key text_doc_length_key(IndexId index, uint64_t sequence);
// 'z', ord(index), the term bytes, 00, ord(last sequence): one packed segment of a term.
Key text_segment_key(IndexId index, kernel::Bytes term, uint64_t last_sequence);
// 'z', ord(index), the term bytes, 00: the range of one term's packed segments.
Key text_segment_prefix(IndexId index, kernel::Bytes term);
// '{', ord(index), ord(block): the norm block of sequences block*256 .. block*256+255.
Key norm_block_key(IndexId index, uint64_t block);
// 'y' (quantized entry), ord(index): the prefix of one index's quantized entries; with
// ord(sequence) after it, the key of one row's entry.
Key quantized_entry_prefix(IndexId index);
Key quantized_entry_key(IndexId index, uint64_t sequence);
// '}', ord(index) and 7F, ord(index); with ord(node) after them, one node's record and its
// adjacency record (node 0 under '}' is the graph header).
Key vamana_node_key_prefix(IndexId index);
Key vamana_adjacency_key_prefix(IndexId index);
Key vamana_node_key(IndexId index, uint64_t node);
Key vamana_adjacency_key(IndexId index, uint64_t node);
// 't' (spatial point posting), ord(index): the prefix of one point index's postings.
Key point_entry_prefix(IndexId index);
// The exact vector locator: the layout id as big-endian u32, then the field ordinal as
// big-endian u16. Corrupt "vector field ordinal overflow" for an ordinal of 65536 or more.
[[nodiscard]] Result<Key> encode_vector_field_ref(uint32_t layout_id, uint64_t ordinal);

// The collection id of a decoded ord: Corrupt "out of range integral type conversion
// attempted" from 2^32 on.
[[nodiscard]] Result<CollectionId> collection_id_from(uint64_t value);

}  // namespace zorvial::engine
