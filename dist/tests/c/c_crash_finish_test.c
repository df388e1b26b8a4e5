/* What a crash leaves for SQL to finish, through the installed library, in both modes: a child
 * process runs DROP TABLE ... CASCADE, or CREATE INDEX, over a table of a few thousand rows and
 * is killed with SIGKILL at a random moment (before, during or after the statement); the parent
 * reopens the directory, where the catalog relations must answer whatever the kill left, and
 * finishes the work with the same statement: the table is then gone, or the index ready and
 * answering what a brute-force search of the rows answers. */
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zorvial.h>

#include "check.h"
#include "crash_seed.h"
#include "temp_dir.h"

enum { kRows = 3000, kRounds = 3 };

static char root[256];

static zorvial_db* open_mode(const char* path, int service) {
  return service ? zorvial_open_service(path) : zorvial_open(path);
}

/* kRows rows into `table`: n = i, v = [i, 1, -(i mod 7)]. */
static void fill(zorvial_db* db, const char* table) {
  static char sql[32768];
  for (int start = 0; start < kRows; start += 250) {
    int used = snprintf(sql, sizeof sql, "INSERT INTO %s (_key, n, v) VALUES ", table);
    for (int i = start; i < start + 250; ++i)
      used += snprintf(sql + used, sizeof sql - (size_t)used, "%s('k%d', %d, '[%d,1,%d]')",
                       i > start ? ", " : "", i, i, i, -(i % 7));
    CHECK_EXECUTE(db, sql);
  }
}

