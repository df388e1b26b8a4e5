/*
 * Checks the folding of values into accumulators, the finishing of a group under HAVING, and the
 * conversion of field values and index key bytes into accumulator inputs. The path is the same
 * throughout: for_kind or new_accumulator_set makes empty states, fold takes one input at a time,
 * and finish_accumulator_set turns an open group into values or drops it. A null pointer passed to
 * fold is the count(*) call and differs from a pointer to a NULL key. Errors can arise while
 * folding, as for a text in a sum, or only at the finish, as for an integer total out of range.
 */
#include "core/engine/src/query/aggregate/group_accumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/query/aggregate/aggregate_input.h"

namespace zorvial::engine {
namespace group_accumulator_test {

using G = GroupKey;
using V = AccumulatorValue;
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// One accumulator of `kind` fed `inputs` in order (none: the count(*) call), then finished
// without HAVING; the finish's value, or the first error's message.
struct Fed {
  // Empty exactly when an error was met; a NULL result is a present value of kind null.
  std::optional<V> value;
  std::string error;
};

Fed feed(AccumulatorKind kind, const std::vector<std::optional<G>>& inputs) {
  Accumulator accumulator = Accumulator::for_kind(kind);
  for (const std::optional<G>& input : inputs) {
    // An absent input becomes a null pointer, while null() is passed as a real key holding NULL.
    // The pointer refers into the caller's vector, which outlives the call.
    auto folded = accumulator.fold(input ? &*input : nullptr);
    if (!folded) return {std::nullopt, folded.error().message()};
  }
  OpenGroup group{{accumulator}, std::nullopt};
  // With no predicates nothing can drop the group, so a successful finish holds a result and it
  // can be dereferenced without a further check.
  auto finished = finish_accumulator_set({}, std::move(group));
  if (!finished) return {std::nullopt, finished.error().message()};
  return {(*finished)->values.at(0), ""};
}

// These helpers return optionals, so that NULL keys, values and the absent input can be mixed in
// one braced list of inputs.
std::optional<G> i(int64_t v) { return G::of_int(v); }
std::optional<G> r(double v) { return G::of_real(v); }
std::optional<G> t(std::string v) { return G::of_text(std::move(v)); }
std::optional<G> null() { return G::null(); }
std::optional<G> b(bool v) { return G::of_bool(v); }
constexpr std::nullopt_t none = std::nullopt;

TEST(GroupAccumulatorTest, FoldsAndFinishes) {
  struct Case {
    const char* name;
    AccumulatorKind kind;
    std::vector<std::optional<G>> inputs;
    std::optional<V> value;
    std::string error;
  };
  using K = AccumulatorKind;
  // Three of these add up to 3 * 2^62, which is 1.5 * 2^63 and too large for a 64-bit integer,
  // though each fits alone. As an integer sum that is an error; once a real joins in, the result
  // is a double, 0x1.8p63, and the added 0.5 is lost to rounding.
  const int64_t p62 = int64_t{1} << 62;
  // The range is checked on the final sum, not on the way: twice the maximum plus twice the
  // minimum passes far outside and still ends at -2. For min and max the rows also fix an order
  // across kinds, with bool below numbers and numbers below text, and on a tie such as 1 and 1.0
  // the first value stays.
  const std::vector<Case> cases = {
      {"count(*) of three absent inputs", K::CountStar, {none, none, none}, V::count(3), ""},
      {"count(*) ignores values fed to it", K::CountStar, {none, i(1), null()}, V::count(2), ""},
      {"count of 1, NULL, 2", K::Count, {i(1), null(), i(2)}, V::count(2), ""},
      {"count of nulls only", K::Count, {null(), null()}, V::count(0), ""},
      {"the count(*) call leaves a sum", K::Sum, {none, none}, V::null(), ""},
      {"sum of nothing", K::Sum, {}, V::null(), ""},
      {"sum of nulls", K::Sum, {null()}, V::null(), ""},
      {"sum of 1 and 2", K::Sum, {i(1), i(2)}, V::of_int(3), ""},
      {"sum of 1, 2 and 2.5", K::Sum, {i(1), i(2), r(2.5)}, V::of_float(5.5), ""},
      {"sum of three 2^62",
       K::Sum,
       {i(p62), i(p62), i(p62)},
       none,
       "sum exceeds the range of a 64-bit integer"},
      {"sum of three 2^62 and 0.5",
       K::Sum,
       {i(p62), i(p62), i(p62), r(0.5)},
       V::of_float(0x1.8p63 + 0.5),
       ""},
      {"sum passing i64 and coming back",
       K::Sum,
       {i(kI64Max), i(kI64Max), i(kI64Min), i(kI64Min)},
       V::of_int(-2),
       ""},
      {"sum down to the i64 minimum", K::Sum, {i(kI64Min + 1), i(-1)}, V::of_int(kI64Min), ""},
      {"sum below the i64 minimum",
       K::Sum,
       {i(kI64Min), i(-1)},
       none,
       "sum exceeds the range of a 64-bit integer"},
      {"sum of a text", K::Sum, {i(1), t("a")}, none, "sum requires a numeric input"},
      {"sum of a bool", K::Sum, {b(true)}, none, "sum requires a numeric input"},
      {"avg of 1 and 2", K::Avg, {i(1), i(2)}, V::of_float(1.5), ""},
      {"avg of NULL only", K::Avg, {null()}, V::null(), ""},
      {"avg of nothing", K::Avg, {}, V::null(), ""},
      {"avg of integers past i64",
       K::Avg,
       {i(kI64Max), i(kI64Max), null()},
       V::of_float(static_cast<double>(kI64Max)),
       ""},
      {"avg of 1 and 0.5", K::Avg, {i(1), null(), r(0.5)}, V::of_float(0.75), ""},
      {"avg of a text", K::Avg, {t("a")}, none, "avg requires a numeric input"},
      {"avg of a bool", K::Avg, {b(false)}, none, "avg requires a numeric input"},
      {"min of 3, 2.5, a", K::Min, {i(3), r(2.5), t("a")}, V::of_float(2.5), ""},
      {"max of 3, 2.5, a", K::Max, {i(3), r(2.5), t("a")}, V::of_text("a"), ""},
      {"max of a then 5", K::Max, {t("a"), i(5)}, V::of_text("a"), ""},
      {"min of 1 then 1.0 keeps the first", K::Min, {i(1), r(1.0)}, V::of_int(1), ""},
      {"min of 1.0 then 1 keeps the first", K::Min, {r(1.0), i(1)}, V::of_float(1.0), ""},
      {"min of nothing", K::Min, {null(), none}, V::null(), ""},
      {"min of bools", K::Min, {b(true), null(), b(false)}, V::of_bool(false), ""},
      {"max of bool and int", K::Max, {b(true), i(0)}, V::of_int(0), ""},
      {"min of null and bool", K::Min, {null(), b(true)}, V::of_bool(true), ""},
      {"min of -0.0 and 0", K::Min, {i(0), r(-0.0)}, V::of_float(-0.0), ""},
      {"max around 2^53",
       K::Max,
       {r(0x1p53), i((int64_t{1} << 53) + 1)},
       V::of_int((int64_t{1} << 53) + 1),
       ""},
      {"min of texts", K::Min, {t("b"), t("ab"), t("abc")}, V::of_text("ab"), ""},
  };
  for (const Case& c : cases) {
    Fed fed = feed(c.kind, c.inputs);
    EXPECT_EQ(fed.error, c.error) << c.name;
    EXPECT_EQ(fed.value.has_value(), c.value.has_value()) << c.name;
    // Guards the dereferences; a value present on one side only has already been reported by the
    // line before.
    if (fed.value && c.value) {
      EXPECT_TRUE(*fed.value == *c.value) << c.name;
      if (c.value->kind() == V::Kind::Float) {
        // The sign is compared on its own, so the result for -0.0 and 0 is pinned however equality
        // treats the two zeros.
        EXPECT_EQ(std::signbit(std::get<double>(fed.value->value)),
                  std::signbit(std::get<double>(c.value->value)))
            << c.name;
      }
    }
  }
}

TEST(GroupAccumulatorTest, StatesHoldTheirFieldsAndKeepThemOnAFailedFold) {
  Accumulator sum = Accumulator::for_kind(AccumulatorKind::Sum);
  G one = G::of_int(1), half = G::of_real(0.5), text = G::of_text("x");
  ASSERT_TRUE(sum.fold(&one));
  ASSERT_TRUE(sum.fold(&half));
  // Integers and reals are summed apart, 1 in int_sum and 0.5 in real_sum, so integer parts stay
  // exact until the finish.
  const SumState& state = std::get<SumState>(sum.state);
  EXPECT_TRUE(state.saw_value && state.saw_real);
  EXPECT_TRUE(state.int_sum == 1);
  EXPECT_EQ(state.real_sum, 0.5);
  // The refused text must leave both partial sums as they were.
  EXPECT_FALSE(sum.fold(&text));
  EXPECT_TRUE(std::get<SumState>(sum.state).int_sum == 1);
  EXPECT_EQ(std::get<SumState>(sum.state).real_sum, 0.5);

  Accumulator empty_sum = Accumulator::for_kind(AccumulatorKind::Sum);
  EXPECT_FALSE(empty_sum.fold(&text));
  // A refused input still marks the state as having seen a value, even with nothing summed. Only
  // the sums are unaffected by a failed fold, so the flag alone does not prove that a number was
  // added.
  EXPECT_TRUE(std::get<SumState>(empty_sum.state).saw_value);

  // 2^64 + 2 integers of 2^62 would be needed to overflow: four already pass the i64 range and
  // the i128 keeps them exactly.
  Accumulator big = Accumulator::for_kind(AccumulatorKind::Avg);
  G p62 = G::of_int(int64_t{1} << 62);
  // Four times 2^62 is 2^64, beyond even an unsigned 64-bit integer, so the expected total can
  // only be held by the wider type.
  for (int n = 0; n < 4; ++n) ASSERT_TRUE(big.fold(&p62));
  EXPECT_TRUE(std::get<AvgState>(big.state).int_sum == Int128{1} << 64);
  EXPECT_EQ(std::get<AvgState>(big.state).count, 4u);
  // Min and max share one state type, and is_max alone decides which way the comparison goes.
  EXPECT_EQ(Accumulator::for_kind(AccumulatorKind::Max).kind(), Accumulator::Kind::MinMax);
  EXPECT_TRUE(std::get<MinMaxState>(Accumulator::for_kind(AccumulatorKind::Max).state).is_max);
}

TEST(GroupAccumulatorTest, CountsSaturate) {
  Accumulator count = Accumulator::for_kind(AccumulatorKind::Count);
  // Starts one below the limit: the first fold reaches the maximum and the second has to stay
  // there, where a plain increment would wrap to 0.
  std::get<CountState>(count.state).count = std::numeric_limits<uint64_t>::max() - 1;
  G one = G::of_int(1);
  ASSERT_TRUE(count.fold(&one));
  ASSERT_TRUE(count.fold(&one));
  EXPECT_EQ(std::get<CountState>(count.state).count, std::numeric_limits<uint64_t>::max());
  Accumulator avg = Accumulator::for_kind(AccumulatorKind::Avg);
  std::get<AvgState>(avg.state).count = std::numeric_limits<uint64_t>::max();
  ASSERT_TRUE(avg.fold(&one));
  EXPECT_EQ(std::get<AvgState>(avg.state).count, std::numeric_limits<uint64_t>::max());
}

TEST(GroupAccumulatorTest, MinMaxReportsTextGrowth) {
  Accumulator max = Accumulator::for_kind(AccumulatorKind::Max);
  struct Step {
    G input;
    // Bytes of text added by the fold, measured against the text held just before it. The type is
    // unsigned, so a shorter replacement reports 0 and not a negative number.
    uint64_t growth;
  };
  // The ten-byte text reports 9 because the one-byte "b" is held at that point, not the three
  // bytes held earlier. Added up, the steps report 12 bytes while 10 are held, so a running total
  // of growth can exceed the text in memory.
  const std::vector<Step> steps = {
      {G::of_int(5), 0},              // a number keeps no text
      {G::of_text("abc"), 3},         // text replaces a non-text: its whole length
      {G::of_text("abd"), 0},         // same length
      {G::of_text("b"), 0},           // shorter
      {G::of_text("bbbbbbbbbb"), 9},  // ten bytes over one
      {G::of_text("a"), 0},           // not better: kept
  };
  for (const Step& step : steps) {
    auto growth = max.fold(&step.input);
    ASSERT_TRUE(growth);
    EXPECT_EQ(*growth, step.growth);
  }
  EXPECT_EQ(*std::get<MinMaxState>(max.state).best, G::of_text("bbbbbbbbbb"));
  Accumulator min = Accumulator::for_kind(AccumulatorKind::Min);
  G first = G::of_text("zz");
  EXPECT_EQ(*min.fold(&first), 2u);
}

TEST(GroupAccumulatorTest, HavingComparesNumbersInTotalOrder) {
  struct Case {
    V value;
    HavingOp op;
    double constant;
    bool admits;
  };
  // NULL and text satisfy no operator, not even Ne. Numbers follow a total order, unlike plain
  // double comparison: -0.0 is less than 0 and not equal to it, and NaN is greater than 1e300. The
  // largest count must compare above 1e19, which fails if it is read as a signed number. Bools
  // compare as 0 and 1.
  const std::vector<Case> cases = {
      {V::null(), HavingOp::Gt, 10, false},
      {V::null(), HavingOp::Ne, 10, false},
      {V::of_text("a"), HavingOp::Ne, 0, false},
      {V::count(11), HavingOp::Gt, 10, true},
      {V::count(std::numeric_limits<uint64_t>::max()), HavingOp::Gt, 1e19, true},
      {V::of_int(-1), HavingOp::Lt, 0, true},
      {V::of_float(-0.0), HavingOp::Eq, 0, false},
      {V::of_float(-0.0), HavingOp::Lt, 0, true},
      {V::of_float(0.0), HavingOp::Eq, 0, true},
      {V::of_float(std::numeric_limits<double>::quiet_NaN()), HavingOp::Gt, 1e300, true},
      {V::of_float(-INFINITY), HavingOp::Le, -1e300, true},
      {V::of_bool(true), HavingOp::Eq, 1, true},
      {V::of_bool(false), HavingOp::Ge, 0, true},
      {V::of_int(5), HavingOp::Le, 5, true},
      {V::of_int(5), HavingOp::Ne, 5, false},
      {V::of_float(5.5), HavingOp::Ge, 5, true},
  };
  for (const Case& c : cases) {
    // The position is 0 throughout and selects nothing here, since the value to compare is passed
    // in directly.
    HavingPredicate predicate{0, c.constant, c.op};
    EXPECT_EQ(having_admits(predicate, c.value), c.admits)
        << static_cast<int>(c.op) << " " << c.constant << " kind "
        << static_cast<int>(c.value.kind());
  }
}

TEST(GroupAccumulatorTest, FinishAppliesEveryHavingPredicateToItsAccumulator) {
  std::vector<PlannedAccumulator> planned(2);
  planned[0].kind = AccumulatorKind::CountStar;
  planned[1].kind = AccumulatorKind::Sum;
  // Makes a group whose count is rows and whose sum is rows * each. The states stand in the order
  // of planned, so index 0 takes the count(*) call and index 1 the value.
  auto open = [&](int64_t rows, int64_t each) {
    OpenGroup group = new_accumulator_set(planned, G::of_text("k"));
    G value = G::of_int(each);
    for (int64_t n = 0; n < rows; ++n) {
      EXPECT_TRUE(group.states[0].fold(nullptr));
      EXPECT_TRUE(group.states[1].fold(&value));
    }
    return group;
  };
  // A group has to pass both. Three rows of 10 give count 3 and sum 30 and are kept; one row of 10
  // fails the count; three rows of 40 give 120 and fail the sum.
  std::vector<HavingPredicate> having = {{0, 2, HavingOp::Ge}, {1, 100, HavingOp::Lt}};
  auto kept = finish_accumulator_set(having, open(3, 10));
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->values, (std::vector<V>{V::count(3), V::of_int(30)}));
  EXPECT_EQ((*kept)->key, G::of_text("k"));
  auto too_few = finish_accumulator_set(having, open(1, 10));
  // A group dropped by HAVING is a successful result holding nothing, not an error, so the two
  // levels are checked separately.
  ASSERT_TRUE(too_few);
  EXPECT_FALSE(*too_few);
  auto too_much = finish_accumulator_set(having, open(3, 40));
  ASSERT_TRUE(too_much);
  EXPECT_FALSE(*too_much);
  // A group without rows and without a key still finishes, with count 0 and a NULL sum.
  auto empty = finish_accumulator_set({}, new_accumulator_set(planned, std::nullopt));
  ASSERT_TRUE(empty && *empty);
  EXPECT_EQ((*empty)->values, (std::vector<V>{V::count(0), V::null()}));
  EXPECT_FALSE((*empty)->key);
}

TEST(AggregateInputTest, FieldValuesBecomeInputs) {
  struct Case {
    FieldRead field;
    // Empty where the conversion must fail; error then holds the expected message.
    std::optional<G> key;
    std::string error;
  };
  // 2^63 is one more than the largest signed 64-bit integer, so it becomes a real instead of
  // wrapping to a negative number. As a power of two it converts exactly.
  const uint64_t above = uint64_t{1} << 63;
  const std::vector<Case> cases = {
      {FieldRead::missing(), G::null(), ""},
      {FieldRead::null(), G::null(), ""},
      {FieldRead::of(JsonValue()), G::null(), ""},
      {FieldRead::of(JsonValue(true)), G::of_bool(true), ""},
      {FieldRead::of(JsonValue(int64_t{-7})), G::of_int(-7), ""},
      {FieldRead::of(JsonValue(above)), G::of_real(0x1p63), ""},
      {FieldRead::of(JsonValue(2.5)), G::of_real(2.5), ""},
      {FieldRead::of(JsonValue("abc")), G::of_text("abc"), ""},
      {FieldRead::of(JsonValue::array({JsonValue(1)})), std::nullopt,
       "an aggregate input must be a scalar field, not an array or an object"},
      {FieldRead::of(JsonValue::object({{"a", JsonValue(1)}})), std::nullopt,
       "an aggregate input must be a scalar field, not an array or an object"},
      {FieldRead::vector(0, 3), std::nullopt, "an aggregate input is a vector, not a scalar"},
  };
  for (const Case& c : cases) {
    auto key = to_aggregate_input(c.field);
    if (c.key) {
      ASSERT_TRUE(key) << key.error().display();
      EXPECT_EQ(*key, *c.key);
    } else {
      ASSERT_FALSE(key);
      // A field of the wrong shape is the caller's bad input, while undecodable index bytes in the
      // next test are reported as Corrupt.
      EXPECT_EQ(key.error().kind(), Error::Kind::InvalidInput);
      EXPECT_EQ(key.error().message(), c.error);
    }
  }
}

TEST(AggregateInputTest, PostingValueBytesDecodeExactly) {
  // Produces key bytes with the index encoder, so the test is a round trip and does not spell out
  // the format. A null pointer encodes NULL.
  auto key_of = [](Kind::Code kind, const JsonValue* value) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(encode_scalar_key(static_cast<uint8_t>(kind), value, out));
    return out;
  };
  auto index_of = [](Kind::Code kind) {
    IndexDescriptor index;
    index.kind = Kind{kind};
    return index;
  };
  // The length is given explicitly because the text has a zero byte inside; built from the bare
  // literal it would end after "a". Getting all three bytes back shows that the decoder does not
  // stop at the zero either.
  JsonValue text(std::string_view("a\0b", 3)), integer(int64_t{-5}), real(0.25), flag(true);
  EXPECT_EQ(*group_key_from_key(index_of(Kind::Text), key_of(Kind::Text, &text)),
            G::of_text(std::string("a\0b", 3)));
  EXPECT_EQ(*group_key_from_key(index_of(Kind::Int), key_of(Kind::Int, &integer)), G::of_int(-5));
  EXPECT_EQ(*group_key_from_key(index_of(Kind::Real), key_of(Kind::Real, &real)), G::of_real(0.25));
  EXPECT_EQ(*group_key_from_key(index_of(Kind::Bool), key_of(Kind::Bool, &flag)), G::of_bool(true));
  EXPECT_EQ(*group_key_from_key(index_of(Kind::Int), key_of(Kind::Int, nullptr)), G::null());

  std::vector<uint8_t> trailing = key_of(Kind::Int, &integer);
  // One byte after a complete key must be an error: the decoder has to use up all its input and
  // not just find a valid beginning.
  trailing.push_back(0x81);
  auto extra = group_key_from_key(index_of(Kind::Int), trailing);
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().kind(), Error::Kind::Corrupt);
  EXPECT_EQ(extra.error().message(), "scalar order key has a suffix");
  std::vector<uint8_t> truncated = key_of(Kind::Int, &integer);
  // Dropping the last byte tests the opposite case, a key that ends too early. It must fail as
  // Corrupt and not yield some other integer.
  truncated.pop_back();
  auto cut = group_key_from_key(index_of(Kind::Int), truncated);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), Error::Kind::Corrupt);
}

}  // namespace group_accumulator_test
}  // namespace zorvial::engine
