/* Knowing that another thread of this process has reached a blocking wait, so that a check of
 * what the wait holds up runs only once it truly waits: the thread reports its kernel thread
 * id, and wait_until_blocked polls the kernel's record of it until it sleeps in a futex wait
 * (where a lock or condition wait blocks) on the same word twice running, or has finished.
 * Linux only: it reads /proc/self/task/TID/syscall. Define _GNU_SOURCE before any include. */
#ifndef ZORVIAL_C_THREAD_WAIT_H
#define ZORVIAL_C_THREAD_WAIT_H

#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* The calling thread's kernel id, for wait_until_blocked. */
static inline long thread_wait_id(void) { return syscall(SYS_gettid); }

/* The futex word thread `tid` is blocked on, or 0 when it is not blocked in a futex wait. */
static inline unsigned long long thread_wait_futex(long tid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/self/task/%ld/syscall", tid);
  FILE* file = fopen(path, "r");
  if (file == NULL) return 0;
  long number = -1;
  unsigned long long word = 0;
  int fields = fgets(line, sizeof line, file) ? sscanf(line, "%ld %llx", &number, &word) : 0;
  fclose(file);
  return fields == 2 && number == SYS_futex ? word : 0;
}

/* 1 once thread *tid (0 until the thread has set it) is blocked in a futex wait, 0 once *done
 * is set first, -1 when neither comes within a minute. */
static inline int wait_until_blocked(const long* tid, const int* done) {
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  unsigned long long last = 0;
  for (;;) {
    if (__atomic_load_n(done, __ATOMIC_SEQ_CST)) return 0;
    long id = __atomic_load_n(tid, __ATOMIC_SEQ_CST);
    unsigned long long word = id ? thread_wait_futex(id) : 0;
    if (word != 0 && word == last) return 1;
    last = word;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > 60) return -1;
    sched_yield();
  }
}

#endif
