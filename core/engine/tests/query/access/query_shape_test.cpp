// The shape tests of a prepared query for each order: finality, the four work-shape flags and
// the backward scalar walk, and where an exact-vector ordered query resumes.
#include "core/engine/src/query/access/query_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/query/access/walk_order.h"

namespace zorvial::engine {
namespace query_shape_test {

// Builds prepared queries in memory, with no database, by pairing a driver with an order, and
// checks what the shape functions derive from the pair. The small builders fill in just the parts
// those functions are tested on; an index here is nothing but its id, so a driver and an order
// refer to the same index when their numbers agree. The first test runs a table of pairs, the
// second adds an edge column and a text filter step by step, and the third moves one query through
// the kinds of page cursor.
IndexDescriptor index_of(uint64_t id) {
  IndexDescriptor index;
  index.id = IndexId{id};
  return index;
}

// The predicate is what separates a walk over a single key from one over a range; the cases below
// use both on index 3.
DriverPlan scalar_driver(uint64_t index, ScalarKeyPredicate predicate) {
  return DriverPlan{DriverPlan::Scalar{0, index_of(index), std::move(predicate)}};
}

ScoreExpr scalar_term(uint64_t index) {
  ScoreExpr term;
  term.kind = ScoreExpr::Kind::Scalar;
  term.index = IndexId{index};
  return term;
}

// Puts the operands one level below the root, so a score can name the walk's index in a child and
// a check of the root alone would not find it.
ScoreExpr sum_of(ScoreExpr left, ScoreExpr right) {
  ScoreExpr sum;
  sum.kind = ScoreExpr::Kind::Add;
  sum.children = {std::move(left), std::move(right)};
  return sum;
}

PreparedQuery query_of(DriverPlan driver, QueryOrder order) {
  PreparedQuery query;
  query.driver = std::move(driver);
  query.order = std::move(order);
  return query;
}

void project_field(PreparedQuery& query) {
  query.projection.push_back(ProjectionItem{ProjectionItem::Kind::Field, 0, {}, {}});
  query.fields.push_back("a");
}

// Unlike a field column, this one also makes the query read the crossed edge, which the second
// test checks through the flags.
void project_edge(PreparedQuery& query) {
  query.projection.push_back(ProjectionItem{ProjectionItem::Kind::EdgeProperty, 0, "w", "@edge.w"});
}

// Single flags that the cases combine with a bitwise or.
constexpr uint32_t kRows = kShapeRowsRead;
constexpr uint32_t kRides = kShapeOrderRidesScalar;
constexpr uint32_t kKeys = kShapeDriverKeyOrder;
constexpr uint32_t kEdge = kShapeCrossedEdgeRead;

TEST(QueryShapeTest, FinalityAndFlagsOfEachOrder) {
  using enum WalkOrder;
  const DriverPlan entities{DriverPlan::Entities{}};
  const DriverPlan text{DriverPlan::Text{std::nullopt, TextQuery{}}};
  const DriverPlan keys{DriverPlan::Keys{std::nullopt, ScalarKeyPredicate::unbounded_range()}};
  const DriverPlan nearest{DriverPlan::Nearest{std::nullopt, index_of(5), 0, 0}};
  const DriverPlan spatial{DriverPlan::Spatial{PointFilter{}, index_of(5), {}, 0, false}};
  const DriverPlan exact{DriverPlan::ExactVector{index_of(6)}};
  const DriverPlan approximate{DriverPlan::VamanaVector{index_of(6)}};
  const DriverPlan wide = scalar_driver(3, ScalarKeyPredicate::unbounded_range());
  // One key against a range decides whether entity order survives. Under one key the entries come
  // by entity; over a range the entities start again at each key, so entity 9 under the first key
  // and entity 2 under the second arrive as 9, 2.
  const DriverPlan one_key = scalar_driver(3, ScalarKeyPredicate::eq({0x05, 0x81}));
  auto scalar_order = [](uint64_t index, bool descending) {
    return QueryOrder{QueryOrder::Scalar{index_of(index), descending}};
  };
  auto driver_order = [](DriverLocator::Kind kind, uint64_t index) {
    return QueryOrder{QueryOrder::Driver{DriverLocator{kind, IndexId{index}}}};
  };
  auto score_order = [](ScoreExpr expression) {
    return QueryOrder{QueryOrder::Score{std::move(expression), true, std::nullopt, {}}};
  };
  const QueryOrder entity{QueryOrder::EntityId{}};
  // Names index 5, as do the nearest and the spatial driver, so the differing results of those two
  // cases come from the kind of walk and not from the index.
  const QueryOrder by_distance{QueryOrder::Distance{index_of(5), 0, 0}};
  const QueryOrder by_edge{QueryOrder::Edge{"w", false}};
  const QueryOrder by_bm25{QueryOrder::Bm25{TextQuery{}, MergeSource{}}};
  const QueryOrder by_exact{QueryOrder::ExactVector{index_of(6), {}, 0, VectorMetric::Cosine}};
  const QueryOrder by_approximate{
      QueryOrder::ApproximateVector{index_of(6), 10, {}, 0, VectorMetric::Cosine}};

  // The last member defaults to false, and one row sets it: the descending scalar order over a
  // walk of its own index.
  struct Case {
    const char* what;
    DriverPlan driver;
    QueryOrder order;
    WalkOrder direction;
    bool final;
    uint32_t shape;
    bool backwards = false;
  };
  // A walk that delivers the order, forwards or backwards, is not final in any row. Where the
  // order is not delivered the walk is final, except for the approximate vector and the crossed
  // edge. The rides flag follows the index number: index 3 matches the wide walk, index 4 does
  // not. The sum over 9 and 3 sets two flags, since term 3 rides the walk while term 9 needs the
  // row.
  const std::vector<Case> cases = {
      {"entity scan by entity id", entities, entity, kWinnerOrder, false, 0},
      {"one scalar key by entity id", one_key, entity, kWinnerOrder, false, 0},
      {"a scalar range by entity id", wide, entity, kNotDelivered, true, 0},
      {"scalar descending on the walk", wide, scalar_order(3, true), kKeyOrderBackwards, false,
       kRows | kRides, true},
      {"scalar ascending on the walk", wide, scalar_order(3, false), kWinnerOrder, false,
       kRows | kRides},
      {"scalar on another index", wide, scalar_order(4, true), kNotDelivered, true, kRows},
      {"scalar without a scalar walk", entities, scalar_order(3, false), kNotDelivered, true,
       kRows},
      {"driver order of a scalar walk", wide, driver_order(DriverLocator::Kind::Scalar, 3),
       kWinnerOrder, false, kRides},
      {"driver order of another index", wide, driver_order(DriverLocator::Kind::Scalar, 4),
       kWinnerOrder, false, 0},
      {"driver order by external key", keys, driver_order(DriverLocator::Kind::Key, 0),
       kWinnerOrder, false, kKeys},
      {"driver order of a vector walk", exact, driver_order(DriverLocator::Kind::Key, 0),
       kNotDelivered, true, kKeys},
      {"distance on the nearest walk", nearest, by_distance, kWinnerOrder, false, 0},
      {"distance on a spatial walk", spatial, by_distance, kNotDelivered, true, 0},
      {"distance over an entity scan", entities, by_distance, kNotDelivered, true, kRows},
      {"exact vector", exact, by_exact, kNotDelivered, true, kRows},
      {"approximate vector", approximate, by_approximate, kNotDelivered, false, kRows},
      {"bm25", text, by_bm25, kNotDelivered, true, 0},
      {"crossed edge", entities, by_edge, kNotDelivered, false, kRows | kEdge},
      {"score over the walk's index", wide, score_order(scalar_term(3)), kNotDelivered, true,
       kRides},
      {"score over another index", wide, score_order(sum_of(scalar_term(9), scalar_term(3))),
       kNotDelivered, true, kRows | kRides},
      {"score without a scalar walk", entities, score_order(scalar_term(3)), kNotDelivered, true,
       kRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, because the projection added at the end of the loop changes the
    // query.
    PreparedQuery query = query_of(c.driver, c.order);
    EXPECT_EQ(order_walk_direction(query), c.direction);
    EXPECT_EQ(walk_is_final(query), c.final);
    // Compares the whole flag word, so an extra flag fails the case just as an absent one does.
    EXPECT_EQ(work_shape(query), c.shape);
    EXPECT_EQ(order_rides_scalar_driver(query), c.backwards);

    // A projected field: never final, and rows are read under every order.
    project_field(query);
    EXPECT_FALSE(walk_is_final(query));
    // Masked, since the other flags still differ by case. Distance on the nearest walk goes from 0
    // to the rows flag here, while the exact vector order had it before the projection.
    EXPECT_EQ(work_shape(query) & kRows, kRows);
  }
}

TEST(QueryShapeTest, ACrossedEdgeColumnAndARowCheckedTextFilter) {
  PreparedQuery query =
      query_of(DriverPlan{DriverPlan::ExactVector{index_of(6)}},
               QueryOrder{QueryOrder::ExactVector{index_of(6), {}, 0, VectorMetric::Cosine}});
  // The starting point for the edge column: the same pair as the exact vector case above, final
  // and with no edge read, so both changes below come from the projection alone.
  EXPECT_TRUE(walk_is_final(query));
  EXPECT_FALSE(reads_crossed_edge(query));
  project_edge(query);
  EXPECT_FALSE(walk_is_final(query));
  EXPECT_TRUE(reads_crossed_edge(query));
  // The rows flag was already set by the exact vector order; the edge flag is what the new column
  // adds.
  EXPECT_EQ(work_shape(query), kRows | kEdge);

  // Distance on the nearest walk has no flags of its own, so a rows flag seen later can only come
  // from the text filter.
  PreparedQuery texted = query_of(DriverPlan{DriverPlan::Nearest{std::nullopt, index_of(5), 0, 0}},
                                  QueryOrder{QueryOrder::Distance{index_of(5), 0, 0}});
  TextQuery phrase;
  phrase.mode = TextMode::Phrase;
  texted.filters.push_back(QueryFilter(QueryFilter::Text{phrase, MergeSource{}}));
  EXPECT_EQ(work_shape(texted), 0u);  // without its token list, no row check
  // Edits the filter inside the query through the reference as_text() returns. Phrase mode alone
  // was not enough; the tokens "red" and "fox" are what make the filter check the row.
  texted.filters[0].as_text().query.phrase = std::vector<std::string>{"red", "fox"};
  EXPECT_TRUE(text_filter_checks_row(texted.filters[0].as_text()));
  EXPECT_EQ(work_shape(texted), kRows);
}

// One query is used throughout, and each assignment replaces its whole cursor, so the four
// outcomes do not depend on one another.
TEST(QueryShapeTest, WhereAnExactVectorPageResumes) {
  PreparedQuery query =
      query_of(DriverPlan{DriverPlan::ExactVector{index_of(6)}},
               QueryOrder{QueryOrder::ExactVector{index_of(6), {}, 0, VectorMetric::Cosine}});
  // No cursor has been set yet, which has to be reported as a first page and not as an error.
  auto first = resume_score(query);
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::holds_alternative<ResumeScore::FirstPage>(first->data));

  RankKey distance;
  distance.kind = RankKey::Kind::Distance;
  // 0.25 is exact in binary, so the score can be compared with plain equality after the round
  // trip.
  distance.number = 0.25;
  query.page.resume = ResumeKey{distance, 7, CollectionId{3}};
  auto scored = resume_score(query);
  ASSERT_TRUE(scored);
  // std::get throws if the variant holds another alternative, so a cursor read as the wrong kind
  // fails the test here instead of comparing unrelated members.
  const auto& score = std::get<ResumeScore::Score>(scored->data);
  EXPECT_EQ(score.score, 0.25);
  EXPECT_EQ(score.sequence, 7u);
  EXPECT_EQ(score.collection, CollectionId{3});

  // A cursor may stand on a row that has no score. The page then resumes by sequence, here 9, and
  // must not treat the row as having a distance of 0.
  RankKey missing;
  missing.kind = RankKey::Kind::Missing;
  query.page.resume = ResumeKey{missing, 9, CollectionId{3}};
  auto unscored = resume_score(query);
  ASSERT_TRUE(unscored);
  EXPECT_EQ(std::get<ResumeScore::NoScore>(unscored->data).sequence, 9u);

  // A default RankKey is neither a distance nor a missing score, so it cannot mark a place in a
  // vector order. It must be refused as corrupt, not fall back to the first page, which would
  // return the same rows again.
  query.page.resume = ResumeKey{RankKey{}, 9, CollectionId{3}};
  auto wrong = resume_score(query);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), Error::Kind::Corrupt);
  EXPECT_EQ(wrong.error().message(), "vector page cursor is not a score");
}

}  // namespace query_shape_test
}  // namespace zorvial::engine
