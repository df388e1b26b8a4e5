/* Schema changes and transaction words inside an explicit transaction, in both modes: each is
 * refused by zorvial_tx_execute before it runs, the transaction's earlier writes stay pending,
 * a rollback then discards them and a commit publishes them, and the catalog is the one the
 * transaction started from: on the handle (in service mode its published snapshot), after a
 * reopen, and when each statement then runs through zorvial_execute as the refusal advises. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"

static char root[256];

static const char* const kSetup[] = {
    "CREATE TABLE t (n INT)",
    "INSERT INTO t (_key, n) VALUES ('a', 1), ('b', 2)",
    "CREATE TABLE ev (v INT)",
    "INSERT INTO ev (_key, v) VALUES ('e1', 1), ('e2', 2)",
    "CREATE TABLE docs (title TEXT, body TEXT, code TEXT, extra INT) WITH (index: none)",
    "CREATE INDEX docs_title ON docs (title)",
    "CREATE SCHEMA s1",
    "CREATE TABLE person (name TEXT)",
    "CREATE TABLE knows (src TEXT REFERENCES person, dst TEXT REFERENCES person)",
    "CREATE TABLE likes (src TEXT REFERENCES person, dst TEXT REFERENCES person)",
    "CREATE PROPERTY GRAPH g VERTEX TABLES (person) EDGE TABLES (knows SOURCE KEY (src) "
    "REFERENCES person DESTINATION KEY (dst) REFERENCES person)",
};

/* Every kind that commits on its own, in an order in which each runs through zorvial_execute
 * afterwards (so each also proves that its refused run changed nothing). */
static const char* const kSchemaChanges[] = {
    "CREATE TABLE z8 (a INT)",
    "CREATE TABLE z9 (a INT) WITH (index: none)",
    "CREATE TABLE knows2 (src TEXT REFERENCES person, dst TEXT REFERENCES person)",
    "CREATE PROPERTY GRAPH g2 VERTEX TABLES (person) EDGE TABLES (likes SOURCE KEY (src) "
    "REFERENCES person DESTINATION KEY (dst) REFERENCES person)",
    "DROP PROPERTY GRAPH g",
    "CREATE SCHEMA s2",
    "DROP SCHEMA s1",
    "CREATE INDEX docs_body ON docs (body)",
    "DROP INDEX docs_title",
    "ALTER TABLE docs ADD UNIQUE (code)",
    "ALTER TABLE t ADD COLUMN m INT",
    "ALTER TABLE docs DROP COLUMN extra",
    "ALTER TABLE t RENAME TO t2",
    "DROP TABLE ev",
};

static const char* const kTransactionWords[] = {
    "COMMIT", "ROLLBACK", "BEGIN", "BEGIN BULK", "END BULK", "START TRANSACTION", "END",
};

static const char kSchemaReason[] =
    " refused: the statement changes the schema, which commits on its own, so it cannot be part "
    "of an explicit transaction: run it through zorvial_execute outside the transaction (after "
    "zorvial_tx_commit or zorvial_tx_rollback); nothing of the transaction changed";

/* Appends the answer of `sql` to `out` (size `size`). */
static void append_query(zorvial_db* db, const char* sql, char* out, size_t size) {
  char* rows = zorvial_query(db, sql, NULL);
  CHECK(rows != NULL);
  size_t used = strlen(out);
  snprintf(out + used, size - used, "%s\n", rows ? rows : "NULL");
  zorvial_string_free(rows);
}

/* What the catalog relations and the rows of t and ev answer. */
static void state_of(zorvial_db* db, char* out, size_t size) {
  out[0] = '\0';
  append_query(db, "SELECT name, rows, fields FROM db_tables", out, size);
  append_query(db, "SELECT * FROM db_indexes", out, size);
  append_query(db, "SELECT * FROM db_columns", out, size);
  append_query(db, "SELECT schema_name FROM information_schema.schemata", out, size);
  append_query(db, "SELECT table_schema, table_name FROM information_schema.tables", out, size);
  append_query(db, "SELECT _key, n FROM t WHERE n >= 0 ORDER BY n", out, size);
  append_query(db, "SELECT _key, v FROM ev WHERE v >= 0 ORDER BY v", out, size);
}

/* Row writes of every road, then `refused` refused with `expected` (a whole message, or with
 * `prefix_only` its leading part), then the transaction ended by `commit`. */
