/*
 * Checks the total order over query values and the keyed row hash that must agree with it, first
 * with hand-written cases and then with seeded random ones. The case tables go through one helper
 * that compares both ways round and hashes the pairs expected to be equal. The model tests draw
 * values from a generator; numbers are judged by a separate exact-arithmetic comparison, while
 * mixed values are judged by the laws an order must obey. The generator can also rebuild a value
 * in another representation that must still compare equal, which gives the hash check pairs that
 * differ inside. Random draws come from one seeded engine, so adding, removing or reordering a
 * draw changes the values that follow.
 */
#include "core/engine/src/query/gql/value/value_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/query/gql/value/value_hash.h"
#include "core/engine/tests/query/gql/value/value_builders.h"

namespace zorvial::engine::value_order_test {

using namespace gql_value_builders;
using kernel::debug_string;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// The final `| 1` keeps the mantissa nonzero whatever the payload; with an all-zero mantissa these
// exponent bits would mean infinity, not NaN. Payloads 0 and 1 therefore give the same bits, and
// payload bits above the low 52 are dropped.
GqlValue nan_with_payload(uint64_t payload, bool negative) {
  const uint64_t bits = (negative ? 0xFFF0000000000000ULL : 0x7FF0000000000000ULL) |
                        (payload & 0x000FFFFFFFFFFFFFULL) | 1;
  return GqlValue::real(std::bit_cast<double>(bits));
}

// Turns an ordering into a word so that a failed EXPECT_STREQ prints "less" or "greater" instead
// of an opaque object.
const char* order_name(std::weak_ordering order) {
  if (order < 0) return "less";
  if (order > 0) return "greater";
  return "equal";
}

struct OrderCase {
  const char* what;
  GqlValue a;
  GqlValue b;
  std::weak_ordering expected;
};

// Each case both ways round; equal values also hash alike.
void check_order_cases(const std::vector<OrderCase>& cases) {
  // One set of keys serves the whole table, because hashes can only be compared when both were
  // made under the same keys.
  const HashKeys keys = fresh_hash_keys();
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + debug_string(c.a) + " against " + debug_string(c.b));
    EXPECT_STREQ(order_name(GqlValue::cmp(c.a, c.b)), order_name(c.expected));
    // `0 <=> x` reverses an ordering, so a case listed as less must come out greater when its
    // operands are swapped, and equal stays equal.
    EXPECT_STREQ(order_name(GqlValue::cmp(c.b, c.a)), order_name(0 <=> c.expected));
    // Only equality binds the hash. Unequal values may collide, so nothing is asserted about their
    // hashes here.
    if (c.expected == 0) {
      EXPECT_EQ(hash_row(GqlRow{c.a}, keys), hash_row(GqlRow{c.b}, keys));
    }
  }
}

TEST(ValueOrderTest, Numbers) {
  const auto I = GqlValue::integer;
  const auto F = GqlValue::real;
  const auto less = std::weak_ordering::less;
  const auto equal = std::weak_ordering::equivalent;
  const auto greater = std::weak_ordering::greater;
  check_order_cases({
      {"one value", I(1), F(1.0), equal},
      {"signed zeros", F(-0.0), F(0.0), equal},
      {"integer zero and negative zero", I(0), F(-0.0), equal},
      {"NaN payloads", nan_with_payload(1, false), nan_with_payload(0x8000123, true), equal},
      {"NaN above inf", nan_with_payload(7, false), F(kInf), greater},
      {"NaN above i64 max", nan_with_payload(7, true), I(kI64Max), greater},
      {"2^53 + 1", I(9007199254740993), F(9007199254740992.0), greater},
      {"i64 max and 2^63", I(kI64Max), F(0x1p63), less},
      {"i64 min and -2^63", I(kI64Min), F(-0x1p63), equal},
      {"i64 min above -2^63 - 2048", I(kI64Min), F(-0x1.0000000000001p63), greater},
      {"-1 and -1.5", I(-1), F(-1.5), greater},
      {"-1 and -0.5", I(-1), F(-0.5), less},
      {"below 2^127", I(kI64Max), F(0x1p127), less},
      {"above -2^127", I(kI64Min), F(-0x1p127), greater},
      {"below -2^127", I(kI64Min), F(-0x1p128), greater},
      {"-inf", I(kI64Min), F(-kInf), greater},
      {"inf", I(kI64Max), F(kInf), less},
      {"a fraction above", I(2), F(2.0000000000000004), less},
      {"floats", F(-kInf), F(-1e308), less},
      {"integers", I(-3), I(2), less},
  });
}

