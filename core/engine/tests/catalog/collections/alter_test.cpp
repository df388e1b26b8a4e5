// Altering and renaming collections: the retype rule over every index kind, rows that keep
// decoding with the layout they were written with, the ids and flags an alter advances, and a
// rename that keeps the collection's identity and frees its old name.
#include "core/engine/src/catalog/collections/alter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/writes/drop_collection_steps.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine {
namespace alter_test {

using testing::json;
using testing::shown;

// Compared as whole text, so a refusal for another reason cannot pass for the retype rule. The raw
// string keeps the apostrophe and inner quotes as they are shown.
const std::string kRetype =
    R"(InvalidInput("drop indexed field's indexes completely before removing/retyping it"))";

LayoutField field(std::string name, Kind kind) { return LayoutField{std::move(name), kind}; }
const Kind kText{Kind::Text};
const Kind kInt{Kind::Int};
const Kind kJson{Kind::Json};

// "docs": title (text), n (int), doc (json), emb (vector 3).
std::vector<LayoutField> docs_fields() {
  // Four different kinds, so that each index kind tested below finds a field it can sit on.
  return {field("title", kText), field("n", kInt), field("doc", kJson),
          field("emb", Kind::vector(3))};
}

class AlterTest : public testing::RowWriteTest {
 protected:
  // The base fixture must open the database before create can run. Tests then start with docs_ in
  // place and, as the pending_writes check below relies on, nothing left uncommitted.
  void SetUp() override {
    RowWriteTest::SetUp();
    docs_ = create("docs", docs_fields());
  }

  // Folds success and refusal into one string, so a single EXPECT_EQ covers both: "layout 2" for a
  // new layout id, the error's text otherwise. It does not commit; a caller that needs the change
  // to last, or needs no pending writes, commits itself.
  std::string alter(CollectionId collection, std::vector<LayoutField> fields,
                    std::vector<DeclaredType> types = {}, std::vector<ColumnRule> rules = {}) {
    auto altered =
        db().alter_collection(collection, std::move(fields), std::move(types), std::move(rules));
    return altered ? "layout " + std::to_string(*altered) : shown(altered.error());
  }
  std::string rename(CollectionId collection, std::string_view name) {
    auto renamed = db().rename_collection(collection, name);
    return renamed ? "ok" : shown(renamed.error());
  }
  // The pair holds the next collection id, then the next layout id. The next successful alter
  // therefore returns the second number and raises it by one.
  std::pair<uint32_t, uint32_t> header() {
    auto read = read_collection_header(db());
    EXPECT_TRUE(read) << shown(read.error());
    return read ? *read : std::pair<uint32_t, uint32_t>{};
  }
  // A failed ASSERT here returns from this helper only, and the calling test goes on. The write
  // stays pending until the caller commits.
  void put(CollectionId collection, std::string_view key, std::string_view document) {
    auto put = put_entry(db(), collection, key, json(document));
    ASSERT_TRUE(put) << shown(put.error());
  }
  // Gives three distinct results: the error text, "absent" when the read works but finds no row,
  // or key=document, as in k1={"title":"a"}. Rows are addressed by sequence, which counts from 1
  // in the order the keys were first put.
  std::string row(CollectionId collection, uint64_t sequence) {
    auto read = read_row_document(db(), EntityId{collection, sequence});
    if (!read) return shown(read.error());
    if (!*read) return "absent";
    return (*read)->external_key + "=" + to_json_text((*read)->document);
  }
  // Commits at once, so the build does not stay behind as a pending write that would hold back a
  // later drop or build.
  IndexId index(const IndexRequest& request) {
    auto id = create_index(db(), request);
    EXPECT_TRUE(id) << shown(id.error());
    commit();
    return id ? *id : IndexId{};
  }
  // Dropping is a begin followed by repeated finish steps, each committed before the next, until
  // one returns true. The first test calls this on an index whose drop has already begun, so a
  // second begin has to succeed too.
  void drop_index(IndexId id) {
    ASSERT_TRUE(begin_drop_index(db(), id));
    commit();
    // The bound turns a drop that never completes into a test failure instead of an endless loop.
    for (int step = 0; step < 10; ++step) {
      auto done = finish_drop_index(db(), id);
      ASSERT_TRUE(done) << shown(done.error());
      commit();
      if (*done) return;
    }
    FAIL() << "index drop did not finish";
  }
  // A name that is not found is a normal result and comes back as nullopt; only a failed lookup
  // fails the test.
  std::optional<CollectionId> resolve(std::string_view schema, std::string_view name) {
    auto found = resolve_collection(db(), schema, name);
    EXPECT_TRUE(found) << shown(found.error());
    return found ? *found : std::nullopt;
  }

