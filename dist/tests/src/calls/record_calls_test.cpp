/*
 * Drives the record calls (put, get, exists, delete and the batch put) against the fixture's
 * database and compares answers and refusals as exact text. Writes build the document first and
 * then put it; the read helper asks two get paths and expects the same bytes from both. A write
 * stays open until the test commits it or rolls it back, and reads made meanwhile already see it.
 * The reads of one test share a name cache, so a catalog change in mid-test also checks how a
 * cached name is followed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/records/row_keys.h"
#include "dist/src/calls/collections.h"
#include "dist/src/calls/records.h"
#include "dist/src/calls/row_document.h"
#include "dist/tests/support/calls_fixture.h"

namespace zorvial::dist::testing {
namespace record_calls_test {

// The whole refusal text, compared byte for byte both where one document is built and where a
// batch is written, so the two must refuse in the same words.
constexpr const char* kNotObject =
    "a document that is not a JSON object refused: a row is a set of named fields; an array or "
    "a scalar names none";

// GoogleTest builds a new object for each test, so the collection id, the generation and the name
// cache never carry over from one test to the next.
class RecordCallsTest : public CallsTest {
 protected:
  using JsonObject = engine::JsonObject;

  void SetUp() override {
    CallsTest::SetUp();
    // Only `n` has a declared kind. Fields outside the layout, such as `a` and `B` below, are
    // stored too and come back unchanged.
    people_ = create("people", {LayoutField{"n", Kind{Kind::Int}}});
  }

  // Puts `document` under `key` as the put call does: the document built, then the put.
  DbResult<engine::EntityId> put(std::string_view key, std::string_view document,
                                 std::string_view collection = "people",
                                 RecordChanges* changes = nullptr) {
    // ZV_TRY hands a refusal of the build back to the caller, so put_record runs only with a field
    // map whose `_key`, if there was one, agreed with `key` and was taken out.
    JsonObject fields = ZV_TRY(build_put_document(json(document), key));
    return put_record(db(), collection, key, std::move(fields), changes);
  }
  // The stored answer of get as JSON text, "absent" when there is none; the text the get call
  // writes straight from the record must be the same bytes.
  std::string get(std::string_view key, std::string_view collection = "people") {
    auto got = get_record(db(), collection, key);
    // GoogleTest evaluates the streamed text only when the expectation fails, so error() is not
    // called on a success.
    EXPECT_TRUE(got) << engine_text(got.error());
    // EXPECT_TRUE does not stop the function; without this return an error would go on to be read
    // as a value.
    if (!got) return "error";
    // The result has two layers: the outer one tells an engine error, the inner one a collection
    // or row that is not there.
    std::string answer = *got ? text(**got) : "absent";
    // Only this second read goes through names_, so comparing it with the first also compares a
    // cached name with a fresh lookup.
    auto written = get_record_text(db(), names_, collection, key);
    EXPECT_TRUE(written) << engine_text(written.error());
    if (written) {
      EXPECT_EQ(*written ? **written : "absent", answer);
    }
    return answer;
  }
  DbResult<uint64_t> put_many(std::string_view rows, RecordChanges* changes = nullptr) {
    auto read = read_put_many_rows(json(rows));
    EXPECT_TRUE(read) << read.error().message;
    // The test has already failed at this point; 0 is only there to give the caller a value.
    if (!read) return 0;
    return put_many_records(db(), "people", std::move(*read), changes);
  }

  // The id given by create(), kept to check which collection a change report names.
  CollectionId people_;
  // A name cache whose generation never advances, as for catalog changes made through another
  // handle: every cached name must be checked against the catalog.
  CatalogGeneration generation_;
  // Follows `generation_`: advancing that one makes the names stored here unanswerable. Members
  // are initialised in the order they are declared, so `generation_` has to stay above.
  CollectionNameCache names_{generation_};
};

// A stored `_key` is replaced, not kept beside the new one. Values without members pass through
// unchanged instead of failing.
TEST_F(RecordCallsTest, DocumentWithKeySetsTheKeyOnObjectsOnly) {
  EXPECT_EQ(text(document_with_key(json(R"({"_key":"old","a":1})"), "k")), R"({"_key":"k","a":1})");
  EXPECT_EQ(text(document_with_key(json("[1]"), "k")), "[1]");
  EXPECT_EQ(text(document_with_key(json("7"), "k")), "7");
}

TEST_F(RecordCallsTest, PutDocumentRefusalsAndTheKeyMember) {
  struct Case {
    const char* document;
    const char* fields;   // the built field map, or empty when refused
    const char* refused;  // the refusal text, when refused
  };
  // Only a top-level `_key` counts, so the nested one stays in the fields. One equal to the
  // address is removed, and any other value is refused: null is a mismatch here, not the same as
  // leaving the member out.
  const std::vector<Case> cases = {
      {R"({"_key":"k1","a":1})", R"({"a":1})", ""},
      {"{}", "{}", ""},
      {R"({"a":{"_key":5}})", R"({"a":{"_key":5}})", ""},
      {"[1,2]", "", kNotObject},
      {R"("text")", "", kNotObject},
      {"null", "", kNotObject},
      {R"({"_key":5})", "",
       "a document whose `_key` is 5 refused: the address says `k1`, and a row has one "
       "external key"},
      {R"({"_key":"k2"})", "",
       "a document whose `_key` is \"k2\" refused: the address says `k1`, and a row has one "
       "external key"},
      {R"({"_key":null,"a":1})", "",
       "a document whose `_key` is null refused: the address says `k1`, and a row has one "
       "external key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    JsonValue document = json(c.document);
    auto built = build_put_document(document, "k1");
    EXPECT_EQ(text(document), text(json(c.document)));  // the caller's value is untouched
    // The accepted empty document has the text `{}`, so an empty string can stand for a refusal
    // without confusion.
    if (*c.fields != '\0') {
      // ASSERT leaves the whole test, not just this case, so `*built` is never read after a
      // refusal.
      ASSERT_TRUE(built) << refusal(built.error());
      EXPECT_EQ(text(JsonValue(*built)), c.fields);
    } else {
      ASSERT_FALSE(built);
      EXPECT_EQ(refusal(built.error()), c.refused);
    }
  }
}

TEST_F(RecordCallsTest, PutManyRowsAreCheckedInOrderBeforeAnyWrite) {
  struct Case {
    const char* rows;
    const char* message;  // empty: accepted
  };
  // The first bad row ends the reading and is named by its index from zero. This step asks only
  // that `doc` be present: in the four-row case row 2 passes with the document 1, and row 3, an
  // array, is the one refused. Members beyond `key` and `doc` are ignored, and their order does
  // not matter.
  const std::vector<Case> cases = {
      {R"({"key":"a","doc":{}})", "`rows` must be a JSON array of {\"key\": ..., \"doc\": ...}"},
      {R"("rows")", "`rows` must be a JSON array of {\"key\": ..., \"doc\": ...}"},
      {R"([{"key":"a","doc":{}},7])", "`rows[1]` must be a JSON object"},
      {R"([{"doc":{}}])", "`rows[0].key` must be a string"},
      {R"([{"key":"a","doc":{}},{"key":3,"doc":{}}])", "`rows[1].key` must be a string"},
      {R"([{"key":"a"}])", "`rows[0].doc` is missing"},
      {R"([{"key":"a","doc":{}},{"doc":{},"key":"b"},{"key":"c","doc":1},[]])",
       "`rows[3]` must be a JSON object"},
      {R"([{"key":"a","doc":null,"extra":[1]}])", ""},
      {"[]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    auto read = read_put_many_rows(json(c.rows));
    if (*c.message == '\0') {
      EXPECT_TRUE(read);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.message);
    }
  }
  auto read = read_put_many_rows(json(R"([{"key":"a","doc":{"x":1},"extra":2}])"));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].key, "a");
  EXPECT_EQ(text((*read)[0].doc), R"({"x":1})");
}

TEST_F(RecordCallsTest, PutThenGetAnswersTheDocumentWithItsKey) {
  RecordChanges changes;
  ASSERT_TRUE(put("k1", R"({"_key":"k1","a":1,"B":true,"n":4})", "people", &changes));
  EXPECT_EQ(changes.collection, people_);
  // The report lists the external key as the caller gave it, with the kind of change, once the put
  // has succeeded.
  EXPECT_EQ(changes.keys, (std::vector<KeyChanged>{{"k1", ChangeKind::Put}}));
  commit();
  // Members come back in byte order of their names: `B` (0x42), `_key` (0x5F), `a` (0x61), `n`
  // (0x6E).
  EXPECT_EQ(get("k1"), R"({"B":true,"_key":"k1","a":1,"n":4})");
  // A put of an existing key replaces the row.
  ASSERT_TRUE(put("k1", R"({"n":5})"));
  commit();
  reopen();
  // `a` and `B` from the first put are gone, so a put does not merge the new document into the old
  // row.
  EXPECT_EQ(get("k1"), R"({"_key":"k1","n":5})");
  auto exists = record_exists(db(), "people", "k1");
  ASSERT_TRUE(exists);
  EXPECT_TRUE(*exists);
}

TEST_F(RecordCallsTest, PutRefusalsOfTheCatalogAndTheRowWriter) {
  auto absent = put("k", "{}", "nobody");
  ASSERT_FALSE(absent);
  EXPECT_EQ(unknown_collection(absent.error()), "nobody");

  auto empty_key = put("", R"({"n":1})");
  ASSERT_FALSE(empty_key);
  EXPECT_EQ(engine_text(empty_key.error()),
            R"(InvalidInput("external key must contain 1..1024 UTF-8 bytes"))");
  // 1025 bytes is one past the upper limit, as the empty key above is one below the lower.
  auto long_key = put(std::string(1025, 'k'), R"({"n":1})");
  ASSERT_FALSE(long_key);
  EXPECT_EQ(engine_text(long_key.error()),
            R"(InvalidInput("external key must contain 1..1024 UTF-8 bytes"))");
  auto reserved = put("k", R"({"_id":1})");
  ASSERT_FALSE(reserved);
  EXPECT_EQ(engine_text(reserved.error()),
            R"(InvalidInput("caller supplied managed/reserved field"))");
  RecordChanges changes;
  ASSERT_FALSE(put("", "{}", "people", &changes));
  // A refused put adds nothing to the report, so a key listed there was really written.
  EXPECT_TRUE(changes.keys.empty());
  rollback();
  EXPECT_EQ(get("k"), "absent");
}

TEST_F(RecordCallsTest, AbsentCollectionOrRowIsAnAnswerForTheReadsAndDelete) {
  ASSERT_TRUE(put("here", R"({"n":1})"));
  commit();
  // The empty key and the 2000-byte key lie outside the 1..1024 bytes a put accepts, yet here they
  // are simply keys no row has. `public.people` is absent because the dot belongs to the name and
  // does not split off a schema.
  const std::vector<std::pair<std::string, std::string>> absent = {
      {"nobody", "here"},
      {"people", "gone"},
      {"people", ""},
      {"people", std::string(2000, 'x')},
      {"public.people", "here"}};
  for (const auto& [collection, key] : absent) {
    // Cutting the key to eight characters keeps the 2000-byte one from flooding the failure
    // output.
    SCOPED_TRACE(collection + "/" + key.substr(0, 8));
    EXPECT_EQ(get(key, collection), "absent");
    auto exists = record_exists(db(), collection, key);
    ASSERT_TRUE(exists) << engine_text(exists.error());
    EXPECT_FALSE(*exists);
    RecordChanges changes;
    auto deleted = delete_record(db(), collection, key, &changes);
    ASSERT_TRUE(deleted) << engine_text(deleted.error());
    EXPECT_FALSE(*deleted);
    EXPECT_TRUE(changes.keys.empty());
  }
  commit();
  // The deletes that found nothing were committed as well, so this shows they left the other row
  // alone.
  EXPECT_EQ(get("here"), R"({"_key":"here","n":1})");
}

TEST_F(RecordCallsTest, DeleteRemovesTheRowAndReportsItsKey) {
  ASSERT_TRUE(put("a", R"({"n":1})"));
  ASSERT_TRUE(put("b", R"({"n":2})"));
  commit();
  RecordChanges changes;
  auto deleted = delete_record(db(), "people", "a", &changes);
  ASSERT_TRUE(deleted) << engine_text(deleted.error());
  EXPECT_TRUE(*deleted);
  EXPECT_EQ(changes.collection, people_);
  EXPECT_EQ(changes.keys, (std::vector<KeyChanged>{{"a", ChangeKind::Delete}}));
  commit();
  reopen();
  EXPECT_EQ(get("a"), "absent");
  EXPECT_EQ(get("b"), R"({"_key":"b","n":2})");
  // A second delete is an ordinary false answer, and a null report pointer is accepted when nobody
  // wants the changed keys.
  auto again = delete_record(db(), "people", "a", nullptr);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST_F(RecordCallsTest, PutManyWritesTheBatchInOrder) {
  RecordChanges changes;
  // Three rows on two keys: each row is a put of its own, so the count is 3 and the report names
  // `a` twice, in row order.
  auto written = put_many(
      R"([{"key":"a","doc":{"n":1}},{"key":"b","doc":{"_key":"b","n":2}},{"key":"a","doc":{"n":3}}])",
      &changes);
  ASSERT_TRUE(written) << engine_text(written.error());
  EXPECT_EQ(*written, 3u);
  EXPECT_EQ(changes.keys,
            (std::vector<KeyChanged>{
                {"a", ChangeKind::Put}, {"b", ChangeKind::Put}, {"a", ChangeKind::Put}}));
  commit();
  EXPECT_EQ(get("a"), R"({"_key":"a","n":3})");  // the later document of a key named twice
  EXPECT_EQ(get("b"), R"({"_key":"b","n":2})");
  // A batch with no rows succeeds with a count of 0.
  auto empty = put_many("[]");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, 0u);
}

TEST_F(RecordCallsTest, PutManyStopsAtTheFirstRefusedRowAndReportsNoKey) {
  RecordChanges changes;
  // The reader lets the document 7 through because the member is present; it is refused only when
  // its turn to be written comes, with rows 0 and 1 already done.
  auto refused = put_many(R"([{"key":"a","doc":{"n":1}},{"key":"b","doc":{"n":2}},)"
                          R"({"key":"c","doc":7},{"key":"","doc":{}}])",
                          &changes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refusal(refused.error()), kNotObject);  // row 2's document, before row 3's key
  // Keys are reported for the whole batch or not at all. `a` and `b` are in the open write but not
  // listed, so a failed batch has to be rolled back by its caller.
  EXPECT_TRUE(changes.keys.empty());
  // The rows before it reached the open write; the rollback takes them back.
  EXPECT_EQ(get("a"), R"({"_key":"a","n":1})");
  rollback();
  EXPECT_EQ(get("a"), "absent");
  EXPECT_EQ(get("b"), "absent");

  // Each row's document is checked against that row's own key, with the same refusal as a single
  // put.
  auto bad_key = put_many(R"([{"key":"x","doc":{"_key":"y"}}])");
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(refusal(bad_key.error()),
            "a document whose `_key` is \"y\" refused: the address says `x`, and a row has one "
            "external key");
}

TEST_F(RecordCallsTest, PutManyRolledBackAfterAnEngineRefusalKeepsNoRow) {
  ASSERT_TRUE(put("old", R"({"n":0})"));
  commit();
  // Here the document `{}` is fine and the empty key is what fails, so the refusal comes from the
  // engine, again after two rows were written.
  auto refused =
      put_many(R"([{"key":"a","doc":{"n":1}},{"key":"b","doc":{"n":2}},{"key":"","doc":{}}])");
  ASSERT_FALSE(refused);
  EXPECT_EQ(engine_text(refused.error()),
            R"(InvalidInput("external key must contain 1..1024 UTF-8 bytes"))");
  rollback();
  // The rollback reaches back to the last commit: both new rows go, while `old`, committed
  // earlier, stays.
  EXPECT_EQ(get("a"), "absent");
  EXPECT_EQ(get("b"), "absent");
  EXPECT_EQ(get("old"), R"({"_key":"old","n":0})");
  // The collection is looked up even for an empty batch, so an unknown name is refused though
  // there is no row to write.
  auto absent = put_many_records(db(), "nobody", {}, nullptr);
  ASSERT_FALSE(absent);
  EXPECT_EQ(unknown_collection(absent.error()), "nobody");
}

TEST_F(RecordCallsTest, ADottedNameIsOneNameOfTheDefaultSchema) {
  create("s.t");
  ASSERT_TRUE(put("k", R"({"v":1})", "s.t"));
  commit();
  EXPECT_EQ(get("k", "s.t"), R"({"_key":"k","v":1})");
  // Had the name been split at the dot, `t` could have been found here.
  EXPECT_EQ(get("k", "t"), "absent");
  auto resolved = resolve_public_collection(db(), "s.t");
  ASSERT_TRUE(resolved);
}

TEST_F(RecordCallsTest, VectorsComeBackAsArraysOfNumbers) {
  create("v", {LayoutField{"vec", Kind::vector(2)}});
  // 1.5 and -2 are exact in binary floating point at any usual width, so the equality checks below
  // need no tolerance.
  ASSERT_TRUE(put("k", R"({"vec":[1.5,-2]})", "v"));
  commit();
  auto got = get_record(db(), "v", "k");
  ASSERT_TRUE(got && *got);
  const JsonValue* vec = (*got)->find("vec");
  ASSERT_NE(vec, nullptr);
  ASSERT_TRUE(vec->is_array());
  ASSERT_EQ(vec->as_array().size(), 2u);
  EXPECT_EQ(vec->as_array()[0].to_f64(), 1.5);
  EXPECT_EQ(vec->as_array()[1].to_f64(), -2.0);
}

TEST_F(RecordCallsTest, ADamagedRecordIsAnErrorNotAnAnswer) {
  auto entity = put("k", R"({"n":1})");
  ASSERT_TRUE(entity);
  commit();
  std::vector<uint8_t> key = engine::entity_key(*entity);
  // Two bytes that do not read as a record. They replace the stored one under the row's entity
  // key, beneath the record calls, so the external key still leads to the entity.
  std::vector<uint8_t> garbage = {0xFF, 0xFF};
  engine::PageWalStore* store = *engine::require_writer(db());
  ASSERT_TRUE(engine::writer_put(*store, kernel::Bytes(key), kernel::Bytes(garbage)));
  // Existence has to look at the record too: finding the key alone would answer true here. The
  // calls are made directly because the get helper counts an error as a test failure.
  auto exists = record_exists(db(), "people", "k");
  ASSERT_FALSE(exists);
  EXPECT_TRUE(engine_text(exists.error()).starts_with("Corrupt(")) << engine_text(exists.error());
  auto got = get_record(db(), "people", "k");
  ASSERT_FALSE(got);
  EXPECT_EQ(engine_text(got.error()), engine_text(exists.error()));
  auto written = get_record_text(db(), names_, "people", "k");
  ASSERT_FALSE(written);
  // The three reads must describe the same damage in the same words, whichever path they took.
  EXPECT_EQ(engine_text(written.error()), engine_text(exists.error()));
}

// A cached name is checked against the catalog before it is used: after a drop, a create under
// the same name, or a drop left in flight, the get answers what a fresh lookup answers, though
// the cache's generation never moved.
TEST_F(RecordCallsTest, GetThroughTheNameCacheFollowsCatalogChanges) {
  CollectionId other = create("other");
  ASSERT_TRUE(put("k", R"({"n":1})", "other"));
  commit();
  EXPECT_EQ(get("k", "other"), R"({"_key":"k","n":1})");
  // The get above stored the name as a side effect, which sets up the stale entry the drop leaves
  // behind.
  ASSERT_EQ(names_.find("other"), std::optional<CollectionId>(other));
  ASSERT_EQ(drop_collection_body(db(), "other"), 1);
  commit();
  // The cache may still hold the dropped id at this point, and only the check against the catalog
  // turns it into an absence.
  EXPECT_EQ(get("k", "other"), "absent");
  CollectionId again = create("other");
  ASSERT_TRUE(put("k", R"({"n":2})", "other"));
  commit();
  EXPECT_EQ(get("k", "other"), R"({"_key":"k","n":2})");
  // The get also replaced the stale id by the new one.
  EXPECT_EQ(names_.find("other"), std::optional<CollectionId>(again));
  // A name stored under an older generation is not answered.
  uint64_t before = names_.generation();
  generation_.advance();
  EXPECT_EQ(names_.find("other"), std::nullopt);
  names_.remember("other", again, before);
  EXPECT_EQ(names_.find("other"), std::nullopt);
  EXPECT_EQ(get("k", "other"), R"({"_key":"k","n":2})");
}

// A put tries the collection it last wrote to first, and takes it only while the catalog still
// names it so: after a drop it is refused as any unknown name, and after a create under the
// same name it lands in the new collection under that one's layout.
TEST_F(RecordCallsTest, PutsToOneNameFollowCatalogChanges) {
  create("other");
  // This first `other` declares no fields, so text is accepted for `n`. The later one declares it
  // Int, which tells the two layouts apart.
  ASSERT_TRUE(put("k", R"({"n":"text"})", "other"));
  ASSERT_TRUE(put("k2", R"({"n":"text"})", "other"));
  commit();
  ASSERT_EQ(drop_collection_body(db(), "other"), 1);
  commit();
  // The empty document leaves the name as the only thing to refuse.
  auto dropped = put("k", "{}", "other");
  ASSERT_FALSE(dropped);
  EXPECT_EQ(unknown_collection(dropped.error()), "other");
  rollback();
  create("other", {LayoutField{"n", Kind{Kind::Int}}});
  ASSERT_TRUE(put("k", R"({"n":3})", "other"));
  auto typed = put("k2", R"({"n":"text"})", "other");
  ASSERT_FALSE(typed);
  // This also takes back the `k` put just before the refused row, which is why it is put again
  // below.
  rollback();
  ASSERT_TRUE(put("k", R"({"n":3})", "other"));
  // Puts to two names in turn each land in their own collection.
  ASSERT_TRUE(put("p", R"({"n":1})"));
  ASSERT_TRUE(put("o", R"({"n":4})", "other"));
  commit();
  EXPECT_EQ(get("k", "other"), R"({"_key":"k","n":3})");
  EXPECT_EQ(get("o", "other"), R"({"_key":"o","n":4})");
  EXPECT_EQ(get("p"), R"({"_key":"p","n":1})");
  // `o` was put right after a put to `people`; finding it there would mean the last collection was
  // reused without comparing names.
  EXPECT_EQ(get("o"), "absent");
  // The `k2` of the dropped collection does not reappear under the new one, and the refused one
  // was not kept.
  EXPECT_EQ(get("k2", "other"), "absent");
}

}  // namespace record_calls_test
}  // namespace zorvial::dist::testing
