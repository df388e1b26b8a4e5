// Sort: the order of ties and Nulls, the bounded heap under a LIMIT, the ordered-input stop,
// and every form against a reference stable sort.
#include "core/engine/src/query/gql/ops/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/engine/tests/query/gql/gql_plans.h"

namespace zorvial::engine::testing {
namespace gql_sort_test {

class GqlSortTest : public GqlOpsTest {
 protected:
  // Runs a Sort over `rows` in pages of `page_rows`.
  std::vector<GqlRow> sorted(std::vector<GqlRow> rows, const std::vector<SortKey>& keys,
                             std::optional<uint64_t> bound = std::nullopt,
                             uint64_t page_rows = 8192) {
    auto source = test_source(std::move(rows), false);
    OperatorPtr sort = make_sort(std::move(source.op), keys, bound);
    GqlRun run(db(), host_);
    auto out = run.run(*sort, page_rows);
    EXPECT_TRUE(out.has_value());
    EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
    return out.value_or(std::vector<GqlRow>{});
  }
};

TEST_F(GqlSortTest, TiesKeepArrivalOrderAndNullsGoLastAscendingFirstDescending) {
  // (key, tag) rows; the tags show the order.
  std::vector<GqlRow> rows = {row_of({gint(1), gtext("a")}), row_of({gnull(), gtext("b")}),
                              row_of({gint(0), gtext("c")}), row_of({gint(1), gtext("d")}),
                              row_of({gnull(), gtext("e")}), row_of({gfloat(0.0), gtext("f")})};
  struct {
    SortKey key;
    std::vector<const char*> tags;
  } cases[] = {
      {ascending(host_.slot(0)), {"c", "f", "a", "d", "b", "e"}},
      {descending(host_.slot(0)), {"b", "e", "a", "d", "c", "f"}},
  };
  for (const auto& c : cases) {
    std::vector<GqlRow> out = sorted(rows, {c.key});
    ASSERT_EQ(out.size(), c.tags.size());
    for (size_t index = 0; index < out.size(); ++index)
      EXPECT_EQ(out[index][1].as_text(), c.tags[index]) << index;
  }
}

TEST_F(GqlSortTest, LimitTwoOverFiveHoldsAtMostTwoEntries) {
  auto source = test_source(int_rows({5, 3, 4, 1, 2}), false);
  std::vector<SortKey> keys = {ascending(host_.slot(0))};
  OperatorPtr sort = make_sort(std::move(source.op), keys, 2);
  GqlRun run(db(), host_);
  ExecCtx& ctx = run.page();
  std::vector<GqlRow> out = drain(*sort, ctx).value();
  EXPECT_TRUE(rows_equal(out, int_rows({1, 2})));
  const uint64_t entry_bytes = 64 + kSlotBytes + kSlotBytes;
  EXPECT_EQ(run.budget().peak(BudgetResource::SortBytes), 2 * entry_bytes);
  EXPECT_EQ(run.budget().current(BudgetResource::SortBytes), 0u);
}

TEST_F(GqlSortTest, OrderedInputStopsAtTheFirstRowPastTheWorstKept) {
  struct {
    GqlValue test_answer;
    uint64_t pulls;
  } cases[] = {
      {GqlValue::boolean(true), 3}, {GqlValue::boolean(false), 6}, {gint(1), 6}, {gnull(), 6}};
  for (const auto& c : cases) {
    auto source = test_source(int_rows({1, 2, 3, 9, 4}), false);
    std::vector<SortKey> keys = {ascending(host_.slot(0))};
    OperatorPtr sort = make_sort(std::move(source.op), keys, 2, host_.constant(c.test_answer));
    GqlRun run(db(), host_);
    auto out = run.run(*sort);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(rows_equal(*out, int_rows({1, 2})));
    EXPECT_EQ(source.shared->pulls, c.pulls) << kernel::debug_string(c.test_answer);
  }
  // Descending, the stop comes at the first key below the worst kept.
  auto source = test_source(int_rows({9, 8, 7, 1, 8}), false);
  std::vector<SortKey> keys = {descending(host_.slot(0))};
  OperatorPtr sort =
      make_sort(std::move(source.op), keys, 2, host_.constant(GqlValue::boolean(true)));
  GqlRun run(db(), host_);
  EXPECT_TRUE(rows_equal(run.run(*sort).value(), int_rows({9, 8})));
  EXPECT_EQ(source.shared->pulls, 3u);
}

TEST_F(GqlSortTest, ABoundOfZeroKeepsNothingAndReadsAll) {
  auto source = test_source(int_rows({3, 1, 2}), false);
  std::vector<SortKey> keys = {ascending(host_.slot(0))};
  OperatorPtr sort = make_sort(std::move(source.op), keys, 0);
  GqlRun run(db(), host_);
  ExecCtx& ctx = run.page();
  EXPECT_TRUE(drain(*sort, ctx).value().empty());
  EXPECT_EQ(source.shared->pulls, 4u);
  EXPECT_EQ(run.budget().peak(BudgetResource::SortBytes), 0u);
}

TEST_F(GqlSortTest, FailuresDropEverythingCollected) {
  // A key error at the third row, an input error at the fourth pull, and a sort_bytes limit
  // below two entries: each fails the first call, and the Sort answers the end afterwards with
  // nothing held.
  uint32_t key_fails_at_3 = host_.add([](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
    if (row[0].as_int() == 3)
      return std::unexpected(FakeHost::language_error("22003: out of range"));
    return row[0];
  });
  struct {
    const char* name;
    uint32_t key;
    std::optional<uint64_t> fail_at;
    uint64_t sort_bytes_limit;
  } cases[] = {
      {"key error", key_fails_at_3, std::nullopt, kBudgetUnlimited},
      {"input error", host_.slot(0), 4, kBudgetUnlimited},
      {"sort_bytes limit", host_.slot(0), std::nullopt, 300},
  };
  for (const auto& c : cases) {
    for (std::optional<uint64_t> bound : {std::optional<uint64_t>{}, std::optional<uint64_t>{3}}) {
      auto source = test_source(int_rows({5, 4, 3, 2, 1}), false);
      source.shared->fail_at = c.fail_at;
      std::vector<SortKey> keys = {ascending(c.key)};
      OperatorPtr sort = make_sort(std::move(source.op), keys, bound);
      GqlRun run(db(), host_);
      run.limits.sort_bytes = c.sort_bytes_limit;
      ExecCtx& ctx = run.page();
      auto first = sort->next(ctx);
      EXPECT_FALSE(first.has_value()) << c.name;
      if (c.sort_bytes_limit != kBudgetUnlimited) {
        EXPECT_TRUE(budget_exceeded(first, BudgetResource::SortBytes)) << c.name;
      }
      EXPECT_EQ(run.budget().current(BudgetResource::SortBytes), 0u) << c.name;
      auto later = sort->next(ctx);
      ASSERT_TRUE(later.has_value()) << c.name;
      EXPECT_FALSE(later->has_value()) << c.name;
    }
  }
}

// The reference: a stable sort under the Nulls rule, key by key.
std::vector<GqlRow> reference_sort(std::vector<GqlRow> rows,
                                   const std::vector<bool>& descending_keys) {
  std::stable_sort(rows.begin(), rows.end(), [&](const GqlRow& a, const GqlRow& b) {
    for (size_t key = 0; key < descending_keys.size(); ++key) {
      const GqlValue& x = a[key];
      const GqlValue& y = b[key];
      if (x.is_null() && y.is_null()) continue;
      bool desc = descending_keys[key];
      if (x.is_null() || y.is_null()) return x.is_null() == desc;  // Null last ascending
      auto order = GqlValue::cmp(x, y);
      if (order == 0) continue;
      return desc ? order > 0 : order < 0;
    }
    return false;
  });
  return rows;
}

TEST_F(GqlSortTest, EveryFormAgreesWithAReferenceStableSort) {
  // Rows of (key0, key1, arrival) with few distinct keys, Nulls, Ints and equal Floats; sizes
  // on both sides of the insertion-sort run; bounds from 0 past the row count; pages of 1 and
  // of 8192.
  std::mt19937_64 random(47);
  auto key_value = [&]() -> GqlValue {
    switch (random() % 5) {
      case 0:
        return gnull();
      case 1:
        return gfloat(static_cast<double>(random() % 4));
      default:
        return gint(static_cast<int64_t>(random() % 4));
    }
  };
  for (size_t size : {0, 1, 2, 7, 20, 21, 22, 60, 300}) {
    for (int round = 0; round < 3; ++round) {
      std::vector<GqlRow> rows;
      for (size_t arrival = 0; arrival < size; ++arrival)
        rows.push_back(row_of({key_value(), key_value(), gint(static_cast<int64_t>(arrival))}));
      std::vector<bool> directions = {random() % 2 == 0, random() % 2 == 0};
      std::vector<SortKey> keys;
      for (uint16_t key = 0; key < 2; ++key)
        keys.push_back(directions[key] ? descending(host_.slot(key)) : ascending(host_.slot(key)));
      std::vector<GqlRow> expected = reference_sort(rows, directions);
      for (uint64_t page_rows : {uint64_t{1}, uint64_t{8192}}) {
        EXPECT_TRUE(rows_equal(sorted(rows, keys, std::nullopt, page_rows), expected)) << size;
        for (uint64_t bound :
             {uint64_t{0}, uint64_t{1}, uint64_t{5}, uint64_t{size}, uint64_t{size + 3}}) {
          std::vector<GqlRow> prefix(expected.begin(),
                                     expected.begin() + std::min<size_t>(bound, expected.size()));
          EXPECT_TRUE(rows_equal(sorted(rows, keys, bound, page_rows), prefix))
              << size << " bound " << bound;
        }
      }
    }
  }
}

TEST_F(GqlSortTest, EntriesReleaseOneAtATimeAcrossPages) {
  // Texts of known lengths: entry bytes are 64 + (72 + 16 + length) for the key, and the same
  // again for the one slot.
  std::vector<GqlRow> rows = {GqlRow{gtext("ccc")}, GqlRow{gtext("a")}, GqlRow{gtext("bb")}};
  auto source = test_source(rows, false);
  std::vector<SortKey> keys = {ascending(host_.slot(0))};
  OperatorPtr sort = make_sort(std::move(source.op), keys);
  auto bytes = [](uint64_t length) { return 64 + 2 * (72 + 16 + length); };
  GqlRun run(db(), host_);
  uint64_t held = bytes(1) + bytes(2) + bytes(3);
  for (uint64_t length : {1, 2, 3}) {
    ExecCtx& ctx = run.page();  // a fresh budget: the Sort carries what it holds into it
    auto row = sort->next(ctx).value();
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->front().as_text().size(), length);
    held -= bytes(length);
    EXPECT_EQ(run.budget().current(BudgetResource::SortBytes), held);
  }
}

}  // namespace gql_sort_test
}  // namespace zorvial::engine::testing
