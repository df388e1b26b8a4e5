// Creating collections: what a create writes, what survives a reopen, and the refusals that
// leave the transaction usable.
#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/create.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace create_collection_test {

using testing::open_ok;
using testing::TempDir;

// Built once for the create and again for the expected layout, so the stored fields are compared
// with an equal list and not with the object passed in.
std::vector<LayoutField> text_and_vector() {
  return {LayoutField{"title", Kind{Kind::Text}}, LayoutField{"emb", Kind::vector(3)}};
}

TEST(CreateCollection, SurvivesReopen) {
  TempDir dir;
  {
    // The inner block ends the first handle's life before the same directory is opened again, so
    // everything after it is read from what reached the store.
    Database db = open_ok(dir.path());
    auto id = db.create_collection("public", "docs", text_and_vector(), {}, {});
    ASSERT_TRUE(id) << id.error().display();
    EXPECT_EQ(id->value, 1u);
    // Usable at once inside the transaction.
    EXPECT_EQ(*resolve_collection(db, "public", "docs"), *id);
    // The header pair checked after the reopen is allocator state, so it is flushed here while the
    // handle is still open.
    ASSERT_TRUE(flush_allocators(db));
  }
  Database db = open_ok(dir.path());
  auto id = resolve_collection(db, "public", "docs");
  // Two layers are tested: the result can carry an error, or succeed with an empty optional when
  // the name is unknown, and the message tells the two apart.
  ASSERT_TRUE(id && *id) << (id ? "absent" : id.error().display());
  auto layout = collection_layout(db, **id);
  ASSERT_TRUE(layout) << layout.error().display();
  EXPECT_EQ(layout->fields, text_and_vector());
  EXPECT_EQ(layout->layout_id, 1u);
  EXPECT_EQ(layout->schema, "public");
  EXPECT_FALSE(layout->timestamps);
  auto rows = live_row_count(db, **id);
  ASSERT_TRUE(rows && *rows);
  EXPECT_EQ(**rows, 0u);
  // Nothing was inserted, so the sequence still stands at its first value, 1, while the live row
  // count is 0.
  EXPECT_EQ(*read_entity_sequence(db, **id), 1u);
  auto header = read_collection_header(db);
  ASSERT_TRUE(header);
  // Id 1 went to the collection and to its layout, so both allocators now stand at 2, the next
  // free value.
  EXPECT_EQ(*header, std::pair(2u, 2u));
  // The header keeps the live row count feature it admitted.
  EXPECT_NE(db.feature_word() & feature::kLiveRowCounts, 0u);
  EXPECT_EQ(*list_collections(db), std::vector<std::string>{"docs"});
}

TEST(CreateCollection, AKeyColumnRuleIsKeptAndAdmitsItsFeature) {
  TempDir dir;
  // The last flag is the one that makes `id` the row's key; the rule for `plain` below leaves it
  // out and is otherwise the same.
  const std::vector<ColumnRule> rules = {ColumnRule{"id", std::nullopt, true, true}};
  {
    Database db = open_ok(dir.path());
    ASSERT_TRUE(db.create_collection("public", "plain", {LayoutField{"id", Kind{Kind::Text}}}, {},
                                     {ColumnRule{"id", std::nullopt, true}}));
    // A rule without the key needs no feature of its own.
    EXPECT_EQ(db.feature_word() & feature::kKeyColumns, 0u);
    // The feature bit is unset before this create and set after it, which ties it to the key flag
    // and not to column rules in general.
    ASSERT_TRUE(
        db.create_collection("public", "keyed", {LayoutField{"id", Kind{Kind::Text}}}, {}, rules));
    EXPECT_NE(db.feature_word() & feature::kKeyColumns, 0u);
    ASSERT_TRUE(flush_allocators(db));
  }
  Database db = open_ok(dir.path());
  auto id = resolve_collection(db, "public", "keyed");
  ASSERT_TRUE(id && *id);
  EXPECT_EQ(catalog_entry(db, **id)->column_rules, rules);
  EXPECT_NE(db.feature_word() & feature::kKeyColumns, 0u);
}

