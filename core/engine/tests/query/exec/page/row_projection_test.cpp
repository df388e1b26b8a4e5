// The row projection over records written for hand-made layouts, with their vector sidecars
// in a real main tree: one column per projected name, Absent and Null apart from JSON null,
// vectors read from their sidecars and printed as the shortest text of each widened lane.
#include "core/engine/src/query/exec/page/row_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/records/vector_sidecar.h"
#include "core/engine/tests/support/counting_interrupt.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine::testing {
namespace row_projection_test {

constexpr CollectionId kDocs{9};

LayoutField field(const char* name, Kind kind) { return LayoutField{name, kind}; }

std::shared_ptr<const Layout> layout_of(uint64_t id, std::vector<LayoutField> fields) {
  fields.insert(fields.begin(), field(kExternalKeyField.data(), Kind{Kind::Text}));
  return std::make_shared<const Layout>(Layout{id, std::move(fields)});
}

std::string column_text(const ColumnValue& value) {
  switch (value.kind) {
    case ColumnValue::Kind::Absent:
      return "Absent";
    case ColumnValue::Kind::Null:
      return "Null";
    case ColumnValue::Kind::Value:
      return to_json_text(value.value);
  }
  return "?";
}

class ProjectStoredRow : public RowWriteTest {
 protected:
  // The record of `document` under `layout` as row `sequence`, its sidecars stored.
  StoredRow row(const LayoutRef& layout, uint64_t sequence, const JsonValue& document) {
    auto encoded = encode_record(*layout, document);
    EXPECT_TRUE(encoded) << encoded.error().message();
    for (const VectorSidecarEntry& sidecar : encoded->sidecars)
      put_sidecar(sequence, sidecar.ordinal, sidecar.bytes);
    return StoredRow{std::move(encoded->bytes), layout};
  }
  void put_sidecar(uint64_t sequence, uint64_t ordinal, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> key = vector_sidecar_key(EntityId{kDocs, sequence}, ordinal);
    ASSERT_TRUE(db().store().main_put(kernel::Bytes(key.data(), key.size()),
                                      kernel::Bytes(bytes.data(), bytes.size())));
  }
  // The columns as "name=value" texts, or the error's display.
  std::vector<std::string> project(const StoredRow& stored, uint64_t sequence,
                                   const std::vector<std::string>& names, BudgetMeter& meter) {
    std::vector<ProjectedColumn> columns;
    auto projected =
        project_stored_row(db(), sequence, kDocs, stored, names, plan_, columns, meter);
    std::vector<std::string> out;
    for (const ProjectedColumn& column : columns)
      out.push_back(column.name + "=" + column_text(column.value));
    if (!projected) out.push_back(projected.error().to_error().display());
    return out;
  }
  std::vector<std::string> project(const StoredRow& stored, uint64_t sequence,
                                   const std::vector<std::string>& names) {
    BudgetMeter meter{QueryBudget{}};
    return project(stored, sequence, names, meter);
  }

