#include "core/engine/src/catalog/format/catalog_keys.h"

#include "core/engine/src/keys/ord_u64.h"

namespace zorvial::engine {

namespace {

Key tagged(std::initializer_list<uint8_t> head) { return Key(head); }

void push_text(Key& key, std::string_view text) { key.insert(key.end(), text.begin(), text.end()); }

}  // namespace

Key ord_u64(uint64_t n) {
  Key key;
  push_ord_u64(key, n);
  return key;
}

Key collection_header_key(uint8_t copy) { return tagged({0x00, 0x00, copy}); }

Key layout_replica_key(uint32_t layout_id, uint8_t copy) {
  Key key(10);
  key[0] = 0x00;
  key[1] = 0xF0;
  kernel::store_be<uint64_t>(key.data() + 2, uint64_t{layout_id} * 3 + copy);
  return key;
}

Key collection_key_prefix(uint8_t tag, CollectionId collection) {
  Key key = tagged({tag});
  push_ord_u64(key, collection.value);
  return key;
}

Key collection_replica_key(uint8_t tag, CollectionId collection, uint8_t copy) {
  Key key = tagged({tag, copy});
  push_ord_u64(key, collection.value);
  return key;
}

Key posting_key(IndexId index, kernel::Bytes value, uint64_t sequence) {
  Key key;
  key.reserve(1 + 9 + value.size() + 9);  // tag, two ord(n) of at most 9 bytes, the value
  key.push_back(kScalarPostingTag);
  push_ord_u64(key, index.value);
  key.insert(key.end(), value.begin(), value.end());
  push_ord_u64(key, sequence);
  return key;
}

Key scalar_posting_prefix(IndexId index) { return index_tag_key(kScalarPostingTag, index); }

Result<PostingKeyParts> split_posting_key(kernel::Bytes rest, uint8_t kind) {
  size_t length = ZV_TRY(decode_scalar_key(kind, rest));
  return PostingKeyParts{rest.first(length), rest.subspan(length)};
}

Result<uint64_t> posting_sequence(kernel::Bytes sequence_part) {
  size_t position = 0;
  uint64_t sequence = ZV_TRY(decode_ord_u64(sequence_part, position));
  if (position != sequence_part.size())
    return std::unexpected(Error::corrupt("scalar posting key fields"));
  return sequence;
}

Key exact_locator_prefix(IndexId index) { return index_tag_key(kExactLocatorTag, index); }

Key exact_locator_key(IndexId index, uint64_t sequence) {
  Key key = exact_locator_prefix(index);
  push_ord_u64(key, sequence);
  return key;
}

Key collection_name_key(std::optional<std::string_view> schema, std::string_view name) {
  Key key = tagged({kCollectionNameTag});
  if (schema) {
    key.push_back(kNameSeparator);
    push_text(key, *schema);
    key.push_back(kNameSeparator);
  }
  push_text(key, name);
  return key;
}

Key qualified_name_key(std::string_view bytes) {
  Key key = tagged({kCollectionNameTag, kNameSeparator});
  push_text(key, bytes);
  return key;
}

Key index_descriptor_key(IndexId index, uint8_t copy) {
  Key key = tagged({kIndexDescriptorTag, copy});
  push_ord_u64(key, index.value);
  return key;
}

Key index_tag_key(uint8_t tag, IndexId index) {
  Key key = tagged({tag});
  push_ord_u64(key, index.value);
  return key;
}

Key collection_index_key(CollectionId collection, IndexId index) {
  Key key = collection_key_prefix(kCollectionIndexTag, collection);
  push_ord_u64(key, index.value);
  return key;
}

Key index_name_key(CollectionId collection, std::string_view name) {
  Key key = collection_key_prefix(kIndexNameTag, collection);
  push_text(key, name);
  return key;
}

Key graph_header_key(uint8_t copy) { return tagged({kGraphHeaderTag, copy}); }

Key graph_name_descriptor_key(uint8_t kind, uint8_t copy, uint64_t id) {
  Key key = tagged({kGraphNameDescriptorTag, kind, copy});
  push_ord_u64(key, id);
  return key;
}

Key graph_name_lookup_key(uint8_t kind, std::string_view name) {
  Key key = tagged({kGraphNameLookupTag, kind});
  push_text(key, name);
  return key;
}

Key edge_id_allocator_key(uint8_t copy) { return tagged({kEdgeIdAllocatorTag, copy}); }

Key edge_record_key(uint8_t tag, const EdgeKey& edge, uint64_t edge_id) {
  bool primary = tag == kPrimaryEdgeTag;
  const EntityId& first = primary ? edge.source : edge.destination;
  const EntityId& other = primary ? edge.destination : edge.source;
  Key key = edge_prefix_key(tag, first, edge.context, edge.edge_type);
  push_ord_u64(key, other.collection.value);
  push_ord_u64(key, other.sequence);
  if (edge_id != 0) push_ord_u64(key, edge_id);
  return key;
}

Key edge_prefix_key(uint8_t tag, EntityId entity, std::optional<GraphContextId> context,
                    std::optional<EdgeTypeId> edge_type) {
  Key key = tagged({tag});
  push_ord_u64(key, entity.collection.value);
  push_ord_u64(key, entity.sequence);
  if (context) {
    push_ord_u64(key, context->value);
    if (edge_type) push_ord_u64(key, edge_type->value);
  }
  return key;
}

Key endpoint_key(GraphContextId context, EdgeTypeId edge_type, uint8_t direction, EntityId entity) {
  Key key = tagged({kEndpointSetTag});
  push_ord_u64(key, context.value);
  push_ord_u64(key, edge_type.value);
  key.push_back(direction);
  push_ord_u64(key, entity.collection.value);
  push_ord_u64(key, entity.sequence);
  return key;
}

std::optional<Key> prefix_upper_bound(kernel::Bytes prefix) {
  Key bound(prefix.begin(), prefix.end());
  while (!bound.empty() && bound.back() == 0xFF) bound.pop_back();
  if (bound.empty()) return std::nullopt;
  ++bound.back();
  return bound;
}

Key text_posting_key(IndexId index, kernel::Bytes term, uint64_t sequence) {
  Key key = index_tag_key(kTextPostingTag, index);
  key.insert(key.end(), term.begin(), term.end());
  key.push_back(0x00);
  push_ord_u64(key, sequence);
  return key;
}

Key text_term_stats_key(IndexId index, kernel::Bytes term) {
  Key key = index_tag_key(kTextTermStatsTag, index);
  key.insert(key.end(), term.begin(), term.end());
  key.push_back(0x00);
  return key;
}

Key text_doc_length_key(IndexId index, uint64_t sequence) {
  Key key = index_tag_key(kTextDocLengthTag, index);
  push_ord_u64(key, sequence);
  return key;
}

Key text_segment_prefix(IndexId index, kernel::Bytes term) {
  Key key = index_tag_key(kTextSegmentTag, index);
  key.insert(key.end(), term.begin(), term.end());
  key.push_back(0x00);
  return key;
}

Key text_segment_key(IndexId index, kernel::Bytes term, uint64_t last_sequence) {
  Key key = text_segment_prefix(index, term);
  push_ord_u64(key, last_sequence);
  return key;
}

Key norm_block_key(IndexId index, uint64_t block) {
  Key key = index_tag_key(kTextNormBlockTag, index);
  push_ord_u64(key, block);
  return key;
}

Key quantized_entry_prefix(IndexId index) { return index_tag_key(kQuantizedEntryTag, index); }

Key quantized_entry_key(IndexId index, uint64_t sequence) {
  Key key = quantized_entry_prefix(index);
  push_ord_u64(key, sequence);
  return key;
}

Key vamana_node_key_prefix(IndexId index) { return index_tag_key(kVamanaNodeTag, index); }

Key vamana_adjacency_key_prefix(IndexId index) { return index_tag_key(kVamanaAdjacencyTag, index); }

Key vamana_node_key(IndexId index, uint64_t node) {
  Key key = vamana_node_key_prefix(index);
  push_ord_u64(key, node);
  return key;
}

Key vamana_adjacency_key(IndexId index, uint64_t node) {
  Key key = vamana_adjacency_key_prefix(index);
  push_ord_u64(key, node);
  return key;
}

Key point_entry_prefix(IndexId index) { return index_tag_key(kPointEntryTag, index); }

Result<Key> encode_vector_field_ref(uint32_t layout_id, uint64_t ordinal) {
  if (ordinal > 0xFFFF) return std::unexpected(Error::corrupt("vector field ordinal overflow"));
  Key ref(kVectorFieldRefSize);
  kernel::store_be<uint32_t>(ref.data(), layout_id);
  kernel::store_be<uint16_t>(ref.data() + 4, static_cast<uint16_t>(ordinal));
  return ref;
}

Result<CollectionId> collection_id_from(uint64_t value) {
  if (value > 0xFFFFFFFFu)
    return std::unexpected(Error::corrupt("out of range integral type conversion attempted"));
  return CollectionId{static_cast<uint32_t>(value)};
}

Key endpoint_run_prefix(GraphContextId context, EdgeTypeId edge_type, uint8_t direction) {
  Key key{kEndpointSetTag};
  push_ord_u64(key, context.value);
  push_ord_u64(key, edge_type.value);
  key.push_back(direction);
  return key;
}

Key endpoint_collection_prefix(GraphContextId context, EdgeTypeId edge_type, uint8_t direction,
                               CollectionId collection) {
  Key key = endpoint_run_prefix(context, edge_type, direction);
  push_ord_u64(key, collection.value);
  return key;
}

Result<EndpointKeyFields> decode_endpoint_key(kernel::Bytes key) {
  if (key.empty() || key[0] != kEndpointSetTag)
    return std::unexpected(Error::corrupt("endpoint key tag"));
  size_t position = 1;
  EndpointKeyFields fields;
  fields.context.value = ZV_TRY(decode_ord_u64(key, position));
  fields.edge_type.value = ZV_TRY(decode_ord_u64(key, position));
  if (position >= key.size() || key[position] > 1)
    return std::unexpected(Error::corrupt("endpoint key direction"));
  fields.direction = key[position++];
  uint64_t collection = ZV_TRY(decode_ord_u64(key, position));
  fields.collection = ZV_TRY(collection_id_from(collection));
  fields.sequence = ZV_TRY(decode_ord_u64(key, position));
  if (position != key.size() || fields.edge_type.value == 0 || fields.collection.value == 0 ||
      fields.sequence == 0)
    return std::unexpected(Error::corrupt("endpoint key fields"));
  return fields;
}

}  // namespace zorvial::engine
