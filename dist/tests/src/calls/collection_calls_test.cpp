/*
 * Checks the parsing of field lists and the bodies that create, drop, list and count collections.
 * The parser tests need no database: they feed JSON text to `parse_field_list` and compare the
 * whole message or the whole list. The other tests share one fixture database, where a create or
 * drop is settled by a commit or a rollback before the next call looks at the result. Several of
 * them reopen the database between a change and its check. Counts are taken through more than one
 * path and must agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/index/graph/drop_collection_begin.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "dist/src/calls/collections.h"
#include "dist/src/calls/scan.h"
#include "dist/tests/support/database_fixture.h"

namespace zorvial::dist {
namespace collection_calls_test {

using engine::JsonValue;
using engine::Kind;
using engine::LayoutField;

// Text that does not parse is recorded as a failure and gives a default value, so the calling test
// goes on.
JsonValue json(std::string_view text) {
  auto parsed = engine::parse_json_text(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : JsonValue();
}

// Each case pins one message in full, with the index of the element at fault. The cases go from
// the shape of the list to the element, its name, its kind and its dimension.
TEST(FieldListTest, RefusalsInTheirOrderWithTheElementIndex) {
  struct Case {
    const char* fields;
    const char* message;
  };
  const Case cases[] = {
      {R"({"name":"a","kind":"text"})",
       R"(`fields` must be a JSON array of {"name": ..., "kind": ...})"},
      {R"([1])", "`fields[0]` must be a JSON object"},
      {R"([{"kind":"text"}])", "`fields[0].name` must be a string"},
      {R"([{"name":7,"kind":"text"}])", "`fields[0].name` must be a string"},
      {R"([{"name":"a"}])", "`fields[0].kind` must be a string"},
      {R"([{"name":"a","kind":"text"},{"name":"b","kind":"TEXT"}])",
       "`fields[1].kind` is `TEXT`; the kinds are text, int, real, bool, json, geo, point and "
       "vector"},
      {R"([{"name":"v","kind":"vector"}])",
       "`fields[0].dimension` must be a positive whole number for a vector field"},
      {R"([{"name":"v","kind":"vector","dimension":0}])",
       "`fields[0].dimension` must be a positive whole number for a vector field"},
      {R"([{"name":"v","kind":"vector","dimension":2.0}])",
       "`fields[0].dimension` must be a positive whole number for a vector field"},
      {R"([{"name":"v","kind":"vector","dimension":1e3}])",
       "`fields[0].dimension` must be a positive whole number for a vector field"},
      {R"([{"name":"v","kind":"vector","dimension":-3}])",
       "`fields[0].dimension` must be a positive whole number for a vector field"},
      {R"([{"name":"v","kind":"vector","dimension":"3"}])",
       "`fields[0].dimension` must be a positive whole number for a vector field"},
      {R"([{"name":"t","kind":"text","dimension":0}])",
       "`fields[0].dimension` belongs to a vector field only"},
      // The first bad element ends the check: element 4 is never looked at.
      {R"([{"name":"a","kind":"int"},{"name":"b","kind":"real"},{"name":"c","kind":"bool"},
          {"name":"d","kind":"geo","dimension":12},{"kind":1}])",
       "`fields[3].dimension` belongs to a vector field only"},
  };
  // The assertion has to stop the test before `error()` is read, since a result that holds a value
  // has no error to read.
  for (const Case& c : cases) {
    auto parsed = parse_field_list(json(c.fields));
    ASSERT_FALSE(parsed) << c.fields;
    EXPECT_EQ(parsed.error().message, c.message) << c.fields;
  }
}

// On a field that is not a vector, a `dimension` of "ignored", 1.5 or -2 passes as if it were not
// there, while the whole numbers 0 and 12 are refused in the test above.
TEST(FieldListTest, EveryKindWordInArrayOrderOtherMembersIgnored) {
  auto parsed = parse_field_list(json(R"([
      {"name":"t","kind":"text","dimension":"ignored","note":1},
      {"name":"i","kind":"int","dimension":1.5},{"name":"r","kind":"real","dimension":-2},
      {"name":"b","kind":"bool"},{"name":"j","kind":"json"},{"name":"g","kind":"geo"},
      {"name":"p","kind":"point"},{"name":"v","kind":"vector","dimension":3}])"));
  ASSERT_TRUE(parsed) << parsed.error().message;
  // Only the vector carries a dimension, 3; the odd dimensions given for `t`, `i` and `r` leave no
  // trace in the parsed kinds.
  std::vector<LayoutField> expected = {{"t", Kind{Kind::Text, 0}},  {"i", Kind{Kind::Int, 0}},
                                       {"r", Kind{Kind::Real, 0}},  {"b", Kind{Kind::Bool, 0}},
                                       {"j", Kind{Kind::Json, 0}},  {"g", Kind{Kind::Geo, 0}},
                                       {"p", Kind{Kind::Point, 0}}, {"v", Kind::vector(3)}};
  EXPECT_EQ(*parsed, expected);
  // An empty array is a valid list, which is what lets the tests below create collections with
  // "[]".
  auto empty = parse_field_list(json("[]"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// Makes each create and drop one finished call, so that a test can chain them without settling the
// write itself.
class CollectionCallsTest : public testing::DatabaseTest {
 protected:
  // The body inside a write scope: committed when it succeeds, rolled back when it fails.
  DbResult<int32_t> create(std::string_view name, std::string_view fields) {
    auto list = parse_field_list(json(fields));
    EXPECT_TRUE(list) << list.error().message;
    return scoped(create_collection_body(db(), name, *list));
  }
  DbResult<int32_t> drop(std::string_view name) { return scoped(drop_collection_body(db(), name)); }
  // The body has already run when this is entered, as it is the argument; only its outcome is
  // settled here. An answer of 0 is a success too and commits.
  DbResult<int32_t> scoped(DbResult<int32_t> result) {
    if (result) {
      commit();
    } else {
      rollback();
    }
    return result;
  }
  // A failure gives an empty string, which differs from the "[]" of a database without
  // collections.
  std::string listed() {
    auto names = list_collections_body(db());
    EXPECT_TRUE(names) << engine_text(names.error());
    return names ? text(*names) : "";
  }
  // A failed count also gives 0, but the expectation has marked the test by then, so it cannot
  // pass for an empty collection.
  uint64_t count(std::string_view name) {
    auto counted = count_rows_body(db(), name);
    EXPECT_TRUE(counted) << engine_text(counted.error());
    return counted ? *counted : 0;
  }
};

// The second create names other fields and still succeeds with 0: an existing name is left as it
// is, and its fields are neither merged nor compared.
TEST_F(CollectionCallsTest, CreateAnswersOneThenZeroAndKeepsTheFirstDeclaration) {
  EXPECT_EQ(listed(), "[]");
  ASSERT_EQ(create("people", R"([{"name":"age","kind":"int"}])"), 1);
  EXPECT_EQ(create("people",
                   R"([{"name":"nick","kind":"text"},{"name":"v","kind":"vector","dimension":2}])"),
            0);
  reopen();
  auto layout = engine::collection_layout(db(), id_of("people"));
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->fields, (std::vector<LayoutField>{{"age", Kind{Kind::Int, 0}}}));
  // Names come back in byte order; a dot is part of a name of the default schema.
  ASSERT_EQ(create("a.b", "[]"), 1);
  // Byte order puts capitals first: `Z` is 0x5A and `a` is 0x61, so "Zeta" comes before "a.b".
  ASSERT_EQ(create("Zeta", "[]"), 1);
  EXPECT_EQ(listed(), R"(["Zeta","a.b","people"])");
  // Looks for `b` in a schema `a`. The lookup itself succeeds and holds nothing, which shows that
  // "a.b" was not split at its dot.
  auto in_schema_a = engine::resolve_collection(db(), "a", "b");
  ASSERT_TRUE(in_schema_a);
  EXPECT_FALSE(*in_schema_a);
}

// The refused body is rolled back, then a good create runs on the same handle; the list must hold
// that one name alone.
TEST_F(CollectionCallsTest, ACreateTheEngineRefusesWritesNothing) {
  auto refused = scoped(create_collection_body(db(), "", {}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(engine_text(refused.error()),
            R"(InvalidInput("collection name must contain 1..255 UTF-8 bytes"))");
  ASSERT_EQ(create("after", R"([{"name":"x","kind":"json"}])"), 1);
  EXPECT_EQ(listed(), R"(["after"])");
}

// One edge leaves the dropped collection and one enters it, so both directions have to be cleaned
// up, while the row at the other end in `other` stays.
TEST_F(CollectionCallsTest, DropRemovesRowsAndIncidentEdgesThenAnswersZero) {
  ASSERT_EQ(create("a.b", "[]"), 1);
  ASSERT_EQ(create("other", "[]"), 1);
  engine::EntityId from = put("a.b", "k1", "{}");
  put("a.b", "k2", "{}");
  engine::EntityId to = put("other", "o1", "{}");
  // The graph feature is admitted before the first link, and one commit settles the feature, the
  // rows and the edges together.
  ASSERT_TRUE(engine::admit_graph_feature(db()));
  ASSERT_TRUE(engine::link(db(), from, "knows", to, JsonValue(engine::JsonObject())));
  ASSERT_TRUE(engine::link(db(), to, "knows", from, JsonValue(engine::JsonObject())));
  commit();
  EXPECT_EQ(scan_count_edges(db()), 2u);
  EXPECT_EQ(count("a.b"), 2u);

  // Only the drop that removes something answers 1. A repeated drop and a name that never existed
  // both answer 0 and are not errors.
  EXPECT_EQ(drop("a.b"), 1);
  EXPECT_EQ(drop("a.b"), 0);
  EXPECT_EQ(drop("never"), 0);
  EXPECT_EQ(listed(), R"(["other"])");
  EXPECT_EQ(scan_count_edges(db()), 0u);
  reopen();
  EXPECT_EQ(listed(), R"(["other"])");
  EXPECT_EQ(count("other"), 1u);
  // The name is free again.
  EXPECT_EQ(create("a.b", "[]"), 1);
  // The new collection under the old name must not show the two rows of the dropped one.
  EXPECT_EQ(count("a.b"), 0u);
}

// Builds the state between the two halves of a drop: the collection is marked as dropping, but its
// 300 rows have not been removed. The next drop by name has to pick this up.
TEST_F(CollectionCallsTest, ADropLeftInFlightIsFinishedByTheNextDropOfItsName) {
  ASSERT_EQ(create("half", "[]"), 1);
  ASSERT_EQ(create("whole", "[]"), 1);
  for (int i = 0; i < 300; ++i) put("half", "k" + std::to_string(i), "{}");
  commit();
  // The marking commit happened, the steps did not (as after a failed step and its rollback).
  ASSERT_TRUE(engine::begin_drop_collection(db(), id_of("half"), engine::DropMode::Cascade));
  reopen();
  auto lookup = engine::resolve_collection(db(), "public", "half");
  // A collection in this state makes the lookup fail, unlike an unknown name, for which the lookup
  // succeeds with nothing in it. A drop has to tell the two apart.
  ASSERT_FALSE(lookup);
  EXPECT_NE(lookup.error().display().find("is DROPPING"), std::string::npos);
  // Another name is not mistaken for the one in flight.
  EXPECT_EQ(drop("absent"), 0);
  // Finishing the old drop answers 1, just like a drop that does all the work itself; after that
  // the name is unknown and answers 0.
  EXPECT_EQ(drop("half"), 1);
  EXPECT_EQ(drop("half"), 0);
  EXPECT_EQ(listed(), R"(["whole"])");
  EXPECT_EQ(drop("whole"), 1);
}

TEST_F(CollectionCallsTest, CountsAgreeAndUnknownNamesAreUnknownCollections) {
  ASSERT_EQ(create("rows", "[]"), 1);
  ASSERT_EQ(create("empty", "[]"), 1);
  // The round's size is part of the key, as in "k256-0" and "k1-0", so the second round adds a row
  // instead of replacing one: 256 rows, then 257.
  for (int n : {256, 1}) {
    for (int i = 0; i < n; ++i)
      put("rows", "k" + std::to_string(n) + "-" + std::to_string(i), "{}");
    commit();
    uint64_t expected = n == 256 ? 256 : 257;
    // Three ways to count must agree after each commit: the count body, the scan call by name and
    // the walk by collection id.
    EXPECT_EQ(count("rows"), expected);
    EXPECT_EQ(scan_count_rows(db(), "rows"), expected);
    EXPECT_EQ(count_rows_by_scan(db(), id_of("rows")), expected);
  }
  EXPECT_EQ(count("empty"), 0u);
  EXPECT_EQ(scan_count_rows(db(), "empty"), 0u);
  // The uncommitted write's rows are counted by the writer.
  put("empty", "x", "{}");
  EXPECT_EQ(count("empty"), 1u);
  EXPECT_EQ(scan_count_rows(db(), "empty"), 1u);

  // Both functions have the same signature, so one loop can call them through pointers. Each must
  // name the unknown collection in a typed payload, not just fail.
  for (auto* counted : {&count_rows_body, &scan_count_rows}) {
    auto unknown = (*counted)(db(), "nope");
    ASSERT_FALSE(unknown);
    auto* payload = std::get_if<UnknownCollection>(&unknown.error().payload());
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->collection, "nope");
  }
}

// The test admits no graph feature and writes no edge; the count must still succeed, with 0.
TEST_F(CollectionCallsTest, NoEdgesCountsZero) { EXPECT_EQ(scan_count_edges(db()), 0u); }

}  // namespace collection_calls_test
}  // namespace zorvial::dist