TEST(CreateCollection, RefusalsWriteNothing) {
  TempDir dir;
  Database db = open_ok(dir.path());
  // `taken` uses id 1. No refused case may use up an id, which the id given to `wide` at the end
  // shows.
  ASSERT_TRUE(db.create_collection("public", "taken", {}, {}, {}));
  // One byte over the 255 that the name rule allows.
  std::string long_name(256, 'n');
  std::vector<LayoutField> too_many;
  // Fields f0 to f255 are 256 in number, one more than a create accepts; their names differ so
  // that the duplicate check cannot be what refuses them.
  for (int i = 0; i < 256; ++i)
    too_many.push_back(LayoutField{"f" + std::to_string(i), Kind{Kind::Int}});
  struct Case {
    const char* what;
    std::string schema;
    std::string name;
    std::vector<LayoutField> fields;
    std::vector<DeclaredType> types;
    std::vector<ColumnRule> rules;
    const char* text;  // nullptr: AlreadyExists
  } cases[] = {
      {"existing name", "public", "taken", {}, {}, {}, nullptr},
      {"empty name", "public", "", {}, {}, {}, "collection name must contain 1..255 UTF-8 bytes"},
      {"long name",
       "public",
       long_name,
       {},
       {},
       {},
       "collection name must contain 1..255 UTF-8 bytes"},
      {"name not UTF-8",
       "public",
       "a\xff",
       {},
       {},
       {},
       "collection name must contain 1..255 UTF-8 bytes"},
      {"field count", "public", "wide", too_many, {}, {}, "P0 max 256 columns"},
      {"unknown schema", "PUBLIC", "x", {}, {}, {}, "schema `PUBLIC` does not exist"},
      {"reserved _key",
       "public",
       "x",
       {LayoutField{"_key", Kind{Kind::Text}}},
       {},
       {},
       "managed/reserved field declaration"},
      {"reserved key slot",
       "public",
       "x",
       {LayoutField{"__z7_key", Kind{Kind::Text}}},
       {},
       {},
       "managed/reserved field declaration"},
      {"duplicate field",
       "public",
       "x",
       {LayoutField{"a", Kind{Kind::Int}}, LayoutField{"a", Kind{Kind::Text}}},
       {},
       {},
       "duplicate field"},
      {"declared type",
       "public",
       "x",
       {LayoutField{"a", Kind{Kind::Int}}},
       {DeclaredType{"b", "integer"}},
       {},
       "a declared type names a field of the collection"},
      {"column rule",
       "public",
       "x",
       {LayoutField{"a", Kind{Kind::Int}}},
       {},
       {ColumnRule{"b", std::nullopt, true}},
       "the column rule for `b` names a field the collection has not got"},
      {"key rule on an int",
       "public",
       "x",
       {LayoutField{"a", Kind{Kind::Int}}},
       {},
       {ColumnRule{"a", std::nullopt, false, true}},
       "the column rule for `a` makes it the row's key, and a key is TEXT"},
  };
  // One handle serves all the cases, so each refusal also has to leave the database fit for the
  // next create.
  for (Case& c : cases) {
    auto r = db.create_collection(c.schema, c.name, c.fields, c.types, c.rules);
    ASSERT_FALSE(r) << c.what;
    // For InvalidInput the whole message is compared, since the kind alone would not show which
    // check refused the input.
    if (c.text) {
      EXPECT_EQ(r.error().kind(), Error::Kind::InvalidInput) << c.what;
      EXPECT_EQ(r.error().message(), c.text) << c.what;
    } else {
      EXPECT_EQ(r.error().kind(), Error::Kind::AlreadyExists) << c.what;
    }
    EXPECT_FALSE(db.poisoned()) << c.what;
  }
  // 255 declared fields fit; `_created_unix` is an ordinary field without timestamps.
  too_many.pop_back();
  // After the pop the last field is f254, so renaming it keeps 255 distinct names.
  too_many.back().name = "_created_unix";
  auto wide = db.create_collection("public", "wide", too_many, {}, {});
  ASSERT_TRUE(wide) << wide.error().display();
  // Id 2 follows directly on `taken`, so none of the refusals above consumed one.
  EXPECT_EQ(wide->value, 2u);
  ASSERT_TRUE(flush_allocators(db));
  // Two successful creates, ids 1 and 2, leave both allocators at 3.
  EXPECT_EQ(*read_collection_header(db), std::pair(3u, 3u));
}

TEST(CreateCollection, SchemaQualifiedNamesAndExhaustedIds) {
  TempDir dir;
  Database db = open_ok(dir.path());
  ASSERT_TRUE(write_schema_record(db, "sales"));
  auto in_schema =
      db.create_collection("sales", "orders", {LayoutField{"n", Kind{Kind::Int}}}, {}, {});
  ASSERT_TRUE(in_schema) << in_schema.error().display();
  ASSERT_TRUE(db.create_collection("public", "orders", {}, {}, {}));
  ASSERT_TRUE(flush_allocators(db));
  EXPECT_EQ(*resolve_collection(db, "sales", "orders"), *in_schema);
  // Two collections are called `orders`, yet this list gives the name once, while collection_names
  // below counts both.
  EXPECT_EQ(*list_collections(db), std::vector<std::string>{"orders"});
  auto names = collection_names(db);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 2u);
  EXPECT_EQ(collection_layout(db, *in_schema)->schema, "sales");

  // A header whose collection allocator is spent refuses before writing anything.
  ASSERT_TRUE(write_collection_header(db, 0xFFFFFFFFu, 10));
  ASSERT_TRUE(flush_allocators(db));
  // Schema, name and fields would all pass here, so the spent allocator is what refuses the
  // create.
  auto spent = db.create_collection("public", "more", {}, {}, {});
  ASSERT_FALSE(spent);
  EXPECT_EQ(spent.error().message(), "collection IDs exhausted");
  EXPECT_FALSE(db.poisoned());
}

}  // namespace create_collection_test
}  // namespace zorvial::engine
