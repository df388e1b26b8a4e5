// OrderValue: what a page row reports of the key it was ranked by, derived from the winner's
// rank key under the query's order; and SlotValue, the decoded value of a scalar index key that
// a Scalar order reports.
//
// By order: EntityId reports EntityId; Scalar the value of its scalar key; ExactVector a
// Distance, or Missing for a row without a vector; ApproximateVector and Distance a Distance;
// Bm25 and Score their number; Edge the optional number of the reaching edge's property;
// Driver reports Driver whatever its walk key.
#pragma once

#include <cstdint>
#include <string>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/model/query_order.h"
#include "core/engine/src/query/model/rank_key.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// A scalar key's value, alternatives in their fixed order.
struct SlotValue {
  enum class Kind : uint8_t { Nullish, Bool, I64, F64, Text };
  Kind kind = Kind::Nullish;
  bool boolean = false;  // Bool
  int64_t integer = 0;   // I64
  double real = 0;       // F64
  std::string text;      // Text
  bool operator==(const SlotValue&) const = default;
};

struct OrderValue {
  enum class Kind : uint8_t { EntityId, Scalar, Distance, Bm25, Driver, Score, Edge, Missing };
  Kind kind = Kind::EntityId;
  SlotValue scalar;      // Scalar
  double number = 0;     // Distance, Bm25, Score; Edge when present
  bool present = false;  // Edge: the reaching edge holds a number
  bool operator==(const OrderValue&) const = default;
};

// The value of the scalar key `key` (value key bytes, no index prefix or sequence) of the
// order's index `index`: a null key Nullish; a Bool index Bool; an Int index I64; a Real index
// F64; a Text index Text. Errors: order_value_from_key's.
[[nodiscard]] Result<SlotValue> slot_value_from_key(const IndexDescriptor& index,
                                                    kernel::Bytes key);

// The order value of a winner ranked under `order` by `key`. Errors: slot_value_from_key's.
// Panics when the key's kind does not fit the order (the prepared order creates its keys).
[[nodiscard]] Result<OrderValue> order_value_of(const QueryOrder& order, const RankKey& key);

}  // namespace zorvial::engine