// Cases that cross kinds pair a high payload of the earlier kind with a low one of the later kind,
// so only the kind can explain the result: node (9, 9) still sorts before an edge made of zeros.
// Together they fix the run vector, geo, bytes, node, edge, path, list. The unsigned cases would
// flip under signed bytes, where 200 reads as -56 and 0xC3 as -61.
TEST(ValueOrderTest, KindsAndPayloads) {
  const auto less = std::weak_ordering::less;
  const auto equal = std::weak_ordering::equivalent;
  const auto greater = std::weak_ordering::greater;
  const JsonValue point = json_of("{\"type\":\"Point\",\"coordinates\":[1,2]}");
  const GqlValue ints = list_of({GqlValue::integer(1), GqlValue::integer(2)});
  // The element type differs from that of `ints` as well as the number kind, so the equal case
  // below shows that neither takes part in the order or the hash.
  const GqlValue floats =
      list_of({GqlValue::real(1.0), GqlValue::real(2.0)}, GqlType(GqlType::Kind::Float));
  EdgeRef bagged = edge_ref(entity(1, 1), entity(1, 2), 9);
  bagged.bag = std::make_shared<const JsonValue>(json_of("{\"w\":1}"));
  // A copy of the same edge with only its bag replaced. Two edges that differ in nothing else must
  // compare equal and hash alike, so the hash has to leave the bag out too.
  EdgeRef other_bag = bagged;
  other_bag.bag = std::make_shared<const JsonValue>(json_of("{\"w\":2}"));
  check_order_cases({
      {"Null first", GqlValue::null(), GqlValue::boolean(false), less},
      {"Bool before numbers", GqlValue::boolean(true), GqlValue::real(-kInf), less},
      {"numbers before text", nan_with_payload(3, false), GqlValue::text(""), less},
      {"text bytes", GqlValue::text("B"), GqlValue::text("a"), less},
      {"text prefix", GqlValue::text("ab"), GqlValue::text("a"), greater},
      {"text unsigned bytes", GqlValue::text("\xc3\xa9"), GqlValue::text("z"), greater},
      {"Json and Geo of one document", GqlValue::json(point), GqlValue::geo(point), less},
      {"Geo documents", GqlValue::geo(point), GqlValue::geo(point), equal},
      {"bytes", GqlValue::bytes({1, 255}), GqlValue::bytes({2}), less},
      {"bytes prefix", GqlValue::bytes({1}), GqlValue::bytes({1, 0}), less},
      {"bytes unsigned", GqlValue::bytes({200}), GqlValue::bytes({100}), greater},
      {"nodes", GqlValue::node(entity(1, 9)), GqlValue::node(entity(2, 0)), less},
      {"node sequences", GqlValue::node(entity(2, 1)), GqlValue::node(entity(2, 0)), greater},
      {"edges differing in bags", GqlValue::edge(bagged), GqlValue::edge(other_bag), equal},
      {"edge and its bagless form", GqlValue::edge(bagged),
       GqlValue::edge(edge_ref(entity(1, 1), entity(1, 2), 9)), equal},
      {"edge ids", GqlValue::edge(edge_ref(entity(1, 1), entity(1, 2), 9)),
       GqlValue::edge(edge_ref(entity(1, 1), entity(1, 2), 10)), less},
      // The key decides before the id: source, context, edge type, destination.
      {"edge context before type",
       GqlValue::edge(edge_ref(entity(1, 1), entity(1, 2), 1, /*edge_type=*/9, /*context=*/1)),
       GqlValue::edge(edge_ref(entity(1, 1), entity(1, 2), 1, /*edge_type=*/1, /*context=*/2)),
       less},
      {"edge type before destination", GqlValue::edge(edge_ref(entity(1, 1), entity(9, 9), 1, 1)),
       GqlValue::edge(edge_ref(entity(1, 1), entity(1, 1), 1, 2)), less},
      {"edge destination before id", GqlValue::edge(edge_ref(entity(1, 1), entity(1, 1), 9)),
       GqlValue::edge(edge_ref(entity(1, 1), entity(1, 2), 1)), less},
      {"lists of Int and of Float", ints, floats, equal},
      {"list prefix", list_of({GqlValue::integer(1)}),
       list_of({GqlValue::integer(1), GqlValue::integer(0)}), less},
      {"empty list least", list_of({}), list_of({GqlValue::null()}), less},
      {"list elements decide", list_of({GqlValue::integer(2)}),
       list_of({GqlValue::integer(1), GqlValue::integer(5)}), greater},
      {"vector prefix", GqlValue::vector({1.0f, 2.0f}), GqlValue::vector({1.0f, 2.0f, 0.0f}), less},
      {"vector NaN", GqlValue::vector({std::numeric_limits<float>::quiet_NaN()}),
       GqlValue::vector({std::numeric_limits<float>::infinity()}), greater},
      {"vector zeros", GqlValue::vector({-0.0f}), GqlValue::vector({0.0f}), equal},
      {"list after path", list_of({}), GqlValue::path(Step::start(NodeRef{entity(1, 1)})), greater},
      {"vector before geo", GqlValue::vector({9.0f}), GqlValue::geo(point), less},
      {"geo before bytes", GqlValue::geo(point), GqlValue::bytes({}), less},
      {"bytes before node", GqlValue::bytes({255}), GqlValue::node(entity(0, 0)), less},
      {"node before edge", GqlValue::node(entity(9, 9)),
       GqlValue::edge(edge_ref(entity(0, 0), entity(0, 0), 0)), less},
      {"edge before path", GqlValue::edge(bagged),
       GqlValue::path(Step::start(NodeRef{entity(0, 0)})), less},
  });
}

