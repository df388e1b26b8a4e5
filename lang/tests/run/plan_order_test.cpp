// A plan's order as the engine's, decided at every run: the vector order's choice between its
// exact and its approximate index under the SET LOCAL shortlist, the other orders as they stand,
// and a score expression handed over with its left operand first and a vector distance under a
// negation.
#include "lang/src/run/plan_order.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lang/tests/run/walk_fixture.h"

namespace zorvial::lang {
namespace plan_order_test {

using engine::OrderSpec;
using engine::ScoreExpr;

class PlanOrder : public testing::WalkFixture {};

TEST_F(PlanOrder, VectorOrderChoosesItsIndexByTheShortlistSetting) {
  struct Case {
    const char* column;
    // Empty stands for a transaction that has not set the shortlist.
    std::optional<uint64_t> ef_search;
    bool approximate;
    // A pointer to the fixture's member, read through in the loop to compare the index that was
    // chosen.
    const engine::IndexId* index;
    uint64_t ef;  // approximate only
  };
  // For `w` the setting switches the index: without it the exact one is used, and with 40 the
  // approximate one is walked with a shortlist of 40. For `q` the quantized index is chosen both
  // times and the setting changes just the shortlist, from 100 when unset to 40.
  const Case cases[] = {
      {"w", std::nullopt, false, &w_exact_, 0},
      {"w", 40, true, &w_vamana_, 40},
      {"q", std::nullopt, true, &q_quantized_, 100},
      {"q", 40, true, &q_quantized_, 40},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT a FROM t ORDER BY ") + c.column + " <-> '[1,0,0]'";
    const SelectPlan plan = select_plan(sql);
    // The plan is compiled from the SQL alone and the setting comes in here, so the choice of
    // index belongs to the run and not to the compiled plan.
    const OrderSpec order = order_spec_of(plan.order, ReadSettings{c.ef_search});
    if (c.approximate) {
      // The pointer is null for any other kind of order, so a wrong choice of index fails with the
      // SQL in the message.
      const auto* approximate = std::get_if<OrderSpec::ApproximateVector>(&order.data);
      ASSERT_NE(approximate, nullptr) << sql;
      EXPECT_EQ(approximate->index, *c.index) << sql;
      EXPECT_EQ(approximate->ef, c.ef) << sql;
      EXPECT_EQ(approximate->query, (std::vector<float>{1, 0, 0}));
      EXPECT_EQ(approximate->metric, 1) << "squared L2";
    } else {
      // An exact order is checked for its index and query vector; the case's ef of 0 is a filler
      // that this branch does not read.
      const auto* exact = std::get_if<OrderSpec::ExactVector>(&order.data);
      ASSERT_NE(exact, nullptr) << sql;
      EXPECT_EQ(exact->index, *c.index) << sql;
      EXPECT_EQ(exact->query, (std::vector<float>{1, 0, 0}));
    }
  }
}

TEST_F(PlanOrder, ColumnDistanceAndTextOrdersKeepTheirFields) {
  const ReadSettings unset;
  // Without ORDER BY the rows come in the order of whatever drives the query, which has its own
  // kind. ORDER BY _id is a different request and must not fall back to it.
  EXPECT_EQ(order_spec_of(select_plan("SELECT a FROM t").order, unset).kind(),
            OrderSpec::Kind::Driver);
  EXPECT_EQ(order_spec_of(select_plan("SELECT a FROM t ORDER BY _id").order, unset).kind(),
            OrderSpec::Kind::EntityId);

  const OrderSpec by_a = order_spec_of(select_plan("SELECT a FROM t ORDER BY a DESC").order, unset);
  // The kind is asserted before std::get, which would otherwise throw on a mismatch instead of
  // reporting the two kinds.
  ASSERT_EQ(by_a.kind(), OrderSpec::Kind::Scalar);
  EXPECT_EQ(std::get<OrderSpec::Scalar>(by_a.data).index, a_);
  EXPECT_EQ(std::get<OrderSpec::Scalar>(by_a.data).descending, 1);

  const OrderSpec nearest = order_spec_of(
      select_plan("SELECT a FROM t ORDER BY loc <-> ST_MakePoint(1.5, -2)::geography").order,
      unset);
  ASSERT_EQ(nearest.kind(), OrderSpec::Kind::Distance);
  const auto& distance = std::get<OrderSpec::Distance>(nearest.data);
  // ST_MakePoint takes the longitude first, so 1.5 has to arrive as lon and -2 as lat. The two
  // values differ so that a swap is noticed.
  EXPECT_EQ(distance.index, loc_);
  EXPECT_EQ(distance.lon, 1.5);
  EXPECT_EQ(distance.lat, -2);
  // No DESC was written, so the nearest rows come first.
  EXPECT_EQ(distance.descending, 0);

  // A BM25 walk where the WHERE admits only the rows its terms match.
  const OrderSpec ranked = order_spec_of(
      select_plan("SELECT a FROM t WHERE to_tsvector('simple', body) @@ to_tsquery('simple', "
                  "'cat') ORDER BY ts_rank_cd(to_tsvector('simple', body), "
                  "to_tsquery('simple', 'cat')) DESC")
          .order,
      unset);
  // The ranking expression is the same as in the next query. What allows the Bm25 kind is the
  // WHERE with the same column and the same terms: rows that the walk does not visit are rows the
  // filter would drop anyway.
  ASSERT_EQ(ranked.kind(), OrderSpec::Kind::Bm25);
  EXPECT_EQ(std::get<OrderSpec::Bm25>(ranked.data).index, body_);
  // Elsewhere a score of the terms, descending, which keeps the rows they do not match.
  const OrderSpec scored =
      order_spec_of(select_plan("SELECT a FROM t ORDER BY ts_rank_cd(to_tsvector('simple', body), "
                                "to_tsquery('simple', 'cat')) DESC")
                        .order,
                    unset);
  ASSERT_EQ(scored.kind(), OrderSpec::Kind::Score);
  const auto& score = std::get<OrderSpec::Score>(scored.data);
  EXPECT_EQ(score.descending, 1);
  EXPECT_EQ(score.expression.kind, ScoreExpr::Kind::TextMatchScore);
  // The score carries its own text index and query text, because no filter in this statement
  // supplies them.
  EXPECT_EQ(score.expression.text.index, body_);
  EXPECT_EQ(score.expression.query_text, "cat");
}

// Subtraction depends on the order of its operands: with a = 5 and r = 2, `a - r` is 3, and
// swapped children would give -3 and reverse the ranking. The index of each child is checked for
// this reason, since both are of the Scalar kind.
TEST_F(PlanOrder, ScoreExpressionsBuildTheLeftOperandFirst) {
  const SelectPlan plan = select_plan("SELECT a FROM t ORDER BY a - r DESC");
  const OrderSpec order = order_spec_of(plan.order, {});
  const auto* score = std::get_if<OrderSpec::Score>(&order.data);
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(score->descending, 1);
  const ScoreExpr& root = score->expression;
  ASSERT_EQ(root.kind, ScoreExpr::Kind::Subtract);
  // Guards the two child accesses that follow.
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].kind, ScoreExpr::Kind::Scalar);
  EXPECT_EQ(root.children[0].index, a_);
  EXPECT_EQ(root.children[1].kind, ScoreExpr::Kind::Scalar);
  EXPECT_EQ(root.children[1].index, r_);

