/* The record calls through the installed header and library: put, put many, get, exists and
 * delete, their answers, refusals and argument checks, and the change events of their writes
 * on a service handle. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"

/* Expected message for a document that is an array or a scalar. The case tables below write NULL
   in its place, and their loops put this text back in. */
static const char* kNotObject =
    "a document that is not a JSON object refused: a row is a set of named fields; an array or "
    "a scalar names none";

/* Parent of all the databases in these tests, filled by main before the first case. */
static char dir[256];
/* Directory of the database open_fresh made last. Each call overwrites it, so a test that reopens
   its database must do so before calling open_fresh again. */
static char path[300];

/* Gives each test an empty database with one collection, `people`. The static counter yields db0,
   db1 and so on across all tests, so no test sees rows of another. The caller closes the handle. */
static zorvial_db* open_fresh(int service) {
  static int count = 0;
  snprintf(path, sizeof path, "%s/db%d", dir, count++);
  zorvial_db* db = service ? zorvial_open_service(path) : zorvial_open(path);
  CHECK(db != NULL);
  CHECK(zorvial_create_collection(db, "people", "[]") == 1);
  return db;
}

static void put_get_exists_delete(void) {
  zorvial_db* db = open_fresh(0);
  CHECK(zorvial_put(db, "people", "k1", "{\"_key\":\"k1\",\"a\":1,\"Z\":[1,2]}") == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  /* Members come back in byte order of their names, not in the order written: `Z` (0x5A), `_key`
     (0x5F), `a` (0x61). */
  CHECK_ANSWER(zorvial_get(db, "people", "k1"), "{\"Z\":[1,2],\"_key\":\"k1\",\"a\":1}");
  CHECK(zorvial_exists(db, "people", "k1") == 1);
  /* A put of an existing key replaces its document. */
  CHECK(zorvial_put(db, "people", "k1", "{}") == 0);
  /* The old members `a` and `Z` are gone, so the put does not merge. `_key` is there although the
     new document lacks it, because it is filled in from the key. */
  CHECK_ANSWER(zorvial_get(db, "people", "k1"), "{\"_key\":\"k1\"}");

  /* Absent rows and collections are answers with code 0; a dot is part of the name. */
  const char* collections[3] = {"people", "nobody", "public.people"};
  /* The first pass asks an existing collection for the missing key zz. The other two ask for k1,
     which does exist in `people`, so an answer for `public.people` would mean that the prefix had
     been dropped. */
  for (int i = 0; i < 3; ++i) {
    CHECK_ANSWER(zorvial_get(db, collections[i], i ? "k1" : "zz"), NULL);
    CHECK_ERROR(ZORVIAL_OK, NULL);
    CHECK(zorvial_exists(db, collections[i], i ? "k1" : "zz") == 0);
    CHECK_ERROR(ZORVIAL_OK, NULL);
    CHECK(zorvial_delete(db, collections[i], i ? "k1" : "zz") == 0);
    CHECK_ERROR(ZORVIAL_OK, NULL);
  }
  /* Reads take any key; the write path bounds it. */
  CHECK_ANSWER(zorvial_get(db, "people", ""), NULL);
  CHECK_ERROR(ZORVIAL_OK, NULL);

  /* Delete answers 1 when it removed a row and 0 when there was none, so repeating it is no error. */
  CHECK(zorvial_delete(db, "people", "k1") == 1);
  CHECK(zorvial_exists(db, "people", "k1") == 0);
  CHECK(zorvial_delete(db, "people", "k1") == 0);
  zorvial_close(db);

  /* Committed writes survive a reopen. */
  db = open_fresh(0);
  CHECK(zorvial_put(db, "people", "kept", "{\"v\":\"x\"}") == 0);
  zorvial_close(db);
  /* Opens `path` directly, since open_fresh would move on to a new, empty directory. */
  db = zorvial_open(path);
  CHECK_ANSWER(zorvial_get(db, "people", "kept"), "{\"_key\":\"kept\",\"v\":\"x\"}");
  zorvial_close(db);
}

static void put_refusals(void) {
  zorvial_db* db = open_fresh(0);
  /* A NULL message stands for kNotObject. The two `_key` cases show that the member's value is
     quoted as JSON, so 5 appears bare and "k2" in quotes. */
  struct {
    const char* key;
    const char* document;
    unsigned code;
    const char* message;
  } cases[] = {
      {"k1", "[1,2]", ZORVIAL_REFUSED, NULL},
      {"k1", "\"text\"", ZORVIAL_REFUSED, NULL},
      {"k1", "{\"_key\":5}", ZORVIAL_REFUSED,
       "a document whose `_key` is 5 refused: the address says `k1`, and a row has one "
       "external key"},
      {"k1", "{\"_key\":\"k2\",\"a\":1}", ZORVIAL_REFUSED,
       "a document whose `_key` is \"k2\" refused: the address says `k1`, and a row has one "
       "external key"},
      {"", "{}", ZORVIAL_INVALID,
       "InvalidInput(\"external key must contain 1..1024 UTF-8 bytes\")"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    CHECK(zorvial_put(db, "people", cases[i].key, cases[i].document) == -1);
    CHECK_ERROR(cases[i].code, cases[i].message ? cases[i].message : kNotObject);
  }
  /* Unlike the reads and the delete, which answer an unknown collection as absent, a put fails and
     does not create it. */
  CHECK(zorvial_put(db, "nobody", "k1", "{}") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "collection `nobody` is not in the catalog");
  CHECK(zorvial_put(db, "public.people", "k1", "{}") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "collection `public.people` is not in the catalog");

  /* The frame: the handle, then the arguments in order. */
  CHECK(zorvial_put(NULL, NULL, NULL, NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  /* All three arguments are NULL and only the first is named, which fixes the order of the checks.
     The calls below move the fault one argument further each time. */
  CHECK(zorvial_put(db, NULL, NULL, NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`collection` is NULL; it is required");
  CHECK(zorvial_put(db, "people", "\xff", NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`key` is not valid UTF-8");
  CHECK(zorvial_put(db, "people", "k1", NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`document` is NULL; it is required");
  /* The text after the prefix is the JSON parser's own detail, so only the code and the first 24
     characters are compared. */
  CHECK(zorvial_put(db, "people", "k1", "{") == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_INVALID);
  char* message = zorvial_last_error();
  CHECK(message != NULL && strncmp(message, "`document` is not JSON: ", 24) == 0);
  zorvial_string_free(message);
  CHECK_ANSWER(zorvial_get(NULL, "people", "k1"), NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  /* A failed exists call answers -1, which callers must keep apart from 0 for an absent row. */
  CHECK(zorvial_exists(db, "people", NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`key` is NULL; it is required");
  CHECK(zorvial_delete(db, NULL, "k1") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`collection` is NULL; it is required");

  /* Nothing of the refused puts was written, and the writer is free. */
  CHECK(zorvial_exists(db, "people", "k1") == 0);
  /* This put would fail if one of the refused calls had left a write open. */
  CHECK(zorvial_put(db, "people", "k1", "{}") == 0);
  zorvial_close(db);
}

/* A table whose TEXT PRIMARY KEY column holds the row's key: each record write fills the
 * column from the key, and a document whose member there is anything else is refused as a
 * `_key` that is not the key is; SQL then finds every row by the column. */
static void key_column(void) {
  zorvial_db* db = open_fresh(0);
  CHECK(zorvial_execute(db, "CREATE TABLE t (id TEXT PRIMARY KEY, v TEXT)", NULL) == 0);
  /* The document names no `id`; the column takes k1 from the key. The batch and the transaction
     below must fill it in the same way. */
  CHECK(zorvial_put(db, "t", "k1", "{\"v\":\"1\"}") == 0);
  CHECK_ANSWER(zorvial_get(db, "t", "k1"), "{\"_key\":\"k1\",\"id\":\"k1\",\"v\":\"1\"}");
  CHECK(zorvial_put(db, "t", "k2", "{\"id\":\"k2\",\"v\":\"2\"}") == 0);
  CHECK(zorvial_put_many(db, "t", "[{\"key\":\"k3\",\"doc\":{}}]") == 1);
  zorvial_tx* tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  CHECK(zorvial_tx_put(tx, "t", "k4", "{\"v\":\"4\"}") == 0);
  CHECK(zorvial_tx_commit(tx) == 0);
  /* Looks the row up by the filled column, and the next query goes the other way, from the key to
     the column. */
  CHECK_ANSWER(zorvial_query(db, "SELECT _key FROM t WHERE id = 'k1'", NULL),
               "[{\"_key\":\"k1\"}]");
  CHECK_ANSWER(zorvial_query(db, "SELECT id FROM t WHERE _key = 'k4'", NULL), "[{\"id\":\"k4\"}]");

  /* Leaving `id` out is fine, but an explicit null counts as a value that differs from the key.
     The last case aims at the existing k1, so that an overwrite would show in its `v`. */
  struct {
    const char* key;
    const char* document;
    const char* message;
  } cases[] = {
      {"k5", "{\"id\":\"other\"}",
       "a document whose `id` is \"other\" refused: the address says `k5`, and a row has one "
       "external key"},
      {"k5", "{\"id\":null}",
       "a document whose `id` is null refused: the address says `k5`, and a row has one external "
       "key"},
      {"k1", "{\"id\":7,\"v\":\"9\"}",
       "a document whose `id` is 7 refused: the address says `k1`, and a row has one external "
       "key"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    CHECK(zorvial_put(db, "t", cases[i].key, cases[i].document) == -1);
    CHECK_ERROR(ZORVIAL_REFUSED, cases[i].message);
  }
  /* A batch is refused whole at its first such row. */
  CHECK(zorvial_put_many(
            db, "t", "[{\"key\":\"k6\",\"doc\":{}},{\"key\":\"k7\",\"doc\":{\"id\":\"k6\"}}]") ==
        -1);
  CHECK_ERROR(ZORVIAL_REFUSED,
              "a document whose `id` is \"k6\" refused: the address says `k7`, and a row has one "
              "external key");
  tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  CHECK(zorvial_tx_put(tx, "t", "k8", "{\"id\":\"k9\"}") == -1);
  CHECK_ERROR(ZORVIAL_REFUSED,
              "a document whose `id` is \"k9\" refused: the address says `k8`, and a row has one "
              "external key");
  /* The refused put does not end the transaction, so it still has to be closed here. */
  CHECK(zorvial_tx_rollback(tx) == 0);
  /* k6 was a valid row by itself; it is absent because k7 in the same batch was refused. */
  const char* absent[4] = {"k5", "k6", "k7", "k8"};
  for (int i = 0; i < 4; ++i) CHECK(zorvial_exists(db, "t", absent[i]) == 0);
  CHECK_ANSWER(zorvial_get(db, "t", "k1"), "{\"_key\":\"k1\",\"id\":\"k1\",\"v\":\"1\"}");
  /* Just k1 to k4 remain: two single puts, one batch row and one transaction row. */
  CHECK_ANSWER(zorvial_query(db, "SELECT count(*) AS n FROM t", NULL), "[{\"n\":4}]");
  zorvial_close(db);
}

static void put_many(void) {
  zorvial_db* db = open_fresh(0);
  CHECK(zorvial_put_many(db, "people", "[]") == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  /* The answer counts the rows given, not the distinct keys: a, b and a again make 3. The later
     `a` wins, so n is 2 afterwards, and the unknown member `extra` is ignored. */
  CHECK(zorvial_put_many(
            db, "people",
            "[{\"key\":\"a\",\"doc\":{\"n\":1},\"extra\":true},"
            "{\"key\":\"b\",\"doc\":{\"_key\":\"b\"}},{\"key\":\"a\",\"doc\":{\"n\":2}}]") == 3);
  CHECK_ANSWER(zorvial_get(db, "people", "a"), "{\"_key\":\"a\",\"n\":2}");
  CHECK_ANSWER(zorvial_get(db, "people", "b"), "{\"_key\":\"b\"}");

  /* Several cases put valid rows before the faulty one, so a batch that wrote as it went would
     leave c or d behind. The index in a message counts from 0. */
  struct {
    const char* rows;
    unsigned code;
    const char* message;
  } cases[] = {
      {"{\"key\":\"c\"}", ZORVIAL_INVALID,
       "`rows` must be a JSON array of {\"key\": ..., \"doc\": ...}"},
      {"[{\"key\":\"c\",\"doc\":{}},7]", ZORVIAL_INVALID, "`rows[1]` must be a JSON object"},
      {"[{\"key\":5,\"doc\":{}}]", ZORVIAL_INVALID, "`rows[0].key` must be a string"},
      {"[{\"doc\":{}}]", ZORVIAL_INVALID, "`rows[0].key` must be a string"},
      {"[{\"key\":\"c\",\"doc\":{}},{\"key\":\"d\"}]", ZORVIAL_INVALID, "`rows[1].doc` is missing"},
      {"[{\"key\":\"c\",\"doc\":{}},{\"key\":\"d\",\"doc\":{}},{\"key\":\"e\",\"doc\":3}]",
       ZORVIAL_REFUSED, NULL},
      {"[{\"key\":\"c\",\"doc\":{}},{\"key\":\"\",\"doc\":{}}]", ZORVIAL_INVALID,
       "InvalidInput(\"external key must contain 1..1024 UTF-8 bytes\")"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    CHECK(zorvial_put_many(db, "people", cases[i].rows) == -1);
    CHECK_ERROR(cases[i].code, cases[i].message ? cases[i].message : kNotObject);
    /* All or none: no row of a failed batch is there. */
    CHECK(zorvial_exists(db, "people", "c") == 0);
    CHECK(zorvial_exists(db, "people", "d") == 0);
  }
  /* An empty batch still needs an existing collection; having no rows to write does not skip that
     check. */
  CHECK(zorvial_put_many(db, "nobody", "[]") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "collection `nobody` is not in the catalog");
  CHECK(zorvial_put_many(db, "people", NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`rows` is NULL; it is required");
  CHECK(zorvial_put_many(NULL, "people", "[]") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  /* The row from the successful batch came through all the refused ones unchanged. */
  CHECK_ANSWER(zorvial_get(db, "people", "a"), "{\"_key\":\"a\",\"n\":2}");
  zorvial_close(db);
}

/* A key holding U+0000 can only come in through JSON, and no C string could name its row
 * afterwards: every path refuses it, and nothing is stored. */
static void nul_keys(void) {
  static const char* kBadKey = "InvalidInput(\"external key must contain 1..1024 UTF-8 bytes\")";
  /* The refusal prints U+0000 as its JSON escape, so the message stays whole as a C string. */
  static const char* kKeyMember =
      "a document whose `_key` is \"a\\u0000b\" refused: the address says `a`, and a row has one "
      "external key";
  zorvial_db* db = open_fresh(0);
  /* The doubled backslash hands the six characters of the escape to the JSON parser. A real zero
     byte would end the C string early and leave broken JSON. */
  CHECK(zorvial_put_many(db, "people", "[{\"key\":\"a\\u0000b\",\"doc\":{}}]") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kBadKey);
  /* In the second row `_key` equals the key, so the refusal comes from the rule on keys and not
     from a mismatch. The valid first row must not be stored either. */
  CHECK(zorvial_put_many(db, "people",
                         "[{\"key\":\"a\",\"doc\":{}},"
                         "{\"key\":\"\\u0000\",\"doc\":{\"_key\":\"\\u0000\"}}]") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kBadKey);
  /* Where the key is a C string, a `_key` member holding U+0000 differs from it. */
  CHECK(zorvial_put(db, "people", "a", "{\"_key\":\"a\\u0000b\"}") == -1);
  CHECK_ERROR(ZORVIAL_REFUSED, kKeyMember);
  /* The same document goes through the transaction's own put, which has to refuse it with the same
     text. */
  zorvial_tx* tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  CHECK(zorvial_tx_put(tx, "people", "a", "{\"_key\":\"a\\u0000b\"}") == -1);
  CHECK_ERROR(ZORVIAL_REFUSED, kKeyMember);
  /* The commit succeeds after the refused put but has nothing to write, as the count of 0 below
     confirms. */
  CHECK(zorvial_tx_commit(tx) == 0);
  CHECK(zorvial_scan_count_rows(db, "people") == 0);
  CHECK(zorvial_exists(db, "people", "a") == 0);
  zorvial_close(db);
}

static void change_events(void) {
  zorvial_db* db = open_fresh(1);
  /* Subscribed before the first put, so that the put's event can be read below. */
  uint64_t sub = zorvial_subscribe(db);
  CHECK(sub == 1);
  CHECK(zorvial_put(db, "people", "a", "{}") == 0);
  char* event = zorvial_next_change(db, sub, 0);
  /* The two fragments stop before the value of `collection` and resume after it, so the test does
     not depend on that value. */
  CHECK_HAS(event, "\"edge_types\":[],\"keys\":[{\"collection\":");
  CHECK_HAS(event,
            ",\"key\":\"a\",\"kind\":\"put\"}],\"keys_total\":1,\"keys_truncated\":false,"
            "\"rows_affected\":0,\"sequence\":1,\"unnamed_writes\":0}");
  zorvial_string_free(event);

  /* Writes that fail or change nothing send no event and take no sequence number. */
  CHECK(zorvial_put(db, "people", "b", "[]") == -1);
  CHECK(zorvial_put_many(db, "people", "[{\"key\":\"b\",\"doc\":{}},{\"key\":\"\",\"doc\":{}}]") ==
        -1);
  CHECK(zorvial_delete(db, "people", "zz") == 0);
  /* Three calls came before this: a refused put, a batch that failed at its second row and a
     delete of an absent key. None of them may have queued an event. */
  CHECK_ANSWER(zorvial_next_change(db, sub, 0), NULL);
  CHECK_ERROR(ZORVIAL_OK, NULL);

  CHECK(zorvial_put_many(db, "people", "[{\"key\":\"b\",\"doc\":{}},{\"key\":\"c\",\"doc\":{}}]") ==
        2);
  /* One batch makes one event that lists both keys in the order given. Its sequence is 2, which
     shows that the calls above used up no number. */
  event = zorvial_next_change(db, sub, 0);
  CHECK_HAS(event, ",\"key\":\"b\",\"kind\":\"put\"},{\"collection\":");
  CHECK_HAS(event, ",\"key\":\"c\",\"kind\":\"put\"}],\"keys_total\":2,");
  CHECK_HAS(event, "\"sequence\":2,");
  zorvial_string_free(event);
  /* This delete removes a row, so unlike the one of zz it does send an event, with the kind
     `delete`. */
  CHECK(zorvial_delete(db, "people", "b") == 1);
  event = zorvial_next_change(db, sub, 0);
  CHECK_HAS(event, ",\"key\":\"b\",\"kind\":\"delete\"}],\"keys_total\":1,");
  CHECK_HAS(event, "\"sequence\":3,");
  zorvial_string_free(event);
  /* Reads of the service handle see the committed writes. */
  CHECK_ANSWER(zorvial_get(db, "people", "c"), "{\"_key\":\"c\"}");
  CHECK(zorvial_exists(db, "people", "b") == 0);
  zorvial_close(db);
}

int main(void) {
  temp_dir_make(dir, "records");
  put_get_exists_delete();
  put_refusals();
  key_column();
  put_many();
  nul_keys();
  change_events();
  /* Comes last because every test keeps its database under dir and closes its handles before it
     returns. */
  temp_dir_remove(dir);
  return check_exit();
}