TEST(ValueOrderTest, Json) {
  // One sample of each JSON rank, lowest first. Only neighbours are compared, so a new rank has to
  // be inserted at its sorted position.
  const char* ascending[] = {"null", "false", "true", "0", "\"\"", "[]", "{}"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_TRUE(std::is_lt(compare_json(json_of(ascending[i]), json_of(ascending[i + 1]))))
        << ascending[i] << " < " << ascending[i + 1];
  }
  const auto less = std::weak_ordering::less;
  const auto equal = std::weak_ordering::equivalent;
  const auto greater = std::weak_ordering::greater;
  struct Case {
    const char* a;
    const char* b;
    std::weak_ordering expected;
  };
  // Objects compare as if their members were sorted by name, one member at a time: {"a":2} beats
  // {"a":1,"z":0} on the first value although it has fewer members, and {"a":1} precedes {"ab":0}
  // because the name decides before the value. Numbers compare exactly across representations:
  // 1.8446744073709552e19 parses to 2^64, one more than 18446744073709551615.
  const Case cases[] = {
      {"{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}", equal},
      {"{\"a\":1}", "{\"a\":1,\"b\":0}", less},
      {"{\"a\":2}", "{\"a\":1,\"z\":0}", greater},
      {"{\"a\":1}", "{\"ab\":0}", less},
      {"1", "1.0", equal},
      {"18446744073709551615", "1.8446744073709552e19", less},
      {"18446744073709551615", "-1", greater},
      {"9223372036854775808", "9.223372036854775808e18", equal},
      {"9223372036854775807", "9.223372036854775808e18", less},
      {"-1", "-1.5", greater},
      {"[1,2]", "[1.0,2.0]", equal},
      {"[1]", "[1,0]", less},
      {"[2]", "[1,0]", greater},
      {"\"ab\"", "\"a\"", greater},
      {"{\"a\":[1,{\"x\":true}]}", "{\"a\":[1.0,{\"x\":true}]}", equal},
      {"{\"a\":[1,{\"x\":false}]}", "{\"a\":[1,{\"x\":true}]}", less},
  };
  const HashKeys keys = fresh_hash_keys();
  for (const Case& c : cases) {
    const JsonValue a = json_of(c.a);
    const JsonValue b = json_of(c.b);
    EXPECT_STREQ(order_name(compare_json(a, b)), order_name(c.expected)) << c.a << " " << c.b;
    EXPECT_STREQ(order_name(compare_json(b, a)), order_name(0 <=> c.expected)) << c.a << " " << c.b;
    if (c.expected == 0) {
      EXPECT_EQ(hash_row(GqlRow{GqlValue::json(a)}, keys),
                hash_row(GqlRow{GqlValue::json(b)}, keys))
          << c.a;
    }
  }
}

