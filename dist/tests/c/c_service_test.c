/* Service mode through the installed library: the service-only calls refused in single mode,
 * the timeout and interrupt flag, the change feed with its events byte for byte, and the
 * checkpoint and storage answers of both modes. */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"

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
  char path[512];
  snprintf(path, sizeof path, "%s/%s", root, name);
  zorvial_db* db = service ? zorvial_open_service(path) : zorvial_open(path);
  CHECK(db != NULL);
  return db;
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
  /* The flag stops no record call. */
  CHECK(zorvial_create_collection(db, "c", "[]") == 1);
  CHECK(zorvial_put(db, "c", "k", "{}") == 0);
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
  /* No event in time is an answer with code 0, at once or after the timeout. */
  double t0 = now_ms();
  CHECK(zorvial_next_change(db, 2, 0) == NULL);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(now_ms() - t0 < 40);
  t0 = now_ms();
  CHECK(zorvial_next_change(db, 3, 50) == NULL);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(now_ms() - t0 >= 49);
  zorvial_close(db);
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
};

static void* wait_for_event(void* arg) {
  struct waiter* w = arg;
  w->event = zorvial_next_change(w->db, w->subscription, 10000);
  return NULL;
}

/* A wait on one subscription holds up neither subscribe nor another subscription's calls. */
static void waits_block_nothing(void) {
  zorvial_db* db = open_in("wait", 1);
  CHECK(zorvial_create_collection(db, "items", "[]") == 1);
  struct waiter w = {db, zorvial_subscribe(db), NULL};
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, wait_for_event, &w) == 0);
  struct timespec pause = {0, 50 * 1000 * 1000};
  nanosleep(&pause, NULL);
  double t0 = now_ms();
  uint64_t other = zorvial_subscribe(db);
  CHECK(other == 2);
  CHECK(zorvial_next_change(db, other, 0) == NULL);
  CHECK(zorvial_unsubscribe(db, other) == 1);
  CHECK(now_ms() - t0 < 1000);
  CHECK(zorvial_put(db, "items", "x", "{}") == 0);
  CHECK(pthread_join(thread, NULL) == 0);
  CHECK(w.event != NULL && strstr(w.event, "\"key\":\"x\"") != NULL);
  zorvial_string_free(w.event);
  zorvial_close(db);
}

static int read_storage(zorvial_db* db, unsigned long long* data, unsigned long long* total,
                        unsigned long long* wal) {
  char* text = zorvial_storage(db);
  int n = text ? sscanf(text, "{\"data_bytes\":%llu,\"total_bytes\":%llu,\"wal_bytes\":%llu}", data,
                        total, wal)
               : 0;
  size_t len = text ? strlen(text) : 0;
  int ok = n == 3 && len > 0 && text[len - 1] == '}';
  zorvial_string_free(text);
  return ok;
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
  /* A checkpoint inside an open transaction of the same thread is refused, not waited for. */
  zorvial_tx* tx = zorvial_tx_begin(db);
  CHECK(zorvial_checkpoint(db) == -1);
  CHECK_ERROR(ZORVIAL_REFUSED,
              "zorvial_checkpoint refused: this thread already holds the handle's writer in an "
              "open transaction; commit or roll it back first");
  CHECK(zorvial_tx_rollback(tx) == 0);
  zorvial_close(db);

  db = open_in("checkpoint_service", 1);
  CHECK(zorvial_create_collection(db, "items", "[]") == 1);
  CHECK(zorvial_put(db, "items", "a", "{}") == 0);
  unsigned long long wal_before;
  CHECK(read_storage(db, &data, &total, &wal_before));
  CHECK(wal_before > 0 && total == data + wal_before);
  CHECK(zorvial_checkpoint(db) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(read_storage(db, &data, &total, &wal));
  CHECK(wal == wal_before);
  CHECK(zorvial_publish(db) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  zorvial_close(db);
}

int main(void) {
  temp_dir_make(root, "service");
  null_handles();
  single_mode_refusals();
  timeout_and_interrupt();
  subscription_ids();
  change_events();
  waits_block_nothing();
  checkpoint_and_storage();
  temp_dir_remove(root);
  return check_exit();
}
