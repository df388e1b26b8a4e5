/* quickstart: the C interface in one page. Opens the database directory given as the first
 * argument as a service, creates a collection, follows the change feed, puts, gets, scans
 * and links rows; then runs SQL: a table with an index, INSERTs with parameters, a SELECT, an
 * UPDATE and the change event it causes, a prepared statement, a GROUP BY and one refusal. It
 * prints each statement and what it answers.
 *
 *   cc -std=c11 quickstart.c $(pkg-config --cflags --libs zorvial) -o quickstart
 *   ./quickstart /tmp/quickstart-db
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <zorvial.h>

/* Prints the last error of this thread and ends the program. */
static void fail(const char* what) {
  char* message = zorvial_last_error();
  fprintf(stderr, "%s failed (code %u): %s\n", what, zorvial_last_error_code(),
          message ? message : "(no message)");
  zorvial_string_free(message);
  exit(1);
}

/* Prints a string the library answered, then releases it. */
static void show(const char* label, char* text) {
  printf("%-10s %s\n", label, text ? text : "(none)");
  zorvial_string_free(text);
}

/* Runs a statement that answers no rows (CREATE TABLE, CREATE INDEX). */
static void sql_run(zorvial_db* db, const char* sql) {
  printf("%-10s %s\n", "execute", sql);
  if (zorvial_execute(db, sql, NULL) < 0) fail("zorvial_execute");
  printf("%-10s -> done\n", "");
}

/* Runs a writing statement with its parameters and prints the rows it wrote. */
static void sql_write(zorvial_db* db, const char* sql, const char* params) {
  int64_t written = zorvial_execute(db, sql, params);
  if (written < 0) fail("zorvial_execute");
  printf("%-10s params %s -> %lld row%s written\n", "", params, (long long)written,
         written == 1 ? "" : "s");
}

