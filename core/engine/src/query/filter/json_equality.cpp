/*
 * Decides equality by alternating two steps: a shallow test of the current pair, then a move to
 * the next pair of children of the innermost open container. The first pair that differs ends the
 * walk with false, and an empty stack ends it with true.
 */
#include "core/engine/src/query/filter/json_equality.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zorvial::engine {

namespace {

using Int128 = __int128;

// Widening before the comparison keeps -1 apart from 18446744073709551615, which share one 64-bit
// pattern.
Int128 integer_of(const JsonValue& v) {
  return v.kind() == JsonValue::Kind::UInt ? static_cast<Int128>(v.as_uint())
                                           : static_cast<Int128>(v.as_int());
}

bool float_equals_integer(double x, Int128 n) {
  if (std::isnan(x)) return false;
  // The range test must precede the cast below, which is undefined for a double too large for the
  // integer type.
  if (!(x >= -0x1p63 && x < 0x1p64)) return false;
  if (x - std::trunc(x) != 0.0) return false;
  // Comparing as integers stays exact: 9007199254740993 differs from 9007199254740992.0, though
  // converting it to a double would round it to that value.
  return static_cast<Int128>(x) == n;
}

bool numbers_equal(const JsonValue& a, const JsonValue& b) {
  if (a.is_integer() && b.is_integer()) return integer_of(a) == integer_of(b);
  if (a.is_float() && b.is_float()) {
    double x = a.as_float(), y = b.as_float();
    if (x == 0.0 && y == 0.0) return true;
    // Comparing bits lets a NaN equal a NaN of the same pattern, which == would deny.
    return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
  }
  if (a.is_float()) return float_equals_integer(a.as_float(), integer_of(b));
  return float_equals_integer(b.as_float(), integer_of(a));
}

// Equality of everything but the children: kinds, scalars, the sizes of containers.
bool shallow_equal(const JsonValue& a, const JsonValue& b) {
  if (a.is_number() && b.is_number()) return numbers_equal(a, b);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonValue::Kind::Null:
      return true;
    case JsonValue::Kind::Bool:
      return a.as_bool() == b.as_bool();
    case JsonValue::Kind::String:
      return a.as_string() == b.as_string();
    case JsonValue::Kind::Array:
      return a.as_array().size() == b.as_array().size();
    case JsonValue::Kind::Object:
      return a.as_object().size() == b.as_object().size();
    default:
      return false;  // numbers were answered above
  }
}

size_t child_count(const JsonValue& v) {
  if (v.is_array()) return v.as_array().size();
  if (v.is_object()) return v.as_object().size();
  return 0;
}

}  // namespace

bool json_value_eq(const JsonValue& a, const JsonValue& b) {
  // Containers whose children are being compared, with the position of the next child.
  struct Frame {
    const JsonValue* a;
    const JsonValue* b;
    size_t next;
  };
  std::vector<Frame> open;
  const JsonValue* x = &a;
  const JsonValue* y = &b;
  for (;;) {
    if (!shallow_equal(*x, *y)) return false;
    // The shallow test has matched the sizes, so one index is valid in both arrays; scalars and
    // empty containers need no frame.
    if (child_count(*x) > 0) open.push_back(Frame{x, y, 0});
    for (;;) {
      if (open.empty()) return true;
      Frame& frame = open.back();
      if (frame.next == child_count(*frame.a)) {
        open.pop_back();
        continue;
      }
      // Advancing before the descent makes the walk resume at the next sibling once this child's
      // frame is popped.
      size_t child = frame.next++;
      if (frame.a->is_array()) {
        x = &frame.a->as_array()[child];
        y = &frame.b->as_array()[child];
      } else {
        const JsonMember& member = frame.a->as_object()[child];
        x = &member.value;
        y = frame.b->as_object().find(member.name);
        if (y == nullptr) return false;
      }
      break;
    }
  }
}

}  // namespace zorvial::engine
