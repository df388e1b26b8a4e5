// Unnest: the elements of each row's list in order (Nulls included), nothing for NULL or an
// empty list, the refusal of any other value, the list held in list_bytes while it is in
// progress, and the binding_rows limit.
#include "core/engine/src/query/gql/ops/unnest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/engine/tests/query/gql/gql_graph_fixture.h"

namespace zorvial::engine::testing {
namespace unnest_test {

// Dereferences the result unchecked, so the items must be ones that GqlValue::list accepts. The
// element type is Int whatever the items are, so an empty list and one holding Nulls are still Int
// lists.
GqlValue int_list(std::vector<GqlValue> items) {
  return *GqlValue::list(std::move(items), GqlType(GqlType::Kind::Int));
}

class UnnestTest : public GqlOpsTest {
 protected:
  // FOR x IN slot 0, x in slot 1.
  QResult<std::vector<GqlRow>> unnested(std::vector<GqlValue> lists, uint64_t page_rows = 8192,
                                        std::optional<uint64_t> list_bytes = std::nullopt) {
    std::vector<GqlRow> rows;
    // Slot 1 starts as Null; Unnest fills it with the element, as its last argument below names
    // that slot.
    for (GqlValue& list : lists) rows.push_back({std::move(list), gnull()});
    OperatorPtr unnest = make_unnest(rows_source(std::move(rows)), host_.slot(0), 1);
    GqlRun run(db(), host_);
    if (list_bytes) run.limits.list_bytes = *list_bytes;
    auto out = run.run(*unnest, page_rows);
    // A failed run goes back to the caller, which checks the error; only a finished run must hold
    // nothing.
    if (out) {
      EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
    }
    return out;
  }
  // Reads slot 1 alone. A Null element comes out as the text "Null", so it can't be mistaken for a
  // missing row.
  static std::vector<std::string> elements(const std::vector<GqlRow>& rows) {
    std::vector<std::string> out;
    for (const GqlRow& row : rows) out.push_back(kernel::debug_string(row[1]));
    return out;
  }
};

TEST_F(UnnestTest, EachElementInListOrderAndNothingForNullOrAnEmptyList) {
  struct Case {
    std::vector<GqlValue> lists;
    std::vector<std::string> elements;
  };
  // In the last case four input rows give three output rows: one from the first list, none from
  // NULL or the empty list, two from the last.
  const std::vector<Case> cases = {
      {{int_list({gint(1), gnull(), gint(3)})}, {"Int(1)", "Null", "Int(3)"}},
      {{gnull()}, {}},
      {{int_list({})}, {}},
      {{int_list({gint(1)}), gnull(), int_list({}), int_list({gint(2), gint(3)})},
       {"Int(1)", "Int(2)", "Int(3)"}},
  };
  for (const Case& c : cases) {
    // With one row to a page, Unnest has to resume in the middle of a list when the next page
    // begins.
    for (uint64_t page_rows : {uint64_t{1}, uint64_t{8192}}) {
      auto rows = unnested(c.lists, page_rows);
      ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
      EXPECT_EQ(elements(*rows), c.elements);
    }
  }
  // The valid list in front shows that a bad value in a later row still fails the whole run.
  auto refused = unnested({int_list({gint(1)}), gint(5)});
  ASSERT_FALSE(refused);
  expect_invalid_input(refused.error(), "FOR takes a list");
}

TEST_F(UnnestTest, TheListInProgressIsHeldUntilItsLastElementLeaves) {
  const GqlValue list = int_list({gint(1), gint(2)});
  const uint64_t bytes = value_total_bytes(list);
  OperatorPtr unnest = make_unnest(rows_source({{list, gnull()}}), host_.slot(0), 1);
  GqlRun run(db(), host_);
  // A pointer, because each page() call hands out another context for the same operator to go on
  // with.
  ExecCtx* ctx = &run.page();
  ASSERT_TRUE(unnest->next(*ctx));
  EXPECT_EQ(run.budget().current(BudgetResource::ListBytes), bytes);
  ctx = &run.page();
  ASSERT_TRUE(unnest->next(*ctx));
  EXPECT_EQ(run.budget().current(BudgetResource::ListBytes), bytes);  // carried into the page
  // Both elements are out by now and the list is still charged; the pull that finds the end gives
  // the bytes back.
  auto end = unnest->next(*ctx);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_EQ(run.budget().current(BudgetResource::ListBytes), 0u);

  // A list over the limit fails before its first element.
  auto refused = unnested({list}, 8192, bytes - 1);
  ASSERT_FALSE(refused);
  // One byte short is refused, and the error reports the limit and the bytes needed. A limit of
  // exactly the list's size passes, so the limit is inclusive.
  expect_budget_refusal(refused.error(), BudgetResource::ListBytes, bytes - 1, bytes);
  auto fits = unnested({list}, 8192, bytes);
  ASSERT_TRUE(fits) << kernel::debug_string(fits.error());
  EXPECT_EQ(fits->size(), 2u);
}

TEST_F(UnnestTest, TheRowPastTheBindingRowsLimitFails) {
  OperatorPtr unnest = make_unnest(rows_source({{int_list({gint(1), gint(2), gint(3)}), gnull()}}),
                                   host_.slot(0), 1);
  GqlRun run(db(), host_);
  run.limits.binding_rows = 2;
  // One list of three elements makes three rows: two fit the limit of 2, and the error reports 3
  // as the count that broke it.
  auto refused = run.run(*unnest);
  ASSERT_FALSE(refused);
  expect_budget_refusal(refused.error(), BudgetResource::BindingRows, 2, 3);
}

}  // namespace unnest_test
}  // namespace zorvial::engine::testing
