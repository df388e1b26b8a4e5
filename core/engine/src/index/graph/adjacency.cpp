/*
 * Walks the edges stored under one entity by seeking a tree cursor to a key prefix and reading on
 * until a key lacks it. The open functions build the prefix and start() places the kernel cursor;
 * next() hands out raw key and value views, and current() decodes the key bytes after the prefix.
 * next() also copies each key it returns, from which seek() makes a new cursor that continues past
 * it. read_primary_edge fetches the properties that incoming records lack, and
 * merge_adjacency_runs combines sorted entity lists.
 */
#include "core/engine/src/index/graph/adjacency.h"

#include <algorithm>
#include <cstring>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// Appends ord(value) to a fixed buffer; the prefix never outgrows it.
void push_ord_u64_fixed(std::array<uint8_t, kAdjacencyPrefixCapacity>& buffer, size_t& length,
                        uint64_t value) {
  // The lead byte is 0x80 plus the number of value bytes, which follow most significant first: 300
  // becomes 82 01 2C and 0 becomes 81 00. A wider value has a larger lead byte, so byte order
  // equals numeric order. The bound of 8 also prevents a shift by 64, which is undefined.
  size_t width = 1;
  while (width < 8 && (value >> (8 * width)) != 0) ++width;
  // A value takes up to nine bytes, so the tag and four values need at most 1 + 4 * 9 = 37, the
  // buffer's capacity.
  ZV_ASSERT(length + 1 + width <= buffer.size(), "adjacency prefix exceeds its buffer");
  buffer[length++] = static_cast<uint8_t>(0x80 + width);
  for (size_t byte = width; byte-- > 0;)
    buffer[length++] = static_cast<uint8_t>(value >> (8 * byte));
}

Error unknown_identity() { return Error::corrupt("stored edge has unknown type/context identity"); }

}  // namespace

Result<AdjacencyCursor> AdjacencyCursor::open(Database& db, const GraphHeader& snapshot,
                                              EntityId entity, uint8_t direction,
                                              GraphContextId context,
                                              std::optional<EdgeTypeId> edge_type) {
  // Tested first because the tag choice below would treat any other number as incoming.
  if (direction != kOutgoing && direction != kIncoming)
    return std::unexpected(Error::invalid_input("an adjacency cursor walks one direction"));
  AdjacencyCursor cursor;
  cursor.direction_ = direction;
  cursor.entity_ = entity;
  cursor.context_ = context;
  cursor.edge_type_ = edge_type;
  cursor.snapshot_ = snapshot;
  cursor.prefix_[cursor.prefix_length_++] =
      direction == kOutgoing ? kPrimaryEdgeTag : kReverseEdgeTag;
  push_ord_u64_fixed(cursor.prefix_, cursor.prefix_length_, entity.collection.value);
  push_ord_u64_fixed(cursor.prefix_, cursor.prefix_length_, entity.sequence);
  push_ord_u64_fixed(cursor.prefix_, cursor.prefix_length_, context.value);
  // Left out for an untyped cursor, which widens the range to every type in the context. Each
  // field states its own length, so a prefix ending in 81 01 matches the value 1 but not 256,
  // stored as 82 01 00.
  if (edge_type) push_ord_u64_fixed(cursor.prefix_, cursor.prefix_length_, edge_type->value);
  ZV_TRY(cursor.start(db, cursor.prefix()));
  return cursor;
}

Result<AdjacencyCursor> AdjacencyCursor::open_typed(Database& db, EntityId entity,
                                                    uint8_t direction, GraphContextId context,
                                                    std::optional<EdgeTypeId> edge_type) {
  GraphHeader header = ZV_TRY(read_graph_header(db));
  return open_typed(db, header, entity, direction, context, edge_type);
}

Result<AdjacencyCursor> AdjacencyCursor::open_typed(Database& db, const GraphHeader& header,
                                                    EntityId entity, uint8_t direction,
                                                    GraphContextId context,
                                                    std::optional<EdgeTypeId> edge_type) {
  // Context 0 is accepted, whereas edge type 0 is not; current() holds stored records to the same
  // limits.
  if (context.value >= header.context_allocator)
    return std::unexpected(Error::invalid_input("unknown graph context identity"));
  if (edge_type && (edge_type->value == 0 || edge_type->value >= header.edge_type_allocator))
    return std::unexpected(Error::invalid_input("unknown edge type identity"));
  return open(db, header, entity, direction, context, edge_type);
}

Result<void> AdjacencyCursor::start(Database& db, Bytes at) {
  kernel_.reset();
  positioned_ = false;
  exhausted_ = false;
  stopped_at_foreign_key_ = false;
  kernel_.emplace(ZV_TRY(tx_cursor_seek(db, at)));
  return {};
}