/* Runs a query with its parameters (NULL: none) and prints the JSON rows it answers. */
static void sql_rows(zorvial_db* db, const char* sql, const char* params) {
  printf("%-10s %s\n", "query", sql);
  if (params != NULL) printf("%-10s params %s\n", "", params);
  char* rows = zorvial_query(db, sql, params);
  if (rows == NULL) fail("zorvial_query");
  printf("%-10s -> %s\n", "", rows);
  zorvial_string_free(rows);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  printf("zorvial %s, file format %u\n", zorvial_version(), zorvial_format_version());

  zorvial_db* db = zorvial_open_service(argv[1]);
  if (db == NULL) fail("zorvial_open_service");

  if (zorvial_create_collection(db, "people",
                                "[{\"name\":\"name\",\"kind\":\"text\"},"
                                "{\"name\":\"age\",\"kind\":\"int\"}]") < 0)
    fail("zorvial_create_collection");

  /* Every durable commit from now on sends this subscription one event. */
  uint64_t feed = zorvial_subscribe(db);
  if (feed == UINT64_MAX) fail("zorvial_subscribe");

  if (zorvial_put(db, "people", "ada", "{\"name\":\"Ada\",\"age\":36}") != 0) fail("zorvial_put");
  char* event = zorvial_next_change(db, feed, 1000);
  if (event == NULL && zorvial_last_error_code() != ZORVIAL_OK) fail("zorvial_next_change");
  show("event", event);

  if (zorvial_put(db, "people", "alan", "{\"name\":\"Alan\",\"age\":41}") != 0) fail("zorvial_put");

  char* ada = zorvial_get(db, "people", "ada");
  if (ada == NULL && zorvial_last_error_code() != ZORVIAL_OK) fail("zorvial_get");
  show("get", ada);

  zorvial_cursor* scan = zorvial_scan_open(db, "people", 0);
  if (scan == NULL) fail("zorvial_scan_open");
  for (;;) {
    char* page = zorvial_scan_next(scan);
    if (page == NULL) {
      if (zorvial_last_error_code() != ZORVIAL_OK) fail("zorvial_scan_next");
      break; /* the end of the scan */
    }
    show("scan", page);
  }
  zorvial_scan_close(scan);

  if (zorvial_link(db, "people", "ada", "knows", "people", "alan") != 0) fail("zorvial_link");
  char* friends = zorvial_neighbours(db, "people", "ada", "knows", 0, 16);
  if (friends == NULL) fail("zorvial_neighbours");
  show("neighbours", friends);

  /* The feed kept the later commits: the second put and the link. */
  for (;;) {
    char* next = zorvial_next_change(db, feed, 0);
    if (next == NULL) break;
    show("event", next);
  }

  /* ---- SQL: statements with $1, $2, ... bound from a JSON array of parameters. ---- */
  printf("\n");
  sql_run(db,
          "CREATE TABLE books (title TEXT, author TEXT, year INT, pages INT) WITH (index: none)");
  /* A WHERE over a column needs an index on it. */
  sql_run(db, "CREATE INDEX books_year ON books (year)");
  sql_run(db, "CREATE INDEX books_author ON books (author)");

  const char* insert =
      "INSERT INTO books (_key, title, author, year, pages) VALUES ($1, $2, $3, $4, $5)";
  const char* books[] = {
      "[\"hobbit\",\"The Hobbit\",\"J. R. R. Tolkien\",1937,310]",
      "[\"lotr\",\"The Lord of the Rings\",\"J. R. R. Tolkien\",1954,1178]",
      "[\"robots\",\"I, Robot\",\"Isaac Asimov\",1950,253]",
      "[\"foundation\",\"Foundation\",\"Isaac Asimov\",1951,255]",
      "[\"dune\",\"Dune\",\"Frank Herbert\",1965,412]",
  };
  printf("%-10s %s\n", "execute", insert);
  for (size_t i = 0; i < sizeof books / sizeof books[0]; ++i) sql_write(db, insert, books[i]);

  sql_rows(db, "SELECT title, year FROM books WHERE year > $1 ORDER BY year LIMIT 3", "[1940]");

  /* Each SQL write sends the feed one event; skip those of the INSERTs. */
  for (char* old; (old = zorvial_next_change(db, feed, 0)) != NULL;) zorvial_string_free(old);
  const char* update = "UPDATE books SET pages = pages + 10 WHERE author = $1";
  printf("%-10s %s\n", "execute", update);
  sql_write(db, update, "[\"J. R. R. Tolkien\"]");
  event = zorvial_next_change(db, feed, 1000);
  if (event == NULL && zorvial_last_error_code() != ZORVIAL_OK) fail("zorvial_next_change");
  show("event", event);

  /* A prepared statement is parsed once and compiled at its first run; later runs bind new
   * parameters into the same plan. */
  const char* between = "SELECT title, year FROM books WHERE year BETWEEN $1 AND $2 ORDER BY year";
  zorvial_stmt* stmt = zorvial_prepare(db, between);
  if (stmt == NULL) fail("zorvial_prepare");
  printf("%-10s %s\n", "prepare", between);
  const char* ranges[] = {"[1930,1952]", "[1952,1970]"};
  for (size_t i = 0; i < 2; ++i) {
    char* rows = zorvial_stmt_query(stmt, ranges[i]);
    if (rows == NULL) fail("zorvial_stmt_query");
    printf("%-10s params %s -> %s\n", "run", ranges[i], rows);
    zorvial_string_free(rows);
  }
  zorvial_stmt_free(stmt);

  sql_rows(db,
           "SELECT author, count(*) AS books, sum(pages) AS total_pages FROM books GROUP BY author",
           NULL);

  /* zorvial_query answers rows; a statement that writes is refused before anything runs. */
  const char* wrong = "INSERT INTO books (_key, title) VALUES ('emma', 'Emma')";
  printf("%-10s %s\n", "query", wrong);
  char* refused = zorvial_query(db, wrong, NULL);
  if (refused != NULL) {
    fprintf(stderr, "zorvial_query ran an INSERT\n");
    return 1;
  }
  char* message = zorvial_last_error();
  printf("%-10s -> refused, code %u: %s\n", "", zorvial_last_error_code(), message);
  zorvial_string_free(message);

  zorvial_unsubscribe(db, feed);
  zorvial_close(db);
  return 0;
}
