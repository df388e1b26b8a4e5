/*
 * Checks how a scalar filter becomes a predicate on index keys: single values are encoded under
 * the kind of the index, and a pair of key bounds is folded into a range or into Empty. Expected
 * keys come from `scalar_value_key` over a JSON value, so a filter must encode to the same bytes
 * as that function gives. Refusals are compared by their full displayed text.
 */
#include "core/engine/src/query/model/scalar_predicate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/query/model/key_range.h"

namespace zorvial::engine {
namespace scalar_predicate_test {

using Buf = std::vector<uint8_t>;
using B = KeyBound;

// Gives a predicate a short text form for comparison. A dot follows each key byte, so an included
// bound {1, 2} reads "[1.2." and an unbounded end reads "*". Eq prints without its key, so a test
// that cares about that key has to compare the predicates themselves.
std::string shown(const ScalarKeyPredicate& p) {
  auto bound = [](const KeyBound& b) -> std::string {
    std::string out = b.kind == B::Kind::Included ? "[" : b.kind == B::Kind::Excluded ? "(" : "*";
    for (uint8_t byte : b.key) out += std::to_string(byte) + ".";
    return out;
  };
  switch (p.kind) {
    case ScalarKeyPredicate::Kind::Empty:
      return "Empty";
    case ScalarKeyPredicate::Kind::Eq:
      return "Eq";
    case ScalarKeyPredicate::Kind::Range:
      return "Range " + bound(p.lower) + " " + bound(p.upper);
    case ScalarKeyPredicate::Kind::IsNull:
      return "IsNull";
    case ScalarKeyPredicate::Kind::IsMissing:
      return "IsMissing";
  }
  return "?";
}

// Keys compare byte by byte, and a range is Empty when the lower key is above the upper one, or
// when both are equal and either end is excluded. For example {2} against {1, 9} is decided by the
// first byte, 2 > 1, although the upper key is longer. An unbounded end can't cross anything, so
// it stays a range.
TEST(KeyRangeFromBounds, EmptyOnlyForCrossedOrExcludedEqualEnds) {
  struct Case {
    KeyBound lower, upper;
    std::string expected;
  } cases[] = {
      {B::included({1, 2}), B::included({1, 2}), "Range [1.2. [1.2."},
      {B::excluded({1, 2}), B::included({1, 2}), "Empty"},
      {B::included({1, 2}), B::excluded({1, 2}), "Empty"},
      {B::included({1}), B::included({1, 0}), "Range [1. [1.0."},  // a proper prefix is lower
      {B::included({1, 0}), B::included({1}), "Empty"},
      {B::included({2}), B::excluded({1, 9}), "Empty"},
      {B::unbounded(), B::excluded({1}), "Range * (1."},
      {B::included({9}), B::unbounded(), "Range [9. *"},
      {B::unbounded(), B::unbounded(), "Range * *"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(key_range_from_bounds(c.lower, c.upper)), c.expected) << c.expected;
}

// Flipping swaps included and excluded and keeps the key. An unbounded end has no opposite, so the
// result is empty there.
TEST(KeyBounds, Flip) {
  EXPECT_EQ(flip_key_bound(B::included({7})), B::excluded({7}));
  EXPECT_EQ(flip_key_bound(B::excluded({7})), B::included({7}));
  EXPECT_FALSE(flip_key_bound(B::unbounded()));
}

// Dereferences the result unchecked, so call it only with a kind and value that are known to
// encode.
Buf key_of(Kind kind, JsonValue v) { return *scalar_value_key(kind, &v); }

// The value's type has to match the index kind exactly: an integer 1 is not widened for a Real
// index, nor is 1.0 narrowed for an Int one.
TEST(EncodeScalarValue, KindPairingsAndRealChecks) {
  const Kind text{Kind::Text}, integer{Kind::Int}, real{Kind::Real}, boolean{Kind::Bool},
      json{Kind::Json};
  EXPECT_EQ(*encode_scalar_value(integer, ScalarValue::of_int(-3)), key_of(integer, JsonValue(-3)));
  EXPECT_EQ(*encode_scalar_value(real, ScalarValue::of_real(1.5)), key_of(real, JsonValue(1.5)));
  EXPECT_EQ(*encode_scalar_value(text, ScalarValue::of_text("ab")), key_of(text, JsonValue("ab")));
  EXPECT_EQ(*encode_scalar_value(boolean, ScalarValue::of_bool(true)),
            key_of(boolean, JsonValue(true)));

  const std::string mismatch =
      "InvalidInput(\"scalar predicate value does not match the index kind\")";
  // The last three rows pair matching types, so the refusal comes from the value itself: NaN and
  // infinity are not finite, and 1025 one-byte characters are one byte over the limit of 1024.
  struct Refusal {
    Kind field;
    ScalarValue value;
    std::string error;
  } refusals[] = {
      {real, ScalarValue::of_int(1), mismatch},
      {integer, ScalarValue::of_real(1.0), mismatch},
      {text, ScalarValue::of_bool(false), mismatch},
      {json, ScalarValue::of_text("x"), mismatch},
      {real, ScalarValue::of_real(std::nan("")),
       "InvalidInput(\"finite scalar Real value required\")"},
      {real, ScalarValue::of_real(-std::numeric_limits<double>::infinity()),
       "InvalidInput(\"finite scalar Real value required\")"},
      {text, ScalarValue::of_text(std::string(1025, 'x')),
       "InvalidInput(\"scalar Text index value exceeds 1024 UTF-8 bytes\")"},
  };
  for (const Refusal& r : refusals) {
    auto encoded = encode_scalar_value(r.field, r.value);
    // Stops the test if encoding succeeded, because the next line reads the error, which only a
    // failed result holds.
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().display(), r.error);
  }
}

// Bounds keep their included or excluded sense through encoding, with only the value replaced by
// its key. Folding 9 to 1 into Empty also relies on the encoded integers sorting as the numbers
// do.
TEST(EncodeScalarFilter, EachKind) {
  const Kind integer{Kind::Int};
  using VB = ScalarValueBound;
  EXPECT_EQ(*encode_scalar_filter(integer, ScalarFilter::eq(ScalarValue::of_int(5))),
            ScalarKeyPredicate::eq(key_of(integer, JsonValue(5))));
  EXPECT_EQ(
      *encode_scalar_filter(integer, ScalarFilter::range(VB::included(ScalarValue::of_int(1)),
                                                         VB::excluded(ScalarValue::of_int(9)))),
      ScalarKeyPredicate::range(B::included(key_of(integer, JsonValue(1))),
                                B::excluded(key_of(integer, JsonValue(9)))));
  // Disjoint bounds fold to Empty; an open end stays open.
  EXPECT_EQ(shown(*encode_scalar_filter(integer,
                                        ScalarFilter::range(VB::included(ScalarValue::of_int(9)),
                                                            VB::included(ScalarValue::of_int(1))))),
            "Empty");
  EXPECT_EQ(
      *encode_scalar_filter(
          integer, ScalarFilter::range(VB::unbounded(), VB::included(ScalarValue::of_int(1)))),
      ScalarKeyPredicate::range(B::unbounded(), B::included(key_of(integer, JsonValue(1)))));
  // Null and missing are separate predicates, and neither takes a value to encode.
  EXPECT_EQ(*encode_scalar_filter(integer, ScalarFilter::is_null()), ScalarKeyPredicate::is_null());
  EXPECT_EQ(*encode_scalar_filter(integer, ScalarFilter::is_missing()),
            ScalarKeyPredicate::is_missing());
  // The lower end is encoded first: its error is the one reported.
  auto refused =
      encode_scalar_filter(integer, ScalarFilter::range(VB::included(ScalarValue::of_real(1)),
                                                        VB::included(ScalarValue::of_text("x"))));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "InvalidInput(\"scalar predicate value does not match the index kind\")");
}

}  // namespace scalar_predicate_test
}  // namespace zorvial::engine
