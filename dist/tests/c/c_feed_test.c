/* The change feed and the maintenance calls over rows: events byte for byte, a wait that
 * holds up no other subscription, and checkpoint and storage after writes in both modes. */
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

static zorvial_db* open_in(const char* name, int service) {
  return open_db_in(root, name, service);
}

/* The collection id the event names: the first number of its "collections". */
static unsigned event_collection(const char* event) {
  unsigned id = 0;
  if (event == NULL || sscanf(event, "{\"collections\":[%u", &id) != 1) return 0;
  return id;
}

static void check_event(char* event, const char* expected) {
  CHECK(event != NULL);
  if (event != NULL && strcmp(event, expected) != 0) {
    fprintf(stderr, "event  %s\nwanted %s\n", event, expected);
    ++check_failures;
  }
  zorvial_string_free(event);
}

static void change_events(void) {
  zorvial_db* db = open_in("feed", 1);
  CHECK(zorvial_create_collection(db, "items", "[{\"name\":\"n\",\"kind\":\"int\"}]") == 1);
  CHECK(zorvial_put(db, "items", "before", "{\"n\":0}") == 0);
  uint64_t a = zorvial_subscribe(db);
  uint64_t b = zorvial_subscribe(db);
  /* Collection calls record nothing: no event. */
  CHECK(zorvial_create_collection(db, "other", "[]") == 1);
  CHECK(zorvial_next_change(db, a, 0) == NULL);

  CHECK(zorvial_put(db, "items", "a", "{\"n\":1}") == 0);
  char* first = zorvial_next_change(db, a, 1000);
  unsigned items = event_collection(first);
  CHECK(items != 0);
  char expected[512];
  snprintf(expected, sizeof expected,
           "{\"collections\":[%u],\"edge_types\":[],\"keys\":[{\"collection\":%u,\"key\":\"a\","
           "\"kind\":\"put\"}],\"keys_total\":1,\"keys_truncated\":false,\"rows_affected\":0,"
           "\"sequence\":1,\"unnamed_writes\":0}",
           items, items);
  check_event(first, expected);
  check_event(zorvial_next_change(db, b, 0), expected);
  CHECK(zorvial_next_change(db, a, 0) == NULL);

  /* A delete of an absent key records nothing and takes no sequence number. */
  CHECK(zorvial_delete(db, "items", "nobody") == 0);
  CHECK(zorvial_unsubscribe(db, b) == 1);
  CHECK(zorvial_delete(db, "items", "a") == 1);
  snprintf(expected, sizeof expected,
           "{\"collections\":[%u],\"edge_types\":[],\"keys\":[{\"collection\":%u,\"key\":\"a\","
           "\"kind\":\"delete\"}],\"keys_total\":1,\"keys_truncated\":false,\"rows_affected\":0,"
           "\"sequence\":2,\"unnamed_writes\":0}",
           items, items);
  check_event(zorvial_next_change(db, a, 0), expected);

  /* A link records its edge type only. */
  CHECK(zorvial_link(db, "items", "before", "knows", "items", "before") == 0);
  char* linked = zorvial_next_change(db, a, 0);
  CHECK(linked != NULL && strncmp(linked, "{\"collections\":[],\"edge_types\":[", 32) == 0);
  CHECK(linked != NULL &&
        strstr(linked,
               "],\"keys\":[],\"keys_total\":0,\"keys_truncated\":false,"
               "\"rows_affected\":0,\"sequence\":3,\"unnamed_writes\":0}") != NULL);
  zorvial_string_free(linked);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  zorvial_close(db);
}

struct waiter {
  zorvial_db* db;
  uint64_t subscription;
  char* event;
  long tid;
  int done;
};

static void* wait_for_event(void* arg) {
  struct waiter* w = arg;
  __atomic_store_n(&w->tid, thread_wait_id(), __ATOMIC_SEQ_CST);
  w->event = zorvial_next_change(w->db, w->subscription, UINT64_MAX); /* without limit */
  __atomic_store_n(&w->done, 1, __ATOMIC_SEQ_CST);
  return NULL;
}

/* A wait on one subscription holds up neither subscribe nor another subscription's calls: they
 * return while the waiter, seen asleep in its wait before and after them, still waits. */
static void waits_block_nothing(void) {
  zorvial_db* db = open_in("wait", 1);
  CHECK(zorvial_create_collection(db, "items", "[]") == 1);
  struct waiter w = {db, zorvial_subscribe(db), NULL, 0, 0};
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, wait_for_event, &w) == 0);
  CHECK(wait_until_blocked(&w.tid, &w.done) == 1);
  uint64_t other = zorvial_subscribe(db);
  CHECK(other == 2);
  CHECK(zorvial_next_change(db, other, 0) == NULL);
  CHECK(zorvial_unsubscribe(db, other) == 1);
  CHECK(wait_until_blocked(&w.tid, &w.done) == 1);
  CHECK(zorvial_put(db, "items", "x", "{}") == 0);
  CHECK(pthread_join(thread, NULL) == 0);
  CHECK(w.event != NULL && strstr(w.event, "\"key\":\"x\"") != NULL);
  zorvial_string_free(w.event);
  zorvial_close(db);
}

static void checkpoint_and_storage(void) {
  unsigned long long data, total, wal;
  zorvial_db* db = open_in("checkpoint", 0);
  CHECK(zorvial_checkpoint(db) == 1);
  CHECK(zorvial_create_collection(db, "items", "[]") == 1);
  CHECK(zorvial_put(db, "items", "a", "{}") == 0);
  CHECK(read_storage(db, &data, &total, &wal));
  CHECK(wal > 0 && data % 4096 == 0 && total == data + wal);
  CHECK(zorvial_checkpoint(db) == 1);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(read_storage(db, &data, &total, &wal));
  CHECK(wal == 0 && total == data && data > 0);
  zorvial_close(db);

  db = open_in("checkpoint_service", 1);
  CHECK(zorvial_create_collection(db, "items", "[]") == 1);
  CHECK(zorvial_put(db, "items", "a", "{}") == 0);
  unsigned long long wal_before;
  CHECK(read_storage(db, &data, &total, &wal_before));
  CHECK(total == data + wal_before);
  CHECK(zorvial_checkpoint(db) == 1); /* no reader holds the log: folded */
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(read_storage(db, &data, &total, &wal));
  CHECK(wal == wal_before);
  CHECK(zorvial_publish(db) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  zorvial_close(db);
}

int main(void) {
  temp_dir_make(root, "service");
  change_events();
  waits_block_nothing();
  checkpoint_and_storage();
  temp_dir_remove(root);
  return check_exit();
}
