// Random GROUP BY queries over random rows, through every shape the planner chooses, against the
// same groups computed by brute force from the rows' documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/query/aggregate/group_order.h"
#include "core/engine/tests/query/aggregate_fixture.h"

namespace zorvial::engine::testing {
namespace aggregate_differential_test {

using K = AccumulatorKind;

// One row as the test wrote it; a field that is absent is missing.
struct RowModel {
  // An empty optional means the document has no such member, while a NULL key means the member is
  // there and null.
  std::optional<GroupKey> k, v, r, t, g;
};

// Missing and NULL fall into one group, so both become the NULL key.
GroupKey value_or_null(const std::optional<GroupKey>& value) {
  return value ? *value : GroupKey::null();
}

// Two keys are the same group exactly when GroupKey::cmp calls them equal.
struct KeyLess {
  bool operator()(const GroupKey& a, const GroupKey& b) const { return GroupKey::cmp(a, b) < 0; }
};

// What one accumulator of the pool reads and how.
struct PoolEntry {
  AccumulatorKind kind;
  std::optional<GroupKey> RowModel::*field;  // null for CountStar
  // True reads the values through the field's index, false from the row by name.
  bool indexed;
};

// Every row is written twice, as a document in the collection and as a RowModel in rows_. The
// brute force reads only the second, so the two must hold the same values.
class AggregateDifferentialTest : public AggregateFixture {
 protected:
  void SetUp() override {
    AggregateFixture::SetUp();
    // The fixed seed draws the same rows each run; one more or one fewer draw shifts all the rows
    // after it.
    std::mt19937_64 random(20261216);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const std::vector<std::string> texts = {"ant", "bee", "cat", "", "dog-and-more"};
    for (int i = 0; i < 10000; ++i) {
      RowModel row;
      std::vector<std::pair<std::string, JsonValue>> members;
      // NULL is drawn only for fields that weren't left out: with 4 and 4 percent, about 4 in 100
      // rows miss k and 3.84 in 100 hold NULL.
      auto field = [&](const char* name, std::optional<GroupKey>& slot, int missing, int null,
                       auto make) {
        if (chance(missing)) return;
        if (chance(null)) {
          slot = GroupKey::null();
          members.emplace_back(name, JsonValue());
          return;
        }
        // One draw yields both forms of the value, which keeps the model equal to the document.
        auto [key, json] = make();
        slot = key;
        members.emplace_back(name, json);
      };
      field("k", row.k, 4, 4, [&] {
        // About 9200 rows draw from 100000 keys, so some 8800 distinct ones can be expected, more
        // than one page of 8192 groups. The negative ones test key order and division below zero.
        int64_t v = static_cast<int64_t>(random() % 100000) - 20000;
        return std::pair{GroupKey::of_int(v), JsonValue(v)};
      });
      field("v", row.v, 10, 5, [&] {
        int64_t v = static_cast<int64_t>(random() % 101) - 50;
        return std::pair{GroupKey::of_int(v), JsonValue(v)};
      });
      field("r", row.r, 10, 5, [&] {
        // Halves from -10 to 10 are exact as doubles. Zero comes from the integer 0, so no -0.0
        // arises.
        double v = static_cast<double>(static_cast<int64_t>(random() % 41) - 20) * 0.5;
        return std::pair{GroupKey::of_real(v), JsonValue(v)};
      });
      field("t", row.t, 10, 5, [&] {
        // The texts include the empty string, which is a value and must stay apart from NULL.
        const std::string& v = texts[random() % texts.size()];
        return std::pair{GroupKey::of_text(v), JsonValue(v)};
      });
      field("g", row.g, 10, 5, [&] {
        int64_t v = static_cast<int64_t>(random() % 20);
        return std::pair{GroupKey::of_int(v), JsonValue(v)};
      });
      put_row("row" + std::to_string(i), std::move(members));
      rows_.push_back(std::move(row));
    }
    commit();
  }

  AccumulatorSpec spec_of(const PoolEntry& entry) const {
    if (entry.kind == K::CountStar) return count_star();
    const char* name = entry.field == &RowModel::v   ? "v"
                       : entry.field == &RowModel::r ? "r"
                       : entry.field == &RowModel::t ? "t"
                                                     : "g";
    if (!entry.indexed) return over(entry.kind, std::string(name));
    // Only v, r and t have an index to name here; an entry over g must be marked as not indexed,
    // since the last branch would give it the index of t.
    IndexId index = entry.field == &RowModel::v ? v_ : entry.field == &RowModel::r ? r_ : st_;
    return over(entry.kind, index);
  }