  ProjectionPlan plan_;
};

// Every kind of value a column can take, in projection order, and the work it costs.
TEST_F(ProjectStoredRow, ColumnsPerNameWithAbsentAndNull) {
  LayoutRef layout = layout_of(3, {field("title", Kind{Kind::Text}), field("emb", Kind::vector(2)),
                                   field("doc", Kind{Kind::Json}), field("n", Kind{Kind::Int}),
                                   field("gone", Kind{Kind::Int}), field("at", Kind{Kind::Point}),
                                   field("ok", Kind{Kind::Bool}), field("r", Kind{Kind::Real})});
  StoredRow stored =
      row(layout, 4,
          JsonValue::object({{"__z7_key", "k"},
                             {"title", "a"},
                             {"emb", JsonValue::array({0.5, -1.25})},
                             {"doc", JsonValue::object({{"x", JsonValue(1)}})},
                             {"n", nullptr},
                             {"at", *parse_json_text(R"({"type":"Point","coordinates":[1.5,2]})")},
                             {"ok", false},
                             {"r", 2.0},
                             {"extra", JsonValue(7)},
                             {"extra_null", nullptr}}));
  CountingInterrupt polls;
  BudgetMeter meter(QueryBudget{}, &polls);
  EXPECT_EQ(project(stored, 4,
                    {"title", "emb", "nowhere", "n", "gone", "extra_null", "extra", "doc", "at",
                     "ok", "r"},
                    meter),
            (std::vector<std::string>{"title=\"a\"", "emb=[0.5,-1.25]", "nowhere=Absent", "n=Null",
                                      "gone=Absent", "extra_null=Null", "extra=7", "doc={\"x\":1}",
                                      "at={\"coordinates\":[1.5,2.0],\"type\":\"Point\"}",
                                      "ok=false", "r=2.0"}));
  // One step per column and one per charge of the vector column.
  EXPECT_EQ(polls.polls, 11u + 2u);
  EXPECT_EQ(meter.work().row_decodes, 1u);
  EXPECT_EQ(meter.work().vector_sidecars, 1u);
  EXPECT_EQ(meter.work().vector_lanes, 2u);

  // No names: nothing appended, counted or stepped.
  EXPECT_TRUE(project(stored, 4, {}, meter).empty());
  EXPECT_EQ(polls.polls, 13u);
  EXPECT_EQ(meter.work().row_decodes, 1u);
}

// A json field whose stored value is JSON null is that value, not the Null marker (which a
// write of null gives: the field's NULL state).
TEST_F(ProjectStoredRow, JsonNullInAJsonFieldIsAValue) {
  LayoutRef layout = layout_of(3, {field("doc", Kind{Kind::Json})});
  StoredRow stored = row(layout, 1, JsonValue::object({{"__z7_key", "k"}, {"doc", true}}));
  ASSERT_EQ(stored.record.back(), 2);  // binary JSON true, the record's last byte
  stored.record.back() = 0;            // binary JSON null
  EXPECT_EQ(project(stored, 1, {"doc"}), (std::vector<std::string>{"doc=null"}));
  StoredRow null_state = row(layout, 2, JsonValue::object({{"__z7_key", "k"}, {"doc", nullptr}}));
  EXPECT_EQ(project(null_state, 2, {"doc"}), (std::vector<std::string>{"doc=Null"}));
}

// Each lane is the single-precision value widened to a double, printed as the shortest text
// that reads back as that double.
TEST_F(ProjectStoredRow, VectorLanesPrintAsShortestRoundTripDoubles) {
  const std::vector<float> lanes{0.1f,
                                 -1.25f,
                                 16777216.0f,
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min(),
                                 -0.0f};
  LayoutRef layout = layout_of(3, {field("v", Kind::vector(lanes.size()))});
  StoredRow stored =
      row(layout, 1,
          JsonValue::object({{"__z7_key", "k"}, {"v", JsonValue::array({1, 1, 1, 1, 1, 1})}}));
  put_sidecar(1, 1, encode_vector_value(lanes));
  std::vector<ProjectedColumn> columns;
  BudgetMeter meter{QueryBudget{}};
  ASSERT_TRUE(project_stored_row(db(), 1, kDocs, stored, std::vector<std::string>{"v"}, plan_,
                                 columns, meter));
  ASSERT_EQ(columns.size(), 1u);
  const std::string text = to_json_text(columns[0].value.value);
  EXPECT_EQ(text,
            "[0.10000000149011612,-1.25,16777216.0,3.4028234663852886e38,1.401298464324817e-45,"
            "-0.0]");
  auto back = parse_json_text(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->as_array().size(), lanes.size());
  for (size_t i = 0; i < lanes.size(); ++i) {
    EXPECT_EQ(back->as_array()[i].as_float(), static_cast<double>(lanes[i])) << i;
    EXPECT_EQ(std::signbit(back->as_array()[i].as_float()), std::signbit(lanes[i])) << i;
  }
}

// The sidecar's faults, the vector budget and the poisoned handle, each the error of the
// vector column alone: the columns before it stay appended.
TEST_F(ProjectStoredRow, VectorSidecarFaults) {
  LayoutRef layout = layout_of(3, {field("t", Kind{Kind::Text}), field("v", Kind::vector(3))});
  const JsonValue doc =
      JsonValue::object({{"__z7_key", "k"}, {"t", "x"}, {"v", JsonValue::array({1.0, 2.0, 3.0})}});
  StoredRow stored = row(layout, 1, doc);
  const std::vector<std::string> names{"t", "v"};
  EXPECT_EQ(project(stored, 1, names), (std::vector<std::string>{"t=\"x\"", "v=[1.0,2.0,3.0]"}));

  float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<uint8_t> sidecar;  // empty: none stored
    const char* error;
  } cases[] = {
      {"short", std::vector<uint8_t>(8, 0), "Corrupt(\"exact vector sidecar length\")"},
      {"nan", encode_vector_value(std::vector<float>{1, nan, 3}),
       "Corrupt(\"non-finite exact vector sidecar\")"},
      {"missing", {}, "Corrupt(\"projected vector sidecar is missing\")"},
  };
  uint64_t sequence = 10;
  for (const Case& c : cases) {
    ++sequence;
    StoredRow other = row(layout, sequence, doc);
    std::vector<uint8_t> key = vector_sidecar_key(EntityId{kDocs, sequence}, 2);
    ASSERT_TRUE(db().store().main_remove(kernel::Bytes(key.data(), key.size())));
    if (!c.sidecar.empty()) put_sidecar(sequence, 2, c.sidecar);
    EXPECT_EQ(project(other, sequence, names), (std::vector<std::string>{"t=\"x\"", c.error}))
        << c.what;
  }

