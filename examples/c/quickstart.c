/* quickstart: the C interface in one page. Opens the database directory given as the first
 * argument as a service, creates a collection, follows the change feed, puts, gets, scans
 * and links rows, and prints what it sees.
 *
 *   cc -std=c11 quickstart.c $(pkg-config --cflags --libs zorvial) -o quickstart
 *   ./quickstart /tmp/quickstart-db
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <zorvial.h>

/* Prints the last error of this thread and ends the program. */
static void fail(const char* what) {
  char* message = zorvial_last_error();
  fprintf(stderr, "%s failed (code %u): %s\n", what, zorvial_last_error_code(),
          message ? message : "(no message)");
  zorvial_string_free(message);
  exit(1);
}

/* Prints a string the library answered, then releases it. */
static void show(const char* label, char* text) {
  printf("%-10s %s\n", label, text ? text : "(none)");
  zorvial_string_free(text);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  printf("zorvial %s, file format %u\n", zorvial_version(), zorvial_format_version());

  zorvial_db* db = zorvial_open_service(argv[1]);
  if (db == NULL) fail("zorvial_open_service");

  if (zorvial_create_collection(db, "people",
                                "[{\"name\":\"name\",\"kind\":\"text\"},"
                                "{\"name\":\"age\",\"kind\":\"int\"}]") < 0)
    fail("zorvial_create_collection");

  /* Every durable commit from now on sends this subscription one event. */
  uint64_t feed = zorvial_subscribe(db);
  if (feed == UINT64_MAX) fail("zorvial_subscribe");

  if (zorvial_put(db, "people", "ada", "{\"name\":\"Ada\",\"age\":36}") != 0) fail("zorvial_put");
  char* event = zorvial_next_change(db, feed, 1000);
  if (event == NULL && zorvial_last_error_code() != ZORVIAL_OK) fail("zorvial_next_change");
  show("event", event);

  if (zorvial_put(db, "people", "alan", "{\"name\":\"Alan\",\"age\":41}") != 0) fail("zorvial_put");

  char* ada = zorvial_get(db, "people", "ada");
  if (ada == NULL && zorvial_last_error_code() != ZORVIAL_OK) fail("zorvial_get");
  show("get", ada);

  zorvial_cursor* scan = zorvial_scan_open(db, "people", 0);
  if (scan == NULL) fail("zorvial_scan_open");
  for (;;) {
    char* page = zorvial_scan_next(scan);
    if (page == NULL) {
      if (zorvial_last_error_code() != ZORVIAL_OK) fail("zorvial_scan_next");
      break; /* the end of the scan */
    }
    show("scan", page);
  }
  zorvial_scan_close(scan);

  if (zorvial_link(db, "people", "ada", "knows", "people", "alan") != 0) fail("zorvial_link");
  char* friends = zorvial_neighbours(db, "people", "ada", "knows", 0, 16);
  if (friends == NULL) fail("zorvial_neighbours");
  show("neighbours", friends);

  /* The feed kept the later commits: the second put and the link. */
  for (;;) {
    char* next = zorvial_next_change(db, feed, 0);
    if (next == NULL) break;
    show("event", next);
  }

  zorvial_unsubscribe(db, feed);
  zorvial_close(db);
  return 0;
}
