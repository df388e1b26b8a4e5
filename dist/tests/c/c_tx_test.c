/* The transaction calls' own checks through the installed library: NULL and finished
 * transactions, the thread that holds the writer asking again, and another thread's begin
 * waiting for the commit. */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"
#include "thread_wait.h"

static char root[256];

static const char kFinished[] = "this transaction has already been committed or rolled back";

static zorvial_db* open_in(const char* name, int service) {
  return open_db_in(root, name, service);
}

static void null_transaction(void) {
  CHECK(zorvial_tx_begin(NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_tx_put(NULL, "items", "a", "{}") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`tx` is NULL");
  CHECK(zorvial_tx_delete(NULL, "items", "a") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`tx` is NULL");
  CHECK(zorvial_tx_link(NULL, "items", "a", "t", "items", "b") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`tx` is NULL");
  CHECK(zorvial_tx_execute(NULL, "SELECT 1", NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`tx` is NULL");
  CHECK(zorvial_tx_commit(NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`tx` is NULL");
  CHECK(zorvial_tx_rollback(NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`tx` is NULL");
}

static void lifecycle(int service) {
  zorvial_db* db = open_in(service ? "life_service" : "life_single", service);
  zorvial_tx* tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  /* The holder asking for the writer again is refused at once. */
  CHECK(zorvial_tx_begin(db) == NULL);
  CHECK_ERROR(ZORVIAL_REFUSED,
              "zorvial_tx_begin refused: this thread already holds the handle's writer in an "
              "open transaction; commit or roll it back first");
  /* Argument checks, in order, leave the transaction open. */
  CHECK(zorvial_tx_put(tx, NULL, "a", "{}") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`collection` is NULL; it is required");
  CHECK(zorvial_tx_put(tx, "items", "\xff", "{}") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`key` is not valid UTF-8");
  CHECK(zorvial_tx_put(tx, "items", "a", NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`document` is NULL; it is required");
  CHECK(zorvial_tx_put(tx, "items", "a", "{") == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_INVALID);
  CHECK(zorvial_tx_delete(tx, "items", NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`key` is NULL; it is required");
  CHECK(zorvial_tx_link(tx, "a", "b", NULL, "c", "d") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`edge_type` is NULL; it is required");
  CHECK(zorvial_tx_link(tx, "a", "b", "t", "c", NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`to_key` is NULL; it is required");
  /* An absent collection: nothing to delete, and the transaction stays usable. */
  CHECK(zorvial_tx_delete(tx, "nowhere", "k") == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(zorvial_tx_put(tx, "nowhere", "k", "{}") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "collection `nowhere` is not in the catalog");
  CHECK(zorvial_tx_execute(tx, NULL, NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`sql` is NULL; it is required");
  CHECK(zorvial_tx_execute(tx, "SELECT 1", "[1,]") == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_INVALID);
  CHECK(zorvial_tx_execute(tx, "SELECT 1", NULL) == -1);
  CHECK_ERROR(
      ZORVIAL_REFUSED,
      "zorvial_execute on `SELECT 1` refused: the statement returns rows: use zorvial_query or "
      "zorvial_query_open");
  CHECK(zorvial_tx_commit(tx) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);

  /* A transaction already committed or rolled back is refused, not read. */
  CHECK(zorvial_tx_commit(tx) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kFinished);
  CHECK(zorvial_tx_rollback(tx) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kFinished);
  CHECK(zorvial_tx_put(tx, "items", "e", "{}") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kFinished);
  CHECK(zorvial_tx_delete(tx, "items", "e") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kFinished);
  CHECK(zorvial_tx_link(tx, "a", "b", "t", "c", "d") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kFinished);
  CHECK(zorvial_tx_execute(tx, NULL, NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kFinished);

  tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  CHECK(zorvial_tx_rollback(tx) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(zorvial_tx_rollback(tx) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kFinished);
  zorvial_close(db);
}

struct other_begin {
  zorvial_db* db;
  zorvial_tx* tx;
  long tid;
  int done;
};

static void* begin_from_other_thread(void* arg) {
  struct other_begin* b = arg;
  __atomic_store_n(&b->tid, thread_wait_id(), __ATOMIC_SEQ_CST);
  b->tx = zorvial_tx_begin(b->db);
  __atomic_store_n(&b->done, 1, __ATOMIC_SEQ_CST);
  return NULL;
}

/* Another thread's begin waits for the open transaction; a transaction may end on any thread. */
static void other_thread_waits(int service) {
  zorvial_db* db = open_in(service ? "wait_service" : "wait_single", service);
  zorvial_tx* tx = zorvial_tx_begin(db);
  struct other_begin b = {db, NULL, 0, 0};
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, begin_from_other_thread, &b) == 0);
  /* Checked once the other thread is blocked in its begin (or has, wrongly, come back). */
  CHECK(wait_until_blocked(&b.tid, &b.done) == 1);
  CHECK(__atomic_load_n(&b.done, __ATOMIC_SEQ_CST) == 0);
  CHECK(zorvial_tx_commit(tx) == 0);
  CHECK(pthread_join(thread, NULL) == 0);
  CHECK(b.tx != NULL);
  /* Begun on the other thread, rolled back on this one. */
  CHECK(zorvial_tx_rollback(b.tx) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  CHECK(zorvial_tx_commit(tx) == 0);
  zorvial_close(db);
}

int main(void) {
  temp_dir_make(root, "tx");
  null_transaction();
  for (int service = 0; service < 2; ++service) {
    lifecycle(service);
    other_thread_waits(service);
  }
  temp_dir_remove(root);
  return check_exit();
}
