/*
 * Turns a winner's rank key into the order value its page row reports. order_value_of chooses by
 * the order's kind and, except for a Driver order, panics on a key of the wrong kind. Only a
 * Scalar order can return an error, because only it decodes key bytes, through
 * slot_value_from_key.
 */
#include "core/engine/src/query/exec/page/order_value.h"

#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/query/exec/page/scalar_order_value.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

using OK = QueryOrder::Kind;
using RK = RankKey::Kind;

OrderValue numbered(OrderValue::Kind kind, double number) {
  OrderValue value;
  value.kind = kind;
  value.number = number;
  return value;
}

[[noreturn]] void mismatch(const QueryOrder& order, const RankKey& key) {
  kernel::panic(kernel::str_cat("a winner ranked under order kind ", static_cast<int>(order.kind()),
                                " carries a rank key of kind ", static_cast<int>(key.kind)));
}

}  // namespace

// Decodes the key to JSON first, then picks the slot kind from the JSON type, and for numbers from
// the index.
Result<SlotValue> slot_value_from_key(const IndexDescriptor& index, kernel::Bytes key) {
  const JsonValue json = ZV_TRY(order_value_from_key(index, key));
  SlotValue value;
  // A default SlotValue is already Nullish.
  if (json.is_null()) return value;
  if (json.is_bool()) {
    value.kind = SlotValue::Kind::Bool;
    value.boolean = json.as_bool();
  } else if (json.is_string()) {
    value.kind = SlotValue::Kind::Text;
    value.text = std::string(json.as_string());
  } else if (scalar_kind_of(index.kind) == static_cast<uint8_t>(ScalarKind::Int)) {
    // The JSON type does not settle integer or real, so the index kind decides: a 3 under an Int
    // index becomes I64 3, under any other numeric index F64 3.0.
    value.kind = SlotValue::Kind::I64;
    value.integer = *json.to_i64();
  } else {
    value.kind = SlotValue::Kind::F64;
    value.real = *json.to_f64();
  }
  return value;
}

Result<OrderValue> order_value_of(const QueryOrder& order, const RankKey& key) {
  switch (order.kind()) {
    case OK::EntityId:
      if (key.kind != RK::EntityId) mismatch(order, key);
      return OrderValue{};
    case OK::Scalar: {
      if (key.kind != RK::Scalar) mismatch(order, key);
      OrderValue value;
      value.kind = OrderValue::Kind::Scalar;
      value.scalar =
          ZV_TRY(slot_value_from_key(std::get<QueryOrder::Scalar>(order.data).index, key.bytes));
      return value;
    }
    case OK::ExactVector:
      // Only an exact vector order accepts a Missing key; its other keys fall through to the same
      // Distance check as the two orders below.
      if (key.kind == RK::Missing) return OrderValue{OrderValue::Kind::Missing, {}, 0, false};
      [[fallthrough]];
    case OK::ApproximateVector:
    case OK::Distance:
      if (key.kind != RK::Distance) mismatch(order, key);
      return numbered(OrderValue::Kind::Distance, key.number);
    case OK::Bm25:
      if (key.kind != RK::Distance) mismatch(order, key);
      return numbered(OrderValue::Kind::Bm25, key.number);
    case OK::Score:
      if (key.kind != RK::Distance) mismatch(order, key);
      return numbered(OrderValue::Kind::Score, key.number);
    case OK::Edge: {
      if (key.kind != RK::Edge) mismatch(order, key);
      // Without a number the field is set to 0, so two such values compare equal under the
      // defaulted operator==, whatever the keys held.
      OrderValue value = numbered(OrderValue::Kind::Edge, key.present ? key.number : 0);
      value.present = key.present;
      return value;
    }
    // The key is not looked at here, so a Driver order takes any key kind.
    case OK::Driver:
      break;
  }
  return OrderValue{OrderValue::Kind::Driver, {}, 0, false};
}

}  // namespace zorvial::engine
