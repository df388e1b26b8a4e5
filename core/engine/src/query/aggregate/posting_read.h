// The read of one scalar index posting by the shapes that walk an index directly (skip-scan,
// posting join): 'p' ord(index), the value's scalar key, ord(sequence), with an empty stored
// value.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

struct PostingRead {
  std::vector<uint8_t> value;  // the value's scalar key (value bytes)
  uint64_t sequence = 0;
};

// The cursor on one index's postings.
struct PostingCursor {
  TxCursor cursor = TxCursor::empty();
  std::vector<uint8_t> prefix;
  uint8_t kind = 0;  // the scalar key codec's kind
};

// A cursor at the first key at or after `start_key` (null: the index's prefix) in the index's
// tree. Errors: the seek's.
[[nodiscard]] QResult<PostingCursor> open_postings(Database& db, const IndexDescriptor& index,
                                                   const std::vector<uint8_t>* start_key = nullptr);

// The smallest byte string above every string that starts with `bytes`: trailing 0xFF bytes
// dropped, then the last byte incremented; none when nothing remains.
std::optional<std::vector<uint8_t>> prefix_successor(std::vector<uint8_t> bytes);

// One step and one scalar_postings, then the next posting into `read` (its buffer reused), or
// false at the end of the index. Errors: the meter's; the cursor's; the key decoder's; Corrupt
// "truncated scalar value key"; Corrupt "scalar index entry" (a stored value, sequence 0 or
// bytes after the sequence).
[[nodiscard]] QResult<bool> next_posting(PostingCursor& postings, BudgetMeter& meter,
                                         PostingRead& read);

}  // namespace zorvial::engine
