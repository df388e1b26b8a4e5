// The posting probe of an exact scalar value: whether one row has the posting of one value key
// in a scalar index. Residual equality filters marked for probing and the equality node
// predicates of traversals answer through it, one index entry read per question.
//
// Posting key: 'p' ord(index) value_key ord(sequence), with an empty value.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// Whether the posting (index, value_key, sequence) exists, after charging one unit of
// scalar_postings (a step first). `value_key` is the encoded key exactly as the filter holds it.
// Errors: the meter's (Cancelled, BudgetExceeded with the counter unchanged); the read's
// (Failed for a poisoned handle, Kernel StorePoisoned, the tree's kernel error); Corrupt
// "scalar index entry" for a posting whose value is not empty.
[[nodiscard]] QResult<bool> scalar_posting_exists(Database& db, const IndexDescriptor& index,
                                                  kernel::Bytes value_key, uint64_t sequence,
                                                  BudgetMeter& meter);

}  // namespace zorvial::engine
