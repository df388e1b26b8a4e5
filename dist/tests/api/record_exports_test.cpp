// The exported record and graph calls seen from inside: the frame around the bodies, the
// writer's commit and rollback, and the change events the writes record in service mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/src/index/graph/graph_dictionary.h"
#include "dist/api/handle.h"
#include "dist/tests/support/service_fixture.h"

namespace zorvial::dist::testing {
namespace record_exports_test {

// The answer of a call that hands out a string: its text, "NULL" for NULL.
std::string take(char* answer) {
  // The null check comes first because building a std::string from a null pointer is undefined.
  // The text is copied before the free, so the result stays valid after the C string is gone. A
  // null answer and the text NULL look the same to the caller, so tests that expect null often
  // read the error code as well.
  if (answer == nullptr) return "NULL";
  std::string text(answer);
  zorvial_string_free(answer);
  return text;
}

std::string last_message() { return take(zorvial_last_error()); }

// Tests either call open() once or, to run both modes in one body, assign handle_.db themselves
// and leave dir_ and people_ alone.
class RecordExports : public ::testing::Test {
 protected:
  // A failed ASSERT here returns from open() only; the calling test carries on with whatever state
  // was set so far.
  void open(bool service) {
    handle_.db = service ? open_service(dir_.path()) : open_single(dir_.path());
    ASSERT_NE(handle_.db, nullptr);
    people_ = create(*handle_.db, "people");
  }
  zorvial_db* db() { return &handle_; }

