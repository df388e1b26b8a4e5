// Score expression planning: the shape bounds (8 leaves, depth 32), every leaf's resolution
// and its refusals in the order planning meets them, and the planned tree a prepared score
// order carries.
#include "core/engine/src/query/model/score_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/engine/tests/query/score_fixture.h"

namespace zorvial::engine::testing {
namespace score_plan_test {

using K = ScoreExpr::Kind;

// Puts success and failure into one string, so a case can expect either "planned" or an error
// text.
std::string outcome(const QResult<PreparedScore>& planned) {
  return planned ? "planned" : planned.error().to_error().display();
}

// Wraps a message in the form in which an InvalidInput error displays, quotes included, so the
// cases spell out only the message.
std::string invalid(const char* message) {
  return std::string("InvalidInput(\"") + message + "\")";
}

// A sum of `count` leaves made by `leaf`, as a left-deep tree.
ScoreExpr sum_of(int count, const ScoreExpr& leaf) {
  // A tree of `count` leaves is `count` levels deep, since each Add puts one level on top. Eight
  // leaves reach depth 8, far below 32, so the ninth-leaf cases meet the leaf limit and not the
  // depth limit.
  ScoreExpr e = leaf;
  // The tree so far moves in as the left operand before `e` is assigned the new one; `leaf` is
  // copied because every round needs it again.
  for (int i = 1; i < count; ++i) e = score_op(K::Add, {std::move(e), leaf});
  return e;
}

// The leaf counts as a level, so the depth is `count` + 1: 31 negations give depth 32, which
// plans, and 32 give 33, which is refused.
ScoreExpr negations(int count, ScoreExpr leaf) {
  for (int i = 0; i < count; ++i) leaf = score_op(K::Negate, {std::move(leaf)});
  return leaf;
}

using ScorePlanTest = ScoreFixture;

// Some cases hold two errors to pin down which is reported: the leaf and depth limits come before
// a leaf's index is looked up, and the left operand comes before the right.
TEST_F(ScorePlanTest, BoundsAndRefusals) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::string many_terms;
  // Makes w0 to w64, which is 65 different words and one over the limit. They have to differ,
  // because the limit counts distinct terms.
  for (int term = 0; term < 65; ++term) many_terms += "w" + std::to_string(term) + " ";
  // Used only where a shape limit should answer first; if the index were looked up earlier, the
  // error text would change and the case would fail.
  const ScoreExpr missing_scalar = score_scalar(IndexId{999999});
  struct Case {
    const char* name;
    ScoreExpr expression;
    std::string outcome;
  };
  // Each expression is planned on its own through the fixture. A zero vector plans under squared
  // L2 but not under cosine, which divides by the norm. The centre of a distance is not
  // range-checked here, so longitude 500 and latitude -1e300 still plan.
  const std::vector<Case> cases{
      {"eight leaves", sum_of(8, score_scalar(a_)), "planned"},
      {"a ninth leaf", score_op(K::Add, {sum_of(8, score_num(1)), score_num(2)}),
       invalid("score expression has more than 8 leaves")},
      {"a ninth leaf naming a missing index",
       score_op(K::Add, {sum_of(8, score_num(1)), missing_scalar}),
       invalid("score expression has more than 8 leaves")},
      {"depth 32", negations(31, score_num(1)), "planned"},
      {"depth 33", negations(32, score_num(1)), invalid("score expression depth exceeds 32")},
      {"depth 33 under a bad leaf", negations(32, missing_scalar),
       invalid("score expression depth exceeds 32")},
      {"a scalar over a text index", score_op(K::Add, {score_scalar(t_), score_num(1)}),
       invalid("score scalar requires an Int, Real or Bool scalar index")},
      {"a scalar over a text index family", score_scalar(nick_),
       invalid("query requires a scalar index")},
      {"a scalar of another collection", score_scalar(on_),
       invalid("query index belongs to another collection")},
      {"a scalar over an index not ready", score_scalar(unready_),
       invalid("query index is not ready")},
      {"both operands bad: the left one answers",
       score_op(K::Subtract, {score_scalar(t_), score_distance(area_, 0, 0)}),
       invalid("score scalar requires an Int, Real or Bool scalar index")},
      {"bm25 over a scalar index", score_bm25(a_, "alpha"), invalid("query requires a text index")},
      {"search over a point index", score_search(loc_, "alpha"),
       invalid("query requires a text index")},
      {"bm25 of 65 distinct terms", score_bm25(nick_, many_terms),
       invalid("text query exceeds 64 distinct terms")},
      {"bm25 in an unknown mode",
       [&] {
         // Starts from a leaf that is otherwise well formed, so the mode is the only thing left to
         // refuse.
         ScoreExpr e = score_bm25(nick_, "alpha");
         e.text.flags = 9;
         return e;
       }(),
       invalid("unknown text mode")},
      {"bm25 in each mode",
       score_op(K::Add, {score_bm25(nick_, "alpha", TextMode::All),
                         score_bm25(nick_, "alpha beta", TextMode::Phrase)}),
       "planned"},
      {"search", score_search(nick_, "alpah"), "planned"},
      {"a distance over a geometry index", score_distance(area_, 0, 0),
       invalid("query requires a spatial-point index")},
      {"a distance from an unchecked centre", score_distance(loc_, 500, -1e300), "planned"},
      {"a zero vector under squared L2", score_vector(exact_, {0, 0, 0}), "planned"},
      {"a zero vector under cosine", score_vector(exact_, {0, 0, 0}, VectorMetric::Cosine),
       invalid("cosine query vector must have nonzero norm")},
      {"a vector of the wrong length", score_vector(exact_, {1, 2}),
       invalid("query vector has wrong dimension or non-finite lane")},
      {"a vector with a NaN lane", score_vector(exact_, {1, nan, 2}),
       invalid("query vector has wrong dimension or non-finite lane")},
      {"a vector over a quantized index", score_vector(quantized_, {1, 2, 3}),
       invalid("query requires a exact-vector index")},
      {"an unknown metric", score_vector(exact_, {1, 2, 3}, static_cast<VectorMetric>(3)),
       invalid("unknown vector metric")},
      {"an operator without its operands", score_op(K::Add, {score_num(1)}),
       invalid("score expression operator needs its operands")},
      {"a leaf with an operand",
       [] {
         // The operand check works both ways: a constant with a child is refused with the same
         // message as an Add with one operand.
         ScoreExpr e = score_num(1);
         e.children.push_back(score_num(2));
         return e;
       }(),
       invalid("score expression operator needs its operands")},
      {"an unknown kind",
       [] {
         // The cast yields a value that planning doesn't recognise, and it has to be refused
         // instead of being taken for a leaf or an operator.
         ScoreExpr e = score_num(1);
         e.kind = static_cast<K>(11);
         return e;
       }(),
       invalid("unknown score expression kind")},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(plan(c.expression)), c.outcome) << c.name;
  // A bool, an int and a real column of their own collection plan.
  EXPECT_EQ(outcome(plan(
                score_op(K::Multiply, {score_scalar(on_),
                                       score_op(K::Divide, {score_scalar(n_), score_scalar(r_)})}),
                flags_)),
            "planned");
}

// Plans one tree that mixes operators with constant, text, vector and distance leaves, then walks
// the result from the root to check the shape and what each leaf was resolved to.
TEST_F(ScorePlanTest, ThePlannedTreeKeepsTheShapeAndResolvesEveryLeaf) {
  const ScoreExpr expression = score_op(
      K::Add, {score_op(K::Negate, {score_num(std::numeric_limits<double>::quiet_NaN())}),
               score_op(K::Multiply, {score_op(K::Subtract, {score_bm25(nick_, "beta Alpha"),
                                                             score_bm25(nick_, "beta Alpha")}),
                                      score_op(K::Divide, {score_vector(exact_, {3, 4, 0}),
                                                           score_distance(loc_, 10, 20)})})});
  // Planning reports the leaf count through this variable. The constant, two text leaves, the
  // vector and the distance make 5; operators don't count.
  uint64_t leaves = 0;
  auto planned = plan_score_expr(db(), places_, expression, 1, leaves);
  ASSERT_TRUE(planned) << outcome(planned);
  EXPECT_EQ(leaves, 5u);
  const PreparedScore& root = *planned;
  ASSERT_EQ(root.kind, K::Add);
  // Must hold before the children are indexed with `[]`, which doesn't check its range; the deeper
  // steps use `at`, which throws.
  ASSERT_EQ(root.children.size(), 2u);
  const PreparedScore& negated = root.children[0];
  ASSERT_EQ(negated.kind, K::Negate);
  // A NaN constant is kept, unlike a NaN lane in a vector, which is refused. It needs `isnan`,
  // since a NaN never compares equal to itself.
  EXPECT_TRUE(std::isnan(negated.children.at(0).constant));
  const PreparedScore& product = root.children[1];
  const PreparedScore& difference = product.children.at(0);
  ASSERT_EQ(difference.kind, K::Subtract);
  // Two equal text leaves are planned twice, each with its own analysed query.
  for (const PreparedScore& text : difference.children) {
    EXPECT_EQ(text.kind, K::TextMatchScore);
    EXPECT_EQ(text.text.descriptor.id, nick_);
    // The query was "beta Alpha", so the planned terms are lower-cased and sorted and no longer
    // follow the order of the query.
    EXPECT_EQ(text.text.terms, (std::vector<std::string>{"alpha", "beta"}));
    // Planning alone knows of no driver, so each text leaf keeps the default merge source;
    // preparation is what changes it.
    EXPECT_EQ(text.merge, MergeSource{});
  }
  const PreparedScore& quotient = product.children.at(1);
  const PreparedScore& vector = quotient.children.at(0);
  EXPECT_EQ(vector.vector.index.id, exact_);
  // The norm is worked out once at planning: 3 * 3 + 4 * 4 + 0 * 0 = 25.
  EXPECT_EQ(vector.vector.squared_norm, 25.0);
  EXPECT_EQ(vector.vector.metric, VectorMetric::SquaredL2);
  EXPECT_EQ(vector.vector.lanes, (std::vector<float>{3, 4, 0}));
  const PreparedScore& distance = quotient.children.at(1);
  EXPECT_EQ(distance.index.id, loc_);
  // The expression names the index by id alone; the planned leaf carries its descriptor, which
  // includes the field.
  EXPECT_EQ(distance.index.field, "loc");
  EXPECT_EQ(distance.lon, 10.0);
  EXPECT_EQ(distance.lat, 20.0);
}

// The only filter is a text match on "alpha", which becomes the driver. The first score leaf asks
// for the same match on the same index, so it can take its score from the driver's merge, while
// the "beta" leaf can't.
TEST_F(ScorePlanTest, PreparationPlansTheOrderAndMarksTheDriversMerge) {
  const ScoreExpr expression =
      score_op(K::Add, {score_bm25(nick_, "alpha"), score_bm25(nick_, "beta")});
  auto prepared = prepare(
      spec({FilterSpec::text(nick_, "alpha", TextMode::Any)}, {OrderSpec::Score{expression, 1}}));
  ASSERT_TRUE(prepared) << refusal(prepared);
  // Checked before the merge sources, since sharing with the driver makes sense only if the text
  // filter is what drives the query.
  ASSERT_EQ(prepared->driver.kind(), CandidateDriverKind::Text);
  const auto& order = std::get<QueryOrder::Score>(prepared->order.data);
  EXPECT_TRUE(order.descending);
  // The leaf of the driving predicate shares the driver's merge; the other keeps its own.
  EXPECT_EQ(order.prepared.children.at(0).merge, (MergeSource{MergeSource::Kind::DriverFilter, 0}));
  EXPECT_EQ(order.prepared.children.at(1).merge, MergeSource{});

  // A planning refusal is the preparation's.
  auto refused = prepare(spec({}, {OrderSpec::Score{negations(32, score_num(1)), 0}}));
  // The text is the one that direct planning gives for 32 negations, so preparation passes the
  // refusal on unchanged.
  EXPECT_EQ(refusal(refused), invalid("score expression depth exceeds 32"));
}

}  // namespace score_plan_test
}  // namespace zorvial::engine::testing
