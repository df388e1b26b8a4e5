/* Service mode through the installed library: the service-only calls refused in single mode,
 * the timeout and interrupt flag, subscription ids and the change feed's refusals, the
 * checkpoint and storage answers of fresh handles, a log that filled while another
 * process held it, folded by the next write once that process has gone, a CREATE INDEX that
 * commits more than the log holds at once, the same CREATE INDEX failed while another process's
 * reader holds the log and resumed once it has gone, and a transaction's SET LOCAL ef_search
 * seen by its own thread's queries alone. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"
#include "thread_wait.h"

static char root[256];

#define SINGLE_REASON                                                                     \
  " refused: this handle was opened in single mode, which has no writer to time out, no " \
  "interrupt and no change feed; open it with zorvial_open_service"

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static zorvial_db* open_in(const char* name, int service) {
  return open_db_in(root, name, service);
}

/* A watch on a thread whose call must not wait: `seen` is 1 when it was seen asleep in a futex
 * wait, 0 when it set `done` first. */
struct watch {
  long tid;
  int done;
  int seen;
};

static void* watch_for_wait(void* arg) {
  struct watch* w = arg;
  w->seen = wait_until_blocked(&w->tid, &w->done);
  return NULL;
}

static void null_handles(void) {
  CHECK(zorvial_statement_timeout_ms(NULL, 1) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_cancel(NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_clear_interrupt(NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_subscribe(NULL) == UINT64_MAX);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_unsubscribe(NULL, 1) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_next_change(NULL, 1, 0) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_publish(NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_checkpoint(NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_storage(NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
}

static void single_mode_refusals(void) {
  zorvial_db* db = open_in("single", 0);
  CHECK(zorvial_statement_timeout_ms(db, 5) == -1);
  CHECK_ERROR(ZORVIAL_REFUSED, "zorvial_statement_timeout_ms" SINGLE_REASON);
  CHECK(zorvial_cancel(db) == -1);
  CHECK_ERROR(ZORVIAL_REFUSED, "zorvial_cancel" SINGLE_REASON);
  CHECK(zorvial_clear_interrupt(db) == -1);
  CHECK_ERROR(ZORVIAL_REFUSED, "zorvial_clear_interrupt" SINGLE_REASON);
  CHECK(zorvial_subscribe(db) == UINT64_MAX);
  CHECK_ERROR(ZORVIAL_REFUSED, "zorvial_subscribe" SINGLE_REASON);
  /* The mode is checked before the id. */
  CHECK(zorvial_unsubscribe(db, UINT64_MAX) == -1);
  CHECK_ERROR(ZORVIAL_REFUSED, "zorvial_unsubscribe" SINGLE_REASON);
  CHECK(zorvial_next_change(db, 1, 0) == NULL);
  CHECK_ERROR(ZORVIAL_REFUSED, "zorvial_next_change" SINGLE_REASON);
  CHECK(zorvial_publish(db) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  zorvial_close(db);
}

static void timeout_and_interrupt(void) {
  zorvial_db* db = open_in("flags", 1);
  uint64_t timeouts[] = {0, 1, 1000, UINT64_MAX / 1000, UINT64_MAX / 1000 + 1, UINT64_MAX, 0};
  for (size_t i = 0; i < sizeof timeouts / sizeof timeouts[0]; ++i) {
    CHECK(zorvial_statement_timeout_ms(db, timeouts[i]) == 0);
    CHECK_ERROR(ZORVIAL_OK, NULL);
  }
  CHECK(zorvial_clear_interrupt(db) == 0);
  CHECK(zorvial_cancel(db) == 0);
  CHECK(zorvial_cancel(db) == 0);
  CHECK(zorvial_clear_interrupt(db) == 1);
  CHECK(zorvial_clear_interrupt(db) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  zorvial_close(db);
}

static void subscription_ids(void) {
  zorvial_db* db = open_in("ids", 1);
  CHECK(zorvial_subscribe(db) == 1);
  CHECK(zorvial_subscribe(db) == 2);
  CHECK(zorvial_unsubscribe(db, 1) == 1);
  CHECK(zorvial_unsubscribe(db, 1) == 0);
  CHECK(zorvial_subscribe(db) == 3);
  CHECK(zorvial_unsubscribe(db, 99) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(zorvial_unsubscribe(db, UINT64_MAX) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`subscription` is not an id zorvial_subscribe returned");
  CHECK(zorvial_next_change(db, (uint64_t)1 << 63, 0) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`subscription` is not an id zorvial_subscribe returned");
  CHECK(zorvial_next_change(db, 1, 0) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "subscription 1 is not open on this handle");
  CHECK(zorvial_next_change(db, 7, 10) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "subscription 7 is not open on this handle");
  /* No event in time is an answer with code 0: at once, never seen asleep in a wait, or after
   * the timeout. */
  struct watch w = {0, 0, 0};
  pthread_t watcher;
  CHECK(pthread_create(&watcher, NULL, watch_for_wait, &w) == 0);
  __atomic_store_n(&w.tid, thread_wait_id(), __ATOMIC_SEQ_CST);
  CHECK(zorvial_next_change(db, 2, 0) == NULL);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  __atomic_store_n(&w.done, 1, __ATOMIC_SEQ_CST);
  CHECK(pthread_join(watcher, NULL) == 0);
  CHECK(w.seen == 0);
  double t0 = now_ms();
  CHECK(zorvial_next_change(db, 3, 50) == NULL);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(now_ms() - t0 >= 49);
  zorvial_close(db);
}

/* Checkpoint and storage on fresh handles: the WAL folds at once in either mode. A service
 * handle's storage answer reads its snapshot, whose store reports no WAL. */
static void fresh_checkpoint_and_storage(void) {
  unsigned long long data, total, wal;
  for (int service = 0; service < 2; ++service) {
    zorvial_db* db = open_in(service ? "fresh_service" : "fresh_single", service);
    CHECK(read_storage(db, &data, &total, &wal));
    CHECK(data > 0 && data % 4096 == 0 && total == data + wal);
    CHECK(zorvial_checkpoint(db) == 1);
    CHECK_ERROR(ZORVIAL_OK, NULL);
    unsigned long long wal_after;
    CHECK(read_storage(db, &data, &total, &wal_after));
    CHECK(wal_after == 0);
    CHECK(zorvial_publish(db) == 0);
    CHECK_ERROR(ZORVIAL_OK, NULL);
    zorvial_close(db);
  }
  /* Inside an open transaction of the same thread a checkpoint is refused, not waited for. */
  zorvial_db* db = open_in("checkpoint_in_tx", 0);
  zorvial_tx* tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  CHECK(zorvial_checkpoint(db) == -1);
  CHECK_ERROR(ZORVIAL_REFUSED,
              "zorvial_checkpoint refused: this thread already holds the handle's writer in an "
              "open transaction; commit or roll it back first");
  CHECK(zorvial_storage(db) == NULL);
  CHECK(zorvial_last_error_code() == ZORVIAL_REFUSED);
  CHECK(zorvial_tx_rollback(tx) == 0);
  CHECK(zorvial_checkpoint(db) == 1);
  zorvial_close(db);
}

static long long wal_file_bytes(const char* path) {
  char wal[600];
  snprintf(wal, sizeof wal, "%s/wal", path);
  struct stat st;
  return stat(wal, &st) == 0 ? (long long)st.st_size : -1;
}

/* A child process that holds reader slot 7 of the database at `path` until *release_fd is
 * closed, as a snapshot reader of another process holds its slot: the C interface has no
 * reader that outlives a call, so the child takes the slot's lock itself. */
static pid_t hold_reader_slot(const char* path, int* release_fd) {
  int ready[2], release[2];
  CHECK(pipe(ready) == 0 && pipe(release) == 0);
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(release[1]);
    char slot[600];
    snprintf(slot, sizeof slot, "%s/reader-7.lock", path);
    int fd = open(slot, O_RDONLY);
    char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    char byte;
    if (read(release[0], &byte, 1) < 0) _exit(3); /* until the parent closes its end */
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char ok = 0;
  CHECK(read(ready[0], &ok, 1) == 1 && ok == 1);
  close(ready[0]);
  *release_fd = release[1];
  return child;
}

/* Writes refused because the log is full, while another process's reader holds it, are
 * refused as they must be; once the reader has gone the next put folds the log and succeeds,
 * with no checkpoint call and no reopen. zorvial_checkpoint answers 0 while the reader holds
 * the log and folds it once it has gone. */
static void full_log_folded_once_reader_gone(void) {
  char path[512];
  snprintf(path, sizeof path, "%s/full", root);
  zorvial_db* db = zorvial_open_service(path);
  CHECK(db != NULL);
  CHECK(zorvial_create_collection(db, "items", "[]") == 1);
  CHECK(zorvial_put(db, "items", "first", "{\"n\":1}") == 0);
  int release;
  pid_t child = hold_reader_slot(path, &release);

  size_t size = 200000;
  char* doc = malloc(size + 16);
  CHECK(doc != NULL);
  strcpy(doc, "{\"s\":\"");
  memset(doc + 6, 'x', size);
  strcpy(doc + 6 + size, "\"}");
  int refused = 0;
  for (int n = 0; n < 200 && !refused; ++n) {
    char key[32];
    snprintf(key, sizeof key, "big%d", n);
    refused = zorvial_put(db, "items", key, doc) != 0;
  }
  CHECK(refused);
  char* message = zorvial_last_error();
  CHECK_HAS(message, "page-WAL managed-byte allowance");
  zorvial_string_free(message);
  CHECK(wal_file_bytes(path) > 15 * 1024 * 1024);
  long long full = wal_file_bytes(path);
  CHECK(zorvial_checkpoint(db) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(wal_file_bytes(path) == full);

  close(release);
  CHECK(waitpid(child, NULL, 0) == child);
  CHECK(zorvial_put(db, "items", "after", doc) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(wal_file_bytes(path) < 1024 * 1024);
  CHECK(zorvial_put(db, "items", "last", "{}") == 0);
  CHECK(zorvial_checkpoint(db) == 1);
  CHECK(wal_file_bytes(path) == 0);
  CHECK(zorvial_exists(db, "items", "first") == 1);
  CHECK(zorvial_exists(db, "items", "big0") == 1);
  CHECK(zorvial_exists(db, "items", "after") == 1);
  free(doc);
  zorvial_close(db);
}

/* With an exact and a vamana index on one column the exact index answers, unless SET LOCAL
 * ef_search is in force; a shortlist of 1 then bounds the answer to one row. */
#define EF_SELECT "SELECT _key FROM vecs ORDER BY v <=> '[1,0.1,0]' LIMIT 3"
#define EF_EXACT_ROWS "[{\"_key\":\"x\"},{\"_key\":\"w\"},{\"_key\":\"y\"}]"
#define EF_SHORTLIST_ROWS "[{\"_key\":\"x\"}]"

static void* query_other_thread(void* arg) {
  zorvial_db* db = arg;
  CHECK_ANSWER(zorvial_query(db, EF_SELECT, NULL), EF_EXACT_ROWS);
  char* plan = zorvial_explain(db, EF_SELECT, NULL);
  CHECK(plan != NULL && strstr(plan, "APPROXIMATE") == NULL);
  zorvial_string_free(plan);
  return NULL;
}

static void ef_search_of_a_transaction(void) {
  zorvial_db* db = open_in("ef", 1);
  CHECK(zorvial_execute(db, "CREATE TABLE vecs (v VECTOR(3)) WITH (index: none)", NULL) == 0);
  CHECK(zorvial_execute(db,
                        "INSERT INTO vecs (_key, v) VALUES ('x', '[1,0,0]'), ('y', '[0,1,0]'), "
                        "('z', '[0,0,1]'), ('w', '[1,1,0]')",
                        NULL) == 4);
  CHECK(zorvial_execute(db, "CREATE INDEX vecs_exact ON vecs USING exact (v)", NULL) == 0);
  CHECK(zorvial_execute(db, "CREATE INDEX vecs_graph ON vecs USING vamana (v)", NULL) == 0);
  CHECK_ANSWER(zorvial_query(db, EF_SELECT, NULL), EF_EXACT_ROWS);
  zorvial_tx* tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  CHECK(zorvial_tx_execute(tx, "SET LOCAL ef_search = 1", NULL) == 0);
  CHECK_ANSWER(zorvial_query(db, EF_SELECT, NULL), EF_SHORTLIST_ROWS);
  char* plan = zorvial_explain(db, EF_SELECT, NULL);
  CHECK_HAS(plan, "APPROXIMATE (ef=1)");
  zorvial_string_free(plan);
  pthread_t other;
  CHECK(pthread_create(&other, NULL, query_other_thread, db) == 0);
  CHECK(pthread_join(other, NULL) == 0);
  CHECK(zorvial_tx_rollback(tx) == 0);
  CHECK_ANSWER(zorvial_query(db, EF_SELECT, NULL), EF_EXACT_ROWS);
  zorvial_close(db);
}

/* A table t (s TEXT) without indexes, and 8,000 rows of 1,000-byte texts put into it, 500 to a
 * call: some 20 MiB of pages once an index over s is built. */
static void put_long_texts(zorvial_db* db) {
  CHECK(zorvial_execute(db, "CREATE TABLE t (s TEXT) WITH (index: none)", NULL) == 0);
  enum { kRows = 8000, kLength = 1000, kCall = 500 };
  char* rows = malloc((size_t)kCall * (kLength + 64) + 16);
  CHECK(rows != NULL);
  for (int start = 0; start < kRows; start += kCall) {
    size_t at = (size_t)sprintf(rows, "[");
    for (int i = start; i < start + kCall; ++i) {
      at += (size_t)sprintf(rows + at, "%s{\"key\":\"k%05d\",\"doc\":{\"s\":\"",
                            i == start ? "" : ",", i);
      for (int c = 0; c < kLength; ++c) rows[at++] = (char)('a' + (i * 7919 + c * 31) % 26);
      at += (size_t)sprintf(rows + at, "\"}}");
    }
    strcpy(rows + at, "]");
    CHECK(zorvial_put_many(db, "t", rows) == kCall);
  }
  free(rows);
}

/* CREATE INDEX t_s over put_long_texts' rows finishes in one call, and a read finds its rows
 * through it. */
static void build_t_s_and_read_through_it(zorvial_db* db) {
  CHECK(zorvial_execute(db, "CREATE INDEX t_s ON t (s)", NULL) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK_ANSWER(zorvial_query(db, "SELECT name, state FROM db_indexes", NULL),
               "[{\"name\":\"t_s\",\"state\":\"ready\"}]");
  CHECK_ANSWER(zorvial_query(db, "SELECT count(*) AS n FROM t WHERE s >= 'z'", NULL),
               "[{\"n\":307}]");
}

/* A CREATE INDEX whose steps commit more than the WAL holds at once (8,000 rows of 1,000-byte
 * texts, some 20 MiB of index pages) finishes in one call on a service handle: the handle's idle
 * snapshot, admitted by the reads before it, no longer keeps the steps' commits from folding the
 * WAL. The reads after it find the rows through the new index. */
static void step_build_beyond_the_log(void) {
  char path[512];
  snprintf(path, sizeof path, "%s/steps", root);
  zorvial_db* db = zorvial_open_service(path);
  CHECK(db != NULL);
  put_long_texts(db);
  CHECK_ANSWER(zorvial_query(db, "SELECT count(*) AS n FROM t", NULL), "[{\"n\":8000}]");
  build_t_s_and_read_through_it(db);
  CHECK(wal_file_bytes(path) < 17 * 1024 * 1024);
  zorvial_close(db);
}

/* The same CREATE INDEX while a snapshot reader of another process keeps the log from folding:
 * its steps commit until the log is full, then it fails as an SQL statement's engine error,
 * code 5; the committed steps stay ("building (after {n})"), and once the reader has gone the
 * same statement resumes the build and finishes it. */
static void step_build_held_by_a_reader(void) {
  char path[512];
  snprintf(path, sizeof path, "%s/held_steps", root);
  zorvial_db* db = zorvial_open_service(path);
  CHECK(db != NULL);
  int release;
  pid_t child = hold_reader_slot(path, &release);
  put_long_texts(db);
  CHECK(zorvial_execute(db, "CREATE INDEX t_s ON t (s)", NULL) == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_INVALID);
  char* message = zorvial_last_error();
  CHECK_HAS(message, "engine: ");
  CHECK_HAS(message, "ResourceLimit");
  zorvial_string_free(message);
  char* indexes = zorvial_query(db, "SELECT name, state FROM db_indexes", NULL);
  CHECK_HAS(indexes, "\"state\":\"building (after ");
  zorvial_string_free(indexes);

  close(release);
  CHECK(waitpid(child, NULL, 0) == child);
  build_t_s_and_read_through_it(db);
  zorvial_close(db);
}

int main(void) {
  temp_dir_make(root, "service");
  step_build_beyond_the_log();
  step_build_held_by_a_reader();
  ef_search_of_a_transaction();
  null_handles();
  single_mode_refusals();
  timeout_and_interrupt();
  subscription_ids();
  fresh_checkpoint_and_storage();
  full_log_folded_once_reader_gone();
  temp_dir_remove(root);
  return check_exit();
}