  // The brute-force value of one accumulator over the rows of a group.
  static AccumulatorValue expected_value(const PoolEntry& entry,
                                         const std::vector<const RowModel*>& group) {
    // Counts rows whatever they hold, and returns before the null field pointer would be followed.
    if (entry.kind == K::CountStar) return AccumulatorValue::count(group.size());
    std::vector<GroupKey> values;
    for (const RowModel* row : group) {
      GroupKey value = value_or_null(row->*entry.field);
      // The other accumulators pass over NULL and missing values alike; a group of nothing else
      // gives a count of 0 and NULL for the rest.
      if (value.kind() != GroupKey::Kind::Null) values.push_back(value);
    }
    switch (entry.kind) {
      case K::Count:
        return AccumulatorValue::count(values.size());
      case K::Sum:
      case K::Avg: {
        if (values.empty()) return AccumulatorValue::null();
        // Reads integers, so Sum and Avg entries must name an Int field. With 10000 rows of at
        // most 50 the sum stays within 500000.
        int64_t sum = 0;
        for (const GroupKey& value : values) sum += value.as_int();
        if (entry.kind == K::Sum) return AccumulatorValue::of_int(sum);
        // The sum is kept exact and divided once, so the average can be compared for equality.
        return AccumulatorValue::of_float(static_cast<double>(sum) /
                                          static_cast<double>(values.size()));
      }
      case K::Min:
      case K::Max: {
        if (values.empty()) return AccumulatorValue::null();
        GroupKey best = values[0];
        for (const GroupKey& value : values) {
          auto order = GroupKey::cmp(value, best);
          if (entry.kind == K::Min ? order < 0 : order > 0) best = value;
        }
        // Min and Max keep the kind of their input, so a Real comes back as a float and a text as
        // a text.
        switch (best.kind()) {
          case GroupKey::Kind::Int:
            return AccumulatorValue::of_int(best.as_int());
          case GroupKey::Kind::Real:
            return AccumulatorValue::of_float(best.as_real());
          default:
            return AccumulatorValue::of_text(best.as_text());
        }
      }
      case K::CountStar:
        break;
    }
    return AccumulatorValue::null();
  }

