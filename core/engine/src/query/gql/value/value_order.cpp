/*
 * Orders two GQL values by kind rank first and, when the ranks tie, by a comparison chosen for
 * that kind. GqlValue::cmp is the entry point: lists call back into it for their items, JSON and
 * Geo go through compare_json, and edges and paths have their own routines. Comparisons of an
 * integer with a float end in compare_wide_int_float, which works in 128 bits so that no integer
 * is rounded to a double. The functions keep no state. What counts as equivalent here must stay in
 * step with the value hash, or equal values would hash apart.
 */
#include "core/engine/src/query/gql/value/value_order.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace zorvial::engine {

namespace {

using Int128 = __int128;

// One above the largest Int128 and exact as a double, so the range checks against it involve no
// rounding.
constexpr double kTwoPow127 = 0x1p127;

// The kind rank shared by the order and the hash: Int and Float are one rank.
uint8_t value_order_rank(GqlValue::Kind kind) {
  // Tags 2 and 3 both give 2, and later tags move down by one, so tag 4 gives 3. This relies on
  // Int and Float holding tags 2 and 3; reordering the kinds would merge the wrong pair.
  const auto tag = static_cast<uint8_t>(kind);
  return tag <= 2 ? tag : static_cast<uint8_t>(tag - 1);
}

std::weak_ordering weak_of(std::strong_ordering order) { return order; }

// An integer of the range -2^127..2^127 against a float, exactly. Every i64 and u64 is in it.
std::weak_ordering compare_wide_int_float(Int128 i, double f) {
  // NaN must be caught before the range checks, since both are false for it and it would reach the
  // cast, whose result is undefined for NaN.
  if (std::isnan(f)) return std::weak_ordering::less;
  // The test includes 2^127 itself because the largest Int128 is 2^127 - 1. The lower bound is
  // strict because -2^127 does fit.
  if (f >= kTwoPow127) return std::weak_ordering::less;
  if (f < -kTwoPow127) return std::weak_ordering::greater;
  // |f| <= 2^127 here and f = -2^127 fits, so the truncation converts exactly.
  const double whole = std::trunc(f);
  const auto t = static_cast<Int128>(whole);
  // Different whole parts settle the order: 3 against 2.5 compares 3 with 2 and is greater.
  if (i != t) return i < t ? std::weak_ordering::less : std::weak_ordering::greater;
  // With equal whole parts the dropped fraction decides. 2 against 2.5 is less; -2 against -2.5
  // truncates to -2, and since -2.5 lies below that, the integer is greater.
  if (f > whole) return std::weak_ordering::less;
  if (f < whole) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Comparing 0 with an ordering swaps less and greater and keeps equivalent, which turns the order
// of (b, a) into that of (a, b).
std::weak_ordering invert(std::weak_ordering order) { return 0 <=> order; }

std::weak_ordering compare_bytes_of(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // char_traits<char> compares as unsigned char
  if (c < 0) return std::weak_ordering::less;
  if (c > 0) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// The three number kinds share a rank so that 1 stored as signed, unsigned or float reaches the
// numeric comparison instead of being split by kind.
uint8_t json_order_rank(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::Null:
      return 0;
    case JsonValue::Kind::Bool:
      return 1;
    case JsonValue::Kind::Int:
    case JsonValue::Kind::UInt:
    case JsonValue::Kind::Float:
      return 2;
    case JsonValue::Kind::String:
      return 3;
    case JsonValue::Kind::Array:
      return 4;
    case JsonValue::Kind::Object:
      return 5;
  }
  return 0;
}

// Requires an integer kind. Going through 128 bits keeps an unsigned value above 2^63 - 1
// positive, so 2^63 still sorts above -1.
Int128 json_integer(const JsonValue& v) {
  return v.kind() == JsonValue::Kind::UInt ? static_cast<Int128>(v.as_uint())
                                           : static_cast<Int128>(v.as_int());
}

std::weak_ordering compare_json_numbers(const JsonValue& a, const JsonValue& b) {
  if (a.is_float() && b.is_float()) return compare_floats(a.as_float(), b.as_float());
  // The mixed comparison takes the integer first, so a float on the left is swapped in and the
  // result inverted: for 1.5 against 2, it finds 2 greater than 1.5 and returns less.
  if (a.is_float()) return invert(compare_wide_int_float(json_integer(b), a.as_float()));
  if (b.is_float()) return compare_wide_int_float(json_integer(a), b.as_float());
  const Int128 x = json_integer(a);
  const Int128 y = json_integer(b);
  if (x < y) return std::weak_ordering::less;
  if (x > y) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Lexicographic order: the first unequal pair decides, and length counts only when the common part
// is equal. [1, 2] sorts before [1, 2, 0], while [3] sorts after both; an empty sequence precedes
// every non-empty one.
template <class T, class Compare>
std::weak_ordering compare_sequences(std::span<const T> a, std::span<const T> b, Compare&& cmp) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t item_index = 0; item_index < common; ++item_index) {
    const std::weak_ordering order = cmp(a[item_index], b[item_index]);
    if (order != 0) return order;
  }
  return weak_of(a.size() <=> b.size());
}

}  // namespace

std::weak_ordering compare_int_float(int64_t i, double f) {
  return compare_wide_int_float(static_cast<Int128>(i), f);
}

