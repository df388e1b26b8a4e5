/*
 * Checks which access path is picked to produce candidate rows for a given mix of filters, order,
 * limit and explicit request. The fixture loads 200 rows whose value frequencies sit right at the
 * counts where a choice flips, and its helpers build filters, orders and expected driver names.
 * driver_of prepares a spec and returns the driver's debug text or the refusal, so the large table
 * is plain string comparison. Further tests look inside the nearest plan, call the counting probes
 * directly and repeat one choice on a smaller index.
 */
#include "core/engine/src/query/plan/driver_choice.h"

#include <gtest/gtest.h>

#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/query/plan/driver_probes.h"
#include "core/engine/src/query/plan/scalar_probe.h"
#include "core/engine/tests/query/query_fixture.h"

namespace zorvial::engine::testing {
namespace driver_choice_test {

// 200 rows, row i (sequence i + 1) at a = i, at (10 + i / 10000, 20), with
//   b = 3 for i in 0..2, 0 for 3..66 (64 rows), 1 for 67..129 (63 rows), 2 for 130..199;
//   t = "x" for i in 0..3, "y" for 4..6, "z" after; nick "alpha beta" for even i.
class DriverChoiceTest : public QueryFixture {
 protected:
  void SetUp() override {
    QueryFixture::SetUp();
    // The row count matters as much as the values: the expected choices are worked out for a span
    // of 200, for instance 200 / 16 = 12 for approximate orders. Adding rows moves those limits.
    for (int i = 0; i < 200; ++i) {
      int64_t b = i < 3 ? 3 : i < 67 ? 0 : i < 130 ? 1 : 2;
      put("r" + std::to_string(i), i, b, 10 + i / 10000.0, 20, i % 2 == 0 ? "alpha beta" : "",
          i < 4   ? "x"
          : i < 7 ? "y"
                  : "z");
    }
    commit();
  }

