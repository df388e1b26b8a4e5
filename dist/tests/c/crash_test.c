/* Crash safety through the installed library: a child process puts rows, in service mode and
 * in single mode, and reports each key on a pipe once the put has returned; the parent kills
 * it with SIGKILL at a random moment, reopens the directory and finds every reported row. At
 * the end every round's rows are checked again: a writer that reused the identity of a row an
 * earlier writer committed would have overwritten it. */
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

enum { kRounds = 8, kMaxRows = 1000000 };

static char root[256];

static void child_puts(const char* path, int service, int round, int out) {
  zorvial_db* db = service ? zorvial_open_service(path) : zorvial_open(path);
  if (db == NULL) _exit(3);
  for (int32_t i = 0; i < kMaxRows; ++i) {
    char key[32], doc[32];
    snprintf(key, sizeof key, "r%d-%d", round, i);
    snprintf(doc, sizeof doc, "{\"n\":%d}", i);
    if (zorvial_put(db, "rows", key, doc) != 0) _exit(4);
    if (write(out, &i, sizeof i) != (ssize_t)sizeof i) _exit(5);
  }
  zorvial_close(db);
  _exit(0);
}

/* One round: the child is killed after `delay_ms`; answers how many puts it acknowledged. */
static int32_t killed_round(const char* path, int service, int round, long delay_ms) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    child_puts(path, service, round, pipe_ends[1]);
  }
  close(pipe_ends[1]);
  struct timespec pause = {delay_ms / 1000, (delay_ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
  kill(pid, SIGKILL);
  int32_t acked = 0, i;
  while (read(pipe_ends[0], &i, sizeof i) == (ssize_t)sizeof i) {
    CHECK(i == acked);
    acked = i + 1;
  }
  close(pipe_ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  /* Killed, never failed on its own. */
  CHECK(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
  return acked;
}

/* Whether row i of the round reads back as the child put it; reports it when not. */
static int row_is_kept(zorvial_db* db, int service, int round, int32_t i) {
  char key[32], want[96];
  snprintf(key, sizeof key, "r%d-%d", round, i);
  snprintf(want, sizeof want, "{\"_key\":\"%s\",\"n\":%d}", key, i);
  char* got = zorvial_get(db, "rows", key);
  int kept = got != NULL && strcmp(got, want) == 0;
  if (!kept) {
    fprintf(stderr, "round %d (%s): acknowledged row %s is %s\n", round,
            service ? "service" : "single", key, got ? got : "missing");
    ++check_failures;
  }
  zorvial_string_free(got);
  return kept;
}

int main(void) {
  temp_dir_make(root, "crash");
  crash_seed("crash_test");
  for (int service = 0; service < 2; ++service) {
    char path[512];
    snprintf(path, sizeof path, "%s/%s", root, service ? "service" : "single");
    zorvial_db* db = zorvial_open(path);
    CHECK(db != NULL);
    CHECK_ERROR(ZORVIAL_OK, NULL);
    CHECK(zorvial_create_collection(db, "rows", "[{\"name\":\"n\",\"kind\":\"int\"}]") == 1);
    zorvial_close(db);
    int32_t acked_total = 0, acked_rounds[kRounds] = {0};
    for (int round = 0; round < kRounds; ++round) {
      long delay_ms = 100 + rand() % 500;
      int32_t acked = killed_round(path, service, round, delay_ms);
      CHECK(acked >= 0);
      acked_rounds[round] = acked;
      acked_total += acked;
      /* Reopen in the other mode, then check every acknowledged row. */
      db = service ? zorvial_open(path) : zorvial_open_service(path);
      CHECK(db != NULL);
      if (db == NULL) break;
      for (int32_t i = 0; i < acked; ++i)
        if (!row_is_kept(db, service, round, i)) break;
      zorvial_close(db);
    }
    /* Every round's rows again, once all the writers are gone. */
    db = zorvial_open(path);
    CHECK(db != NULL);
    if (db != NULL) {
      for (int round = 0; round < kRounds; ++round)
        for (int32_t i = 0; i < acked_rounds[round]; ++i)
          if (!row_is_kept(db, service, round, i)) break;
      zorvial_close(db);
    }
    CHECK(acked_total > 0);
    printf("crash test (%s mode): %d acknowledged puts over %d killed writers, checked\n",
           service ? "service" : "single", acked_total, kRounds);
  }
  temp_dir_remove(root);
  return check_exit();
}