std::weak_ordering compare_floats(double a, double b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  // Both < and > are false for a NaN, so without this branch a NaN would be equivalent to every
  // number and the order would no longer be transitive.
  if (a_nan || b_nan) {
    if (a_nan && b_nan) return std::weak_ordering::equivalent;
    return a_nan ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  if (a < b) return std::weak_ordering::less;
  if (a > b) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;  // -0.0 equals 0.0
}

std::weak_ordering compare_json(const JsonValue& a, const JsonValue& b) {
  const uint8_t rank_a = json_order_rank(a.kind());
  const uint8_t rank_b = json_order_rank(b.kind());
  // Past this point both values have the same rank, which is what lets each case call the same
  // accessor on both.
  if (rank_a != rank_b) return weak_of(rank_a <=> rank_b);
  switch (rank_a) {
    case 0:
      return std::weak_ordering::equivalent;
    case 1:
      return weak_of(a.as_bool() <=> b.as_bool());
    case 2:
      return compare_json_numbers(a, b);
    case 3:
      return compare_bytes_of(a.as_string(), b.as_string());
    case 4:
      return compare_sequences<JsonValue>(a.as_array(), b.as_array(), compare_json);
    default:
      break;
  }
  // Objects keep their members ascending by name bytes, so the two walk in step.
  const JsonObject& x = a.as_object();
  const JsonObject& y = b.as_object();
  const size_t common = std::min(x.size(), y.size());
  for (size_t member_index = 0; member_index < common; ++member_index) {
    const JsonMember& mx = x[member_index];
    const JsonMember& my = y[member_index];
    // The name is compared before the value, so {"a": 9} sorts before {"b": 1} whatever the values
    // are. If all shared members are equal, the object with fewer members comes first.
    std::weak_ordering order = compare_bytes_of(mx.name, my.name);
    if (order != 0) return order;
    order = compare_json(mx.value, my.value);
    if (order != 0) return order;
  }
  return weak_of(x.size() <=> y.size());
}

std::weak_ordering compare_edges(const EdgeRef& a, const EdgeRef& b) {
  const std::strong_ordering key = a.key <=> b.key;  // source, context, edge_type, destination
  if (key != 0) return key;
  // The id separates parallel edges that have the same key, so two distinct records do not compare
  // as equivalent.
  return weak_of(a.id <=> b.id);
}

std::weak_ordering compare_paths(const PathRef& a, const PathRef& b) {
  // A shared last step means the same chain, so the step lists need not be built. Distinct chains
  // with equal contents still come out equivalent through the full comparison below.
  if (a.last == b.last) return std::weak_ordering::equivalent;
  const Step::Collected x = Step::collect_path(*a.last);
  const Step::Collected y = Step::collect_path(*b.last);
  const std::strong_ordering start = x.start <=> y.start;
  if (start != 0) return start;
  const size_t common = std::min(x.steps.size(), y.steps.size());
  for (size_t step_index = 0; step_index < common; ++step_index) {
    const auto& [edge_x, forward_x] = x.steps[step_index];
    const auto& [edge_y, forward_y] = y.steps[step_index];
    const std::weak_ordering edge = compare_edges(*edge_x, *edge_y);
    if (edge != 0) return edge;
    // The flags compare as booleans, false before true, and are looked at only when the edges are
    // equal.
    if (forward_x != forward_y) return weak_of(forward_x <=> forward_y);  // backward first
  }
  return weak_of(x.steps.size() <=> y.steps.size());
}

std::weak_ordering GqlValue::cmp(const GqlValue& a, const GqlValue& b) {
  const uint8_t rank_a = value_order_rank(a.kind());
  const uint8_t rank_b = value_order_rank(b.kind());
  if (rank_a != rank_b) return weak_of(rank_a <=> rank_b);
  switch (a.kind()) {
    case Kind::Null:
      return std::weak_ordering::equivalent;
    case Kind::Bool:
      return weak_of(a.as_bool() <=> b.as_bool());
    case Kind::Int:
      // Equal rank does not mean equal kind here: b may be Int or Float, so its kind is checked
      // before an accessor is chosen.
      if (b.kind() == Kind::Int) return weak_of(a.as_int() <=> b.as_int());
      return compare_int_float(a.as_int(), b.as_float());
    case Kind::Float:
      if (b.kind() == Kind::Float) return compare_floats(a.as_float(), b.as_float());
      return invert(compare_int_float(b.as_int(), a.as_float()));
    case Kind::Text:
      return compare_bytes_of(a.as_text(), b.as_text());
    case Kind::Json:
      return compare_json(a.as_json(), b.as_json());
    case Kind::Vector:
      // Widening a float to double is exact, so the components follow the same NaN and signed zero
      // rules as scalar numbers without changing their order.
      return compare_sequences<float>(a.as_vector(), b.as_vector(), [](float x, float y) {
        return compare_floats(static_cast<double>(x), static_cast<double>(y));
      });
    case Kind::Geo:
      return compare_json(a.as_geo(), b.as_geo());
    case Kind::Bytes:
      return compare_sequences<uint8_t>(a.as_bytes(), b.as_bytes(),
                                        [](uint8_t x, uint8_t y) { return weak_of(x <=> y); });
    case Kind::Node:
      return weak_of(a.as_node().id <=> b.as_node().id);
    case Kind::Edge:
      return compare_edges(a.as_edge(), b.as_edge());
    case Kind::Path:
      return compare_paths(a.as_path(), b.as_path());
    case Kind::List:
      // Passing cmp itself lets items of different kinds be ranked against each other and nested
      // lists recurse.
      return compare_sequences<GqlValue>(a.as_list().items(), b.as_list().items(), cmp);
  }
  return std::weak_ordering::equivalent;
}

}  // namespace zorvial::engine
