/* Temporary database directories for the C tests: made under $TMPDIR (or /tmp), removed
 * with everything in them. Needs the POSIX calls that _XOPEN_SOURCE 700 declares; the C tests'
 * build defines it for every test, as it must come before a program's first system header. */
#ifndef ZORVIAL_C_TEMP_DIR_H
#define ZORVIAL_C_TEMP_DIR_H

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* A new empty directory; its path is written into `out` (at least 256 bytes). */
static void temp_dir_make(char* out, const char* tag) {
  const char* base = getenv("TMPDIR");
  snprintf(out, 256, "%s/zorvial-%s-XXXXXX", base && *base ? base : "/tmp", tag);
  if (mkdtemp(out) == NULL) {
    perror("mkdtemp");
    exit(2);
  }
}

static int temp_dir_remove_entry(const char* path, const struct stat* st, int flag,
                                 struct FTW* ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

static void temp_dir_remove(const char* path) {
  nftw(path, temp_dir_remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

#endif
