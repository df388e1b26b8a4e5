/* GRAPH_TABLE queries through the installed header and library, in both modes: the rows of
 * zorvial_query, the same rows from a cursor paged by 1, 7 and 4096 and from a prepared statement
 * that rebinds in place, a page size past the GQL page refused, the EXPLAIN text of the query
 * and of its EXPLAIN, path searches and a Reach, the codes of a refusal, an unsupported
 * construct and an evaluation error, and a pattern past the path-state cap refused by every
 * road. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"

static const char kWho[] =
    "SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a.age >= $1)-[:knows]->(b) "
    "RETURN a._key AS a, b.age AS age ORDER BY a, age)";

static void run(zorvial_db* db, const char* sql, const char* params) {
  zorvial_stmt* stmt = zorvial_prepare(db, sql);
  CHECK(stmt != NULL);
  if (stmt == NULL) return;
  int64_t count = zorvial_stmt_execute(stmt, params);
  if (count < 0) {
    char* message = zorvial_last_error();
    fprintf(stderr, "%s: %s\n", sql, message ? message : "(none)");
    zorvial_string_free(message);
  }
  CHECK(count >= 0);
  zorvial_stmt_free(stmt);
}

/* People p0 .. p9 of age 0 .. 9, each knowing the next one. */
static void make_people(zorvial_db* db) {
  run(db, "CREATE TABLE person (name TEXT, age BIGINT)", NULL);
  run(db,
      "CREATE TABLE knows (src TEXT REFERENCES person, dst TEXT REFERENCES person, "
      "PRIMARY KEY (src, dst))",
      NULL);
  run(db,
      "CREATE PROPERTY GRAPH g VERTEX TABLES (person) EDGE TABLES (knows SOURCE KEY (src) "
      "REFERENCES person DESTINATION KEY (dst) REFERENCES person)",
      NULL);
  for (int i = 0; i < 10; ++i) {
    char params[64];
    snprintf(params, sizeof params, "[\"p%d\", \"n%d\", %d]", i, i, i);
    run(db, "INSERT INTO person (_key, name, age) VALUES ($1, $2, $3)", params);
    if (i == 0) continue;
    snprintf(params, sizeof params, "[\"p%d\", \"p%d\"]", i - 1, i);
    run(db, "INSERT INTO knows (src, dst) VALUES ($1, $2)", params);
  }
}

/* The pages of a cursor on kWho with $1 = 2, joined into one array as zorvial_query writes
 * it (the caller frees it); the number of pages in *count. NULL when the open fails. */
static char* paged(zorvial_db* db, uint64_t page_size, int* count) {
  zorvial_cursor* cursor = zorvial_query_open(db, kWho, "[2]", page_size);
  *count = 0;
  if (cursor == NULL) return NULL;
  size_t size = 2;
  char* all = malloc(size + 1);
  strcpy(all, "[");
  for (char* page = zorvial_query_next(cursor); page != NULL; page = zorvial_query_next(cursor)) {
    size_t inner = strlen(page) - 2;
    all = realloc(all, size + inner + 2);
    if (*count > 0) strcat(all, ",");
    strncat(all, page + 1, inner);
    size += inner + 1;
    ++*count;
    zorvial_string_free(page);
  }
  CHECK_ERROR(ZORVIAL_OK, NULL);
  zorvial_query_close(cursor);
  strcat(all, "]");
  return all;
}

static const char kWhoRows[] =
    "[{\"a\":\"p2\",\"age\":3},{\"a\":\"p3\",\"age\":4},{\"a\":\"p4\",\"age\":5},"
    "{\"a\":\"p5\",\"age\":6},{\"a\":\"p6\",\"age\":7},{\"a\":\"p7\",\"age\":8},"
    "{\"a\":\"p8\",\"age\":9}]";

static void rows_and_pages(zorvial_db* db) {
  CHECK_ANSWER(zorvial_query(db, kWho, "[2]"), kWhoRows);
  static const struct {
    uint64_t page_size;
    int pages;
  } cases[] = {{1, 7}, {7, 1}, {4096, 1}, {3, 3}, {0, 1}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    int count = 0;
    char* all = paged(db, cases[i].page_size, &count);
    CHECK(all != NULL && strcmp(all, kWhoRows) == 0);
    CHECK(count == cases[i].pages);
    free(all);
  }
  /* The cursor's page is the GQL page, which holds at most 8192 rows. */
  zorvial_cursor* cursor = zorvial_query_open(db, kWho, "[2]", 8192);
  CHECK(cursor != NULL);
  zorvial_query_close(cursor);
  CHECK(zorvial_query_open(db, kWho, "[2]", 8193) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "engine: InvalidInput(\"a GQL page holds 1..8192 rows\")");
}

