/* Explicit transactions over rows: commit and rollback in both modes, one event per committed
 * transaction, refusals that leave a transaction usable, the thread that holds the writer
 * refused for other calls, and another thread's write waiting for the commit. */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"
#include "thread_wait.h"

static char root[256];

static const char kFinished[] = "this transaction has already been committed or rolled back";
static const char kHeld[] =
    " refused: this thread already holds the handle's writer in an open transaction; commit or "
    "roll it back first";

static zorvial_db* open_in(const char* name, int service) {
  zorvial_db* db = open_db_in(root, name, service);
  CHECK(zorvial_create_collection(db, "items", "[{\"name\":\"n\",\"kind\":\"int\"}]") == 1);
  return db;
}

static int has_row(zorvial_db* db, const char* key) { return zorvial_exists(db, "items", key); }

static void commit_and_rollback(int service) {
  zorvial_db* db = open_in(service ? "commit_service" : "commit_single", service);
  uint64_t sub = service ? zorvial_subscribe(db) : 0;

  zorvial_tx* tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  CHECK(zorvial_tx_put(tx, "items", "a", "{\"n\":1}") == 0);
  /* Refusals before any write leave the transaction usable. */
  CHECK(zorvial_tx_put(tx, "items", "bad", "[1]") == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_REFUSED);
  CHECK(zorvial_tx_put(tx, "items", NULL, "{}") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`key` is NULL; it is required");
  CHECK(zorvial_tx_put(tx, "items", "k", "{") == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_INVALID);
  CHECK(zorvial_tx_put(tx, "nowhere", "k", "{}") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "collection `nowhere` is not in the catalog");
  CHECK(zorvial_tx_delete(tx, "nowhere", "k") == 0);
  CHECK(zorvial_tx_delete(tx, "items", "absent") == 0);
  CHECK(zorvial_tx_link(tx, "items", "a", "knows", "items", "missing") == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_NO_ROW);
  CHECK(zorvial_tx_execute(tx, "SELECT 1", NULL) == -1);
  CHECK_ERROR(
      ZORVIAL_REFUSED,
      "zorvial_execute on `SELECT 1` refused: the statement returns rows: use zorvial_query or "
      "zorvial_query_open");
  CHECK(zorvial_tx_put(tx, "items", "b", "{\"n\":2}") == 0);
  CHECK(zorvial_tx_put(tx, "items", "a", "{\"n\":3}") == 0);
  CHECK(zorvial_tx_link(tx, "items", "a", "knows", "items", "b") == 0);
  if (service) {
    /* Reads run on the published snapshot: nothing of the open transaction shows. */
    CHECK(has_row(db, "a") == 0);
    CHECK(zorvial_next_change(db, sub, 0) == NULL);
  }
  CHECK(zorvial_tx_commit(tx) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(has_row(db, "a") == 1 && has_row(db, "b") == 1);
  char* a = zorvial_get(db, "items", "a");
  CHECK(a != NULL && strcmp(a, "{\"_key\":\"a\",\"n\":3}") == 0);
  zorvial_string_free(a);
  if (service) {
    /* One event for the whole transaction, repetitions kept, the collection once. */
    char* event = zorvial_next_change(db, sub, 0);
    CHECK(event != NULL && strstr(event, "\"keys\":[{\"collection\":") != NULL &&
          strstr(event, "\"key\":\"a\",\"kind\":\"put\"},{\"collection\":") != NULL &&
          strstr(event, "\"key\":\"b\",\"kind\":\"put\"},{\"collection\":") != NULL &&
          strstr(event,
                 "\"keys_total\":3,\"keys_truncated\":false,\"rows_affected\":0,"
                 "\"sequence\":1,\"unnamed_writes\":0}") != NULL);
    CHECK(event != NULL && strstr(event, "\"edge_types\":[]") == NULL);
    zorvial_string_free(event);
    CHECK(zorvial_next_change(db, sub, 0) == NULL);
  }

  tx = zorvial_tx_begin(db);
  CHECK(zorvial_tx_put(tx, "items", "c", "{\"n\":4}") == 0);
  CHECK(zorvial_tx_put(tx, "items", "d", "{\"n\":5}") == 0);
  CHECK(zorvial_tx_delete(tx, "items", "a") == 1);
  CHECK(zorvial_tx_rollback(tx) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(has_row(db, "c") == 0 && has_row(db, "d") == 0 && has_row(db, "a") == 1);
  CHECK(zorvial_count_rows(db, "items") == 2);
  if (service) CHECK(zorvial_next_change(db, sub, 0) == NULL);

  /* An empty transaction commits as an empty write and sends no event. */
  tx = zorvial_tx_begin(db);
  CHECK(zorvial_tx_commit(tx) == 0);
  if (service) CHECK(zorvial_next_change(db, sub, 0) == NULL);

  /* A handle already committed or rolled back is refused, not read. */
  CHECK(zorvial_tx_commit(tx) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kFinished);
  CHECK(zorvial_tx_rollback(tx) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kFinished);
  CHECK(zorvial_tx_put(tx, "items", "e", "{}") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kFinished);
  CHECK(zorvial_tx_execute(tx, NULL, NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kFinished);
  zorvial_close(db);
}

/* The thread that holds the writer is refused at once instead of waiting on itself. */
static void same_thread_refused(int service) {
  zorvial_db* db = open_in(service ? "held_service" : "held_single", service);
  zorvial_tx* tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  CHECK(zorvial_tx_begin(db) == NULL);
  CHECK_ERROR(ZORVIAL_REFUSED,
              "zorvial_tx_begin refused: this thread already holds the handle's writer in an "
              "open transaction; commit or roll it back first");
  CHECK(zorvial_put(db, "items", "x", "{}") == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_REFUSED);
  char* message = zorvial_last_error();
  CHECK(message != NULL && strstr(message, kHeld) != NULL);
  zorvial_string_free(message);
  if (service) {
    /* Reads do not need the writer. */
    CHECK(has_row(db, "x") == 0);
    CHECK_ERROR(ZORVIAL_OK, NULL);
  } else {
    CHECK(has_row(db, "x") == -1);
    CHECK(zorvial_last_error_code() == ZORVIAL_REFUSED);
  }
  CHECK(zorvial_tx_put(tx, "items", "x", "{}") == 0);
  CHECK(zorvial_tx_commit(tx) == 0);
  CHECK(has_row(db, "x") == 1);
  zorvial_close(db);
}

struct other_put {
  zorvial_db* db;
  int result;
  int done;
  long tid;
};

static void* put_from_other_thread(void* arg) {
  struct other_put* p = arg;
  __atomic_store_n(&p->tid, thread_wait_id(), __ATOMIC_SEQ_CST);
  p->result = zorvial_put(p->db, "items", "late", "{\"n\":9}");
  __atomic_store_n(&p->done, 1, __ATOMIC_SEQ_CST);
  return NULL;
}

/* Another thread's write waits for the transaction to end; a commit may come from any thread. */
static void other_thread_waits(void) {
  zorvial_db* db = open_in("wait_single", 0);
  zorvial_tx* tx = zorvial_tx_begin(db);
  struct other_put p = {db, -2, 0, 0};
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, put_from_other_thread, &p) == 0);
  CHECK(wait_until_blocked(&p.tid, &p.done) == 1);
  CHECK(zorvial_tx_put(tx, "items", "early", "{\"n\":1}") == 0);
  CHECK(zorvial_tx_commit(tx) == 0);
  CHECK(pthread_join(thread, NULL) == 0);
  CHECK(p.result == 0);
  CHECK(has_row(db, "early") == 1 && has_row(db, "late") == 1);
  zorvial_close(db);
}

int main(void) {
  temp_dir_make(root, "tx");
  commit_and_rollback(0);
  commit_and_rollback(1);
  same_thread_refused(0);
  same_thread_refused(1);
  other_thread_waits();
  temp_dir_remove(root);
  return check_exit();
}
