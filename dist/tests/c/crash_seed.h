/* The random seed of a crash test: ZORVIAL_CRASH_SEED when it is set, else one drawn from the
 * clock and the process id; printed, so that a failing run can be replayed, and given to srand. */
#ifndef ZORVIAL_C_CRASH_SEED_H
#define ZORVIAL_C_CRASH_SEED_H

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void crash_seed(const char* test) {
  const char* given = getenv("ZORVIAL_CRASH_SEED");
  unsigned seed = given && *given ? (unsigned)strtoul(given, NULL, 10)
                                  : (unsigned)time(NULL) ^ (unsigned)getpid();
  printf("%s: seed %u (ZORVIAL_CRASH_SEED=%u replays it)\n", test, seed, seed);
  fflush(stdout);
  srand(seed);
}

#endif
