/*
 * Checks the walks over resolved expressions on hand-built trees, with no parser or catalog. One
 * test collects the slots a tree reads, then splits AND trees into conjuncts and joins them back.
 * The other rewrites expressions through lineage records while one shared lineage number is
 * carried from call to call, so the order of its calls matters.
 */
#include "lang/src/gql/bind/expr_walks.h"

#include <gtest/gtest.h>

#include <vector>

#include "lang/src/gql/bind/gql_expr_text.h"

namespace zorvial::lang {
namespace gql_walks_test {

GqlExpr walk_property(uint16_t slot) { return GqlExpr{GqlExpr::Property{"w", slot}}; }
GqlExpr walk_compare(GqlExpr left, GqlExpr right) {
  return GqlExpr{GqlExpr::Compare{0, std::move(left), std::move(right)}};
}
GqlExpr walk_int(int64_t value) { return gql_literal(engine::GqlValue::integer(value)); }

std::vector<Slot> walk_slots() {
  std::vector<Slot> slots;
  for (const char* name : {"a", "b", "c", "d"}) {
    slots.push_back(Slot{engine::GqlType::Kind::Int, std::string(name), {}, false});
  }
  // The slot at index 4 has no name, so expression text prints it as #4.
  slots.push_back(Slot{engine::GqlType::Kind::Int, std::nullopt, {}, false});
  return slots;
}

TEST(GqlExprWalks, CollectSplitAndConjoin) {
  const GqlExpr expr =
      gql_and(walk_compare(walk_property(3), gql_slot(1)), walk_compare(gql_slot(3), walk_int(2)));
  std::vector<uint16_t> read;
  expr_collect(expr, read);
  // Slot 3 is read twice but listed once, and the order is that of first reading: 3, then 1.
  EXPECT_EQ(read, (std::vector<uint16_t>{3, 1}));

  GqlExpr folded{GqlExpr::HorizontalAggregate{GqlExpr{GqlExpr::FoldedElement{2}}, 2, 1, false}};
  read.clear();
  expr_collect(folded, read);
  EXPECT_EQ(read, (std::vector<uint16_t>{2}));

  const std::vector<Slot> slots = walk_slots();
  std::vector<GqlExpr> parts;
  split_conjuncts(gql_and(gql_and(gql_slot(0), gql_slot(1)), gql_slot(2)), parts);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(gql_expr_text(parts[2], slots), "c");
  parts.clear();
  // The AND under a NOT stays whole, since NOT (a AND b) does not imply either operand.
  split_conjuncts(gql_not(gql_and(gql_slot(0), gql_slot(1))), parts);
  EXPECT_EQ(parts.size(), 1u);

  std::vector<GqlExpr> three;
  three.push_back(gql_slot(0));
  three.push_back(gql_slot(1));
  three.push_back(gql_slot(4));
  auto joined = conjoin(std::move(three));
  ASSERT_TRUE(joined);
  EXPECT_EQ(gql_expr_text(*joined, slots), "((a AND b) AND #4)");
  std::vector<GqlExpr> back;
  split_conjuncts(*joined, back);
  EXPECT_EQ(back.size(), 3u);
  EXPECT_FALSE(conjoin({}));
}

TEST(GqlExprWalks, LineageTranslation) {
  std::vector<LineageRecord> records;
  records.push_back({1, gql_slot(0), 7});
  records.push_back({2, gql_slot(3), 8});
  std::optional<uint32_t> shared;
  auto constant = lineage_translate_expr(records, walk_int(5), shared);
  ASSERT_TRUE(constant);
  EXPECT_FALSE(shared);
  // Slot 1 maps to slot 0 of lineage 7, so the property moves to slot 0 and shared becomes 7.
  auto first = lineage_translate_expr(records, walk_property(1), shared);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->as<GqlExpr::Property>()->slot, 0);
  EXPECT_EQ(shared, 7u);
  EXPECT_FALSE(lineage_translate_expr(records, gql_slot(2), shared));  // another lineage
  EXPECT_FALSE(lineage_translate_expr(records, walk_compare(gql_slot(1), walk_int(1)), shared));
}

}  // namespace gql_walks_test
}  // namespace zorvial::lang
