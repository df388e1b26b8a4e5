/* Close and reopen through the installed library: what one mode committed, the other mode
 * finds after reopen, from the WAL, as close does no checkpoint. */
#include <stdio.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"

static char root[256];

static void sub_path(char* out, const char* name) { snprintf(out, 512, "%s/%s", root, name); }

static void reopen_replays(void) {
  char path[512];
  sub_path(path, "replay/nested");
  /* Both modes create a missing directory; the other mode finds what the first committed,
   * from the WAL, as close does no checkpoint. */
  for (int service = 0; service < 2; ++service) {
    char dir[600];
    snprintf(dir, sizeof dir, "%s%d", path, service);
    zorvial_db* db = service ? zorvial_open_service(dir) : zorvial_open(dir);
    CHECK(db != NULL);
    CHECK(zorvial_create_collection(db, "items", "[{\"name\":\"n\",\"kind\":\"int\"}]") == 1);
    CHECK(zorvial_put(db, "items", "a", "{\"n\":1}") == 0);
    zorvial_close(db);

    db = service ? zorvial_open(dir) : zorvial_open_service(dir);
    CHECK(db != NULL);
    CHECK_ERROR(ZORVIAL_OK, NULL);
    char* a = zorvial_get(db, "items", "a");
    CHECK(a != NULL && strcmp(a, "{\"_key\":\"a\",\"n\":1}") == 0);
    zorvial_string_free(a);
    zorvial_close(db);
  }
}

int main(void) {
  temp_dir_make(root, "reopen");
  reopen_replays();
  temp_dir_remove(root);
  return check_exit();
}