  // The groups of the brute force hold pointers into this vector, so it must not grow once a test
  // has begun.
  std::vector<RowModel> rows_;
};

TEST_F(AggregateDifferentialTest, RandomQueriesMatchBruteForceInEveryShape) {
  // The first seven entries read no field from the row. The draw below relies on that number, so
  // unindexed entries belong after them.
  const std::vector<PoolEntry> pool = {
      {K::CountStar, nullptr, false}, {K::Count, &RowModel::v, true}, {K::Sum, &RowModel::v, true},
      {K::Avg, &RowModel::v, true},   {K::Min, &RowModel::r, true},   {K::Max, &RowModel::r, true},
      {K::Count, &RowModel::r, true}, {K::Sum, &RowModel::v, false},  {K::Avg, &RowModel::v, false},
      {K::Min, &RowModel::t, false},  {K::Max, &RowModel::t, false},  {K::Max, &RowModel::g, false},
      {K::CountStar, nullptr, false},
  };
  // Group keys: 0 k's index, 1 the field k, 2 the field g, 3 k's index divided by 1000, 4 none.
  std::mt19937_64 random(7);
  std::set<AggregateShape> shapes;
  uint64_t multi_page = 0;
  for (int query = 0; query < 60; ++query) {
    const int key_choice = static_cast<int>(random() % 5);
    std::vector<PoolEntry> chosen;
    const int count = static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
      // The posting join needs index inputs only: favour them.
      const PoolEntry& entry = pool[random() % (random() % 2 ? 7 : pool.size())];
      chosen.push_back(entry);
    }
    // Without accumulators the query only lists its keys, which is kept for key choice 0; the
    // others get a count(*).
    if (chosen.empty() && key_choice != 0) chosen.push_back(pool[0]);
    std::optional<GroupKeySpec> key;
    switch (key_choice) {
      case 0:
        key = by_index(k_);
        break;
      case 1:
        key = by_field("k");
        break;
      case 2:
        key = by_field("g");
        break;
      case 3:
        key = divided(k_, 1000);
        break;
      default:
        break;
    }
    std::vector<AccumulatorSpec> accumulators;
    for (const PoolEntry& entry : chosen) accumulators.push_back(spec_of(entry));
    AggregateSpec s = spec(accumulators, key);
    // HAVING and the group order below use accumulator 0 as a number, so a text Min or Max in
    // first place rules both out.
    const bool numeric_first = !chosen.empty() && chosen[0].field != &RowModel::t;
    if (numeric_first && random() % 4 == 0)
      s.group_order = {GroupOrder::Kind::ByAccumulator, random() % 2 == 0, 0};
    if (numeric_first && random() % 5 == 0) s.having = {{0, 1, HavingOp::Gt}};
    // A limit of 0 answers no group, and 8500 ends inside the second page of 8192.
    if (random() % 4 == 0) s.group_limit = std::vector<uint64_t>{0, 1, 5, 8500}[random() % 4];
    // A residual filter on v or r, or none.
    const int filter_choice = static_cast<int>(random() % 3);
    // The low end lies in -40 to 19 and the high end 0 to 59 above it, so a range is never
    // inverted but may hold a single point.
    const int64_t low = static_cast<int64_t>(random() % 60) - 40;
    const int64_t high = low + static_cast<int64_t>(random() % 60);
    std::vector<FilterSpec> filters;
    if (filter_choice == 1) filters.push_back(range(v_, incl(low), incl(high)));
    if (filter_choice == 2)
      filters.push_back(FilterSpec::scalar(
          r_, ScalarFilter::range(ScalarValueBound::included(ScalarValue::of_real(low / 4.0)),
                                  ScalarValueBound::excluded(ScalarValue::of_real(high / 4.0)))));
    s.filters = filters;
    auto admitted = [&](const RowModel& row) {
      // Repeats the filters on the model: a missing or NULL value is in no range, v's high end is
      // included and r's is not. With low equal to high, v may still match while r never does.
      auto inside = [&](const std::optional<GroupKey>& value, double lo, double hi, bool open) {
        if (!value || value->kind() == GroupKey::Kind::Null) return false;
        double x = value->kind() == GroupKey::Kind::Int ? static_cast<double>(value->as_int())
                                                        : value->as_real();
        return x >= lo && (open ? x < hi : x <= hi);
      };
      if (filter_choice == 1) return inside(row.v, double(low), double(high), false);
      if (filter_choice == 2) return inside(row.r, low / 4.0, high / 4.0, true);
      return true;
    };

    // Brute force: rows by key, in GroupKey::cmp order, the first key of equal ones kept.
    std::map<GroupKey, std::vector<const RowModel*>, KeyLess> groups;
    for (const RowModel& row : rows_) {
      if (!admitted(row)) continue;
      GroupKey group_key = GroupKey::null();
      if (key_choice == 0 || key_choice == 1) group_key = value_or_null(row.k);
      if (key_choice == 2) group_key = value_or_null(row.g);
      if (key_choice == 3) {
        group_key = value_or_null(row.k);
        // NULL keys stay undivided. Integer division cuts towards zero, so -999 to 999 all fall
        // into group 0 and -1500 into -1.
        if (group_key.kind() == GroupKey::Kind::Int)
          group_key = GroupKey::of_int(group_key.as_int() / 1000);
      }
      groups[group_key].push_back(&row);
    }
    // Without a group key, an empty input still answers one group; with one, it answers none.
    if (groups.empty() && key_choice == 4) groups[GroupKey::null()];
    std::vector<FinishedGroup> expected_groups;
    for (const auto& [group_key, members] : groups) {
      FinishedGroup group;
      for (const PoolEntry& entry : chosen) group.values.push_back(expected_value(entry, members));
      if (key_choice != 4) group.key = group_key;
      // HAVING is applied before ordering and limiting, so a rejected group takes no place under
      // the limit.
      bool admitted = std::all_of(s.having.begin(), s.having.end(), [&](const HavingPredicate& h) {
        return having_admits(h, group.values[h.accumulator]);
      });
      if (admitted) expected_groups.push_back(std::move(group));
    }
    // The engine's own ordering is used, so groups that tie come in the same order on both sides.
    order_groups(s.group_order, expected_groups);
    if (s.group_limit && expected_groups.size() > *s.group_limit)
      expected_groups.resize(*s.group_limit);

    AggregatePlan p = plan(s);
    // Copied before the run, since execution may replace the plan's shape with the one it falls
    // back to.
    const AggregateShape shape = p.shape;
    shapes.insert(shape);
    auto rows = execute_aggregate(all_columns(p), GroupKeyRendering::Integer, p);
    SCOPED_TRACE("query " + std::to_string(query) + " key " + std::to_string(key_choice) +
                 " shape " + aggregate_shape_word(shape));
    ASSERT_TRUE(rows) << rows.error().display();
    std::vector<AggregateRow> expected;
    for (const FinishedGroup& group : expected_groups)
      expected.push_back(aggregate_row(all_columns(p), GroupKeyRendering::Integer, group));
    ASSERT_EQ(rows->size(), expected.size());
    // Stops at the first wrong row, as a shifted result would otherwise report thousands.
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ((*rows)[i], expected[i]) << "row " << i;
    if (expected.size() > kAggregatePageGroups) ++multi_page;
  }
  // The random mix must have planned all four shapes and, below, answered more than one page at
  // least once; otherwise the comparisons above covered less than intended.
  EXPECT_EQ(shapes.size(), 4u);
  EXPECT_GT(multi_page, 0u);
}

}  // namespace aggregate_differential_test
}  // namespace zorvial::engine::testing