  // Fewer lanes left than the dimension: refused before the read, the sidecar unit counted.
  QueryBudget budget;
  budget.vector_lanes = 2;
  BudgetMeter short_meter(budget);
  EXPECT_EQ(project(stored, 1, names, short_meter),
            (std::vector<std::string>{
                "t=\"x\"", "BudgetExceeded { resource: VectorLanes, limit: 2, attempted: 3 }"}));
  EXPECT_EQ(short_meter.work().vector_sidecars, 1u);
  EXPECT_EQ(short_meter.work().vector_lanes, 0u);

  // A poisoned handle fails only the column that reads a sidecar.
  db().set_poisoned();
  EXPECT_EQ(project(stored, 1, {"t"}), (std::vector<std::string>{"t=\"x\""}));
  EXPECT_EQ(project(stored, 1, names), (std::vector<std::string>{"t=\"x\"", "Failed"}));
  db().clear_poisoned();
}

// The field map follows the row's layout: rebuilt when a row names another layout, kept for
// rows of the layout it was built for.
TEST_F(ProjectStoredRow, FieldMapPerLayout) {
  LayoutRef first = layout_of(3, {field("a", Kind{Kind::Int}), field("b", Kind{Kind::Text})});
  LayoutRef second = layout_of(
      4, {field("b", Kind{Kind::Text}), field("c", Kind{Kind::Int}), field("a", Kind{Kind::Int})});
  const std::vector<std::string> names{"a", "c", "b"};
  StoredRow one =
      row(first, 1, JsonValue::object({{"__z7_key", "k1"}, {"a", 1}, {"b", "x"}, {"c", 5}}));
  StoredRow two = row(second, 2, JsonValue::object({{"__z7_key", "k2"}, {"a", 2}, {"c", 6}}));
  EXPECT_EQ(project(one, 1, names), (std::vector<std::string>{"a=1", "c=5", "b=\"x\""}));
  EXPECT_EQ(plan_.layout_id, 3u);
  EXPECT_TRUE(plan_.field_map->undeclared_requested);
  EXPECT_EQ(project(two, 2, names), (std::vector<std::string>{"a=2", "c=6", "b=Absent"}));
  EXPECT_EQ(plan_.layout_id, 4u);
  EXPECT_FALSE(plan_.field_map->undeclared_requested);
  // The map of layout 4 is kept: a map that put "a" in the wrong place shows it is not rebuilt.
  plan_.field_map->entries[3].position = 1;
  EXPECT_EQ(project(two, 2, names), (std::vector<std::string>{"a=Absent", "c=2", "b=Absent"}));
}

