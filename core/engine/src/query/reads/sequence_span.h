// The sequence span of a collection: its highest entity sequence to expect, read from the
// collection's replicated entity sequence record (key 02, copy, ord(CollectionId); envelope
// "Z7SEQ01" around an 8-byte big-endian value that is never 0).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The key of one copy (0..2) of a collection's entity sequence record.
std::vector<uint8_t> entity_sequence_key(CollectionId collection, uint8_t copy);

// The agreement read over copies 0, 1, 2 (read_entity_sequence, catalog/collections/row_count.h): a
// copy whose read fails with kernel Corrupt, that is absent, whose envelope does not decode, or
// whose payload is not 8 bytes or is 0, is skipped.
// Errors: Unsupported for a kernel UnsupportedFormat, Kernel for any other kernel error,
// Corrupt "conflicting metadata copies" when two good copies differ, Corrupt "all metadata
// copies missing or damaged" when none is good.
[[nodiscard]] Result<uint64_t> read_sequence_span_with(const MainTreeLookup& lookup,
                                                       CollectionId collection);

class Database;

// The span of `collection` in the handle's transaction view. When the handle's row writer
// holds the collection's cached sequence (Database::cached_sequence), its next sequence is the
// answer without a read: it counts the rows the open transaction inserted, which reach the
// record only at commit or at a switch to another collection. Otherwise the agreement read
// above over the main tree, each read preceded by the handle checks (Failed when the handle is
// poisoned, Kernel(StorePoisoned) when the store is).
[[nodiscard]] Result<uint64_t> read_sequence_span(Database& db, CollectionId collection);

}  // namespace zorvial::engine
