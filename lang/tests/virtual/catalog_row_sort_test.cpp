// The row sort against two references: std::stable_sort by an independently written natural
// order over columns of one kind (with NULL and MISSING), and, over columns that mix kinds, the
// properties that hold for any comparator: the sort finishes, keeps every row once, and keeps
// rows whose key values render alike in their built order.
#include "lang/src/virtual/catalog_row_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lang/src/virtual/catalog_value_order.h"
#include "lang/src/virtual/catalog_value_text.h"
#include "lang/src/virtual/stable_merge_sort.h"

namespace zorvial::lang {
namespace catalog_row_sort_test {

using V = RowValue;
using Row = std::vector<V>;

enum Column : size_t { kInts, kFloats, kTexts, kBools, kMixed, kBuiltAt, kColumns };

V null_or_missing(std::mt19937_64& random) { return random() % 2 ? V::null() : V::missing(); }

// A small domain so that equal keys are common.
V random_value(std::mt19937_64& random, size_t column) {
  if (column != kMixed && random() % 6 == 0) return null_or_missing(random);
  static const char* const kTextPool[] = {"a",   "B", "ab", "",    "b", "it's", "yes",
                                          "off", "7", "-3", "abc", "o", "12",   "1.5"};
  switch (column) {
    case kInts:
      return V::integer(static_cast<int64_t>(random() % 11) - 5);
    case kFloats:
      return V::real(static_cast<double>(static_cast<int64_t>(random() % 17) - 8) / 4.0);
    case kTexts:
      return V::text(kTextPool[random() % std::size(kTextPool)]);
    case kBools:
      return V::boolean(random() % 2);
    default:
      break;
  }
  switch (random() % 9) {
    case 0:
      return null_or_missing(random);
    case 1:
      return V::boolean(random() % 2);
    case 2:
      return V::integer(static_cast<int64_t>(random() % 15) - 5);
    case 3:
      return V::real(random() % 4 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                       : static_cast<double>(random() % 9) / 2.0);
    case 4:
    case 5:
      return V::text(kTextPool[random() % std::size(kTextPool)]);
    case 6:
      return V::json(engine::JsonValue(static_cast<int64_t>(random() % 3)));
    case 7:
      return V::id(engine::EntityId{engine::CollectionId{static_cast<uint32_t>(random() % 2)},
                                    random() % 3});
    default:
      return V::integer(static_cast<int64_t>(random() % 3));
  }
}

std::vector<Row> random_rows(std::mt19937_64& random, size_t count) {
  std::vector<Row> rows;
  for (size_t built = 0; built < count; ++built) {
    Row row;
    for (size_t column = 0; column < kBuiltAt; ++column)
      row.push_back(random_value(random, column));
    row.push_back(V::integer(static_cast<int64_t>(built)));
    rows.push_back(std::move(row));
  }
  return rows;
}

// The natural order of a one-kind column, written apart from the comparator under test: the
// values of the kind by their own order, then MISSING, then NULL; in a boolean column MISSING
// and NULL stand between false and true.
int natural_rank(const V& value) {
  switch (value.kind()) {
    case V::Kind::Missing:
      return 1;
    case V::Kind::Null:
      return 2;
    case V::Kind::Bool:
      return value.as_bool() ? 3 : 0;
    default:
      return 0;
  }
}
bool natural_less(const V& a, const V& b) {
  if (natural_rank(a) != natural_rank(b)) return natural_rank(a) < natural_rank(b);
  if (a.is_null() || a.kind() == V::Kind::Bool) return false;
  if (a.kind() == V::Kind::Text) return a.as_text() < b.as_text();
  const double x = a.kind() == V::Kind::Int ? static_cast<double>(a.as_int()) : a.as_float();
  const double y = b.kind() == V::Kind::Int ? static_cast<double>(b.as_int()) : b.as_float();
  return x < y;
}

std::vector<int64_t> built_order(const std::vector<Row>& rows) {
  std::vector<int64_t> order;
  for (const Row& row : rows) order.push_back(row[kBuiltAt].as_int());
  return order;
}

const size_t kSizes[] = {0, 1, 2, 5, 20, 21, 22, 40, 41, 64, 100, 257};

TEST(CatalogRowSort, EqualsStableSortForColumnsOfOneKind) {
  std::mt19937_64 random(20261217);
  for (size_t round = 0; round < 40; ++round) {
    for (size_t size : kSizes) {
      const std::vector<Row> built = random_rows(random, size);
      for (size_t column : {kInts, kFloats, kTexts, kBools}) {
        std::vector<Row> sorted = built;
        sort_catalog_rows(sorted, column);
        std::vector<Row> reference = built;
        std::stable_sort(reference.begin(), reference.end(), [column](const Row& a, const Row& b) {
          return natural_less(a[column], b[column]);
        });
        ASSERT_EQ(built_order(sorted), built_order(reference))
            << "column " << column << ", " << size << " rows, round " << round;
        // The merge sort alone agrees as well, the comparator being a strict weak order here.
        std::vector<Row> merged = built;
        stable_merge_sort(merged, [column](const Row& a, const Row& b) {
          return catalog_row_before(a, b, column);
        });
        ASSERT_EQ(built_order(merged), built_order(reference)) << "column " << column;
      }
    }
  }
}

TEST(CatalogRowSort, MixedKindsFinishKeepEveryRowAndKeepAlikeRowsInOrder) {
  std::mt19937_64 random(7);
  for (size_t round = 0; round < 60; ++round) {
    for (size_t size : kSizes) {
      const std::vector<Row> built = random_rows(random, size);
      std::vector<Row> sorted = built;
      sort_catalog_rows(sorted, kMixed);
      std::vector<int64_t> order = built_order(sorted);
      std::vector<int64_t> every = order;
      std::sort(every.begin(), every.end());
      for (size_t i = 0; i < every.size(); ++i) ASSERT_EQ(every[i], static_cast<int64_t>(i));
      // Rows whose key renders alike come out in their built order, and together.
      for (size_t i = 0; i < sorted.size(); ++i) {
        for (size_t j = i + 1; j < sorted.size(); ++j) {
          if (render_catalog_value(sorted[i][kMixed]) != render_catalog_value(sorted[j][kMixed]))
            continue;
          ASSERT_LT(order[i], order[j]) << "round " << round;
          for (size_t between = i + 1; between < j; ++between)
            ASSERT_EQ(render_catalog_value(sorted[between][kMixed]),
                      render_catalog_value(sorted[i][kMixed]));
        }
      }
      // The plain merge sort over the same comparator finishes and keeps every row too.
      std::vector<Row> merged = built;
      stable_merge_sort(
          merged, [](const Row& a, const Row& b) { return catalog_row_before(a, b, kMixed); });
      std::vector<int64_t> merged_order = built_order(merged);
      std::sort(merged_order.begin(), merged_order.end());
      ASSERT_EQ(merged_order, every);
    }
  }
}

// Mixed kinds make the row order cyclic: 5 before '7' (as integers), '7' before 'abc' (as
// texts), 'abc' before 5 (incomparable, so by their texts). Sorting such rows still finishes
// with every row once, equal keys together in their built order.
TEST(CatalogRowSort, ACyclicOrderStillSorts) {
  const V five = V::integer(5);
  const V seven = V::text("7");
  const V abc = V::text("abc");
  ASSERT_TRUE(catalog_value_before(five, seven));
  ASSERT_TRUE(catalog_value_before(seven, abc));
  ASSERT_TRUE(catalog_value_before(abc, five));
  std::vector<Row> rows;
  for (int64_t built = 0; built < 60; ++built)
    rows.push_back({built % 3 == 0 ? five : built % 3 == 1 ? seven : abc, V::integer(built)});
  sort_catalog_rows(rows, 0);
  ASSERT_EQ(rows.size(), 60u);
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i][0] == rows[i - 1][0]) {
      EXPECT_LT(rows[i - 1][1].as_int(), rows[i][1].as_int());
    }
  }
  size_t runs = 1;
  for (size_t i = 1; i < rows.size(); ++i) runs += rows[i][0] == rows[i - 1][0] ? 0 : 1;
  EXPECT_EQ(runs, 3u);
}

TEST(StableMergeSort, FinishesForComparatorsThatAreNoOrder) {
  std::mt19937_64 random(99);
  for (size_t size : kSizes) {
    std::vector<int> items(size);
    for (size_t i = 0; i < size; ++i) items[i] = static_cast<int>(i);
    std::vector<int> always = items;
    stable_merge_sort(always, [](int, int) { return true; });
    std::vector<int> coin = items;
    stable_merge_sort(coin, [&](int, int) { return random() % 2 == 0; });
    for (std::vector<int>* result : {&always, &coin}) {
      std::sort(result->begin(), result->end());
      EXPECT_EQ(*result, items);
    }
    std::vector<int> never = items;
    stable_merge_sort(never, [](int, int) { return false; });
    EXPECT_EQ(never, items);  // nothing is before anything: the order stays
  }
}

}  // namespace catalog_row_sort_test
}  // namespace zorvial::lang
