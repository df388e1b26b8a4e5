// The posting probe of a scalar equality: whether one row holds one value key in a scalar
// index, answered by a point read of the posting instead of the row.
//
// Posting key: 'p' (0x70), ord_u64(IndexId), the value key bytes exactly as the comparison
// stores them, ord_u64(sequence); a valid posting's value is empty.
#pragma once

#include <cstdint>

#include "engine/collections/database.h"
#include "engine/lib/error.h"
#include "engine/lib/index_descriptor.h"
#include "engine/query/budget/budget.h"
#include "kernel/base/bytes.h"

namespace zorvial::engine {

// Whether the posting (index, value_key, sequence) exists, after charging one scalar_postings
// (a step and the addition). Errors: the meter's (Cancelled, BudgetExceeded with the counter
// unchanged); read_index_entry's; Corrupt "scalar index entry" for a non-empty value.
[[nodiscard]] QResult<bool> scalar_posting_exists(Database& db, const IndexDescriptor& index,
                                                  kernel::Bytes value_key, uint64_t sequence,
                                                  BudgetMeter& meter);

}  // namespace zorvial::engine