// Steps are compared from the start node outwards. `by_first_edge` crosses `ab` forward and
// `backward` crosses `ba` backward; the direction alone would put `backward` first, but the edge
// is looked at earlier and `ab` has the lower source. `other_start` has no steps and is still
// greater than `longer`, since its start node is b.
TEST(ValueOrderTest, Paths) {
  const EntityId a = entity(1, 1);
  const EntityId b = entity(1, 2);
  const EdgeRef ab = edge_ref(a, b, 1);
  const EdgeRef ba = edge_ref(b, a, 2);
  const GqlValue bare = GqlValue::path(Step::start(NodeRef{a}));
  const GqlValue backward = GqlValue::path(path_of(a, {{ba, false, b}}));
  // The same edge crossed forward: a path the planner would not build, but the rule orders it.
  const GqlValue forward = GqlValue::path(path_of(a, {{ba, true, b}}));
  // Built twice from the same parts, so that `longer` and `rebuilt` must be found equal by their
  // contents and not by sharing the same step objects.
  const GqlValue longer = GqlValue::path(path_of(a, {{ba, false, b}, {ab, false, a}}));
  const GqlValue rebuilt = GqlValue::path(path_of(a, {{ba, false, b}, {ab, false, a}}));
  const GqlValue by_first_edge = GqlValue::path(path_of(a, {{ab, true, b}}));
  const GqlValue other_start = GqlValue::path(Step::start(NodeRef{b}));
  const auto less = std::weak_ordering::less;
  const auto equal = std::weak_ordering::equivalent;
  const auto greater = std::weak_ordering::greater;
  check_order_cases({
      {"backward before forward", backward, forward, less},
      {"a path after its prefix", longer, backward, greater},
      {"separately built", longer, rebuilt, equal},
      {"the bare start least", bare, by_first_edge, less},
      {"the bare start least of its start", bare, backward, less},
      {"edges decide before directions", by_first_edge, backward, less},
      {"start nodes first", other_start, longer, greater},
  });
}

// ---- The order and the hash against a model ----

// A number as an exact value: class, sign and magnitude mantissa * 2^exponent.
struct ExactNumber {
  // The order of the enumerators is the order of the classes: model_compare compares them as
  // integers, which puts NaN above positive infinity. Moving an enumerator changes the model.
  enum Class { NegativeInfinity, Finite, PositiveInfinity, NotANumber } kind = Finite;
  // Zero is held as sign 0 with mantissa 0, which leaves no room for a negative zero. The sign
  // carries the whole direction, as the mantissa is a magnitude.
  int sign = 0;
  unsigned __int128 mantissa = 0;
  int exponent = 0;
};

ExactNumber exact_of_int(int64_t i) {
  ExactNumber n;
  n.sign = i < 0 ? -1 : (i > 0 ? 1 : 0);
  // Widened before negation because the magnitude of i64 min, 2^63, does not fit in int64_t and
  // negating it there would overflow.
  n.mantissa = i < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(i))
                     : static_cast<unsigned __int128>(i);
  return n;
}

// Splits a finite float into an integer mantissa and a power of two without rounding. For 1.0,
// frexp gives 0.5 and exponent 1, so the mantissa is 0.5 * 2^53 = 2^52 and the exponent 1 - 53 =
// -52, which multiplies back to 1. Both zeros skip the branches and keep the default sign 0, so
// they equal integer zero.
ExactNumber exact_of_float(double f) {
  ExactNumber n;
  if (std::isnan(f)) {
    n.kind = ExactNumber::NotANumber;
  } else if (std::isinf(f)) {
    n.kind = f < 0 ? ExactNumber::NegativeInfinity : ExactNumber::PositiveInfinity;
  } else if (f != 0.0) {
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(f), &exponent);  // in [0.5, 1)
    n.sign = f < 0 ? -1 : 1;
    // A double has at most 53 significant bits, so scaling the fraction by 2^53 always gives a
    // whole number and the cast drops nothing.
    n.mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    n.exponent = exponent - 53;
  }
  return n;
}

int bit_length(unsigned __int128 v) {
  int length = 0;
  while (v != 0) {
    v >>= 1;
    ++length;
  }
  return length;
}