static void prepared(zorvial_db* db) {
  zorvial_stmt* stmt = zorvial_prepare(db, kWho);
  CHECK(stmt != NULL);
  if (stmt == NULL) return;
  CHECK(zorvial_stmt_rebindable(stmt) == 2);
  CHECK_ANSWER(zorvial_stmt_query(stmt, "[2]"), kWhoRows);
  CHECK(zorvial_stmt_rebindable(stmt) == 1);
  CHECK_ANSWER(zorvial_stmt_query(stmt, "[7]"),
               "[{\"a\":\"p7\",\"age\":8},{\"a\":\"p8\",\"age\":9}]");
  CHECK_ANSWER(zorvial_stmt_query(stmt, "[9]"), "[]");
  CHECK(zorvial_stmt_rebindable(stmt) == 1);
  /* A fresh query of the same value answers the same rows. */
  CHECK_ANSWER(zorvial_query(db,
                             "SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a.age >= 7)"
                             "-[:knows]->(b) RETURN a._key AS a, b.age AS age ORDER BY a, age)",
                             NULL),
               "[{\"a\":\"p7\",\"age\":8},{\"a\":\"p8\",\"age\":9}]");
  zorvial_stmt_free(stmt);
}

static void explain(zorvial_db* db) {
  char* plain = zorvial_explain(db, kWho, "[2]");
  CHECK(plain != NULL && strncmp(plain, "GQL plan over graph ", 20) == 0);
  CHECK_HAS(plain, "\nrows: 7 in 1 page(s)\n");
  CHECK_HAS(plain, "\nrebind: yes -- a GQL plan folds no parameter value");
  zorvial_string_free(plain);
  char text[512];
  snprintf(text, sizeof text, "EXPLAIN %s", kWho);
  char* explained = zorvial_explain(db, text, "[2]");
  CHECK(explained != NULL && strncmp(explained, "GQL plan over graph ", 20) == 0);
  CHECK_HAS(explained, "\nrows: 7 in 1 page(s)\n");
  zorvial_string_free(explained);
  CHECK(zorvial_query_open(db, text, "[2]", 4) == NULL);
  CHECK_ERROR(ZORVIAL_UNSUPPORTED,
              "unsupported: this statement is not a row SELECT and pages no rows");
}

/* The answer of `sql` with `params`, compared with `expected`. */
static void expect_rows(zorvial_db* db, const char* sql, const char* params, const char* expected) {
  char* rows = zorvial_query(db, sql, params);
  CHECK(rows != NULL);
  if (rows == NULL) {
    char* message = zorvial_last_error();
    fprintf(stderr, "%s: %s\n", sql, message ? message : "(none)");
    zorvial_string_free(message);
    return;
  }
  if (strcmp(rows, expected) != 0) {
    fprintf(stderr, "%s:\n  answered %s\n  expected %s\n", sql, rows, expected);
    ++check_failures;
  }
  zorvial_string_free(rows);
}

/* Quantified patterns over the chain p0 -> p1 -> ... -> p9: every path, a selector with the
 * values computed from its path, and the end nodes of a Reach. */
static void paths(zorvial_db* db) {
  expect_rows(db,
              "SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = $1)-[:knows]->{1,3}(b) "
              "RETURN b._key AS k ORDER BY k)",
              "[\"p6\"]", "[{\"k\":\"p7\"},{\"k\":\"p8\"},{\"k\":\"p9\"}]");
  expect_rows(db,
              "SELECT * FROM GRAPH_TABLE (g MATCH p = ANY SHORTEST (a:person WHERE a._key = "
              "'p2')-[e:knows]->+(b:person WHERE b._key = 'p5') LET ids = ARRAY_AGG(ELEMENT_ID(e)) "
              "RETURN PATH_LENGTH(p) AS d, ELEMENT_ID(PATH_LAST(p)) = ELEMENT_ID(b) AS last, "
              "ARRAY_LENGTH(ids) AS n)",
              NULL, "[{\"d\":3,\"last\":true,\"n\":3}]");
  static const char kReach[] =
      "SELECT * FROM GRAPH_TABLE (g MATCH ACYCLIC (a:person WHERE a._key = "
      "'p7')-[:knows]->{1,3}(b) "
      "RETURN DISTINCT b._key AS k ORDER BY k)";
  expect_rows(db, kReach, NULL, "[{\"k\":\"p8\"},{\"k\":\"p9\"}]");
  char* plan = zorvial_explain(db, kReach, NULL);
  CHECK(plan != NULL && strstr(plan, ". Reach from a to b: the node BFS") != NULL);
  zorvial_string_free(plan);
}