  // Goes through prepare() as a whole, so a refused request comes back as text that the table can
  // expect in place of a driver.
  std::string driver_of(const QuerySpec& s) {
    auto prepared = prepare(s);
    if (!prepared) return refusal(prepared);
    return prepared->driver.summary().debug_text();
  }
  FilterSpec traversal() const {
    FilterSpec::Traversal walk;
    walk.settings.start = EntityId{places_, 1};
    walk.settings.max_hops = 1;
    return FilterSpec{std::move(walk)};
  }
  FilterSpec text_eq(IndexId index, const char* v) const {
    return FilterSpec::scalar(index, ScalarFilter::eq(ScalarValue::of_text(v)));
  }
  static std::string scalar(IndexId index) {
    return "Scalar(IndexId(" + std::to_string(index.value) + "))";
  }
  // The table expects fallback_world to be true when the only spatial limit is a box around the
  // whole world, which narrows nothing but still names an index to walk.
  static std::string spatial(IndexId index, bool fallback) {
    return "Spatial { index: IndexId(" + std::to_string(index.value) +
           "), fallback_world: " + (fallback ? "true" : "false") + " }";
  }
  std::string nearest() const {
    return "Nearest { index: IndexId(" + std::to_string(loc_.value) + ") }";
  }
  // The default centre is that of radius(), which is what lets a nearest walk take over the radius
  // filter; passing another centre to just one of them breaks the match.
  OrderSpec distance(double lon = 10, double lat = 20) const {
    return {OrderSpec::Distance{loc_, lon, lat, 0}};
  }
  // 5000 m around (10, 20) covers the whole data set: the last row is 0.0199 degrees east, roughly
  // 2.1 km at latitude 20.
  FilterSpec radius(double lon = 10, double lat = 20) const {
    return FilterSpec::point(loc_, PointFilter::radius(5000, lon, lat));
  }
  OrderSpec by_a(bool descending = false) const { return {OrderSpec::Scalar{a_, descending}}; }
  OrderSpec approximate(IndexId index) const {
    return {OrderSpec::ApproximateVector{index, 16, {1, 2, 3}, 1}};
  }
  static ScoreExpr vector_leaf(IndexId index) {
    ScoreExpr leaf;
    leaf.kind = ScoreExpr::Kind::VectorDistance;
    leaf.index = index;
    leaf.metric = VectorMetric::SquaredL2;
    leaf.vector = {1, 2, 3};
    return leaf;
  }
};

TEST_F(DriverChoiceTest, EveryRuleOfTheCascade) {
  const GeometryPredicate small_box = GeometryPredicate::of(
      GeometryPredicate::Kind::Intersects,
      Geometry{Geometry::Polygon{{{{10, 20}, {10.1, 20}, {10.1, 20.1}, {10, 20.1}, {10, 20}}}}});
  const std::string text_driver = "Text(IndexId(" + std::to_string(nick_.value) + "))";
  struct Case {
    const char* shape;
    QuerySpec spec;
    std::string driver;
  };
  const std::vector<FilterSpec> none;
  std::vector<std::vector<FilterSpec>> lists;  // the filter lists the specs borrow
  // filters() hands out references to elements of lists, and growth past the capacity would leave
  // those dangling. The table adds 33 lists, so the reserved 64 are enough; a much longer table
  // must raise the number.
  lists.reserve(64);
  auto filters = [&](std::vector<FilterSpec> list) -> const std::vector<FilterSpec>& {
    lists.push_back(std::move(list));
    return lists.back();
  };
  // The cases show a precedence: a traversal drives even beside an equality and a scalar order; an
  // equality beats a range, a text filter or a boolean set; a text filter or a bounded box beats a
  // range. A world box is used when nothing narrower is there, and the plain walk over entities
  // when no filter or order offers an index. Of the two ranges, a is listed before b and wins,
  // while IS NULL loses although it comes first.
  std::vector<Case> cases = {
      {"no filters", spec(none), "Entities"},
      {"no filters, distance order", spec(none, distance()), nearest()},
      {"traversal beside an equality", spec(filters({eq(a_, 1), traversal()}), by_a(), 10),
       "Graph { filter: 1 }"},
      {"an equality after a range", spec(filters({range(a_, incl(1), incl(5)), eq(b_, 1)})),
       scalar(b_)},
      {"two ranges and IS NULL",
       spec(filters({FilterSpec::scalar(t_, ScalarFilter::is_null()), range(a_, incl(1), incl(5)),
                     range(b_, incl(1), incl(5))})),
       scalar(a_)},
      {"distance with its own radius", spec(filters({radius()}), distance()), nearest()},
      {"distance with another centre", spec(filters({radius(11, 20)}), distance()),
       spatial(loc_, false)},
      {"distance with a world box",
       spec(filters({FilterSpec::point(loc_, PointFilter::bbox(-180, 180, -90, 90))}), distance()),
       spatial(loc_, true)},
      {"distance with only a geometry",
       spec(filters({FilterSpec::geometry(area_, small_box)}), distance()), nearest()},
      // order_walk_probe over a's first 64 entries (rows 0..63): 61 have b = 0.
      {"scalar order, frequent equality", spec(filters({eq(b_, 0)}), by_a(), 10), scalar(a_)},
      // 3 of them have b = 3: fewer than 4 hits.
      {"scalar order, 3 hits", spec(filters({eq(b_, 3)}), by_a(), 10), scalar(b_)},
      // t = "x" on rows 0..3: exactly 4 hits; t = "y" on rows 4..6: 3.
      {"scalar order, 4 hits", spec(filters({text_eq(t_, "x")}), by_a(), 10), scalar(a_)},
      {"scalar order, 3 text hits", spec(filters({text_eq(t_, "y")}), by_a(), 10), scalar(t_)},
      // Descending: rows 199..136 all have b = 2.
      {"descending scalar order", spec(filters({eq(b_, 2)}), by_a(true), 10), scalar(a_)},
      {"scalar order without a limit", spec(filters({eq(b_, 0)}), by_a()), scalar(b_)},
      {"equality on the order's own index", spec(filters({eq(a_, 0)}), by_a(), 10), scalar(a_)},
      // nearest_equality_probe with span 200 and limit 10 needs 64 postings: b = 0 has 64,
      // b = 1 has 63.
      {"distance, 64 postings", spec(filters({eq(b_, 0), radius()}), distance(), 10), nearest()},
      {"distance, 63 postings", spec(filters({eq(b_, 1)}), distance(), 10), scalar(b_)},
      {"distance, equality beside a json filter",
       spec(filters({eq(b_, 0), FilterSpec::json_eq("doc", JsonValue(1))}), distance(), 10),
       scalar(b_)},
      {"text filter beside a range",
       spec(
           filters({range(a_, incl(1), incl(5)), FilterSpec::text(nick_, "alpha", TextMode::Any)})),
       text_driver},
      {"text filter beside an equality",
       spec(filters({FilterSpec::text(nick_, "alpha", TextMode::Any), eq(a_, 1)})), scalar(a_)},
      {"bounded box before a range",
       spec(filters({range(a_, incl(1), incl(5)),
                     FilterSpec::point(loc_, PointFilter::bbox(9, 11, 19, 21))})),
       spatial(loc_, false)},
      {"bounded geometry", spec(filters({FilterSpec::geometry(area_, small_box)})),
       "Geometry { index: IndexId(" + std::to_string(area_.value) + "), fallback_world: false }"},
      {"world box and a json filter",
       spec(filters({FilterSpec::json_eq("doc", JsonValue(1)),
                     FilterSpec::point(loc_, PointFilter::bbox(-180, 180, -90, 90))})),
       spatial(loc_, true)},
      {"only a json filter", spec(filters({FilterSpec::json_eq("doc", JsonValue(1))})), "Entities"},
      {"only a boolean filter", spec(filters({FilterSpec::set({EntityId{places_, 3}})})),
       "Membership { filter: 0 }"},
      {"a boolean filter beside an equality",
       spec(filters({FilterSpec::set({EntityId{places_, 3}}), eq(a_, 1)})), scalar(a_)},
      {"bm25 order", spec(none, {OrderSpec::Bm25{nick_, "alpha", TextMode::Any}}), text_driver},
      {"exact vector order", spec(none, {OrderSpec::ExactVector{exact_, {1, 2, 3}, 1}}),
       "ExactVector(IndexId(" + std::to_string(exact_.value) + "))"},
      {"one vector distance score", spec(none, {OrderSpec::Score{vector_leaf(exact_), 0}}),
       "ExactVector(IndexId(" + std::to_string(exact_.value) + "))"},
      {"a vector distance score with a filter",
       spec(filters({FilterSpec::json_eq("doc", JsonValue(1))}),
            {OrderSpec::Score{vector_leaf(exact_), 0}}),
       "Entities"},
      // approximate_filter_probe with span 200: the order drives above 200 / 16 = 12 matches.
      {"approximate order, 12 matches",
       spec(filters({range(a_, incl(0), incl(11))}), approximate(quantized_)), scalar(a_)},
      {"approximate order, 13 matches",
       spec(filters({range(a_, incl(0), incl(12))}), approximate(quantized_)),
       "QuantizedVector(IndexId(" + std::to_string(quantized_.value) + "))"},
      {"approximate vamana order, 13 matches",
       spec(filters({range(a_, incl(0), incl(12))}), approximate(vamana_)),
       "VamanaVector(IndexId(" + std::to_string(vamana_.value) + "))"},
      {"approximate order, a json filter",
       spec(filters({range(a_, incl(0), incl(12)), FilterSpec::json_eq("doc", JsonValue(1))}),
            approximate(quantized_)),
       scalar(a_)},
      {"request: a folded alias",
       spec(filters({eq(a_, 1), range(a_, incl(0), incl(3))}), {OrderSpec::EntityId{}},
            std::nullopt, DriverRequest::filter(1)),
       scalar(a_)},
      {"request: keys without a key filter",
       spec(none, {OrderSpec::EntityId{}}, std::nullopt, DriverRequest::keys()), "Keys"},
      {"request: order", spec(filters({eq(b_, 0)}), by_a(), std::nullopt, DriverRequest::order()),
       scalar(a_)},
      {"request: a json filter",
       spec(filters({FilterSpec::json_eq("doc", JsonValue(1))}), {OrderSpec::EntityId{}},
            std::nullopt, DriverRequest::filter(0)),
       "InvalidInput(\"selected filter cannot drive candidates\")"},
      {"request: beyond the filters",
       spec(none, {OrderSpec::EntityId{}}, std::nullopt, DriverRequest::filter(0)),
       "InvalidInput(\"selected filter cannot drive candidates\")"},
  };
  // A scalar order takes the lead from an equality only with a limit: b = 0 with limit 10 walks a,
  // without it b drives. For approximate orders, a from 0 to 11 matches 12 rows and the range
  // drives, while 0 to 12 matches 13 and the vector index does. A JSON filter beside the condition
  // keeps the scalar index in both the distance and the approximate case.
  for (const Case& c : cases) EXPECT_EQ(driver_of(c.spec), c.driver) << c.shape;
}

TEST_F(DriverChoiceTest, NearestAbsorbsTheRadiusOfItsOwnCentre) {
  // With the JSON filter at position 0, the two equal radius filters are at 1 and 2. The plan must
  // take the first of them, and its position counts the filters that cannot be absorbed.
  std::vector<FilterSpec> filters = {FilterSpec::json_eq("doc", JsonValue(1)), radius(10, 20),
                                     radius(10, 20)};
  auto prepared = prepare(spec(filters, distance(), 5));
  ASSERT_TRUE(prepared) << refusal(prepared);
  const auto& plan = std::get<DriverPlan::Nearest>(prepared->driver.data);
  ASSERT_TRUE(plan.radius.has_value());
  EXPECT_EQ(plan.radius->position, 1u);
  EXPECT_EQ(plan.radius->metres, 5000);
  ASSERT_TRUE(prepared->nearest.has_value());
  // The absorbed radius also bounds the walk itself, in metres, and k is the query's limit of 5.
  EXPECT_EQ(prepared->nearest->max_radius, 5000);
  EXPECT_EQ(prepared->nearest->k, 5u);
}

TEST_F(DriverChoiceTest, ProbesCountToTheirThresholds) {
  auto key = [](int64_t v) {
    JsonValue value(v);
    return *scalar_value_key(Kind{Kind::Int}, &value);
  };
  IndexDescriptor a = *read_index_descriptor(db(), a_);
  IndexDescriptor b = *read_index_descriptor(db(), b_);
  // span 200: limit 10 needs clamp(isqrt(500), 64, 1024) = 64 postings.
  EXPECT_EQ(value_probe_threshold(10, 200), 64u);
  // 100 * 1000000 / 4 has the root 5000, which the upper clamp cuts to 1024.
  EXPECT_EQ(value_probe_threshold(100, 1'000'000), 1024u);
  // Between the clamps the root itself counts: 2 * 40000 / 4 = 20000 and isqrt gives 141, as 141^2
  // = 19881 and 142^2 = 20164.
  EXPECT_EQ(value_probe_threshold(2, 40000), 141u);
  std::vector<uint8_t> zero = key(0);
  std::vector<uint8_t> one = key(1);
  std::vector<uint8_t> three = key(3);
  EXPECT_TRUE(*nearest_equality_probe(db(), 10, b, zero));
  EXPECT_FALSE(*nearest_equality_probe(db(), 10, b, one));
  EXPECT_TRUE(*order_walk_probe(db(), a, false, b, zero));
  EXPECT_FALSE(*order_walk_probe(db(), a, false, b, three));
  // Walking down from row 199, the first 64 entries are rows 199 to 136, where b is 2 throughout,
  // so 3 is not found even once.
  EXPECT_FALSE(*order_walk_probe(db(), a, true, b, three));
}

using SmallOrderIndexTest = QueryFixture;

// Runs on the bare QueryFixture, so the 200 rows of the other tests are absent. The 63 entries in
// a are one short of the 64 that the order probe looks at.
TEST_F(SmallOrderIndexTest, AnOrderIndexOfFewerThan64EntriesKeepsTheEquality) {
  for (int i = 0; i < 63; ++i) put("s" + std::to_string(i), i, 0);
  commit();
  std::vector<FilterSpec> filters = {eq(b_, 0)};
  // All 63 rows have b = 0, far above the 4 hits needed, so the hit count alone would favour the
  // order on a. The short index decides it for b. The 0 means ascending, as in by_a.
  auto prepared = prepare(spec(filters, {OrderSpec::Scalar{a_, 0}}, 10));
  ASSERT_TRUE(prepared) << refusal(prepared);
  EXPECT_EQ(prepared->driver.summary().debug_text(),
            "Scalar(IndexId(" + std::to_string(b_.value) + "))");
}

}  // namespace driver_choice_test
}  // namespace zorvial::engine::testing