  // Members are destroyed in reverse order, so handle_ lets go of its database before dir_, whose
  // path it was opened on, is destroyed.
  TempDir dir_;
  zorvial_db handle_;
  // Set only by open(). The event test needs it because change events name a collection by its
  // number.
  engine::CollectionId people_;
};

TEST_F(RecordExports, WritesCommitAndReadsAnswerWithCodeZeroWhenAbsent) {
  for (bool service : {false, true}) {
    SCOPED_TRACE(service ? "service" : "single");
    // Each mode gets its own directory, so the second pass starts without the first pass's rows.
    TempDir dir;
    handle_.db = service ? open_service(dir.path()) : open_single(dir.path());
    ASSERT_NE(handle_.db, nullptr);
    create(*handle_.db, "people");
    EXPECT_EQ(zorvial_put(db(), "people", "k1", R"({"_key":"k1","a":1,"B":true})"), 0);
    // The fields come back in byte order of their names, not in the order written: B (0x42), _key
    // (0x5F), a (0x61).
    EXPECT_EQ(take(zorvial_get(db(), "people", "k1")), R"({"B":true,"_key":"k1","a":1})");
    EXPECT_EQ(zorvial_exists(db(), "people", "k1"), 1);
    // A missing row and a missing collection answer alike for get, exists and delete. NULL with
    // code 0 means absent, so a caller has to read the code to tell absence from failure.
    for (const char* collection : {"people", "nobody"}) {
      EXPECT_EQ(take(zorvial_get(db(), collection, "zz")), "NULL");
      EXPECT_EQ(zorvial_last_error_code(), 0u);
      EXPECT_EQ(zorvial_exists(db(), collection, "zz"), 0);
      EXPECT_EQ(zorvial_delete(db(), collection, "zz"), 0);
      EXPECT_EQ(zorvial_last_error_code(), 0u);
    }
    EXPECT_EQ(zorvial_delete(db(), "people", "k1"), 1);
    EXPECT_EQ(zorvial_exists(db(), "people", "k1"), 0);
    // handle_ outlives the loop's dir, so the database must be released here, before dir is
    // destroyed at the end of the pass.
    handle_.db.reset();
  }
}

// zorvial_get remembers the collections it resolved on the handle; a drop and a create under
// the same name through the C interface leave it answering as a fresh lookup does.
TEST_F(RecordExports, GetAfterDropAndCreateAnswersAsBefore) {
  for (bool service : {false, true}) {
    SCOPED_TRACE(service ? "service" : "single");
    TempDir dir;
    handle_.db = service ? open_service(dir.path()) : open_single(dir.path());
    ASSERT_NE(handle_.db, nullptr);
    ASSERT_EQ(zorvial_create_collection(db(), "c", "[]"), 1);
    ASSERT_EQ(zorvial_put(db(), "c", "k", R"({"v":1})"), 0);
    // This read must come before the drop: it makes the handle resolve c, so the later reads meet
    // a name that was already looked up.
    EXPECT_EQ(take(zorvial_get(db(), "c", "k")), R"({"_key":"k","v":1})");
    ASSERT_EQ(zorvial_drop_collection(db(), "c"), 1);
    EXPECT_EQ(take(zorvial_get(db(), "c", "k")), "NULL");
    EXPECT_EQ(zorvial_last_error_code(), 0);
    ASSERT_EQ(zorvial_create_collection(db(), "c", "[]"), 1);
    // The new collection has the old name but none of its rows. An answer of v 1 here would mean
    // the read still went to the dropped one.
    EXPECT_EQ(take(zorvial_get(db(), "c", "k")), "NULL");
    ASSERT_EQ(zorvial_put(db(), "c", "k", R"({"v":2})"), 0);
    EXPECT_EQ(take(zorvial_get(db(), "c", "k")), R"({"_key":"k","v":2})");
    handle_.db.reset();
  }
}

TEST_F(RecordExports, FailedWritesRollBackAndFreeTheWriter) {
  open(false);
  ASSERT_EQ(zorvial_put(db(), "people", "a", "{}"), 0);
  // A third row refused by the engine after two were written: none of the batch stays.
  EXPECT_EQ(zorvial_put_many(db(), "people",
                             R"([{"key":"b","doc":{}},{"key":"c","doc":{}},{"key":"","doc":{}}])"),
            -1);
  EXPECT_EQ(zorvial_last_error_code(), 5u);
  EXPECT_EQ(last_message(), R"(InvalidInput("external key must contain 1..1024 UTF-8 bytes"))");
  EXPECT_EQ(zorvial_exists(db(), "people", "b"), 0);
  EXPECT_EQ(zorvial_exists(db(), "people", "c"), 0);
  // The writer is free again and the earlier commit is intact.
  EXPECT_EQ(zorvial_put(db(), "people", "d", "{}"), 0);
  EXPECT_EQ(zorvial_exists(db(), "people", "a"), 1);
  EXPECT_EQ(take(zorvial_get(db(), "people", "d")), R"({"_key":"d"})");
}

// A batch is built and put row by row, so the answer is the first failing row's refusal,
// whichever check refuses it; nothing of the batch stays.
TEST_F(RecordExports, PutManyAnswersItsFirstFailingRowAndKeepsNone) {
  open(false);
  ASSERT_EQ(zorvial_put(db(), "people", "a", "{}"), 0);
  const std::string bad_key = R"(InvalidInput("external key must contain 1..1024 UTF-8 bytes"))";
  const std::string reserved = R"(InvalidInput("caller supplied managed/reserved field"))";
  const std::string not_object =
      "a document that is not a JSON object refused: a row is a set of named fields; an array "
      "or a scalar names none";
  struct Batch {
    const char* rows;
    // Counted from 0 and used only in the trace text; the code and message are what identify the
    // refusing row.
    int failing_row;
    uint32_t code;
    std::string message;
  };
  // The first batch has an empty key in row 0 and a non-object document in row 1. It expects the
  // key message; checking all documents before putting any row would answer with row 1's refusal
  // instead. The third batch turns this round: row 1's document 7 is reported although row 2 has
  // an empty key.
  const Batch batches[] = {
      {R"([{"key":"","doc":{}},{"key":"b","doc":5}])", 0, ZORVIAL_INVALID, bad_key},
      {R"([{"key":"b","doc":{"_id":1}},{"key":"c","doc":[]}])", 0, ZORVIAL_INVALID, reserved},
      {R"([{"key":"b","doc":{}},{"key":"c","doc":7},{"key":"","doc":{}}])", 1, ZORVIAL_REFUSED,
       not_object},
      {R"([{"key":"b","doc":{}},{"key":"c","doc":{"_key":"x"}},{"key":"","doc":{}}])", 1,
       ZORVIAL_REFUSED,
       "a document whose `_key` is \"x\" refused: the address says `c`, and a row has one "
       "external key"},
      {R"([{"key":"b","doc":{}},{"key":"c","doc":{}},{"key":"d","doc":{"_key":1}}])", 2,
       ZORVIAL_REFUSED,
       "a document whose `_key` is 1 refused: the address says `d`, and a row has one external "
       "key"},
      // A key holding U+0000 names a row no C string can reach.
      {R"([{"key":"b","doc":{}},{"key":"c\u0000d","doc":{}}])", 1, ZORVIAL_INVALID, bad_key},
      {R"([{"key":"c\u0000","doc":{"_key":"c\u0000"}},{"key":"d","doc":5}])", 0, ZORVIAL_INVALID,
       bad_key},
  };
  // All batches share one database, so the count must return to 1, the row a, after each; a row
  // left behind by one batch would also fail those after it.
  for (const Batch& batch : batches) {
    SCOPED_TRACE(std::string(batch.rows) + ", row " + std::to_string(batch.failing_row));
    EXPECT_EQ(zorvial_put_many(db(), "people", batch.rows), -1);
    EXPECT_EQ(zorvial_last_error_code(), batch.code);
    EXPECT_EQ(last_message(), batch.message);
    EXPECT_EQ(zorvial_count_rows(db(), "people"), 1);
    EXPECT_EQ(zorvial_exists(db(), "people", "b"), 0);
    EXPECT_EQ(zorvial_exists(db(), "people", "c"), 0);
  }
  // The same key b goes in once its batch has no bad row, so the refusals left the writer usable.
  EXPECT_EQ(zorvial_put_many(db(), "people", R"([{"key":"b","doc":{}}])"), 1);
}

TEST_F(RecordExports, GraphWritesAndNeighbours) {
  open(false);
  ASSERT_EQ(zorvial_put_many(db(), "people", R"([{"key":"a","doc":{"n":1}},{"key":"b","doc":{}}])"),
            2);
  // The edge runs from a to b. Below, a fifth argument of 0 finds b from a, and 1 finds a from b,
  // so 0 follows edges outward and 1 inward.
  EXPECT_EQ(zorvial_link_with(db(), "people", "a", "knows", "people", "b", R"({"w":1})"), 0);
  EXPECT_EQ(take(zorvial_neighbours(db(), "people", "a", nullptr, 0, 256)),
            R"([{"collection":"people","document":{"_key":"b"},"key":"b"}])");
  EXPECT_EQ(take(zorvial_neighbours(db(), "people", "b", "knows", 1, 1)),
            R"([{"collection":"people","document":{"_key":"a","n":1},"key":"a"}])");
  // The last argument is accepted at 256 and refused at 257 with an error code, unlike the NULL
  // with code 0 of an absent row.
  EXPECT_EQ(take(zorvial_neighbours(db(), "people", "a", nullptr, 0, 257)), "NULL");
  EXPECT_EQ(zorvial_last_error_code(), 1u);
  // The first unlink removes the edge and answers 1; the repeat finds nothing and answers 0, which
  // is not an error.
  EXPECT_EQ(zorvial_unlink(db(), "people", "a", "knows", "people", "b"), 1);
  EXPECT_EQ(zorvial_unlink(db(), "people", "a", "knows", "people", "b"), 0);
  EXPECT_EQ(take(zorvial_neighbours(db(), "people", "a", nullptr, 2, 0)), "[]");
}

// Each write names what it changed in one event; writes that changed nothing send none.
TEST_F(RecordExports, ServiceWritesSendTheirChangeEvents) {
  open(true);
  // Subscribing comes before the first write, so the sequence numbers expected below start at 1.
  uint64_t subscription = zorvial_subscribe(db());
  ASSERT_EQ(subscription, 1u);
  std::string c = std::to_string(people_.value);
  // Each call takes one event off the subscription, so every write must be followed by its own
  // next() or the later comparisons shift.
  auto next = [&] { return take(zorvial_next_change(db(), subscription, 0)); };
  // Builds the whole expected event text, so an extra or missing field fails too. The total is
  // passed separately from the list and must match the number of keys in it.
  auto keys = [&](const std::string& list, int total, int sequence) {
    return R"({"collections":[)" + c + R"(],"edge_types":[],"keys":[)" + list +
           R"(],"keys_total":)" + std::to_string(total) +
           R"(,"keys_truncated":false,"rows_affected":0,"sequence":)" + std::to_string(sequence) +
           R"(,"unnamed_writes":0})";
  };
  auto key = [&](const char* k, const char* kind) {
    return R"({"collection":)" + c + R"(,"key":")" + k + R"(","kind":")" + kind + R"("})";
  };

  ASSERT_EQ(zorvial_put(db(), "people", "a", "{}"), 0);
  EXPECT_EQ(next(), keys(key("a", "put"), 1, 1));
  // One batch gives one event, with its keys in batch order. Row a already exists, and overwriting
  // it is still reported as put.
  ASSERT_EQ(zorvial_put_many(db(), "people", R"([{"key":"b","doc":{}},{"key":"a","doc":{}}])"), 2);
  EXPECT_EQ(next(), keys(key("b", "put") + "," + key("a", "put"), 2, 2));
  // Failed and empty writes: no event, no sequence number.
  EXPECT_EQ(zorvial_put(db(), "nobody", "a", "{}"), -1);
  EXPECT_EQ(zorvial_delete(db(), "people", "zz"), 0);
  // Row c is accepted before the empty key fails the batch, so its change must be discarded along
  // with the row.
  EXPECT_EQ(zorvial_put_many(db(), "people", R"([{"key":"c","doc":{}},{"key":"","doc":{}}])"), -1);
  EXPECT_EQ(next(), "NULL");
  EXPECT_EQ(zorvial_last_error_code(), 0u);
  ASSERT_EQ(zorvial_delete(db(), "people", "b"), 1);
  // Sequence 3 directly follows 2, which shows that the three writes above used up no number.
  EXPECT_EQ(next(), keys(key("b", "delete"), 1, 3));

  ASSERT_EQ(zorvial_link(db(), "people", "a", "knows", "people", "a"), 0);
  // The event carries the edge type's number, so it is looked up in the engine after the link has
  // used the name. A lookup error fails the ASSERT below; an absent type becomes 0 and would show
  // up in the event comparison.
  auto type = handle_.db->read([](engine::Database& d) -> DbResult<uint64_t> {
    auto found = engine::lookup_edge_type(d, "knows");
    if (!found) return std::unexpected(DbError(found.error()));
    return found->has_value() ? (*found)->value : 0;
  });
  ASSERT_TRUE(type);
  // The text stops before the sequence because link and unlink events differ only there: both name
  // the edge type and list no collections or keys.
  std::string edge = R"({"collections":[],"edge_types":[)" + std::to_string(*type) +
                     R"(],"keys":[],"keys_total":0,"keys_truncated":false,"rows_affected":0,)";
  EXPECT_EQ(next(), edge + R"("sequence":4,"unnamed_writes":0})");
  // No edge of this type exists, so nothing is removed and no number is taken: the next real
  // unlink gets 5, right after the link's 4.
  EXPECT_EQ(zorvial_unlink(db(), "people", "a", "other", "people", "a"), 0);
  EXPECT_EQ(next(), "NULL");
  EXPECT_EQ(zorvial_unlink(db(), "people", "a", "knows", "people", "a"), 1);
  EXPECT_EQ(next(), edge + R"("sequence":5,"unnamed_writes":0})");

  // Without a subscriber nothing is recorded.
  ASSERT_EQ(zorvial_unsubscribe(db(), subscription), 1);
  // The write itself does not depend on a subscriber and still succeeds.
  EXPECT_EQ(zorvial_put(db(), "people", "e", "{}"), 0);
  EXPECT_EQ(handle_.db->subscriber_count(), 0u);
}

}  // namespace record_exports_test
}  // namespace zorvial::dist::testing
