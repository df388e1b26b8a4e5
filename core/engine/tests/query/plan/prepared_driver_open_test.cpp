// Prepared queries of every driver kind opened into their walks: the plans that preparation
// chooses open as the walk of the same kind, and the walks that step walk their rows. (The
// Membership driver's opening is driver_open_test's: preparation does not compile boolean
// filters into membership sets yet.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/tests/query/driver_walk_util.h"
#include "core/engine/tests/query/query_fixture.h"

namespace zorvial::engine::testing {
namespace prepared_driver_open_test {

// Ten rows r0..r9 (sequences 1..10): a = i, b = i % 3, at (10 + i / 1000, 20), nick "alpha" on
// the even ones.
class PreparedDriverOpenTest : public QueryFixture {
 protected:
  void SetUp() override {
    QueryFixture::SetUp();
    for (int i = 0; i < 10; ++i)
      put("r" + std::to_string(i), i, i % 3, 10 + i / 1000.0, 20, i % 2 == 0 ? "alpha" : "");
    commit();
  }
  FilterSpec traversal() const {
    FilterSpec::Traversal walk;
    walk.settings.start = EntityId{places_, 1};
    walk.settings.max_hops = 1;
    return FilterSpec{std::move(walk)};
  }
  BudgetMeter meter_{QueryBudget{}};
};

TEST_F(PreparedDriverOpenTest, EveryPreparedDriverOpensTheWalkOfItsKind) {
  const GeometryPredicate small_box = GeometryPredicate::of(
      GeometryPredicate::Kind::Intersects,
      Geometry{Geometry::Polygon{{{{10, 20}, {10.1, 20}, {10.1, 20.1}, {10, 20.1}, {10, 20}}}}});
  const std::vector<FilterSpec> none;
  std::vector<std::vector<FilterSpec>> lists;  // the filter lists the specs borrow
  lists.reserve(16);
  auto filters = [&](std::vector<FilterSpec> list) -> const std::vector<FilterSpec>& {
    lists.push_back(std::move(list));
    return lists.back();
  };
  const std::vector<std::string> all{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  struct Case {
    QuerySpec spec;
    const char* walk;
    std::vector<std::string> rows;
  };
  std::vector<Case> cases = {
      {spec(none), "Entities", all},
      {spec(filters({eq(a_, 3)})), "Scalar", {"4"}},
      {spec(filters({eq(a_, 1), traversal()}), {OrderSpec::Scalar{a_, 0}}, 10),
       "Graph",
       {"4", "9"}},
      {spec(filters({FilterSpec::point(loc_, PointFilter::bbox(9, 11, 19, 21))})), "Spatial", all},
      {spec(none, {OrderSpec::Distance{loc_, 10, 20, 0}}, 3), "Nearest", all},
      {spec(filters({FilterSpec::geometry(area_, small_box)})), "Geometry", {}},
      {spec(filters({FilterSpec::text(nick_, "alpha", TextMode::Any)})),
       "Text",
       {"1", "3", "5", "7", "9"}},
      {spec(none, {OrderSpec::ExactVector{exact_, {1, 2, 3}, 1}}), "ExactVector", all},
      {spec(none, {OrderSpec::ApproximateVector{quantized_, 16, {1, 2, 3}, 1}}), "QuantizedVector",
       all},
      {spec(none, {OrderSpec::ApproximateVector{vamana_, 16, {1, 2, 3}, 1}}), "VamanaVector", all},
      {spec(none, {OrderSpec::EntityId{}}, std::nullopt, DriverRequest::keys()), "Keys", all},
  };
  for (Case& c : cases) {
    auto prepared = prepare(c.spec);
    ASSERT_TRUE(prepared) << c.walk << ": " << refusal(prepared);
    PreparedQuery& query = *prepared;
    // What execution builds before the walk: the traversal results.
    std::vector<std::optional<TraversalNodes>> reached(query.filters.size());
    for (size_t position = 0; position < query.filters.size(); ++position) {
      if (query.filters[position].kind() == QueryFilter::Kind::Traversal)
        reached[position] = TraversalNodes{{EntityId{places_, 4}, EntityId{places_, 9}}, {}};
    }
    DriverOpenOptions options;
    options.graph_results = reached;
    if (query.nearest) options.ring = &*query.nearest;
    auto cursor = open_query_driver(query, std::move(options));
    ASSERT_TRUE(cursor) << c.walk << ": " << shown(cursor.error());
    EXPECT_STREQ(driver_walk_name(cursor->walk()), c.walk);
    std::vector<std::string> rows = walk_all(*cursor, meter_);
    EXPECT_EQ(rows, c.rows) << c.walk;
  }
}

TEST_F(PreparedDriverOpenTest, AContinuedEntityScanResumesAtItsLastRow) {
  const std::vector<FilterSpec> none;
  auto prepared = prepare(spec(none));
  ASSERT_TRUE(prepared) << refusal(prepared);
  ResumeKey last_row;
  last_row.sequence = 8;
  last_row.collection = places_;
  DriverOpenOptions options;
  options.resume = std::move(last_row);
  auto cursor = open_query_driver(*prepared, std::move(options));
  ASSERT_TRUE(cursor) << shown(cursor.error());
  // At, not after, the resumed row: the page keeps only the rows strictly after it.
  EXPECT_EQ(walk_all(*cursor, meter_), (std::vector<std::string>{"8", "9", "10"}));
}

TEST_F(PreparedDriverOpenTest, AnExactVectorOrderAlsoWalksTheRowsWithoutAVector) {
  const std::vector<FilterSpec> none;
  auto prepared = prepare(spec(none, {OrderSpec::ExactVector{exact_, {1, 2, 3}, 1}}));
  ASSERT_TRUE(prepared) << refusal(prepared);
  auto cursor = open_query_driver(*prepared, DriverOpenOptions{});
  ASSERT_TRUE(cursor) << shown(cursor.error());
  auto ready = prepare_exact_vector_walk(std::move(*cursor), db());
  ASSERT_TRUE(ready) << shown(ready.error());
  EXPECT_TRUE(std::get<ExactVectorWalk>(ready->walk()).vectorless.has_value());
}

}  // namespace prepared_driver_open_test
}  // namespace zorvial::engine::testing