static void refused_in_transaction(zorvial_db* db, const char* refused, const char* expected,
                                   int commit) {
  zorvial_tx* tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  if (tx == NULL) return;
  CHECK(zorvial_tx_execute(tx, "INSERT INTO t (_key, n) VALUES ('x', 9)", NULL) == 1);
  CHECK(zorvial_tx_execute(tx, "DELETE FROM t WHERE n = 1", NULL) == 1);
  CHECK(zorvial_tx_execute(tx, "UPDATE ev SET v = v + 10 WHERE v >= 2", NULL) == 1);
  CHECK(zorvial_tx_put(tx, "t", "y", "{\"n\":8}") == 0);
  CHECK(zorvial_tx_delete(tx, "ev", "e1") == 1);
  CHECK(zorvial_tx_execute(tx, refused, NULL) == -1);
  CHECK_ERROR(ZORVIAL_REFUSED, expected);
  /* The transaction is still open and still writes. */
  CHECK(zorvial_tx_execute(tx, "INSERT INTO t (_key, n) VALUES ('z', 7)", NULL) == 1);
  CHECK((commit ? zorvial_tx_commit(tx) : zorvial_tx_rollback(tx)) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
}

static void run_mode(int service) {
  const char* name = service ? "service" : "single";
  char path[512];
  snprintf(path, sizeof path, "%s/%s", root, name);
  zorvial_db* db = service ? zorvial_open_service(path) : zorvial_open(path);
  CHECK(db != NULL);
  for (size_t i = 0; i < sizeof kSetup / sizeof kSetup[0]; ++i) CHECK_EXECUTE(db, kSetup[i]);

  static char before[65536], after[65536], expected[1024];
  state_of(db, before, sizeof before);

  for (size_t i = 0; i < sizeof kSchemaChanges / sizeof kSchemaChanges[0]; ++i) {
    snprintf(expected, sizeof expected, "zorvial_tx_execute on `%s`%s", kSchemaChanges[i],
             kSchemaReason);
    refused_in_transaction(db, kSchemaChanges[i], expected, 0);
    state_of(db, after, sizeof after);
    if (strcmp(before, after) != 0) {
      fprintf(stderr, "%s, %s then a rollback changed the state:\n%s-- to --\n%s", name,
              kSchemaChanges[i], before, after);
      ++check_failures;
    }
  }
  for (size_t i = 0; i < sizeof kTransactionWords / sizeof kTransactionWords[0]; ++i) {
    const char* word = kTransactionWords[i];
    char upper[16] = "";
    size_t n = strcspn(word, " ");
    memcpy(upper, word, n);
    if (strcmp(word, "START TRANSACTION") == 0) strcpy(upper, "START");
    if (service) {
      snprintf(expected, sizeof expected,
               "%s: BEGIN, COMMIT and ROLLBACK are the service's own barrier: use "
               "zorvial_tx_commit or zorvial_tx_rollback so the change feed fires exactly "
               "once, after durability",
               upper);
    } else {
      /* START TRANSACTION and END compile to BEGIN and COMMIT. */
      const char* compiled = strcmp(upper, "START") == 0 ? "BEGIN"
                             : strcmp(word, "END") == 0  ? "COMMIT"
                                                         : upper;
      snprintf(expected, sizeof expected,
               "zorvial_tx_execute on `%s` refused: %s would end or nest the transaction on its "
               "own: end the transaction with zorvial_tx_commit or zorvial_tx_rollback; nothing "
               "of the transaction changed",
               word, compiled);
    }
    refused_in_transaction(db, word, expected, 0);
    state_of(db, after, sizeof after);
    if (strcmp(before, after) != 0) {
      fprintf(stderr, "%s, %s then a rollback changed the state:\n%s-- to --\n%s", name, word,
              before, after);
      ++check_failures;
    }
  }

  /* A commit after a refusal publishes the transaction's writes and no schema change. */
  snprintf(expected, sizeof expected, "zorvial_tx_execute on `DROP TABLE ev`%s", kSchemaReason);
  refused_in_transaction(db, "DROP TABLE ev", expected, 1);
  static char committed[65536];
  state_of(db, committed, sizeof committed);
  CHECK_HAS(committed,
            "[{\"_key\":\"b\",\"n\":2},{\"_key\":\"z\",\"n\":7},"
            "{\"_key\":\"y\",\"n\":8},{\"_key\":\"x\",\"n\":9}]\n");
  CHECK_HAS(committed, "[{\"_key\":\"e2\",\"v\":12}]\n");
  /* Everything but the rows is as before. */
  CHECK_EXECUTE(db, "DELETE FROM t WHERE n >= 7");
  CHECK_EXECUTE(db, "INSERT INTO t (_key, n) VALUES ('a', 1)");
  CHECK_EXECUTE(db, "DELETE FROM ev WHERE v >= 0");
  CHECK_EXECUTE(db, "INSERT INTO ev (_key, v) VALUES ('e1', 1), ('e2', 2)");
  state_of(db, after, sizeof after);
  CHECK(strcmp(before, after) == 0);

  /* The next open reads the same catalog. */
  zorvial_close(db);
  db = service ? zorvial_open_service(path) : zorvial_open(path);
  CHECK(db != NULL);
  state_of(db, after, sizeof after);
  if (strcmp(before, after) != 0) {
    fprintf(stderr, "%s: the reopened state differs:\n%s-- to --\n%s", name, before, after);
    ++check_failures;
  }

  /* The advice works: each statement runs through zorvial_execute outside a transaction. */
  for (size_t i = 0; i < sizeof kSchemaChanges / sizeof kSchemaChanges[0]; ++i)
    CHECK_EXECUTE(db, kSchemaChanges[i]);
  zorvial_close(db);
}

int main(void) {
  temp_dir_make(root, "tx-ddl");
  run_mode(0);
  run_mode(1);
  temp_dir_remove(root);
  return check_exit();
}
