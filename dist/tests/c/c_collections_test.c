/* Collections through the installed library: create, describe, list, count and drop, the
 * refusals of the field list with their texts, and the edge count. */
/* clang-format off */
#include "temp_dir.h"
/* clang-format on */

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"

/* main hands this buffer to temp_dir_make before a database is opened, and both databases live
   under the directory it names until temp_dir_remove. */
static char root[256];

/* Runs before lifecycle on the same handle and must leave the catalog empty, because lifecycle
   starts by expecting no collections. Each of the first three calls has one NULL argument, so each
   message can be tied to that argument. */
static void refusals(zorvial_db* db) {
  CHECK(zorvial_create_collection(NULL, "c", "[]") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_create_collection(db, NULL, "[]") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`name` is NULL; it is required");
  CHECK(zorvial_create_collection(db, "c", NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`fields` is NULL; it is required");
  /* The number in a message is the zero-based position in the array: in the last case three valid
     fields come first, so the 7 is reported as `fields[3]`. A dimension of 2.0 is refused although
     its value is whole. */
  struct {
    const char* fields;
    const char* message;
  } cases[] = {
      {"{}", "`fields` must be a JSON array of {\"name\": ..., \"kind\": ...}"},
      {"[1]", "`fields[0]` must be a JSON object"},
      {"[{\"kind\":\"text\"}]", "`fields[0].name` must be a string"},
      {"[{\"name\":\"a\"}]", "`fields[0].kind` must be a string"},
      {"[{\"name\":\"a\",\"kind\":\"TEXT\"}]",
       "`fields[0].kind` is `TEXT`; the kinds are text, int, real, bool, json, geo, point and "
       "vector"},
      {"[{\"name\":\"v\",\"kind\":\"vector\"}]",
       "`fields[0].dimension` must be a positive whole number for a vector field"},
      {"[{\"name\":\"v\",\"kind\":\"vector\",\"dimension\":0}]",
       "`fields[0].dimension` must be a positive whole number for a vector field"},
      {"[{\"name\":\"v\",\"kind\":\"vector\",\"dimension\":2.0}]",
       "`fields[0].dimension` must be a positive whole number for a vector field"},
      {"[{\"name\":\"a\",\"kind\":\"text\",\"dimension\":0}]",
       "`fields[0].dimension` belongs to a vector field only"},
      {"[{\"name\":\"a\",\"kind\":\"text\"},{\"name\":\"b\",\"kind\":\"int\"},"
       "{\"name\":\"c\",\"kind\":\"real\"},7]",
       "`fields[3]` must be a JSON object"},
  };
  /* Every case reuses one name. If a case were accepted by mistake, the later ones would meet an
     existing collection and answer 0 instead of -1, so one wrong acceptance can show up as several
     failed checks. */
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    CHECK(zorvial_create_collection(db, "refused", cases[i].fields) == -1);
    CHECK_ERROR(ZORVIAL_INVALID, cases[i].message);
  }
  /* Nothing of a refused create was written. */
  CHECK(zorvial_describe(db, "refused") == NULL);
  /* NULL alone is ambiguous here: with code 0 it means the collection does not exist, while a
     failed call sets an error. */
  CHECK_ERROR(0, NULL);
}

/* Needs a database with no collections and no edges, since the listings and counts below are
   exact. */
static void lifecycle(zorvial_db* db) {
  CHECK_ANSWER(zorvial_collections(db), "[]");
  CHECK(zorvial_scan_count_edges(db) == 0);
  /* The string dimension on the text field is ignored, unlike the numeric 0 that refusals sees
     rejected. */
  CHECK(zorvial_create_collection(db, "a.b",
                                  "[{\"name\":\"a\",\"kind\":\"text\",\"dimension\":\"x\"},"
                                  "{\"name\":\"v\",\"kind\":\"vector\",\"dimension\":3}]") == 1);
  CHECK_ERROR(0, NULL);
  /* An existing name answers 0 whatever the fields; the declaration stays as it was. */
  CHECK(zorvial_create_collection(db, "a.b", "[{\"name\":\"z\",\"kind\":\"int\"}]") == 0);
  CHECK(zorvial_create_collection(db, "empty", "[]") == 1);
  /* `_key` comes first although the create call never declared it. Field `z` from the second
     create is absent, and rows is 0 because nothing has been put yet. */
  const char* described =
      "{\"fields\":[{\"declared\":\"TEXT\",\"kind\":\"text\",\"name\":\"_key\","
      "\"primary_key\":true},{\"declared\":null,\"kind\":\"text\",\"name\":\"a\","
      "\"primary_key\":false},{\"declared\":null,\"dimension\":3,\"kind\":\"vector\","
      "\"name\":\"v\",\"primary_key\":false}],\"indexes\":[],\"name\":\"a.b\",\"rows\":0,"
      "\"timestamps\":false}";
  CHECK_ANSWER(zorvial_describe(db, "a.b"), described);
  CHECK_ANSWER(zorvial_collections(db), "[\"a.b\",\"empty\"]");

  CHECK(zorvial_put(db, "a.b", "k1", "{\"a\":\"x\",\"v\":[1,2,3]}") == 0);
  CHECK(zorvial_put(db, "a.b", "k2", "{\"a\":\"y\",\"v\":[1,2,3]}") == 0);
  CHECK(zorvial_count_rows(db, "a.b") == 2);
  CHECK(zorvial_scan_count_rows(db, "a.b") == 2);
  CHECK(zorvial_count_rows(db, "empty") == 0);
  CHECK(zorvial_scan_count_rows(db, "empty") == 0);
  /* Both ends lie in `a.b`, so dropping that one collection must bring the edge count from 1 back
     to 0. */
  CHECK(zorvial_link(db, "a.b", "k1", "knows", "a.b", "k2") >= 0);
  CHECK(zorvial_scan_count_edges(db) == 1);

  /* Counting an unknown collection is an error, whereas describing one is not. */
  CHECK(zorvial_count_rows(db, "nope") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "collection `nope` is not in the catalog");
  CHECK(zorvial_scan_count_rows(db, "nope") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "collection `nope` is not in the catalog");
  CHECK(zorvial_count_rows(db, NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`collection` is NULL; it is required");
  CHECK(zorvial_describe(db, NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`collection` is NULL; it is required");
  CHECK(zorvial_collections(NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_scan_count_edges(NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");

  /* The drop takes the rows and the incident edge with it. */
  CHECK(zorvial_drop_collection(db, "a.b") == 1);
  /* Dropping an absent collection answers 0 without an error, so a drop can be repeated. */
  CHECK(zorvial_drop_collection(db, "a.b") == 0);
  CHECK_ERROR(0, NULL);
  CHECK(zorvial_drop_collection(db, NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`name` is NULL; it is required");
  CHECK(zorvial_scan_count_edges(db) == 0);
  CHECK(zorvial_describe(db, "a.b") == NULL);
  CHECK_ERROR(0, NULL);
  CHECK_ANSWER(zorvial_collections(db), "[\"empty\"]");
}

int main(void) {
  temp_dir_make(root, "collections");
  /* Each mode gets its own directory, so the second pass also starts empty. */
  for (int service = 0; service < 2; ++service) {
    zorvial_db* db = open_db_in(root, service ? "db1" : "db0", service);
    if (db == NULL) continue;
    refusals(db);
    lifecycle(db);
    zorvial_close(db);
  }
  temp_dir_remove(root);
  return check_exit();
}