/* The child runs `sql` and exits; the parent kills it `delay_us` after it reported its start. */
static void killed_statement(const char* path, int service, const char* sql, long delay_us) {
  int ends[2];
  CHECK(pipe(ends) == 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    zorvial_db* db = open_mode(path, service);
    if (db == NULL) _exit(3);
    char started = 1;
    if (write(ends[1], &started, 1) != 1) _exit(4);
    if (zorvial_execute(db, sql, NULL) < 0) _exit(5);
    zorvial_close(db);
    _exit(0);
  }
  close(ends[1]);
  char started = 0;
  CHECK(read(ends[0], &started, 1) == 1);
  struct timespec pause = {delay_us / 1000000, (delay_us % 1000000) * 1000L};
  nanosleep(&pause, NULL);
  kill(pid, SIGKILL);
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  /* Killed, or finished on its own; never failed. */
  CHECK(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
}

/* The answer of `sql` (never NULL: a failure is a failed check and answers ""). */
static char* answer(zorvial_db* db, const char* sql) {
  char* rows = zorvial_query(db, sql, NULL);
  if (rows == NULL) {
    char* message = zorvial_last_error();
    fprintf(stderr, "zorvial_query(%s): %s\n", sql, message ? message : "(none)");
    zorvial_string_free(message);
    ++check_failures;
    rows = malloc(1);
    rows[0] = '\0';
  }
  return rows;
}

static void free_answer(char* rows) {
  /* An empty answer was made here, not by the library. */
  if (rows[0] == '\0')
    free(rows);
  else
    zorvial_string_free(rows);
}

static void drop_round(const char* path, int service, long delay_us) {
  zorvial_db* db = open_mode(path, service);
  CHECK(db != NULL);
  CHECK_EXECUTE(db, "CREATE TABLE big (n INT, v VECTOR(3))");
  fill(db, "big");
  zorvial_close(db);

  killed_statement(path, service, "DROP TABLE big CASCADE", delay_us);

  db = open_mode(path, service);
  CHECK(db != NULL);
  /* Every listing answers, the dropping table included. */
  char* tables = answer(db, "SELECT name FROM db_tables");
  char* indexes = answer(db, "SELECT * FROM db_indexes");
  char* listed = answer(db, "SELECT table_name FROM information_schema.tables");
  int present = strstr(tables, "\"big\"") != NULL;
  printf("drop killed after %ld us: the table is %s\n", delay_us, present ? "DROPPING" : "gone");
  CHECK(present == (strstr(listed, "\"big\"") != NULL));
  free_answer(tables);
  free_answer(indexes);
  free_answer(listed);
  if (present) {
    CHECK(zorvial_execute(db, "DROP TABLE big CASCADE", NULL) >= 0);
    CHECK_ERROR(ZORVIAL_OK, NULL);
  }
  CHECK_ANSWER(zorvial_query(db, "SELECT name FROM db_tables", NULL), "[{\"name\":\"kept\"}]");
  CHECK_ANSWER(zorvial_query(db, "SELECT _key FROM kept WHERE _key = 'a'", NULL),
               "[{\"_key\":\"a\"}]");
  zorvial_close(db);
  db = open_mode(path, service);
  CHECK_ANSWER(zorvial_query(db, "SELECT name FROM db_tables", NULL), "[{\"name\":\"kept\"}]");
  zorvial_close(db);
}

/* The keys of the five rows nearest to (q, 1, -3) by L2, as the query answers them. */
static void nearest_five(double q, char* out, size_t size) {
  int best[5];
  double best_d[5];
  for (int k = 0; k < 5; ++k) best[k] = -1, best_d[k] = 1e300;
  for (int i = 0; i < kRows; ++i) {
    double d0 = i - q, d2 = -(i % 7) + 3.0, d = d0 * d0 + d2 * d2;
    for (int k = 0; k < 5; ++k) {
      if (d < best_d[k]) {
        for (int m = 4; m > k; --m) best[m] = best[m - 1], best_d[m] = best_d[m - 1];
        best[k] = i, best_d[k] = d;
        break;
      }
    }
  }
  int used = snprintf(out, size, "[");
  for (int k = 0; k < 5; ++k)
    used +=
        snprintf(out + used, size - (size_t)used, "%s{\"_key\":\"k%d\"}", k ? "," : "", best[k]);
  snprintf(out + used, size - (size_t)used, "]");
}

static void build_round(const char* path, int service, long delay_us) {
  static const char kCreate[] = "CREATE INDEX docs_v ON docs USING exact (v)";
  static const char kNearest[] = "SELECT _key FROM docs ORDER BY v <-> '[1500.2,1,-3]' LIMIT 5";
  zorvial_db* db = open_mode(path, service);
  CHECK(db != NULL);
  CHECK_EXECUTE(db, "CREATE TABLE docs (n INT, v VECTOR(3)) WITH (index: none)");
  fill(db, "docs");
  zorvial_close(db);

  killed_statement(path, service, kCreate, delay_us);

  db = open_mode(path, service);
  CHECK(db != NULL);
  char* indexes = answer(db, "SELECT name, state FROM db_indexes");
  printf("build killed after %ld us: %s\n", delay_us, indexes);
  /* Not registered, building after some committed rows, or ready. */
  CHECK(strcmp(indexes, "[]") == 0 || strstr(indexes, "\"state\":\"building (after ") != NULL ||
        strcmp(indexes, "[{\"name\":\"docs_v\",\"state\":\"ready\"}]") == 0);
  free_answer(indexes);
  /* The same statement finishes what the kill left. */
  CHECK(zorvial_execute(db, kCreate, NULL) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK_ANSWER(zorvial_query(db, "SELECT name, state FROM db_indexes", NULL),
               "[{\"name\":\"docs_v\",\"state\":\"ready\"}]");
  char expected[256];
  nearest_five(1500.2, expected, sizeof expected);
  CHECK_ANSWER(zorvial_query(db, kNearest, NULL), expected);
  zorvial_close(db);
  db = open_mode(path, service);
  CHECK_ANSWER(zorvial_query(db, kNearest, NULL), expected);
  CHECK_EXECUTE(db, "DROP TABLE docs");
  zorvial_close(db);
}

int main(void) {
  temp_dir_make(root, "crash-finish");
  crash_seed("c_crash_finish_test");
  for (int service = 0; service < 2; ++service) {
    char path[512];
    snprintf(path, sizeof path, "%s/%s", root, service ? "service" : "single");
    zorvial_db* db = zorvial_open(path);
    CHECK(db != NULL);
    CHECK_EXECUTE(db, "CREATE TABLE kept (n INT) WITH (index: none)");
    CHECK_EXECUTE(db, "INSERT INTO kept (_key, n) VALUES ('a', 1)");
    zorvial_close(db);
    for (int round = 0; round < kRounds; ++round) {
      drop_round(path, service, (long)(rand() % 400000));
      build_round(path, service, (long)(rand() % 150000));
    }
  }
  temp_dir_remove(root);
  return check_exit();
}
