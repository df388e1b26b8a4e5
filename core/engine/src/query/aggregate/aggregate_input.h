// The values an aggregate folds: a group key or an accumulator input, read either from a
// candidate's row (a declared field's value) or from the scalar index posting the driver's walk
// carries (the encoded value bytes of the posting's key).
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/aggregate/group_key.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The GroupKey of a declared field's value: a missing or NULL field and JSON null are Null; a
// JSON bool is Bool; an integer in the i64 range is Int and one above it Real (its nearest f64);
// a float is Real; a string is Text. Errors (InvalidInput): "an aggregate input must be a scalar
// field, not an array or an object"; "an aggregate input is a vector, not a scalar".
[[nodiscard]] Result<GroupKey> to_aggregate_input(const FieldRead& field);

// The GroupKey of `bytes`, one scalar index key of `index`'s kind (the NULL key gives Null).
// Errors: order_value_from_key's.
[[nodiscard]] Result<GroupKey> group_key_from_key(const IndexDescriptor& index,
                                                  kernel::Bytes bytes);

}  // namespace zorvial::engine
