// read_edge_rows against a brute force over the edges the test wrote: random edges between a
// few rows, properties of several kinds (and some named like the ends), random end filters,
// ORDER BY either way on every column, and LIMIT. The reference takes the end keys from the
// rows, orders the selected edges as the edge read returns them (by the far end, then the edge
// id), sorts them stably by each kind's natural order with NULL placed where its text "NULL"
// falls, reverses the whole list for DESC and cuts it at the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "lang/src/functions/timestamp_text.h"
#include "lang/tests/run/edge_table_fixture.h"

namespace zorvial::lang {
namespace edge_rows_differential_test {

using engine::JsonValue;
using engine::Kind;
using engine::LayoutField;

// The columns of `rel`: the two ends, then properties of five kinds.
constexpr const char* kColumnNames[] = {"src", "dst", "w", "r", "flag", "label", "at"};
constexpr size_t kColumns = 7;

struct WrittenEdge {
  size_t source = 0;  // index into the people
  size_t destination = 0;
  uint64_t edge_id = 0;
  JsonValue properties;
};

class EdgeRowsDifferential : public testing::EdgeTableFixture {
 protected:
  void SetUp() override {
    EdgeTableFixture::SetUp();
    for (int person_index = 0; person_index < 5; ++person_index) {
      keys_.push_back("p" + std::to_string(person_index));
      people_rows_.push_back(person(keys_.back()));
    }
    rel_ = edge_table("rel",
                      {LayoutField{"src", Kind{Kind::Text}}, LayoutField{"dst", Kind{Kind::Text}},
                       LayoutField{"w", Kind{Kind::Int}}, LayoutField{"r", Kind{Kind::Real}},
                       LayoutField{"flag", Kind{Kind::Bool}},
                       LayoutField{"label", Kind{Kind::Text}}, LayoutField{"at", Kind{Kind::Int}}},
                      {engine::DeclaredType{"at", "TIMESTAMPTZ"}});
  }

  JsonValue random_properties(std::mt19937& random) {
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    JsonValue properties = JsonValue::object({});
    engine::JsonObject& members = properties.as_object();
    if (chance(70)) members.insert_or_assign("w", JsonValue(int64_t(random() % 5) - 2));
    const double reals[] = {0.5, 1.25, -2.0, 1e21};
    if (chance(70)) members.insert_or_assign("r", JsonValue(reals[random() % 4]));
    if (chance(70)) members.insert_or_assign("flag", JsonValue(random() % 2 == 0));
    const char* labels[] = {"a", "b", "B", "", "a'b"};
    if (chance(70)) members.insert_or_assign("label", JsonValue(labels[random() % 5]));
    const int64_t instants[] = {0, 1700000000000000, 1700000000000001, 86400000000};
    if (chance(70)) members.insert_or_assign("at", JsonValue(instants[random() % 4]));
    // Properties named like the ends, which the answer must not show.
    if (chance(25)) members.insert_or_assign("src", JsonValue("intruder"));
    if (chance(25)) members.insert_or_assign("dst", JsonValue(int64_t(7)));
    return properties;
  }

  void write_random_edges(std::mt19937& random, size_t count) {
    const engine::BoundEdgeTable table = bound(rel_);
    for (size_t edge_index = 0; edge_index < count; ++edge_index) {
      WrittenEdge written;
      written.source = random() % keys_.size();
      written.destination = random() % keys_.size();
      written.properties = random_properties(random);
      const engine::EdgeKey key{people_rows_[written.source], engine::GraphContextId{0},
                                table.edge_type(), people_rows_[written.destination]};
      auto done = engine::write_edge(db(), table.binding, key, written.properties);
      ASSERT_TRUE(done) << done.error().display();
      written.edge_id = done->edge_id;
      edges_.push_back(std::move(written));
    }
    commit();
  }

  // The row of a written edge, one cell per column.
  std::vector<RowValue> expected_row(const WrittenEdge& edge) const {
    std::vector<RowValue> row = {RowValue::text(keys_[edge.source]),
                                 RowValue::text(keys_[edge.destination])};
    const engine::JsonObject& members = edge.properties.as_object();
    auto member = [&](const char* name) { return members.find(name); };
    const JsonValue* w = member("w");
    row.push_back(w ? RowValue::integer(w->as_int()) : RowValue::null());
    const JsonValue* r = member("r");
    row.push_back(r ? RowValue::real(r->as_float()) : RowValue::null());
    const JsonValue* flag = member("flag");
    row.push_back(flag ? RowValue::boolean(flag->as_bool()) : RowValue::null());
    const JsonValue* label = member("label");
    row.push_back(label ? RowValue::text(std::string(label->as_string())) : RowValue::null());
    const JsonValue* at = member("at");
    row.push_back(at ? RowValue::text(format_timestamp(at->as_int())) : RowValue::null());
    return row;
  }