// The map itself: per layout field the projected name's position; the layout checked before
// anything is built.
TEST(RowProjectionMap, EntriesPerLayoutField) {
  Layout layout{7,
                {LayoutField{std::string(kExternalKeyField), Kind{Kind::Text}},
                 LayoutField{"a", Kind{Kind::Int}}, LayoutField{"b", Kind{Kind::Text}}}};
  using Entry = RowProjection::Entry;
  auto entries = [](const ProjectionPlan& plan) {
    std::vector<std::pair<bool, uint64_t>> out;
    for (const Entry& e : plan.field_map->entries) out.emplace_back(e.requested, e.position);
    return out;
  };
  ProjectionPlan plan;
  std::vector<std::string> declared{"b", "a"};
  ASSERT_TRUE(row_projection_map(plan, layout, declared));
  EXPECT_EQ(plan.layout_id, 7u);
  EXPECT_EQ(entries(plan),
            (std::vector<std::pair<bool, uint64_t>>{{false, 0}, {true, 1}, {true, 0}}));
  EXPECT_FALSE(plan.field_map->undeclared_requested);

  // The same layout id again: nothing changes, even for other names.
  std::vector<std::string> other{"zz"};
  ASSERT_TRUE(row_projection_map(plan, layout, other));
  EXPECT_FALSE(plan.field_map->undeclared_requested);

  ProjectionPlan with_undeclared;
  ASSERT_TRUE(row_projection_map(with_undeclared, layout, other));
  EXPECT_TRUE(with_undeclared.field_map->undeclared_requested);
  EXPECT_EQ(with_undeclared.field_map->entries.size(), 3u);

  struct Refusal {
    std::vector<LayoutField> fields;
    const char* message;
  } refusals[] = {
      {{LayoutField{"a", Kind{Kind::Int}}, LayoutField{"a", Kind{Kind::Int}}}, "duplicate field"},
      {{LayoutField{"v", Kind::vector(0)}}, "vector dimension limit"},
      {{LayoutField{"v", Kind::vector(16385)}}, "vector dimension limit"},
      {std::vector<LayoutField>(257, LayoutField{"x", Kind{Kind::Int}}), "P0 max 256 columns"},
  };
  for (const Refusal& r : refusals) {
    ProjectionPlan refused;
    auto error = row_projection_map(refused, Layout{9, r.fields}, declared);
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().message(), r.message);
    EXPECT_FALSE(refused.field_map);
  }
}

// A layout or record that does not decode fails the row as Corrupt "dense-v3 row: ...".
TEST_F(ProjectStoredRow, UndecodableRowsAreCorrupt) {
  LayoutRef layout = layout_of(3, {field("a", Kind{Kind::Int})});
  StoredRow stored = row(layout, 1, JsonValue::object({{"__z7_key", "k"}, {"a", 1}}));
  StoredRow truncated = stored;
  truncated.record.pop_back();
  EXPECT_EQ(project(truncated, 1, {"a"}),
            (std::vector<std::string>{"Corrupt(\"dense-v3 row: truncated record\")"}));
  StoredRow trailing = stored;
  trailing.record.push_back(0);
  EXPECT_EQ(project(trailing, 1, {"a"}),
            (std::vector<std::string>{"Corrupt(\"dense-v3 row: trailing bytes\")"}));
  StoredRow other_layout{stored.record, layout_of(4, {field("a", Kind{Kind::Int})})};
  EXPECT_EQ(project(other_layout, 1, {"a"}),
            (std::vector<std::string>{"Corrupt(\"dense-v3 row: wrong layout\")"}));
  StoredRow duplicate{stored.record,
                      layout_of(5, {field("a", Kind{Kind::Int}), field("a", Kind{Kind::Int})})};
  EXPECT_EQ(project(duplicate, 1, {"a"}),
            (std::vector<std::string>{"Corrupt(\"dense-v3 row: duplicate field\")"}));
}

}  // namespace row_projection_test
}  // namespace zorvial::engine::testing
