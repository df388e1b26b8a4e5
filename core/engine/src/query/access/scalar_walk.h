// The steps of the walks over an index whose keys carry the filtered value: a scalar index's
// postings inside a predicate, forward or backward (Scalar), and the collection's external-key
// map inside a predicate over external keys (Keys).
//
// Scalar posting: 'p' ord(index) | value key | ord(sequence), value empty. The value key is the
// nullish key 0x00 (a NULL or missing value) or the kind's tag and encoded value.
// External-key map: 0x20 ord(collection) | the external key, value ord(sequence).
//
// A step charges one meter step and one unit of the walk's counter (scalar_postings,
// key_postings) before every entry it reads, the entries on the near side of the predicate and
// the one that ends the walk included. A forward walk ends at the first key After its
// predicate, a backward walk at the first Before it. A Scalar candidate names the walked
// filter unless its value key is the nullish key, which cannot tell NULL from missing.
#pragma once

#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/access/driver_walk.h"
#include "core/engine/src/query/model/candidate.h"

namespace zorvial::engine {

// One Scalar step. Errors: the meter's; the cursor's Kernel or Unsupported; Corrupt from
// decode_scalar_key, "truncated scalar value key", decode_ord_u64's texts, "scalar index
// entry" (a nonempty value, sequence 0, or bytes after the sequence). A failed entry is not
// passed and the walk is not over.
[[nodiscard]] QResult<std::optional<Candidate>> scalar_walk_step(ScalarWalk& walk,
                                                                 BudgetMeter& meter);

// One Keys step. Errors: the meter's; the cursor's; Corrupt from decode_ord_u64 and
// "external-key mapping entry" (sequence 0 or bytes after it).
[[nodiscard]] QResult<std::optional<Candidate>> keys_walk_step(KeysWalk& walk, BudgetMeter& meter);

}  // namespace zorvial::engine
