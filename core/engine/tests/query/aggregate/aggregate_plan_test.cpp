/*
 * Checks how plan_aggregate turns an aggregate spec into a plan: which specs it refuses and with
 * what text, how keys and inputs resolve to fields or indexes, and which shape comes out. The
 * fixture tests share the "sales" collection that SetUp prepares, build specs over it with the
 * inherited builders and compare the resulting plan member by member. One of them takes an
 * accepted posting join plan and calls plan_grouped_scan again with single parts changed. The last
 * two tests need no database and pin the memory unit behind the group cap and the lookup of a
 * field by name.
 */
#include "core/engine/src/query/aggregate/aggregate_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/tests/query/aggregate_spec_builders.h"
#include "core/engine/tests/query/query_fixture.h"

namespace zorvial::engine::testing {
namespace aggregate_plan_test {

using K = AccumulatorKind;
using Shape = AggregateShape;

// A collection "sales" beside the query fixture's "places": k, v (int), r (real), t (text) and
// flag (bool) with ready scalar indexes; u (int) with a scalar index that is not built; w (int)
// and j (json) without; nick with a text index; e a vector.
class AggregatePlanTest : public QueryFixture, public AggregateSpecBuilders {
 protected:
  // Collection and indexes are committed first and the rows after them, so the plans in the tests
  // are made over committed definitions and data.
  void SetUp() override {
    QueryFixture::SetUp();
    sales_ =
        create("sales", {LayoutField{"k", Kind{Kind::Int}}, LayoutField{"v", Kind{Kind::Int}},
                         LayoutField{"r", Kind{Kind::Real}}, LayoutField{"t", Kind{Kind::Text}},
                         LayoutField{"flag", Kind{Kind::Bool}}, LayoutField{"u", Kind{Kind::Int}},
                         LayoutField{"w", Kind{Kind::Int}}, LayoutField{"j", Kind{Kind::Json}},
                         LayoutField{"nick", Kind{Kind::Text}}, LayoutField{"e", Kind::vector(2)}});
    k_ = built(scalar_request(sales_, "k_idx", "k", Kind{Kind::Int}));
    v_ = built(scalar_request(sales_, "v_idx", "v", Kind{Kind::Int}));
    r_ = built(scalar_request(sales_, "r_idx", "r", Kind{Kind::Real}));
    st_ = built(scalar_request(sales_, "t_idx", "t", Kind{Kind::Text}));
    flag_ = built(scalar_request(sales_, "flag_idx", "flag", Kind{Kind::Bool}));
    nick_text_ = built(family_request(sales_, "nick_text", IndexFamily::Text));
    // Goes to create_index directly, where the other indexes pass through built(), because the
    // refusal case for an index that is not ready needs one left in that state. If creation fails,
    // the expectation records it and u_ takes a default id, so the error result is not
    // dereferenced.
    auto building = create_index(db(), scalar_request(sales_, "u_idx", "u", Kind{Kind::Int}));
    EXPECT_TRUE(building);
    u_ = building ? *building : IndexId{};
    commit();
    // The five rows get k = 0, 1, 0, 1, 0 and v = 0 to 4; the other fields are left out. The
    // count-only test expects a live row count of exactly 5, so a change to the number of rows
    // here must be carried over there.
    for (int64_t n = 0; n < 5; ++n) {
      auto put = put_entry(db(), sales_, "row" + std::to_string(n),
                           JsonValue::object({{"k", JsonValue(n % 2)}, {"v", JsonValue(n)}}));
      EXPECT_TRUE(put) << put.error().display();
    }
    commit();
  }

  // The collection is fixed to sales_; a case that needs a different one overwrites the member on
  // the returned spec.
  AggregateSpec spec(std::vector<AccumulatorSpec> accumulators,
                     std::optional<GroupKeySpec> key = std::nullopt) const {
    return spec_over(sales_, std::move(accumulators), std::move(key));
  }
  // Positions count from zero over the spec's accumulators, so with a single accumulator 0 is
  // valid and 1 is the first refused value.
  static GroupOrder by_accumulator(uint64_t position, bool descending = false) {
    return {GroupOrder::Kind::ByAccumulator, descending, position};
  }