// Compares two nonzero magnitudes by the position of their leading bit, then by their aligned
// mantissas. For 3 against 2.5 the leading positions are 0 + 2 and -51 + 53, both 2; shifting the
// 3 left by 51 gives 3 * 2^51 against 2.5 * 2^51, so 3 is greater.
std::weak_ordering compare_magnitudes(const ExactNumber& a, const ExactNumber& b) {
  const int top_a = a.exponent + bit_length(a.mantissa);
  const int top_b = b.exponent + bit_length(b.mantissa);
  // This must come before the shifts. Exponents of doubles can lie many hundreds apart, and
  // shifting a 128-bit value by that much is undefined.
  if (top_a != top_b) return top_a <=> top_b;
  // Equal top bits: the shift is below the width of the wider mantissa (at most 64 bits).
  unsigned __int128 x = a.mantissa;
  unsigned __int128 y = b.mantissa;
  if (a.exponent > b.exponent) x <<= (a.exponent - b.exponent);
  if (b.exponent > a.exponent) y <<= (b.exponent - a.exponent);
  if (x < y) return std::weak_ordering::less;
  if (x > y) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Settles class, then sign, then magnitude. Two NaNs, or two infinities of one sign, are equal as
// soon as their classes match. The zero check keeps zero mantissas out of compare_magnitudes, and
// for negatives the result is reversed because the larger magnitude is the smaller number.
std::weak_ordering model_compare(const ExactNumber& a, const ExactNumber& b) {
  if (a.kind != b.kind) return static_cast<int>(a.kind) <=> static_cast<int>(b.kind);
  if (a.kind != ExactNumber::Finite) return std::weak_ordering::equivalent;
  if (a.sign != b.sign) return a.sign <=> b.sign;
  if (a.sign == 0) return std::weak_ordering::equivalent;
  const std::weak_ordering magnitude = compare_magnitudes(a, b);
  return a.sign > 0 ? magnitude : 0 <=> magnitude;
}

// Meant for number values only: whatever is not an Int is read as a float.
ExactNumber exact_of(const GqlValue& v) {
  return v.kind() == GqlValue::Kind::Int ? exact_of_int(v.as_int()) : exact_of_float(v.as_float());
}

// Draws random values from deliberately small ranges, so that ties, shared prefixes and near
// misses turn up often, and derives equal twins from them. Paths are built once in the constructor
// and drawn from that pool later.
class ValueModel {
 public:
  explicit ValueModel(uint64_t seed) : rng_(seed) {
    // Paths from a few starts, each extending an earlier path, so prefixes are shared.
    for (int start = 0; start < 3; ++start) {
      paths_.push_back(Step::start(NodeRef{entity(1, static_cast<uint64_t>(start))}));
    }
    for (int extension = 0; extension < 40; ++extension) {
      // A reference into `paths_`, which the push_back at the end of this iteration may
      // reallocate. It must not be used after that call.
      const StepPtr& parent = paths_[pick(paths_.size())];
      const EntityId from = parent->node().id;
      const EntityId to = entity(1, pick(3));
      const bool forward = pick(2) == 0;
      // The edge's endpoints are swapped for a backward step, so the stored edge always joins
      // `from` and `to` in the direction the flag claims. `to` may equal `from`, which gives a
      // loop.
      EdgeRef edge = forward ? edge_ref(from, to, pick(4)) : edge_ref(to, from, pick(4));
      paths_.push_back(Step::extend(parent, edge, forward, NodeRef{to}));
    }
  }

  // Uniform over 0 to n - 1. n must be at least 1, since n - 1 would wrap around for 0.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  std::mt19937_64& rng() { return rng_; }

  // A third of the draws each go to arbitrary 64-bit patterns, to -3 through 3, and to values
  // within 4 of a base where conversion to double or the range itself gets delicate.
  int64_t integer() {
    static const int64_t kBases[] = {
        0, 1, -1, int64_t{1} << 53, -(int64_t{1} << 53), kI64Max, kI64Min, int64_t{1} << 62};
    switch (pick(3)) {
      case 0:
        return static_cast<int64_t>(rng_());
      case 1:
        return static_cast<int64_t>(pick(7)) - 3;
      default: {
        const int64_t base = kBases[pick(std::size(kBases))];
        const int64_t delta = static_cast<int64_t>(pick(9)) - 4;
        // The limits are tested before adding because signed overflow is undefined. With base i64
        // max and delta 3 the result stays at i64 max.
        if (delta > 0 && base > kI64Max - delta) return kI64Max;
        if (delta < 0 && base < kI64Min - delta) return kI64Min;
        return base + delta;
      }
    }
  }

  double real() {
    static const double kBases[] = {0x1p53, 0x1p63, 0x1p127, 0x1p64, 1.0, 0.5, 1e300};
    switch (pick(8)) {
      case 0:
        return static_cast<double>(integer());
      case 1: {
        double f = kBases[pick(std::size(kBases))];
        // Walks up to three representable doubles away from the base, towards zero or infinity at
        // each step, to reach the neighbours where a rounded comparison would go wrong.
        for (size_t step = pick(4); step > 0; --step) {
          f = std::nextafter(f, pick(2) == 0 ? 0.0 : kInf);
        }
        return pick(2) == 0 ? f : -f;
      }
      case 2:
        return pick(2) == 0 ? kInf : -kInf;
      case 3:
        return pick(2) == 0 ? 0.0 : -0.0;
      case 4:
        return nan_with_payload(rng_(), pick(2) == 0).as_float();
      case 5:
        return (static_cast<double>(pick(9)) - 4.0) / 2.0;
      default:
        return std::bit_cast<double>(rng_());
    }
  }

  GqlValue number() { return pick(2) == 0 ? GqlValue::integer(integer()) : GqlValue::real(real()); }

  JsonValue json_number() {
    switch (pick(4)) {
      case 0:
        return JsonValue(integer());
      // Unsigned values beyond the int64_t range: 2^63 plus 0 to 2, or the uint64_t maximum minus
      // 0 to 2.
      case 1:
        return JsonValue((uint64_t{1} << 63) +
                         (pick(2) == 0 ? pick(3) : ~uint64_t{0} - (uint64_t{1} << 63) - pick(3)));
      default: {
        const double f = real();
        // JSON has no notation for NaN or infinity, so such draws are replaced by 0.0, 1.0 or 2.0.
        return std::isfinite(f) ? JsonValue(f) : JsonValue(static_cast<double>(pick(3)));
      }
    }
  }

  JsonValue json(int depth) {
    // At depth 0 only the first five choices remain, none of which recurse, and nested calls pass
    // depth - 1. This is what ends the recursion, so a new container case must go above the scalar
    // ones.
    switch (pick(depth > 0 ? 7 : 5)) {
      case 0:
        return JsonValue();
      case 1:
        return JsonValue(pick(2) == 0);
      case 2:
      case 3:
        return json_number();
      case 4:
        return JsonValue(std::string(pick(3), static_cast<char>('a' + pick(2))));
      case 5: {
        JsonArray items;
        for (size_t i = pick(3); i > 0; --i) items.push_back(json(depth - 1));
        return JsonValue(std::move(items));
      }
      default: {
        // Members written in a random order.
        std::vector<JsonMember> members;
        const char* names[] = {"a", "b", "ab", "z"};
        for (const char* name : names) {
          // Each name is added at most once, so the members handed to from_members, whose result
          // is dereferenced directly, have distinct names.
          if (pick(2) == 0) members.push_back(JsonMember{name, json(depth - 1)});
        }
        std::shuffle(members.begin(), members.end(), rng_);
        return JsonValue(*JsonObject::from_members(std::move(members)));
      }
    }
  }

  EdgeRef edge() {
    EdgeRef e = edge_ref(entity(1, pick(2)), entity(1 + static_cast<uint32_t>(pick(2)), pick(2)),
                         pick(3), pick(2), pick(2));
    if (pick(2) == 0) e.bag = std::make_shared<const JsonValue>(json(1));
    return e;
  }

  GqlValue value(int depth) {
    // Only the last choice, a list, calls back into this method, and it is out of reach at depth
    // 0. Numbers and paths own two case labels each and so come up twice as often as the other
    // kinds.
    switch (pick(depth > 0 ? 14 : 13)) {
      case 0:
        return GqlValue::null();
      case 1:
        return GqlValue::boolean(pick(2) == 0);
      case 2:
      case 3:
        return number();
      case 4:
        return GqlValue::text(std::string(pick(3), static_cast<char>('a' + pick(2))));
      case 5:
        return GqlValue::json(json(2));
      case 6: {
        static const float kLanes[] = {0.0f,
                                       -0.0f,
                                       1.0f,
                                       -1.0f,
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity()};
        std::vector<float> lanes;
        for (size_t i = pick(3); i > 0; --i) lanes.push_back(kLanes[pick(std::size(kLanes))]);
        return GqlValue::vector(std::move(lanes));
      }
      case 7:
        return GqlValue::geo(json(1));
      case 8: {
        std::vector<uint8_t> bytes;
        for (size_t i = pick(3); i > 0; --i) bytes.push_back(pick(2) == 0 ? 0 : 255);
        return GqlValue::bytes(std::move(bytes));
      }
      case 9:
        return GqlValue::node(entity(static_cast<uint32_t>(pick(2)), pick(3)));
      case 10:
        return GqlValue::edge(edge());
      case 11:
      case 12:
        return GqlValue::path(paths_[pick(paths_.size())]);
      default: {
        std::vector<GqlValue> items;
        for (size_t i = pick(4); i > 0; --i) {
          // Two thirds of the items are 0, 1 or 2 as Int or Float, so lists often agree on their
          // first items and differ later or only in number kind.
          items.push_back(pick(3) == 0
                              ? value(depth - 1)
                              : (pick(2) == 0 ? GqlValue::integer(static_cast<int64_t>(pick(3)))
                                              : GqlValue::real(static_cast<double>(pick(3)))));
        }
        return list_of(std::move(items), GqlType());
      }
    }
  }

  // An equal value built another way: the other number kind, another NaN, members and steps
  // rebuilt, other bags and element types.
  GqlValue twin(const GqlValue& v) {
    switch (v.kind()) {
      case GqlValue::Kind::Int: {
        const auto f = static_cast<double>(v.as_int());
        // The bound is checked first: i64 max converts to 2^63, and casting that back to int64_t
        // is undefined. The round trip then rejects integers that a double cannot hold, such as
        // 2^53 + 1, which are returned unchanged.
        if (f < 0x1p63 && static_cast<int64_t>(f) == v.as_int()) return GqlValue::real(f);
        return v;
      }
      case GqlValue::Kind::Float: {
        const double f = v.as_float();
        if (std::isnan(f)) return nan_with_payload(rng_(), pick(2) == 0);
        // -0.0 passes this test and becomes integer 0. Infinities equal their own truncation, so
        // it is the bound that keeps them from the cast.
        if (f == std::trunc(f) && std::fabs(f) < 0x1p63)
          return GqlValue::integer(static_cast<int64_t>(f));
        return v;
      }
      case GqlValue::Kind::Text:
        return GqlValue::text(std::string(v.as_text()));
      case GqlValue::Kind::Json:
        return GqlValue::json(twin_json(v.as_json()));
      case GqlValue::Kind::Geo:
        return GqlValue::geo(twin_json(v.as_geo()));
      case GqlValue::Kind::Vector: {
        std::vector<float> lanes(v.as_vector().begin(), v.as_vector().end());
        for (float& lane : lanes) {
          // Swaps 0.0 and -0.0. NaN lanes fail the comparison and stay as they are.
          if (lane == 0.0f) lane = -lane;
        }
        return GqlValue::vector(std::move(lanes));
      }
      case GqlValue::Kind::Edge: {
        EdgeRef e = v.as_edge();
        e.bag = pick(2) == 0 ? nullptr : std::make_shared<const JsonValue>(json(1));
        return GqlValue::edge(e);
      }
      case GqlValue::Kind::Path: {
        // Steps link only to their parent, so the chain is collected from the last step back to
        // the start and then replayed in reverse. The raw pointers stay valid because `v` holds
        // the path throughout.
        std::vector<const Step*> chain;
        for (const Step* s = v.as_path().last.get(); s != nullptr; s = s->parent().get()) {
          chain.push_back(s);
        }
        StepPtr rebuilt = Step::start(NodeRef{chain.back()->node().id});
        // Begins just below chain.back(), the start node that has no edge. With three entries the
        // loop visits indexes 1 and 0; with a bare start it does not run.
        for (size_t at = chain.size() - 1; at-- > 0;) {
          EdgeRef e = chain[at]->edge();
          e.bag = std::make_shared<const JsonValue>(JsonValue(1));
          rebuilt = Step::extend(std::move(rebuilt), e, chain[at]->forward(), chain[at]->node());
        }
        return GqlValue::path(std::move(rebuilt));
      }
      case GqlValue::Kind::List: {
        std::vector<GqlValue> items;
        for (const GqlValue& item : v.as_list().items()) items.push_back(twin(item));
        return list_of(std::move(items), GqlType(GqlType::Kind::Float));
      }
      default:
        return v.clone();
    }
  }

  JsonValue twin_json(const JsonValue& j) {
    switch (j.kind()) {
      case JsonValue::Kind::Int: {
        const auto f = static_cast<double>(j.as_int());
        if (f < 0x1p63 && static_cast<int64_t>(f) == j.as_int()) return JsonValue(f);
        return j;
      }
      case JsonValue::Kind::UInt: {
        const auto f = static_cast<double>(j.as_uint());
        if (f < 0x1p64 && static_cast<uint64_t>(f) == j.as_uint()) return JsonValue(f);
        return j;
      }
      case JsonValue::Kind::Float: {
        const double f = j.as_float();
        // Whole floats from zero up to 2^64 become unsigned, and negative ones down to and
        // including -2^63 become signed. Each range is checked before its cast, as an out-of-range
        // conversion is undefined.
        if (f == std::trunc(f) && f >= 0 && f < 0x1p64) return JsonValue(static_cast<uint64_t>(f));
        if (f == std::trunc(f) && f < 0 && f >= -0x1p63) return JsonValue(static_cast<int64_t>(f));
        return j;
      }
      case JsonValue::Kind::Array: {
        JsonArray items;
        for (const JsonValue& item : j.as_array()) items.push_back(twin_json(item));
        return JsonValue(std::move(items));
      }
      case JsonValue::Kind::Object: {
        std::vector<JsonMember> members;
        for (const JsonMember& m : j.as_object()) members.push_back({m.name, twin_json(m.value)});
        std::shuffle(members.begin(), members.end(), rng_);
        return JsonValue(*JsonObject::from_members(std::move(members)));
      }
      default:
        return j;
    }
  }

 private:
  std::mt19937_64 rng_;
  std::vector<StepPtr> paths_;
};

// Compares all 600 * 600 ordered pairs, including each number with itself and both directions,
// against the exact model. The model never converts an integer to double, so it cannot share a
// rounding error with the order under test.
TEST(ValueOrderModelTest, NumbersCompareExactly) {
  ValueModel model(47);
  std::vector<GqlValue> numbers;
  for (int i = 0; i < 600; ++i) numbers.push_back(model.number());
  for (const GqlValue& a : numbers) {
    for (const GqlValue& b : numbers) {
      ASSERT_STREQ(order_name(GqlValue::cmp(a, b)),
                   order_name(model_compare(exact_of(a), exact_of(b))))
          << debug_string(a) << " against " << debug_string(b);
    }
  }
}

TEST(ValueOrderModelTest, OrderIsTotalAndEqualValuesHashAlike) {
  ValueModel model(2024);
  std::vector<GqlValue> pool;
  for (int i = 0; i < 90; ++i) {
    GqlValue v = model.value(2);
    // The twin is made before `v` is moved away. The pool therefore alternates, with a value at
    // each even index and its twin right after it, which the `i % 2` check below depends on.
    GqlValue twin = model.twin(v);
    pool.push_back(std::move(v));
    pool.push_back(std::move(twin));
  }
  std::vector<HashKeys> keys;
  for (int i = 0; i < 3; ++i) keys.push_back(HashKeys{model.rng()(), model.rng()()});

  const size_t n = pool.size();
  // Comparisons are cached as an n by n table, where entry i * n + j holds pool[i] against
  // pool[j]. The triple loop below then reads results instead of comparing values millions of
  // times.
  std::vector<std::weak_ordering> order(n * n, std::weak_ordering::equivalent);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) order[i * n + j] = GqlValue::cmp(pool[i], pool[j]);
  }
  for (size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(std::is_eq(order[i * n + i])) << debug_string(pool[i]);
    if (i % 2 == 1) {
      ASSERT_TRUE(std::is_eq(order[i * n + i - 1]))
          << debug_string(pool[i]) << " is a twin of " << debug_string(pool[i - 1]);
    }
    for (size_t j = 0; j < n; ++j) {
      // Swapping the operands must exactly reverse the result, for equal pairs as well.
      ASSERT_TRUE(order[i * n + j] == (0 <=> order[j * n + i]))
          << debug_string(pool[i]) << " " << debug_string(pool[j]);
      if (order[i * n + j] == 0) {
        for (const HashKeys& k : keys) {
          ASSERT_EQ(hash_row(GqlRow{pool[i]}, k), hash_row(GqlRow{pool[j]}, k))
              << debug_string(pool[i]) << " equals " << debug_string(pool[j]);
        }
      }
    }
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      if (order[i * n + j] > 0) continue;
      for (size_t k = 0; k < n; ++k) {
        if (order[j * n + k] > 0) continue;
        const std::weak_ordering ik = order[i * n + k];
        const bool both_equal = order[i * n + j] == 0 && order[j * n + k] == 0;
        // For i <= j <= k, two equalities must give equality, while one strict step is enough to
        // make i strictly less than k. The second part also shows that equal values are
        // interchangeable: if i equals j and j is less than k, then i is less than k.
        ASSERT_TRUE(both_equal ? ik == 0 : ik < 0)
            << debug_string(pool[i]) << " <= " << debug_string(pool[j])
            << " <= " << debug_string(pool[k]);
      }
    }
  }
  // Distinct values rarely collide: a broken stream would make many equal hashes.
  size_t collisions = 0;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      // Equal pairs are left out because they are required to collide. Just the first key set is
      // used, and it comes from the seeded generator, so the count does not vary between runs of
      // one build.
      if (order[i * n + j] != 0 &&
          hash_row(GqlRow{pool[i]}, keys[0]) == hash_row(GqlRow{pool[j]}, keys[0]))
        ++collisions;
    }
  }
  EXPECT_EQ(collisions, 0u);
}

}  // namespace zorvial::engine::value_order_test
