// The transaction calls where the inside must be seen: an operation that failed after writing
// part of its work makes the commit refuse and roll back, in both modes, and nothing of the
// transaction becomes durable; a checked refusal before any write leaves it committable.
#include <gtest/gtest.h>

#include <string>

#include "dist/api/handle.h"
#include "dist/api/zorvial.h"
#include "dist/tests/support/service_fixture.h"

namespace zorvial::dist {
namespace tx_calls_test {

using testing::TempDir;

std::string last_message() {
  char* m = zorvial_last_error();
  std::string out = m ? m : "";
  zorvial_string_free(m);
  return out;
}

zorvial_db* open_with_items(const std::string& dir, bool service) {
  zorvial_db* db = service ? zorvial_open_service(dir.c_str()) : zorvial_open(dir.c_str());
  EXPECT_NE(db, nullptr) << last_message();
  if (db) testing::create(*db->db, "items");
  return db;
}

bool has_row(zorvial_db* db, const char* key) {
  return testing::get(*db->db, "items", key) != "absent";
}

TEST(TxCalls, FailureAfterWriteForcesRollback) {
  for (bool service : {false, true}) {
    SCOPED_TRACE(service ? "service" : "single");
    TempDir dir;
    zorvial_db* db = open_with_items(dir.path(), service);
    ASSERT_NE(db, nullptr);
    zorvial_tx* tx = zorvial_tx_begin(db);
    ASSERT_NE(tx, nullptr);
    ASSERT_EQ(zorvial_tx_put(tx, "items", "a", "{}"), 0);
    // What an engine write does when it fails part-way: the writer is poisoned.
    tx->guard->database().set_poisoned();
    EXPECT_EQ(zorvial_tx_commit(tx), -1);
    EXPECT_EQ(zorvial_last_error_code(), ZORVIAL_REFUSED);
    EXPECT_EQ(last_message(),
              "commit refused: an operation of this write failed after it had changed the "
              "database, so the write must be rolled back; it was rolled back and nothing of it "
              "was committed");
    // The handle is usable again and nothing of the transaction is there, after reopen too.
    EXPECT_FALSE(has_row(db, "a"));
    zorvial_tx* next = zorvial_tx_begin(db);
    ASSERT_EQ(zorvial_tx_put(next, "items", "b", "{}"), 0) << last_message();
    ASSERT_EQ(zorvial_tx_commit(next), 0) << last_message();
    zorvial_close(db);
    db = service ? zorvial_open(dir.path().c_str()) : zorvial_open_service(dir.path().c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(has_row(db, "a"));
    EXPECT_TRUE(has_row(db, "b"));
    zorvial_close(db);
  }
}

TEST(TxCalls, RefusalBeforeWriteKeepsTransaction) {
  TempDir dir;
  zorvial_db* db = open_with_items(dir.path(), false);
  ASSERT_NE(db, nullptr);
  zorvial_tx* tx = zorvial_tx_begin(db);
  ASSERT_EQ(zorvial_tx_put(tx, "items", "a", "{}"), 0);
  // A reserved member is refused by the engine's check before it writes anything.
  EXPECT_EQ(zorvial_tx_put(tx, "items", "b", "{\"_id\":1}"), -1);
  EXPECT_NE(zorvial_last_error_code(), ZORVIAL_OK);
  EXPECT_FALSE(tx->guard->needs_rollback());
  EXPECT_EQ(zorvial_tx_commit(tx), 0) << last_message();
  EXPECT_TRUE(has_row(db, "a"));
  EXPECT_FALSE(has_row(db, "b"));
  zorvial_close(db);
}

}  // namespace tx_calls_test
}  // namespace zorvial::dist