  // Success becomes the word "planned", so accepted and refused specs can both be checked with one
  // string comparison, and a spec that is accepted by mistake shows up readably in the failure
  // output.
  std::string refusal(const AggregateSpec& s) {
    auto plan = plan_aggregate(db(), s);
    return plan ? "planned" : plan.error().display();
  }

  CollectionId sales_;
  // The index a_ used by one refusal case is inherited and belongs to another collection, which is
  // why it is not declared here.
  IndexId k_, v_, r_, st_, flag_, nick_text_, u_;
};

// Expected texts go through the same display() as the actual error, so a comparison covers the
// kind of the error as well as its message.
std::string invalid(const std::string& message) { return Error::invalid_input(message).display(); }

TEST_F(AggregatePlanTest, RefusesBadSpecsInOrder) {
  struct Case {
    const char* name;
    AggregateSpec spec;
    std::string error;
  };
  // Takes the spec by value, so each change works on its own copy and no case can leak into
  // another.
  auto with = [&](AggregateSpec s, auto change) {
    change(s);
    return s;
  };
  // One more than the 16 that either list may hold. The HAVING predicates all name position 0 with
  // a finite value, so their number is the only thing wrong with them.
  std::vector<AccumulatorSpec> seventeen(17, count_star());
  std::vector<HavingPredicate> seventeen_having(17, HavingPredicate{0, 1, HavingOp::Gt});
  const std::vector<Case> cases = {
      {"17 accumulators", spec(seventeen), invalid("an aggregate has more than 16 accumulators")},
      {"17 HAVING predicates",
       with(spec({count_star()}), [&](AggregateSpec& s) { s.having = seventeen_having; }),
       invalid("an aggregate has more than 16 HAVING predicates")},
      // Position 3 of three accumulators, over a collection that does not exist: refused
      // before the collection is read.
      {"HAVING position out of range",
       with(spec({count_star(), count_star(), count_star()}),
            [](AggregateSpec& s) {
              s.having = {{3, 1, HavingOp::Gt}};
              s.collection = CollectionId{999};
            }),
       invalid("a HAVING predicate names no accumulator")},
      {"HAVING NaN",
       with(spec({count_star()}),
            [](AggregateSpec& s) {
              // The first predicate is fine, the second holds NaN and the third names a missing
              // position 5. Getting the finite-value error shows that predicates are checked one
              // after another in list order; a separate pass over all positions first would report
              // the third instead.
              s.having = {{0, 1, HavingOp::Gt},
                          {0, std::numeric_limits<double>::quiet_NaN(), HavingOp::Gt},
                          {5, 1, HavingOp::Gt}};
            }),
       invalid("a HAVING value must be finite")},
      {"HAVING infinity",
       with(spec({count_star()}),
            [](AggregateSpec& s) {
              // Infinity is refused like NaN, so the rule is finiteness and not merely the absence
              // of NaN.
              s.having = {{0, -INFINITY, HavingOp::Lt}};
            }),
       invalid("a HAVING value must be finite")},
      {"group order position",
       with(spec({count_star()}), [](AggregateSpec& s) { s.group_order = by_accumulator(1); }),
       invalid("the group order names no accumulator")},
      {"no such collection",
       with(spec({}), [](AggregateSpec& s) { s.collection = CollectionId{999}; }),
       "Corrupt(\"all metadata copies missing or damaged\")"},
      {"empty field key", spec({}, by_field("")), invalid("an aggregate names an invalid field")},
      {"_id key", spec({}, by_field("_id")), invalid("an aggregate names an invalid field")},
      {"_key key", spec({}, by_field("_key")), invalid("an aggregate names an invalid field")},
      {"__z7_key key", spec({}, by_field("__z7_key")),
       invalid("an aggregate names an invalid field")},
      {"_collection input", spec({over(K::Sum, "_collection")}),
       invalid("an aggregate names an invalid field")},
      {"undeclared key", spec({}, by_field("K")),
       invalid("an aggregate names a field this collection does not declare")},
      {"undeclared input", spec({over(K::Max, "nope")}),
       invalid("an aggregate names a field this collection does not declare")},
      {"another collection's index key", spec({}, by_index(a_)),
       invalid("query index belongs to another collection")},
      {"text index key", spec({}, by_index(nick_text_)), invalid("query requires a scalar index")},
      {"unbuilt index input", spec({over(K::Min, u_)}), invalid("query index is not ready")},
      {"divided by 0 over Int", spec({}, divided(k_, 0)),
       invalid("a divided group key requires a positive divisor: only then is the expression "
               "monotone in the index's own order, which is what lets it stream")},
      {"divided by -3 over Int", spec({}, divided(k_, -3)),
       invalid("a divided group key requires a positive divisor: only then is the expression "
               "monotone in the index's own order, which is what lets it stream")},
      {"divided by 0 over Text", spec({}, divided(st_, 0)),
       invalid("a divided group key requires an Int scalar index")},
      {"divided over Real", spec({}, divided(r_, 2)),
       invalid("a divided group key requires an Int scalar index")},
      {"count(*) with input", spec({{K::CountStar, AccumulatorInput{AccumulatorInput::Index{v_}}}}),
       invalid("count(*) takes no input")},
      {"sum without input", spec({{K::Sum, std::nullopt}}),
       invalid("this aggregate function requires an input")},
      {"count without input", spec({{K::Count, std::nullopt}}),
       invalid("this aggregate function requires an input")},
      {"sum over a Text index", spec({over(K::Sum, st_)}),
       invalid("sum and avg require a numeric input column")},
      {"avg over a Bool index", spec({over(K::Avg, flag_)}),
       invalid("sum and avg require a numeric input column")},
      {"HAVING on min over text",
       with(spec({count_star(), over(K::Min, "t")}),
            [](AggregateSpec& s) {
              // The predicate on count(*) at position 0 is acceptable, so the refusal must come
              // from the second one. The accumulator there reads "t" as a field, which shows that
              // the declared Text kind is enough to refuse and no index is needed.
              s.having = {{0, 1, HavingOp::Gt}, {1, 1, HavingOp::Gt}};
            }),
       invalid("HAVING compares numbers; min/max over a non-numeric column yields text or bool")},
      {"HAVING on max over a bool index",
       with(spec({over(K::Max, flag_)}),
            [](AggregateSpec& s) {
              s.having = {{0, 1, HavingOp::Gt}};
            }),
       invalid("HAVING compares numbers; min/max over a non-numeric column yields text or bool")},
  };
  // The comparison is on the full text, so where a spec breaks two rules the table also fixes
  // which one is reported. Dividing the Text index by 0, for example, must complain about the
  // index kind and not about the divisor.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.spec), c.error) << c.name;
}

TEST_F(AggregatePlanTest, ResolvesKeysAndInputs) {
  // One accumulator for each way an input can resolve: none for count(*), an index for sum, and
  // declared fields of kind Text, Json and vector for the other three. Their order matters,
  // because the checks below address them by position.
  AggregateSpec s = spec(
      {count_star(), over(K::Sum, v_), over(K::Max, "t"), over(K::Avg, "j"), over(K::Count, "e")},
      divided(k_, 10));
  s.group_limit = 7;
  s.having = {{1, 2.5, HavingOp::Le}};
  s.group_order = by_accumulator(4, true);
  auto plan = plan_aggregate(db(), s);
  ASSERT_TRUE(plan) << plan.error().display();
  EXPECT_EQ(plan->group_limit, std::optional<uint64_t>(7));
  ASSERT_EQ(plan->having.size(), 1u);
  EXPECT_EQ(plan->having[0].accumulator, 1u);
  EXPECT_EQ(plan->having[0].value, 2.5);
  EXPECT_EQ(plan->having[0].op, HavingOp::Le);
  EXPECT_EQ(plan->group_order.kind, GroupOrder::Kind::ByAccumulator);
  EXPECT_TRUE(plan->group_order.descending);
  EXPECT_EQ(plan->group_order.accumulator, 4u);
  // A divided key keeps the index, value kind and name of the column beneath it; the divisor is
  // stored beside them and does not show in the name.
  EXPECT_EQ(plan->group_key.kind, GroupKeyPlan::Kind::Divided);
  EXPECT_EQ(plan->group_key.divisor, 10);
  EXPECT_EQ(plan->group_key.index->id, k_);
  EXPECT_EQ(plan->group_key.value_kind, Kind{Kind::Int});
  EXPECT_EQ(plan->group_key.name, "k");
  // The key rides because its own index is the one being walked. The sum reads a different index,
  // v_, so its value does not come with that walk and its flag stays false further down.
  EXPECT_TRUE(plan->group_key.rides);
  ASSERT_EQ(plan->accumulators.size(), 5u);
  const PlannedAccumulator& sum = plan->accumulators[1];
  EXPECT_EQ(sum.source, PlannedAccumulator::Source::Index);
  EXPECT_EQ(sum.index->id, v_);
  EXPECT_EQ(sum.input_kind, Kind{Kind::Int});
  EXPECT_EQ(sum.input_name, "v");
  EXPECT_FALSE(sum.rides);
  EXPECT_EQ(plan->accumulators[2].source, PlannedAccumulator::Source::Field);
  // For a field input the kind comes from the collection's declared layout. No stored value is
  // needed: the rows in this collection never set t, j or e.
  EXPECT_EQ(plan->accumulators[2].input_kind, Kind{Kind::Text});
  EXPECT_EQ(plan->accumulators[3].input_kind, Kind{Kind::Json});
  EXPECT_EQ(plan->accumulators[4].input_kind, Kind::vector(2));
  EXPECT_EQ(plan->accumulators[0].source, PlannedAccumulator::Source::None);
  EXPECT_EQ(plan->shape, Shape::Hashed);  // the order by an accumulator finishes every group
  EXPECT_FALSE(plan->posting_join);
  // Labels follow the order of the requested positions and not the order in the plan, and a
  // position may be left out, as 3 is here.
  std::vector<uint64_t> positions = {4, 0, 1, 2};
  EXPECT_EQ(accumulator_labels(*plan, positions),
            (std::vector<std::string>{"count(e)", "count(*)", "sum(v)", "max(t)"}));
  // Five states and one entry at 48 bytes each make 288 bytes a group, and 8388608 / 288 rounds
  // down to 29127 groups.
  EXPECT_EQ(plan->group_cap, 8388608u / (48 * 5 + 48));
  EXPECT_FALSE(plan->count_only || plan->live_count || plan->fallback_note ||
               plan->pending_groups || plan->resume || plan->done);
  EXPECT_EQ(plan->groups_seen + plan->groups_emitted, 0u);

  // A sum over a text field plans: the text is refused when a value is folded.
  EXPECT_EQ(refusal(spec({over(K::Sum, "t")})), "planned");
  // A min over text plans without HAVING on it.
  EXPECT_EQ(refusal(spec({over(K::Min, st_)}, by_index(k_))), "planned");
  // The plan has positions 0 to 4, so 5 is the first one outside. A bad position here is a
  // caller's mistake and panics, unlike a bad position in a spec, which comes back as an error.
  EXPECT_THROW(accumulator_labels(*plan, std::vector<uint64_t>{5}), kernel::Panic);
}

TEST_F(AggregatePlanTest, ChoosesTheShape) {
  struct Case {
    const char* name;
    AggregateSpec spec;
    Shape shape;
    // Whether the group key is read off the walk that drives the plan. It is separate from the
    // shape: the table holds hashed plans with the flag set and hashed plans without it.
    bool key_rides;
  };
  const FilterSpec json_filter = FilterSpec::json_eq("j", JsonValue(1));
  // A range from 0 to 0 on the key's own index bounds the walk, while json_filter leaves it
  // unbounded and tests rows instead. Distinct k loses its skip scan with either one.
  const FilterSpec k_range = range(k_, incl(0), incl(0));
  auto ordered_by = [](AggregateSpec s, GroupOrder order) {
    s.group_order = order;
    return s;
  };
  auto filtered = [](AggregateSpec s, const FilterSpec& filter) {
    // The span refers to the caller's filter and copies nothing, so the filter must outlive the
    // planning. Both filters used here are named locals declared before the table; a temporary
    // passed in would leave the span dangling.
    s.filters = std::span<const FilterSpec>(&filter, 1);
    return s;
  };
  // Driven by the walk of the key's index in place of the automatic choice, which scans the
  // rows in storage order (hashed) when a streaming fold would read every row.
  auto driven = [](AggregateSpec s) {
    s.driver_request = DriverRequest::order();
    return s;
  };
  auto having = [](AggregateSpec s) {
    s.having = {{0, 1, HavingOp::Gt}};
    return s;
  };
  // Rows that differ in one detail belong together. With key k, sum(v) from the index gives a
  // posting join; adding HAVING, dividing the key, adding a filter or reading v as a field each
  // takes it away. The input kind counts too: min(r) over the Real index keeps the join, sum(r)
  // does not. Inputs that the key's index supplies by itself, count(*) and sum(k), stream without
  // a join.
  const std::vector<Case> cases = {
      {"no key, no accumulator", spec({}), Shape::Streaming, false},
      {"no key, sum", spec({over(K::Sum, v_)}), Shape::Streaming, false},
      {"no key, order by accumulator", ordered_by(spec({over(K::Sum, v_)}), by_accumulator(0)),
       Shape::Hashed, false},
      {"distinct k", spec({}, by_index(k_)), Shape::SkipScan, true},
      {"distinct k, filtered", filtered(spec({}, by_index(k_)), json_filter), Shape::Streaming,
       true},
      {"distinct k over a bounded walk", filtered(spec({}, by_index(k_)), k_range),
       Shape::Streaming, true},
      {"distinct divided k", spec({}, divided(k_, 2)), Shape::Streaming, true},
      {"k, count(*) and sum(v)", spec({count_star(), over(K::Sum, v_)}, by_index(k_)),
       Shape::PostingJoin, true},
      {"k, count(*) and sum(r): Real", spec({count_star(), over(K::Sum, r_)}, by_index(k_)),
       Shape::Hashed, false},
      {"k, count(*) and sum(r): Real, driven by k",
       driven(spec({count_star(), over(K::Sum, r_)}, by_index(k_))), Shape::Streaming, true},
      {"k, min(r)", spec({over(K::Min, r_)}, by_index(k_)), Shape::PostingJoin, true},
      {"k, count(flag): Bool", spec({over(K::Count, flag_)}, by_index(k_)), Shape::Hashed, false},
      {"k, count(*) only", spec({count_star()}, by_index(k_)), Shape::Streaming, true},
      {"k, sum(k) only", spec({over(K::Sum, k_)}, by_index(k_)), Shape::Streaming, true},
      {"k, sum(v) field", spec({over(K::Sum, "v")}, by_index(k_)), Shape::Hashed, false},
      {"k, sum(v) field, driven by k", driven(spec({over(K::Sum, "v")}, by_index(k_))),
       Shape::Streaming, true},
      {"k, sum(v) with HAVING", having(spec({over(K::Sum, v_)}, by_index(k_))), Shape::Hashed,
       false},
      {"k, sum(v) with HAVING, driven by k", driven(having(spec({over(K::Sum, v_)}, by_index(k_)))),
       Shape::Streaming, true},
      {"k, sum(v), filtered", filtered(spec({over(K::Sum, v_)}, by_index(k_)), json_filter),
       Shape::Streaming, true},
      {"divided k, sum(v)", spec({over(K::Sum, v_)}, divided(k_, 3)), Shape::Streaming, true},
      {"k, sum(v), order by sum",
       ordered_by(spec({over(K::Sum, v_)}, by_index(k_)), by_accumulator(0)), Shape::PostingJoin,
       true},
      {"k, sum(w), order by sum",
       ordered_by(spec({over(K::Sum, "w")}, by_index(k_)), by_accumulator(0)), Shape::Hashed, true},
      {"field key", spec({}, by_field("k")), Shape::Hashed, false},
      {"field key, sum(v)", spec({over(K::Sum, v_)}, by_field("w")), Shape::Hashed, false},
      {"t key", spec({over(K::Max, r_)}, by_index(st_)), Shape::PostingJoin, true},
  };
  for (const Case& c : cases) {
    auto plan = plan_aggregate(db(), c.spec);
    ASSERT_TRUE(plan) << c.name << ": " << plan.error().display();
    // Compares the shape words and not the enum values, so a failure prints names a reader can
    // follow.
    EXPECT_EQ(aggregate_shape_word(plan->shape), std::string(aggregate_shape_word(c.shape)))
        << c.name;
    EXPECT_EQ(plan->group_key.rides, c.key_rides) << c.name;
    // The join details must be present exactly when the shape is PostingJoin, so code that
    // switches on the shape may read them, and no other shape carries leftovers.
    EXPECT_EQ(plan->posting_join.has_value(), c.shape == Shape::PostingJoin) << c.name;
    EXPECT_FALSE(plan->count_only) << c.name;
  }
}

TEST_F(AggregatePlanTest, PostingJoinPlanListsCarriedAndSideInputs) {
  // Mixes three sources: v at positions 0 and 4, r at 3, the key's own index at 2 and 5, and
  // count(*) at 1. Interleaving them makes the position lists below meaningful.
  auto s = spec({over(K::Max, v_), count_star(), over(K::Sum, k_), over(K::Count, r_),
                 over(K::Avg, v_), over(K::Min, k_)},
                by_index(k_));
  auto plan = plan_aggregate(db(), s);
  ASSERT_TRUE(plan) << plan.error().display();
  ASSERT_EQ(plan->shape, Shape::PostingJoin);
  const PostingJoinPlan& join = *plan->posting_join;
  EXPECT_EQ(join.key_index.id, k_);
  // Carried accumulators need no second index. The flag tells the two sorts apart: false for
  // count(*), which takes no value, and true for sum(k) and min(k), which fold the key's value.
  EXPECT_EQ(join.carried,
            (std::vector<std::pair<uint64_t, bool>>{{1, false}, {2, true}, {5, true}}));
  // Both accumulators over v share one entry, so an index is listed once however many inputs it
  // feeds. Entries stand in order of first use: v at position 0 comes before r at position 3.
  ASSERT_EQ(join.side_indexes.size(), 2u);
  EXPECT_EQ(join.side_indexes[0].index.id, v_);
  EXPECT_EQ(join.side_indexes[0].positions, (std::vector<uint64_t>{0, 4}));
  EXPECT_EQ(join.side_indexes[1].index.id, r_);
  EXPECT_EQ(join.side_indexes[1].positions, (std::vector<uint64_t>{3}));
  EXPECT_FALSE(join.order_after);
  EXPECT_TRUE(plan->accumulators[2].rides && plan->accumulators[5].rides);
  EXPECT_FALSE(plan->accumulators[0].rides || plan->accumulators[3].rides);

  // Ordering by an accumulator does not rule the join out; it only marks that the groups have to
  // be sorted after it.
  s.group_order = by_accumulator(3, true);
  auto sorted = plan_aggregate(db(), s);
  ASSERT_TRUE(sorted && sorted->posting_join);
  EXPECT_TRUE(sorted->posting_join->order_after);
}

// The planner test on its own, over a plan it accepts and one change at a time.
TEST_F(AggregatePlanTest, GroupedScanTestRefusesEachUnmetCondition) {
  auto base = plan_aggregate(db(), spec({count_star(), over(K::Sum, v_)}, by_index(k_)));
  ASSERT_TRUE(base && base->posting_join);
  EXPECT_EQ(base->posting_join->carried, (std::vector<std::pair<uint64_t, bool>>{{0, false}}));
  ASSERT_EQ(base->posting_join->side_indexes.size(), 1u);
  EXPECT_EQ(base->posting_join->side_indexes[0].positions, (std::vector<uint64_t>{1}));
  const DriverPlan& driver = base->query.driver;
  // The accepted baseline. Changing any of the first three values refuses the plan, while the last
  // one may be either true or false, as the checks below show.
  const GroupedScanContext context{0, 0, false, true};
  auto test = [&](const DriverPlan& d, const GroupKeyPlan& key,
                  const std::vector<PlannedAccumulator>& accumulators, GroupedScanContext c) {
    return plan_grouped_scan(d, key, accumulators, c).has_value();
  };
  EXPECT_TRUE(test(driver, base->group_key, base->accumulators, context));
  // Without accumulators there is nothing to join, so an otherwise good driver and key are
  // refused.
  EXPECT_FALSE(test(driver, base->group_key, {}, context));
  EXPECT_FALSE(test(driver, base->group_key, base->accumulators, {1, 0, false, true}));
  EXPECT_FALSE(test(driver, base->group_key, base->accumulators, {0, 1, false, true}));
  EXPECT_FALSE(test(driver, base->group_key, base->accumulators, {0, 0, true, true}));
  EXPECT_TRUE(test(driver, base->group_key, base->accumulators, {0, 0, false, false}));

  GroupKeyPlan key = base->group_key;
  key.kind = GroupKeyPlan::Kind::Divided;
  EXPECT_FALSE(test(driver, key, base->accumulators, context));
  // Copied from the base again before each change; otherwise the previous change would still be in
  // place and the refusal would prove nothing about the new one.
  key = base->group_key;
  key.rides = false;
  EXPECT_FALSE(test(driver, key, base->accumulators, context));
  key = base->group_key;
  key.index.reset();
  EXPECT_FALSE(test(driver, key, base->accumulators, context));

  DriverPlan bounded = driver;
  // A reference into the variant held by bounded, so the edits below change the driver that is
  // passed to the test. It stays valid only while that variant keeps its Scalar alternative.
  auto& scalar = std::get<DriverPlan::Scalar>(bounded.data);
  scalar.predicate.lower = KeyBound::included({0x05});
  EXPECT_FALSE(test(bounded, base->group_key, base->accumulators, context));
  scalar.predicate = ScalarKeyPredicate::eq({0x05});
  EXPECT_FALSE(test(bounded, base->group_key, base->accumulators, context));
  // Makes the walk unbounded again, so that the wrong index id, v_ where the key uses k_, is the
  // only unmet condition left.
  scalar.predicate = ScalarKeyPredicate::unbounded_range();
  scalar.index.id = v_;
  EXPECT_FALSE(test(bounded, base->group_key, base->accumulators, context));
  EXPECT_FALSE(
      test(DriverPlan{DriverPlan::Entities{}}, base->group_key, base->accumulators, context));

  std::vector<PlannedAccumulator> accumulators = base->accumulators;
  // Index and source change together to describe a proper field input. The count(*) at position 0
  // is untouched, so a single accumulator without an index is enough to refuse.
  accumulators[1].index.reset();
  accumulators[1].source = PlannedAccumulator::Source::Field;
  EXPECT_FALSE(test(driver, base->group_key, accumulators, context));
}

TEST_F(AggregatePlanTest, CountOnlyPathReadsTheLiveRowCount) {
  // Two count(*) show that the short path depends on all accumulators being count(*), not on there
  // being exactly one. The cap follows from two states: 8388608 / (48 * 2 + 48) = 58254.
  auto counted = plan_aggregate(db(), spec({count_star(), count_star()}));
  ASSERT_TRUE(counted) << counted.error().display();
  EXPECT_TRUE(counted->count_only);
  EXPECT_EQ(counted->live_count, std::optional<uint64_t>(5));
  EXPECT_EQ(counted->query.driver.kind(), CandidateDriverKind::Keys);
  EXPECT_EQ(counted->shape, Shape::Streaming);
  EXPECT_EQ(counted->group_cap, 58254u);

  // From here each spec departs from the plain count in one way: another function, a filter, a
  // group key, or no accumulator at all. Each one must leave the short path.
  auto with_sum = plan_aggregate(db(), spec({count_star(), over(K::Sum, v_)}));
  ASSERT_TRUE(with_sum);
  EXPECT_FALSE(with_sum->count_only || with_sum->live_count);
  AggregateSpec filtered = spec({count_star()});
  const FilterSpec filter = eq(v_, 1);
  filtered.filters = std::span<const FilterSpec>(&filter, 1);
  auto with_filter = plan_aggregate(db(), filtered);
  ASSERT_TRUE(with_filter);
  EXPECT_FALSE(with_filter->count_only || with_filter->live_count);
  auto keyed = plan_aggregate(db(), spec({count_star()}, by_index(k_)));
  ASSERT_TRUE(keyed);
  EXPECT_FALSE(keyed->count_only);
  EXPECT_FALSE(plan_aggregate(db(), spec({}))->count_only);

  // Without the record the count comes from walking the external keys.
  Key record = collection_key_prefix(kLiveRowCountTag, sales_);
  ASSERT_TRUE(writer_delete(**require_writer(db()), kernel::Bytes(record.data(), record.size())));
  commit();
  auto uncounted = plan_aggregate(db(), spec({count_star()}));
  ASSERT_TRUE(uncounted) << uncounted.error().display();
  EXPECT_TRUE(uncounted->count_only);
  EXPECT_FALSE(uncounted->live_count);
  EXPECT_EQ(uncounted->query.driver.kind(), CandidateDriverKind::Keys);
}

TEST(AggregateGroupCapTest, CountsFortyEightBytesPerStateAndEntry) {
  // No accumulators and one accumulator give the same cap, since a group is charged for at least
  // one state: 8388608 / 96 = 87381. Sixteen, the most a spec may have, cost 48 * 17 = 816 bytes
  // and leave 10280 groups.
  EXPECT_EQ(kGroupMemoryBytes / group_unit(0), 87381u);
  EXPECT_EQ(kGroupMemoryBytes / group_unit(1), 87381u);
  EXPECT_EQ(kGroupMemoryBytes / group_unit(2), 58254u);
  EXPECT_EQ(kGroupMemoryBytes / group_unit(16), 10280u);
  EXPECT_EQ(group_unit(1), 96u);
}

TEST(AggregateFieldTest, FindsTheFirstExactName) {
  std::vector<LayoutField> fields = {
      {"a", Kind{Kind::Int}}, {"A", Kind{Kind::Text}}, {"a", Kind{Kind::Real}}};
  // The name "a" occurs twice with different kinds, and Int shows that the earlier entry wins.
  // Case and trailing spaces count, so "A" is a different field and "a " finds nothing.
  EXPECT_EQ(*resolve_aggregate_field(fields, "a"), Kind{Kind::Int});
  EXPECT_EQ(*resolve_aggregate_field(fields, "A"), Kind{Kind::Text});
  EXPECT_FALSE(resolve_aggregate_field(fields, "a "));
}

}  // namespace aggregate_plan_test
}  // namespace zorvial::engine::testing
