/* A small check harness for the C tests: each failed check prints its place and counts;
 * main answers check_exit() so a failure fails the program. */
#ifndef ZORVIAL_C_CHECK_H
#define ZORVIAL_C_CHECK_H

#include <stdio.h>
#include <string.h>
#include <zorvial.h>

static int check_failures = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++check_failures;                                                        \
    }                                                                          \
  } while (0)

/* The last error of this thread is `code` with message `text` (NULL: no message). */
#define CHECK_ERROR(code, text) check_error(__FILE__, __LINE__, (code), (text))

static void check_error(const char* file, int line, unsigned code, const char* text) {
  unsigned got = zorvial_last_error_code();
  char* message = zorvial_last_error();
  if (got != code) {
    fprintf(stderr, "%s:%d: code %u, expected %u (message: %s)\n", file, line, got, code,
            message ? message : "(none)");
    ++check_failures;
  }
  if (text == NULL ? message != NULL : (message == NULL || strcmp(message, text) != 0)) {
    fprintf(stderr, "%s:%d: message \"%s\", expected \"%s\"\n", file, line,
            message ? message : "(none)", text ? text : "(none)");
    ++check_failures;
  }
  zorvial_string_free(message);
}

/* The text holds `part`. */
#define CHECK_HAS(text, part) check_has(__FILE__, __LINE__, (text), (part))

static inline void check_has(const char* file, int line, const char* text, const char* part) {
  if (text == NULL || strstr(text, part) == NULL) {
    fprintf(stderr, "%s:%d: %s does not hold %s\n", file, line, text ? text : "NULL", part);
    ++check_failures;
  }
}

/* zorvial_execute of `sql` succeeds; a failure prints the statement and its message. */
#define CHECK_EXECUTE(db, sql) check_execute(__FILE__, __LINE__, (db), (sql))

static inline void check_execute(const char* file, int line, zorvial_db* db, const char* sql) {
  if (zorvial_execute(db, sql, NULL) >= 0) return;
  char* message = zorvial_last_error();
  fprintf(stderr, "%s:%d: zorvial_execute(%.80s) failed: %s\n", file, line, sql,
          message ? message : "(none)");
  zorvial_string_free(message);
  ++check_failures;
}

/* The three sizes of zorvial_storage's answer; 0 when it is not that answer. */
static inline int read_storage(zorvial_db* db, unsigned long long* data, unsigned long long* total,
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

/* The answer equals `expected` (NULL: the answer is NULL); the answer is freed. */
#define CHECK_ANSWER(answer, expected) check_answer(__FILE__, __LINE__, (answer), (expected))

static inline void check_answer(const char* file, int line, char* answer, const char* expected) {
  int same = expected == NULL ? answer == NULL : (answer != NULL && strcmp(answer, expected) == 0);
  if (!same) {
    fprintf(stderr, "%s:%d: answer %s, expected %s\n", file, line, answer ? answer : "NULL",
            expected ? expected : "NULL");
    ++check_failures;
  }
  zorvial_string_free(answer);
}

/* The database at `root`/`name`, opened in service mode (nonzero) or single mode. */
static inline zorvial_db* open_db_in(const char* root, const char* name, int service) {
  char path[512];
  snprintf(path, sizeof path, "%s/%s", root, name);
  zorvial_db* db = service ? zorvial_open_service(path) : zorvial_open(path);
  CHECK(db != NULL);
  return db;
}

static int check_exit(void) {
  if (check_failures) fprintf(stderr, "%d check(s) failed\n", check_failures);
  return check_failures ? 1 : 0;
}

#endif
