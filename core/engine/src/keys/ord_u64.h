// This folder: the order-preserving keys, below the record encodings and the catalog's key
// builders: ord_u64 (this file), the form of every id and sequence inside a key; the scalar index
// keys of field values (scalar_index_key.h), with which the catalog's key builders split scalar
// posting keys; and the spatial keys: Hilbert positions (hilbert.h), point postings
// (point_posting.h) and geometry cell coverings (geometry_index.h), of which the index entries read
// from stored rows (records/index_value.h) are made.
//
// The ordered unsigned integer (ord_u64): the form of catalog numbers (collection ids, index
// ids) inside B-tree keys, whose byte order equals numeric order.
//
// Byte layout: a tag byte 0x80 + n, then the n significant bytes of the value big-endian,
// n = 1..8, with no leading 0x00 byte; 0 is 81 00 (the one form whose first value byte is 00).
// Tags 0x80 and 0x89..0xFF never occur. A larger value never has fewer bytes, so comparing
// the tag first and then the bytes orders by value.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// Appends the ord_u64 form of v.
void push_ord_u64(std::vector<uint8_t>& key, uint64_t v);

// Reads one ord_u64 at `position` and moves `position` past it. Errors (Corrupt):
// "truncated integer key", "integer key tag", "integer key width", "noncanonical integer key".
[[nodiscard]] Result<uint64_t> decode_ord_u64(kernel::Bytes bytes, size_t& position);

}  // namespace zorvial::engine