Result<std::optional<AdjacencyRecord>> AdjacencyCursor::next() {
  // Must come before the assertion: an ended walk has dropped kernel_ too, yet still answers none.
  if (exhausted_) return std::optional<AdjacencyRecord>();
  ZV_ASSERT(kernel_.has_value(), "next() on a released adjacency cursor; seek() resumes it");
  // The step waits until the call after an entry was returned, which keeps the views handed out
  // valid in between. After start() the first entry is peeked without a step, or it would be
  // skipped.
  if (positioned_) kernel_->step();
  auto entry = kernel_->peek();
  // An error also ends the walk. Later calls answer none, which a caller must not take for a
  // complete range.
  if (!entry) {
    exhausted_ = true;
    kernel_.reset();
    return std::unexpected(std::move(entry).error());
  }
  if (!*entry || !key_has_prefix((*entry)->key, prefix())) {
    exhausted_ = true;
    stopped_at_foreign_key_ = entry->has_value();
    kernel_.reset();
    return std::optional<AdjacencyRecord>();
  }
  Bytes key = (*entry)->key;
  // Must precede the copy, because last_key_ holds only kMaxEdgeKeyBytes. After this refusal
  // last_key_ still names the last record returned.
  if (key.size() > kMaxEdgeKeyBytes) {
    exhausted_ = true;
    kernel_.reset();
    return std::unexpected(Error::corrupt("graph edge key fields"));
  }
  std::memcpy(last_key_.data(), key.data(), key.size());
  last_key_length_ = key.size();
  positioned_ = true;
  return AdjacencyRecord{key, (*entry)->value};
}

Result<EdgeView> AdjacencyCursor::current(const AdjacencyRecord& record) const {
  if (direction_ == kIncoming && !record.value.empty())
    return std::unexpected(Error::corrupt("nonempty reverse edge marker"));
  // next() has already matched the prefix, so decoding starts after it. A typed cursor has the
  // edge type inside the prefix and uses its own copy.
  size_t position = prefix_length_;
  EdgeTypeId edge_type =
      edge_type_ ? *edge_type_ : EdgeTypeId{ZV_TRY(decode_ord_u64(record.key, position))};
  EntityId far = ZV_TRY(decode_edge_entity(record.key, position));
  uint64_t edge_id = 0;
  if (position < record.key.size()) {
    auto id = decode_ord_u64(record.key, position);
    // The id must end the key, and a stored id of 0 is refused because 0 in the view means no id
    // segment.
    if (!id || *id == 0 || position != record.key.size())
      return std::unexpected(Error::corrupt("graph edge key fields"));
    edge_id = *id;
  }
  if (edge_type.value == 0 || edge_type.value >= snapshot_.edge_type_allocator ||
      context_.value >= snapshot_.context_allocator)
    return std::unexpected(unknown_identity());
  EdgeView view;
  if (direction_ == kOutgoing) {
    view.edge = EdgeKey{entity_, context_, edge_type, far};
    view.properties = record.value;
  } else {
    // The edge keeps its own orientation: finding A among B's incoming edges gives the edge A to
    // B, with A as `far`. Properties stay unset; read_primary_edge can fetch them with this key
    // and id.
    view.edge = EdgeKey{far, context_, edge_type, entity_};
  }
  view.far = far;
  view.edge_id = edge_id;
  return view;
}

Result<AdjacencyCursor> AdjacencyCursor::seek(Database& db) const {
  AdjacencyCursor cursor;
  cursor.direction_ = direction_;
  cursor.entity_ = entity_;
  cursor.context_ = context_;
  cursor.edge_type_ = edge_type_;
  cursor.prefix_ = prefix_;
  cursor.prefix_length_ = prefix_length_;
  cursor.snapshot_ = snapshot_;
  // Carried over so that the new cursor can be released and sought again before its first next()
  // without falling back to the prefix.
  cursor.last_key_ = last_key_;
  cursor.last_key_length_ = last_key_length_;
  if (last_key_length_ == 0) {
    ZV_TRY(cursor.start(db, cursor.prefix()));
    return cursor;
  }
  // The first key strictly above the last one returned: that key followed by one 00 byte.
  std::array<uint8_t, kMaxEdgeKeyBytes + 1> after{};
  std::memcpy(after.data(), last_key_.data(), last_key_length_);
  // Keys that extend the last one are still met: after a record K without an id, K 00 sorts below
  // K 81 05, the same edge with id 5.
  after[last_key_length_] = 0x00;
  ZV_TRY(cursor.start(db, Bytes(after.data(), last_key_length_ + 1)));
  return cursor;
}

Result<std::vector<uint8_t>> read_primary_edge(Database& db, const EdgeKey& edge,
                                               uint64_t edge_id) {
  Key key = edge_record_key(kPrimaryEdgeTag, edge, edge_id);
  // ZV_TRY returns the outer failure; `found` then holds the kernel's own result, and inside it an
  // optional that is empty when the key is absent.
  auto found = ZV_TRY(tx_get(db, Bytes(key)));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  if (!*found) return std::unexpected(Error::corrupt("an edge's primary posting is missing"));
  return std::move(**found);
}

// `b` must not view `scratch`, which is cleared before `b` is read. On a tie `<=` takes from B:
// {1, 4} merged with {1, 3} gives B's 1, A's 1, 3, 4.
void merge_adjacency_runs(std::vector<EntityId>& a, std::span<const EntityId> b,
                          std::vector<EntityId>& scratch) {
  if (b.empty()) return;
  scratch.clear();
  scratch.reserve(a.size() + b.size());
  size_t a_index = 0;
  size_t b_index = 0;
  while (a_index < a.size() && b_index < b.size()) {
    if (b[b_index] <= a[a_index])
      scratch.push_back(b[b_index++]);
    else
      scratch.push_back(a[a_index++]);
  }
  scratch.insert(scratch.end(), a.begin() + static_cast<std::ptrdiff_t>(a_index), a.end());
  scratch.insert(scratch.end(), b.begin() + static_cast<std::ptrdiff_t>(b_index), b.end());
  a.swap(scratch);
}

}  // namespace zorvial::engine
