/*
 * Checks the JSON text that describes a collection: its fields, indexes, row count and timestamps
 * flag. Each test builds a collection through the create body, changes one aspect of it through
 * engine calls, commits, and compares the description with literal text. As the comparison is by
 * text, the order of object members and of array elements is part of what is checked.
 */
#include "dist/src/calls/describe.h"

#include <gtest/gtest.h>

#include "core/engine/src/catalog/collections/alter.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/writes/index_build.h"
#include "dist/src/calls/collections.h"
#include "dist/tests/support/database_fixture.h"

namespace zorvial::dist {
namespace describe_test {

using engine::JsonValue;
using engine::Kind;

class DescribeTest : public testing::DatabaseTest {
 protected:
  // The create body answers only 1, so the id is looked up by name once the collection is
  // committed.
  engine::CollectionId create(std::string_view name, std::vector<engine::LayoutField> fields) {
    auto created = create_collection_body(db(), name, std::move(fields));
    EXPECT_EQ(created, 1);
    commit();
    return id_of(name);
  }
  // The answer's text, or "absent".
  std::string described(std::string_view name) {
    // Two layers are opened here: a failed call gives "error" and marks the test, while a call
    // that succeeds with nothing in it means the name is unknown.
    auto answer = describe_collection(db(), name);
    EXPECT_TRUE(answer) << engine_text(answer.error());
    if (!answer) return "error";
    return *answer ? engine::to_json_text(**answer) : "absent";
  }
};

TEST_F(DescribeTest, KeyFieldFirstThenLayoutFieldsInByteOrderedObjects) {
  create("docs", {{"a", Kind{Kind::Text, 0}}, {"v", Kind::vector(3)}});
  put("docs", "k", R"({"a":"x","v":[1,2,3]})");
  commit();
  // `_key` is not among the fields given to create, yet it leads the list as the primary key.
  // Members stand in byte order, so `dimension` falls between `declared` and `kind`, and it
  // appears for the vector field alone.
  std::string fields =
      R"([{"declared":"TEXT","kind":"text","name":"_key","primary_key":true},)"
      R"({"declared":null,"kind":"text","name":"a","primary_key":false},)"
      R"({"declared":null,"dimension":3,"kind":"vector","name":"v","primary_key":false}])";
  auto counted = count_rows_body(db(), "docs");
  ASSERT_TRUE(counted);
  // A fresh database keeps a count for the collections it creates.
  EXPECT_EQ(described("docs"), R"({"fields":)" + fields +
                                   R"(,"indexes":[],"name":"docs","rows":1,"timestamps":false})");
  // Names match by exact case, so "Docs" does not find "docs".
  EXPECT_EQ(described("Docs"), "absent");
  EXPECT_EQ(described("missing"), "absent");
}

TEST_F(DescribeTest, EveryKindAndFamilyWordIndexesInRegistryOrderAndReadiness) {
  // The same eight words that `parse_field_list` accepts, so a described kind can be given back to
  // a create.
  const std::pair<Kind::Code, const char*> kinds[] = {
      {Kind::Text, "text"}, {Kind::Int, "int"}, {Kind::Real, "real"},   {Kind::Bool, "bool"},
      {Kind::Json, "json"}, {Kind::Geo, "geo"}, {Kind::Point, "point"}, {Kind::Vector, "vector"}};
  for (auto [code, word] : kinds) EXPECT_EQ(kind_word(code), word);
  const std::pair<engine::IndexFamily, const char*> families[] = {
      {engine::IndexFamily::Scalar, "scalar"},
      {engine::IndexFamily::ExactVector, "exact_vector"},
      {engine::IndexFamily::SpatialPoint, "spatial_point"},
      {engine::IndexFamily::Text, "text"},
      {engine::IndexFamily::QuantizedVector, "quantized_vector"},
      {engine::IndexFamily::SpatialGeometry, "spatial_geometry"},
      {engine::IndexFamily::VamanaGraph, "vamana_graph"}};
  for (auto [family, word] : families) EXPECT_EQ(index_family_word(family), word);

  engine::CollectionId id =
      create("places", {{"code", Kind{Kind::Int, 0}}, {"at", Kind{Kind::Point, 0}}});
  // The request is filled by position. The `true` after the field's kind is what shows up as
  // `unique` below; the second index passes `false` there.
  auto by_code = engine::create_index(
      db(), engine::IndexRequest{id, "by_code", "code", Kind{Kind::Int, 0}, true,
                                 engine::IndexFamily::Scalar, 0, true, std::nullopt});
  ASSERT_TRUE(by_code) << by_code.error().display();
  auto near = engine::create_index(
      db(), engine::IndexRequest{id, "near", "at", Kind{Kind::Point, 0}, false,
                                 engine::IndexFamily::SpatialPoint, 0, true, std::nullopt});
  ASSERT_TRUE(near) << near.error().display();
  commit();
  // Creating an index only registers it: both show `ready` as false until a build step has run,
  // even on a collection without rows.
  std::string building =
      R"([{"family":"scalar","field":"code","name":"by_code","ready":false,"unique":true},)"
      R"({"family":"spatial_point","field":"at","name":"near","ready":false,"unique":false}])";
  std::string answer = described("places");
  // Only the part from `indexes` on is searched for, so the fields and the row count are not
  // pinned here.
  EXPECT_NE(answer.find(R"("indexes":)" + building), std::string::npos) << answer;
  // Builds `by_code` alone. The collection is empty and one step completes it, so one index turns
  // ready while `near` must stay as it was.
  auto built = engine::build_index_step(db(), *by_code, 64, nullptr);
  ASSERT_TRUE(built) << built.error().display();
  commit();
  answer = described("places");
  EXPECT_NE(answer.find(R"("name":"by_code","ready":true,"unique":true})"), std::string::npos)
      << answer;
  EXPECT_NE(answer.find(R"("name":"near","ready":false,"unique":false})"), std::string::npos)
      << answer;
}

TEST_F(DescribeTest, DeclaredSpellingsTimestampsAndTheGivenName) {
  engine::CollectionId id = create("a.b", {{"n", Kind{Kind::Int, 0}}, {"t", Kind{Kind::Text, 0}}});
  // Repeats the two fields unchanged and adds a declared spelling for `t` only, so `n` must keep a
  // null `declared`.
  auto altered = db().alter_collection(id, {{"n", Kind{Kind::Int, 0}}, {"t", Kind{Kind::Text, 0}}},
                                       {{"t", "VARCHAR(20)"}}, {});
  ASSERT_TRUE(altered) << altered.error().display();
  commit();
  // The line with VARCHAR(20) needs its own raw string delimiter `x`: the text contains a closing
  // parenthesis followed by a quote, which would end a plain raw string early.
  EXPECT_EQ(described("a.b"),
            R"({"fields":[{"declared":"TEXT","kind":"text","name":"_key","primary_key":true},)"
            R"({"declared":null,"kind":"int","name":"n","primary_key":false},)"
            R"x({"declared":"VARCHAR(20)","kind":"text","name":"t","primary_key":false}],)x"
            R"("indexes":[],"name":"a.b","rows":0,"timestamps":false})");
}

// A null `rows` means that no count is kept, which is not the same as 0. The description does not
// walk the rows to fill it in.
TEST_F(DescribeTest, WithoutAMaintainedCountRowsIsNullWhileTheCountWalks) {
  engine::CollectionId id = create("loose", {});
  for (int i = 0; i < 3; ++i) put("loose", "k" + std::to_string(i), "{}");
  commit();
  // A collection whose count record is gone is one the database keeps no count for.
  engine::Key key = engine::collection_key_prefix(engine::kLiveRowCountTag, id);
  auto store = engine::require_writer(db());
  ASSERT_TRUE(store);
  // Removes the count record directly in the store and leaves the three rows alone, so the two no
  // longer go together.
  ASSERT_TRUE(engine::writer_delete(**store, key));
  commit();
  reopen();
  EXPECT_EQ(described("loose"),
            R"({"fields":[{"declared":"TEXT","kind":"text","name":"_key","primary_key":true}],)"
            R"("indexes":[],"name":"loose","rows":null,"timestamps":false})");
  // The count body still finds all 3 rows without the record.
  EXPECT_EQ(count_rows_body(db(), "loose"), 3u);
}

}  // namespace describe_test
}  // namespace zorvial::dist