static void codes(zorvial_db* db) {
  static const struct {
    const char* sql;
    unsigned code;
    const char* message_start;
  } cases[] = {
      {"SELECT * FROM GRAPH_TABLE (g MATCH ALL SHORTEST (a:person)-[:knows]->+(b) RETURN "
       "b._key AS k)",
       ZORVIAL_REFUSED, "refused: `ALL SHORTEST` is Tier 2"},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->+(b) RETURN b._key AS k)",
       ZORVIAL_UNSUPPORTED, "unsupported: an unbounded quantifier (`*`, `+`, `{m,}`) under WALK"},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN 1 / 0 AS x)", ZORVIAL_INVALID,
       "division by zero (SQLSTATE 22012)"},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person RETURN a.age AS x)", ZORVIAL_INVALID,
       "syntax error at byte "},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    CHECK(zorvial_query(db, cases[i].sql, NULL) == NULL);
    unsigned code = zorvial_last_error_code();
    char* message = zorvial_last_error();
    if (code != cases[i].code || message == NULL ||
        strncmp(message, cases[i].message_start, strlen(cases[i].message_start)) != 0) {
      fprintf(stderr, "%s: code %u, message %s\n", cases[i].sql, code,
              message ? message : "(none)");
      ++check_failures;
    }
    zorvial_string_free(message);
  }
}

/* The walks of a bounded pattern multiply with its length: over a -> b, b -> a and a -> a,
 * {1,40} has hundreds of millions of them, and an end label no node has keeps every one a
 * dead end. Every road a host has refuses it at the statement's path-state cap with the count
 * it reached, rather than run for ever or answer part of its paths (in service mode
 * zorvial_query alone: each refused search walks a million states). */
static void bounded_walks(zorvial_db* db, int service) {
  run(db, "CREATE TABLE wn (name TEXT)", NULL);
  run(db, "CREATE TABLE wm (name TEXT)", NULL);
  run(db,
      "CREATE TABLE we (src TEXT REFERENCES wn, dst TEXT REFERENCES wn, PRIMARY KEY (src, dst))",
      NULL);
  run(db,
      "CREATE PROPERTY GRAPH gw VERTEX TABLES (wn, wm) EDGE TABLES (we SOURCE KEY (src) "
      "REFERENCES wn DESTINATION KEY (dst) REFERENCES wn)",
      NULL);
  run(db, "INSERT INTO wn (_key, name) VALUES ('a', 'a'), ('b', 'b')", NULL);
  run(db, "INSERT INTO we (src, dst) VALUES ('a', 'b'), ('b', 'a'), ('a', 'a')", NULL);
  static const char kWalks[] =
      "SELECT * FROM GRAPH_TABLE (gw MATCH (x:wn)-[:we]->{1,40}(y:wm) RETURN x._key AS k)";
  static const char kCapped[] =
      "engine: BudgetExceeded { resource: PathStates, limit: 1048576, attempted: 1048577 }";
  /* A short bound answers: its walks all end at wn nodes. */
  expect_rows(db,
              "SELECT * FROM GRAPH_TABLE (gw MATCH (x:wn)-[:we]->{1,8}(y:wm) RETURN x._key AS k)",
              NULL, "[]");
  CHECK(zorvial_query(db, kWalks, NULL) == NULL);
  CHECK_ERROR(ZORVIAL_BUSY, kCapped);
  if (service) return;
  CHECK(zorvial_query_open(db, kWalks, NULL, 16) == NULL);
  CHECK_ERROR(ZORVIAL_BUSY, kCapped);
  zorvial_stmt* stmt = zorvial_prepare(db, kWalks);
  CHECK(stmt != NULL);
  if (stmt != NULL) {
    CHECK(zorvial_stmt_query(stmt, NULL) == NULL);
    CHECK_ERROR(ZORVIAL_BUSY, kCapped);
    zorvial_stmt_free(stmt);
  }
  CHECK(zorvial_explain(db, kWalks, NULL) == NULL);
  CHECK_ERROR(ZORVIAL_BUSY, kCapped);
}

int main(void) {
  char root[256];
  temp_dir_make(root, "graph-table");
  for (int service = 0; service < 2; ++service) {
    zorvial_db* db = open_db_in(root, service ? "service" : "single", service);
    if (db == NULL) continue;
    make_people(db);
    rows_and_pages(db);
    prepared(db);
    explain(db);
    paths(db);
    codes(db);
    bounded_walks(db, service);
    zorvial_close(db);
  }
  temp_dir_remove(root);
  return check_exit();
}
