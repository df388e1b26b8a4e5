// The rows of a collection that have no vector in an exact vector index: the tail of an
// exact-vector ordered query, which ranks them after every row with a vector, in entity order.
//
// The walk reads keys only. It moves one cursor forward over the collection's row keys
// ('@' ord(collection) ord(sequence), ascending sequence) and looks each row's exact locator
// ('s' ord(index) ord(sequence)) up by point read; a row without one is listed.
//
// (1) Every examined row is charged before its lookup: one primary_reads, then one
//     vector_locators (each a meter step and a charge), also the rows that have a vector.
//     The resume row itself is passed over uncharged.
// (2) The walk stops at the first key outside the collection's prefix (an ord_u64 carries its
//     width, so no collection's prefix is a prefix of another's), or once k rows are listed.
// (3) An error ends the walk with nothing of what it listed; nothing is written.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// Up to k rows of `collection`, ascending by sequence and strictly after `resume` when one is
// given (a deleted resume row is no obstacle: the walk starts at the next key), that have no
// locator in the exact index `index`. k = 0 answers nothing at once, reading and charging
// nothing. Errors: Failed when the handle has failed; tx_cursor_seek's and the lookups' kernel
// errors (StorePoisoned among them) as Error::from_kernel maps them; decode_entity_key_tail's;
// the meter's Cancelled and BudgetExceeded (PrimaryReads, VectorLocators, Deadline).
[[nodiscard]] QResult<std::vector<EntityId>> walk_missing_vectors(
    Database& db, IndexId index, CollectionId collection, const std::optional<EntityId>& resume,
    uint64_t k, BudgetMeter& meter);

// The entity of a row key whose first `prefix_size` bytes are the collection's row prefix: the
// ord_u64 sequence that must end the key. Errors (Corrupt): decode_ord_u64's "truncated integer
// key", "integer key tag", "integer key width", "noncanonical integer key"; "entity identity"
// for bytes after the sequence or a sequence of 0.
[[nodiscard]] Result<EntityId> decode_entity_key_tail(kernel::Bytes key, size_t prefix_size,
                                                      CollectionId collection);

}  // namespace zorvial::engine