  // The engine's vector leaf answers a similarity; the SQL distance is its negation.
  const OrderSpec vector =
      order_spec_of(select_plan("SELECT a FROM t ORDER BY (w <-> '[1,0,0]') - a").order, {});
  // The reference points into `vector`, a named local that lives to the end of the test.
  const ScoreExpr& difference = std::get<OrderSpec::Score>(vector.data).expression;
  ASSERT_EQ(difference.kind, ScoreExpr::Kind::Subtract);
  // The tree is Subtract[Negate[VectorDistance], Scalar]. For a distance of 3 the leaf answers -3,
  // Negate makes it 3 again, and with a = 1 the result is 2. Without the Negate it would be -4,
  // and farther rows would sort before nearer ones.
  ASSERT_EQ(difference.children[0].kind, ScoreExpr::Kind::Negate);
  ASSERT_EQ(difference.children[0].children.size(), 1u);
  EXPECT_EQ(difference.children[0].children[0].kind, ScoreExpr::Kind::VectorDistance);
  // The vector literal of the SQL is parsed into floats and sits on the leaf, not on the Negate
  // above it.
  EXPECT_EQ(difference.children[0].children[0].vector, (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(difference.children[1].kind, ScoreExpr::Kind::Scalar);
}

}  // namespace plan_order_test
}  // namespace zorvial::lang
