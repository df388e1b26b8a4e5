// One query end to end through candidate driving: a traversal, a scalar and a text filter, a
// projection of fields, an edge property and a vector column, returned page by page with the
// expected rows and columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/tests/query/exec/run/query_path_fixture.h"

namespace zorvial::engine::testing {
namespace query_end_to_end_test {

// Holds a small graph of six rows in which each row outside the answer is kept out by a different
// part of the query, so losing one filter changes the result.
class QueryEndToEndTest : public QueryPathFixture {
 protected:
  void SetUp() override {
    QueryPathFixture::SetUp();
    auto row = [&](const char* key, int64_t i, std::optional<std::string> s, std::string body,
                   std::optional<std::array<float, 3>> emb) {
      RowModel m;
      m.key = key;
      m.i = {FieldState::Value, i};
      // No text is stored as an explicit null, not as a missing field. An empty emb, by contrast,
      // leaves the row without a vector.
      m.s = s ? Stored<std::string>{FieldState::Value, *s}
              : Stored<std::string>{FieldState::Null, {}};
      m.body = {FieldState::Value, std::move(body)};
      m.emb = emb;
      return put_row(std::move(m));
    };
    // The rows are put in the order a to f, which the entity order case relies on when it expects
    // b, c, f.
    a_ = row("a", 5, "alpha", "red cat", std::array<float, 3>{1, 0, 0});
    b_ = row("b", 3, "beta", "cat dog", std::array<float, 3>{0, 1, 0});
    c_ = row("c", 7, "gamma", "cat", std::nullopt);
    d_ = row("d", 1, "delta", "cat fish", std::array<float, 3>{0.5, 0.5, 0});
    e_ = row("e", 4, std::nullopt, "dog", std::array<float, 3>{0, 0, 1});
    f_ = row("f", 9, "phi", "red cat", std::array<float, 3>{0.25, -0.5, 1});
    link_rows(a_, b_, JsonValue::object({{"w", JsonValue(2)}}));
    link_rows(a_, c_, JsonValue::object({{"w", JsonValue(1.5)}}));
    link_rows(b_, d_, JsonValue::object({{"w", JsonValue(-1)}}));
    link_rows(c_, e_, JsonValue::object({{"w", JsonValue("heavy")}}));
    // This edge has no w, so f is reached through an edge whose projected property is absent.
    link_rows(b_, f_, JsonValue::object({{"other", JsonValue(true)}}));
    // Closes a loop back to a, but a to b to d to a takes three hops, one more than the walk
    // allows.
    link_rows(d_, a_, JsonValue::object({{"w", JsonValue(8)}}));
    commit();
  }

  // Rows reached from a in one or two hops (b, c; then d, e, f) with i >= 3 and "cat" in
  // their body: b, c and f.
  std::vector<FilterSpec> filters() const {
    FilterSpec::Traversal walk;
    walk.settings.start = a_;
    // Row a has i = 5 and "cat" in its body, so it would pass the other filters; starting at one
    // hop is what keeps it out. The limits of 100 are well above six rows and six edges.
    walk.settings.min_hops = 1;
    walk.settings.max_hops = 2;
    walk.settings.max_visited = 100;
    walk.settings.max_edge_work = 100;
    walk.settings.max_results = 100;
    // Row d falls to the scalar filter with i = 1 and e to the text filter with only "dog". Row b
    // has i exactly 3, so the lower bound must be included.
    return {FilterSpec{std::move(walk)},
            FilterSpec::scalar(model_.i_idx, ScalarFilter::range(
                                                 ScalarValueBound::included(ScalarValue::of_int(3)),
                                                 ScalarValueBound::unbounded())),
            FilterSpec::text(model_.body_idx, "cat", TextMode::Any)};
  }

  // The lanes used are exact in both float and double, so the stored vectors can be compared for
  // equality.
  static JsonValue lanes(double x, double y, double z) {
    return JsonValue::array({JsonValue(x), JsonValue(y), JsonValue(z)});
  }

  EntityId a_, b_, c_, d_, e_, f_;
  // The expected columns are compared as a list, so they must follow the order of these names.
  const std::vector<std::string> names_ = {"s", "@edge.w", "emb", "i"};
};

using V = ColumnValue;
using Columns = std::vector<ProjectedColumn>;

TEST_F(QueryEndToEndTest, FilteredTraversalWithProjectionPagesEndToEnd) {
  const Columns b = {{"s", V::of(JsonValue("beta"))},
                     {"@edge.w", V::of(JsonValue(2))},
                     {"emb", V::of(lanes(0, 1, 0))},
                     {"i", V::of(JsonValue(3))}};
  const Columns c = {{"s", V::of(JsonValue("gamma"))},
                     {"@edge.w", V::of(JsonValue(1.5))},
                     {"emb", V::absent()},
                     {"i", V::of(JsonValue(7))}};
  const Columns f = {{"s", V::of(JsonValue("phi"))},
                     {"@edge.w", V::absent()},
                     {"emb", V::of(lanes(0.25, -0.5, 1))},
                     {"i", V::of(JsonValue(9))}};
  struct Case {
    const char* name;
    OrderSpec order;
    std::vector<std::pair<EntityId, Columns>> rows;
  };
  // By descending i the values are 9, 7, 3, giving f, c, b. By descending w they are 2, 1.5 and
  // none, giving b, c, f.
  const std::vector<Case> cases = {
      {"descending i", {OrderSpec::Scalar{model_.i_idx, 1}}, {{f_, f}, {c_, c}, {b_, b}}},
      {"descending edge w, absent last", {OrderSpec::Edge{"w", 1}}, {{b_, b}, {c_, c}, {f_, f}}},
      {"entity order", {OrderSpec::EntityId{}}, {{b_, b}, {c_, c}, {f_, f}}},
  };
  const std::vector<FilterSpec> query_filters = filters();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    QuerySpec s = rows_spec(query_filters, test.order);
    s.projection = names_;
    auto query = prepare(s);
    ASSERT_TRUE(query) << refusal(query);
    // Three rows in pages of two make one full page that is not done and a last page of one row.
    auto pages = all_pages(*query, 2, 4);
    ASSERT_TRUE(pages) << pages.error().to_error().display();
    ASSERT_EQ(pages->size(), 2u);
    EXPECT_EQ((*pages)[0].rows.size(), 2u);
    EXPECT_FALSE((*pages)[0].done);
    EXPECT_TRUE((*pages)[1].done);
    std::vector<const PageRow*> rows;
    // The pointers refer to rows inside pages, which must stay alive and unchanged through the
    // comparison.
    for (const QueryPage& page : *pages)
      for (const PageRow& row : page.rows) rows.push_back(&row);
    // Stops here on a wrong count, since the loop below indexes both lists by the same n.
    ASSERT_EQ(rows.size(), test.rows.size());
    for (size_t n = 0; n < rows.size(); ++n) {
      EXPECT_EQ(rows[n]->sequence, test.rows[n].first.sequence) << "row " << n;
      EXPECT_EQ(rows[n]->collection, rows_) << "row " << n;
      EXPECT_EQ(rows[n]->columns, test.rows[n].second) << "row " << n;
    }
  }
}

}  // namespace query_end_to_end_test
}  // namespace zorvial::engine::testing