  std::vector<std::string> keys_;
  std::vector<engine::EntityId> people_rows_;
  engine::CollectionId rel_;
  std::vector<WrittenEdge> edges_;
};

// The natural order of one column's cells, NULL where its text sorts among the values': after
// every number and every text, between FALSE and TRUE. Answers -1, 0 or 1.
int natural_order(const RowValue& a, const RowValue& b) {
  auto rank = [](const RowValue& value) {
    if (value.kind() == RowValue::Kind::Bool) return value.as_bool() ? 2 : 0;
    return value.is_null() ? 1 : 0;
  };
  const bool booleans = a.kind() == RowValue::Kind::Bool || b.kind() == RowValue::Kind::Bool;
  if (booleans || a.is_null() || b.is_null()) {
    const int rank_a = booleans ? rank(a) : (a.is_null() ? 1 : 0);
    const int rank_b = booleans ? rank(b) : (b.is_null() ? 1 : 0);
    return (rank_a > rank_b) - (rank_a < rank_b);
  }
  if (a.kind() == RowValue::Kind::Text)
    return a.as_text().compare(b.as_text()) < 0 ? -1 : a.as_text() == b.as_text() ? 0 : 1;
  const double x = a.kind() == RowValue::Kind::Int ? static_cast<double>(a.as_int()) : a.as_float();
  const double y = b.kind() == RowValue::Kind::Int ? static_cast<double>(b.as_int()) : b.as_float();
  return (x > y) - (x < y);
}

TEST_F(EdgeRowsDifferential, ReadsMatchTheBruteForce) {
  std::mt19937 random(20261217);
  write_random_edges(random, 90);
  for (int query_index = 0; query_index < 150; ++query_index) {
    // The filter: a source, a destination, or both.
    const int ends = static_cast<int>(random() % 3);
    const size_t source = random() % keys_.size();
    const size_t destination = random() % keys_.size();
    std::string sql = "SELECT * FROM rel WHERE ";
    if (ends != 1) sql += "src = '" + keys_[source] + "'";
    if (ends == 2) sql += " AND ";
    if (ends != 0) sql += "dst = '" + keys_[destination] + "'";
    const size_t order = random() % (kColumns + 1);  // kColumns: no order
    const bool descending = random() % 2 == 0;
    if (order < kColumns)
      sql += std::string(" ORDER BY ") + kColumnNames[order] + (descending ? " DESC" : "");
    std::optional<uint64_t> limit;
    if (random() % 2 == 0) {
      limit = random() % 12;
      sql += " LIMIT " + std::to_string(*limit);
    }

    // The brute force: the selected edges in read order, then the order and the limit.
    std::vector<const WrittenEdge*> selected;
    for (const WrittenEdge& edge : edges_)
      if ((ends == 1 || edge.source == source) && (ends == 0 || edge.destination == destination))
        selected.push_back(&edge);
    const bool by_source = ends != 1;
    std::stable_sort(selected.begin(), selected.end(),
                     [&](const WrittenEdge* a, const WrittenEdge* b) {
                       const auto far = [&](const WrittenEdge* edge) {
                         return people_rows_[by_source ? edge->destination : edge->source].sequence;
                       };
                       if (far(a) != far(b)) return far(a) < far(b);
                       return a->edge_id < b->edge_id;
                     });
    std::vector<std::vector<RowValue>> expected;
    for (const WrittenEdge* edge : selected) expected.push_back(expected_row(*edge));
    if (order < kColumns) {
      std::stable_sort(expected.begin(), expected.end(),
                       [&](const std::vector<RowValue>& a, const std::vector<RowValue>& b) {
                         return natural_order(a[order], b[order]) < 0;
                       });
      if (descending) std::reverse(expected.begin(), expected.end());
    }
    if (limit && *limit < expected.size()) expected.resize(*limit);

    auto answer = read(sql);
    ASSERT_TRUE(answer) << sql << ": " << answer.error().display();
    ASSERT_EQ(answer->columns,
              std::vector<std::string>(std::begin(kColumnNames), std::end(kColumnNames)));
    ASSERT_EQ(answer->rows.size(), expected.size()) << sql;
    for (size_t row_index = 0; row_index < expected.size(); ++row_index) {
      EXPECT_EQ(answer->rows[row_index].values, expected[row_index]) << sql << " row " << row_index;
      EXPECT_FALSE(answer->rows[row_index].id.has_value());
    }
  }
}

}  // namespace edge_rows_differential_test
}  // namespace zorvial::lang