  CollectionId docs_;
};

TEST_F(AlterTest, RetypeOfAnIndexedFieldIsRefusedUntilItsIndexIsGone) {
  IndexId title = index(testing::scalar_request(docs_, "by_title", "title"));
  put(docs_, "k1", R"({"title":"a","n":1})");
  commit();
  // Taken after the setup is committed, so the ids expected below are offsets from before.second.
  auto before = header();
  // Fields are matched by name, so renaming title to heading looks the same to the rule as
  // removing title. n has no index and plays no part in the refusals.
  struct Case {
    const char* what;
    std::vector<LayoutField> fields;
  } refused[] = {
      {"retyped", {field("title", kInt), field("n", kInt)}},
      {"renamed", {field("heading", kText), field("n", kInt)}},
      {"removed", {field("n", kInt)}},
      {"empty", {}},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(alter(docs_, c.fields), kRetype) << c.what;
    // A refusal writes nothing and leaves the handle usable.
    EXPECT_FALSE(db().poisoned()) << c.what;
    // An unchanged header means that a refused alter uses up no layout id, which is why the first
    // accepted one below gets exactly before.second.
    EXPECT_EQ(header(), before) << c.what;
    EXPECT_EQ((*collection_layout(db(), docs_)).fields, docs_fields()) << c.what;
  }
  // A real write after the refusals shows that the handle still works, beyond the poisoned flag
  // being clear.
  put(docs_, "k2", R"({"title":"b","n":2})");
  commit();

  // Keeping title as text while every other field changes is accepted.
  EXPECT_EQ(alter(docs_, {field("flag", Kind{Kind::Bool}), field("title", kText)}),
            "layout " + std::to_string(before.second));
  commit();

  // An index still being dropped counts until its drop has finished.
  ASSERT_TRUE(begin_drop_index(db(), title));
  commit();
  // The begun drop is already committed here, yet title is still held: the rule ends with the
  // finished drop, not with its start.
  EXPECT_EQ(alter(docs_, {field("title", kInt)}), kRetype);
  drop_index(title);
  // One past the previous accepted alter, because the refusal in between took no id.
  EXPECT_EQ(alter(docs_, {field("title", kInt)}), "layout " + std::to_string(before.second + 1));
  commit();
  // And with no index left even an empty field list passes: only "__z7_key" remains.
  EXPECT_EQ(alter(docs_, {}), "layout " + std::to_string(before.second + 2));
  auto layout = load_layout(db(), before.second + 2);
  ASSERT_TRUE(layout);
  EXPECT_EQ((*layout)->fields, std::vector<LayoutField>{field("__z7_key", kText)});
}

// Pairs a refused and an accepted field list for each index kind. The accepted lists leave out
// fields without an index, so only the indexed field decides the outcome.
TEST_F(AlterTest, EachIndexKindRequiresItsField) {
  struct Case {
    const char* what;
    // Takes the collection as an argument because it is created inside the loop, after this table
    // has been built.
    std::function<void(CollectionId)> make_index;
    std::vector<LayoutField> refused;
    std::vector<LayoutField> accepted;
  } cases[] = {
      {"plain int",
       [&](CollectionId c) { index(testing::scalar_request(c, "i", "n", kInt)); },
       {field("n", Kind{Kind::Real})},
       {field("n", kInt), field("extra", kText)}},
      {"vector dimension",
       [&](CollectionId c) {
         // Starts from a scalar request and changes what makes it an exact vector index: the
         // family, the feature bit it needs and the absence of a tree of its own. The dimension is
         // part of the kind, so going from 3 to 4 counts as a retype.
         IndexRequest r = testing::scalar_request(c, "v", "emb", Kind::vector(3));
         r.family = IndexFamily::ExactVector, r.admission_bits = feature::kExactVector,
         r.per_index_tree = false;
         index(r);
       },
       {field("emb", Kind::vector(4))},
       {field("emb", Kind::vector(3))}},
      {"lower(title)",
       [&](CollectionId c) {
         // An expression index ties down its source field, so title must stay text even though the
         // index holds a value derived from it.
         ASSERT_TRUE(create_expression_index(db(), c, "l", "title", IndexExpression{}));
         commit();
       },
       {field("title", kJson)},
       {field("title", kText)}},
      {"doc->>'a'",
       [&](CollectionId c) {
         // Member extraction reads a JSON document, so doc has to stay JSON; text is refused even
         // though it could hold the same characters.
         ASSERT_TRUE(create_expression_index(
             db(), c, "m", "doc", IndexExpression{IndexExpression::Kind::JsonMember, "a"}));
         commit();
       },
       {field("doc", kText)},
       {field("doc", kJson)}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new collection for each case, c0 to c3, so that one case's index cannot cause the refusal
    // in another.
    CollectionId collection = create("c" + std::to_string(n++), docs_fields());
    c.make_index(collection);
    EXPECT_EQ(alter(collection, c.refused), kRetype) << c.what;
    // The id differs from case to case, so only the seven characters of "layout " are compared,
    // which is enough to tell success from an error.
    EXPECT_EQ(alter(collection, c.accepted).substr(0, 7), "layout ") << c.what;
    commit();
  }
}

TEST_F(AlterTest, RowsKeepTheLayoutTheyWereWrittenWith) {
  put(docs_, "old1", R"({"title":"a","n":1,"doc":{"x":1}})");
  put(docs_, "old2", R"({"title":"b","n":2})");
  // Documents come back with their members in name order.
  const std::string old1 = R"(old1={"doc":{"x":1},"n":1,"title":"a"})";
  const std::string old2 = R"(old2={"n":2,"title":"b"})";
  // Read before the alter, because the descriptor names only the current layout afterwards.
  uint32_t old_layout = (*catalog_entry(db(), docs_)).layout_id;
  // n becomes text, doc and emb go, flag is new; nothing indexes them.
  std::string altered =
      alter(docs_, {field("flag", Kind{Kind::Bool}), field("n", kText), field("title", kText)});
  EXPECT_EQ(altered, "layout 2");
  put(docs_, "new3", R"({"title":"c","n":"three","flag":true})");
  const std::string new3 = R"(new3={"flag":true,"n":"three","title":"c"})";
  // The first pass reads through the handle that did the alter, before its commit; the second
  // reads after a commit and reopen, so the layout must be found from stored records alone.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(row(docs_, 1), old1) << pass;
    EXPECT_EQ(row(docs_, 2), old2) << pass;
    EXPECT_EQ(row(docs_, 3), new3) << pass;
    commit();
    reopen();
  }
  // The old layout's records stay; a rewrite of an old row takes the new layout.
  ASSERT_TRUE(load_layout(db(), old_layout));
  // The same external key replaces the row under its old sequence, so it is read back as row 2.
  // "two" is accepted for n because the write uses the new layout, where n is text. Row 1 was not
  // rewritten and still shows n as a number.
  put(docs_, "old2", R"({"title":"b2","n":"two"})");
  EXPECT_EQ(row(docs_, 2), R"(old2={"n":"two","title":"b2"})");
  EXPECT_EQ(row(docs_, 1), old1);
}

TEST_F(AlterTest, AlterAdvancesOnlyTheLayoutIdAndMarksPendingWrites) {
  auto [collections, layouts] = header();
  // Checks the starting point; otherwise the pending flag seen after the alter could come from the
  // setup.
  EXPECT_FALSE(db().pending_writes());
  EXPECT_EQ(alter(docs_, {field("title", kText)}), "layout " + std::to_string(layouts));
  // An uncommitted alter holds back the start of a collection drop (and of an index build).
  EXPECT_TRUE(db().pending_writes());
  auto drop = begin_drop_collection(db(), docs_, DropMode::Cascade);
  EXPECT_EQ(drop ? "ok" : shown(drop.error()),
            "InvalidInput(\"commit pending writes before dropping a collection\")");
  // A second alter in the same transaction is allowed and takes the next id, although the first is
  // not yet committed.
  EXPECT_EQ(alter(docs_, {field("title", kText)}, {DeclaredType{"title", "VARCHAR(10)"}},
                  {ColumnRule{"title", std::nullopt, true}}),
            "layout " + std::to_string(layouts + 1));
  // Two alters move the layout counter by two and leave the collection counter alone.
  EXPECT_EQ(header(), std::pair(collections, layouts + 2));
  CatalogDescriptor descriptor = *catalog_entry(db(), docs_);
  EXPECT_EQ(descriptor.layout_id, layouts + 1);
  EXPECT_EQ(descriptor.declared_types, (std::vector<DeclaredType>{{"title", "VARCHAR(10)"}}));
  // Storing declared types or column rules also sets their bits in the feature word.
  EXPECT_NE(db().feature_word() & feature::kDeclaredTypes, 0u);
  EXPECT_NE(db().feature_word() & feature::kColumnRules, 0u);
  // This commit is the state that the rollback below must return to, with layout id layouts + 1.
  commit();
  // Declared types and rules are replaced whole, not merged.
  EXPECT_EQ(alter(docs_, {field("title", kText)}), "layout " + std::to_string(layouts + 2));
  descriptor = *catalog_entry(db(), docs_);
  EXPECT_TRUE(descriptor.declared_types.empty());
  EXPECT_TRUE(descriptor.column_rules.empty());
  // A rolled-back alter leaves the committed layout in place.
  rollback();
  EXPECT_EQ((*catalog_entry(db(), docs_)).layout_id, layouts + 1);
  // The counter is rolled back along with the descriptor, so the id layouts + 2 is free to be
  // given out again.
  EXPECT_EQ(header(), std::pair(collections, layouts + 2));
}

TEST_F(AlterTest, RefusalsBeforeTheFirstWriteLeaveTheHandleUsable) {
  index(testing::scalar_request(docs_, "by_title", "title"));
  auto [collections, layouts] = header();
  // Every case but the last keeps title as text, so the by_title index has no objection and the
  // case's own error is the one that shows.
  struct Case {
    const char* what;
    std::vector<LayoutField> fields;
    std::vector<DeclaredType> types;
    std::vector<ColumnRule> rules;
    std::string error;
  } cases[] = {
      {"declared type",
       {field("title", kText)},
       {DeclaredType{"gone", "INT"}},
       {},
       R"(InvalidInput("a declared type names a field of the collection"))"},
      {"column rule",
       {field("title", kText)},
       {},
       {ColumnRule{"gone", std::nullopt, true}},
       R"(InvalidInput("the column rule for `gone` names a field the collection has not got"))"},
      {"reserved",
       {field("title", kText), field("_key", kText)},
       {},
       {},
       R"(InvalidInput("managed/reserved field declaration"))"},
      {"duplicate",
       {field("title", kText), field("title", kText)},
       {},
       {},
       R"(InvalidInput("duplicate field"))"},
      {"indexed field", {field("title", kInt)}, {}, {}, kRetype},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(alter(docs_, c.fields, c.types, c.rules), c.error) << c.what;
    EXPECT_FALSE(db().poisoned()) << c.what;
  }
  // The expected text is taken from catalog_entry itself, so the check is that alter passes the
  // lookup error on unchanged.
  const std::string unknown = shown(catalog_entry(db(), CollectionId{99}).error());
  EXPECT_EQ(alter(CollectionId{99}, {}), unknown);
  // The retype rule is tested before the exhausted layout ids.
  ASSERT_TRUE(write_collection_header(db(), collections, 0xFFFFFFFFu));
  EXPECT_EQ(alter(docs_, {field("title", kInt)}), kRetype);
  EXPECT_EQ(alter(docs_, {field("title", kText)}), R"(InvalidInput("layout IDs exhausted"))");
  EXPECT_FALSE(db().poisoned());
  // Writing a row needs no new layout id, so exhausted ids stop alters but not puts.
  put(docs_, "k", R"({"title":"still writable"})");
  EXPECT_EQ(row(docs_, 1), R"(k={"title":"still writable"})");
}

TEST_F(AlterTest, RenameKeepsIdentityAndFreesTheOldName) {
  put(docs_, "k1", R"({"title":"a"})");
  commit();
  uint32_t layout = (*catalog_entry(db(), docs_)).layout_id;
  auto before = header();
  EXPECT_EQ(rename(docs_, "articles"), "ok");
  EXPECT_TRUE(db().pending_writes());
  // The new name resolves and the old one does not even before the commit, and the same checks are
  // repeated after reopening.
  EXPECT_EQ(resolve("public", "articles"), docs_);
  EXPECT_EQ(resolve("public", "docs"), std::nullopt);
  commit();
  reopen();
  EXPECT_EQ(resolve("public", "articles"), docs_);
  EXPECT_EQ(resolve("public", "docs"), std::nullopt);
  // A rename keeps the layout id and the header, so neither counter moves and existing rows still
  // decode.
  EXPECT_EQ((*catalog_entry(db(), docs_)).layout_id, layout);
  EXPECT_EQ(header(), before);
  EXPECT_EQ(row(docs_, 1), R"(k1={"title":"a"})");
  EXPECT_EQ(*list_collections(db()), std::vector<std::string>{"articles"});

  // The old name is free for a new collection; the new name is now taken.
  CollectionId other = create("docs", {});
  // The freed name goes to a collection with its own id; nothing of the renamed one is taken over.
  EXPECT_NE(other, docs_);
  EXPECT_EQ(rename(other, "articles"), "AlreadyExists");
  // The current name succeeds and writes nothing.
  EXPECT_EQ(rename(docs_, "articles"), "ok");
  EXPECT_EQ(resolve("public", "articles"), docs_);
  EXPECT_EQ(*list_collections(db()), (std::vector<std::string>{"articles", "docs"}));
}

TEST_F(AlterTest, RenameRefusalsAndSchemas) {
  const std::string name_error =
      R"(InvalidInput("collection name must contain 1..255 UTF-8 bytes"))";
  // Covers too short, too long and invalid UTF-8 at a length that would be fine. All three give
  // the same message, so the byte count is printed to tell them apart.
  for (std::string bad : {std::string(), std::string(256, 'n'), std::string("bad\xFF")}) {
    EXPECT_EQ(rename(docs_, bad), name_error) << bad.size();
    EXPECT_FALSE(db().poisoned());
  }
  // 255 bytes is the largest accepted length, one below the refused 256.
  EXPECT_EQ(rename(docs_, std::string(255, 'n')), "ok");
  EXPECT_EQ(rename(CollectionId{99}, "x"), shown(catalog_entry(db(), CollectionId{99}).error()));

  // A rename stays in the collection's schema.
  ASSERT_TRUE(write_schema_record(db(), "Sales"));
  auto sales = db().create_collection("Sales", "orders", {}, {}, {});
  ASSERT_TRUE(sales) << shown(sales.error());
  // The caller passes no schema; it comes from the collection's own descriptor, which is why the
  // new name is then found under Sales and not under public.
  EXPECT_EQ(rename(*sales, "invoices"), "ok");
  EXPECT_EQ(resolve("Sales", "invoices"), *sales);
  EXPECT_EQ(resolve("Sales", "orders"), std::nullopt);
  EXPECT_EQ(resolve("public", "invoices"), std::nullopt);
  commit();
}

TEST_F(AlterTest, DroppingAndPoisonedCollectionsAreRefused) {
  // The test writes the dropping state by hand instead of starting a real drop, so it admits the
  // feature for unfinished drops first.
  ASSERT_TRUE(admit_feature(db(), feature::kDropInFlight));
  CatalogDescriptor dropping = *catalog_entry(db(), docs_);
  // The phase and the zero count reappear in the refusal as "phase rows, 0 entries removed".
  dropping.drop = DropState{0, DropPhase::Rows, DropMode::Restrict};
  ASSERT_TRUE(write_catalog_descriptor(db(), dropping));
  const std::string refusal =
      "InvalidInput(\"collection `docs` is DROPPING (phase rows, 0 entries removed): it holds no "
      "readable "
      "state and accepts no writes; DROP TABLE docs CASCADE finishes the drop\")";
  EXPECT_EQ(alter(docs_, {}), refusal);
  EXPECT_EQ(rename(docs_, "other"), refusal);
  // The collection is still marked as dropping, so getting "Failed" now shows that the poisoned
  // check comes before the descriptor is looked at.
  db().set_poisoned();
  EXPECT_EQ(alter(docs_, {}), "Failed");
  EXPECT_EQ(rename(docs_, "other"), "Failed");
}

}  // namespace alter_test
}  // namespace zorvial::engine
