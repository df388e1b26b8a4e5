/* notes: a host's work through the C interface, on a notes application. It opens the database
 * directory given as the first argument as a service, follows the change feed, and keeps a
 * table of notes (a title, a body, the time it was written, a place and an embedding) with a
 * few hundred generated rows and tags linked to them as edges, and reads a row and its
 * neighbours through the record calls. Then it asks what such an application asks: a full-text
 * search with a typo, ranked by BM25; the notes nearest to a vector through an exact and then a
 * Vamana index; the notes within a few kilometres of a point, nearest first, in metres; the notes
 * two hops away through a shared tag; the notes per tag; a transaction rolled back; a reopen; and a
 * statement the dialect refuses. It prints each statement and what it answers.
 *
 *   cc -std=c11 notes.c $(pkg-config --cflags --libs zorvial) -o notes
 *   ./notes /tmp/notes-db
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zorvial.h>

enum { kNotes = 300, kDims = 8, kTopics = 6 };

static const char* const kTopic[kTopics] = {"coffee", "hiking", "database",
                                            "garden", "music",  "bread"};
static const char* const kAside[4] = {"", " on a rainy morning",
                                      " with friends, and again the week after", " in a hurry"};
static const char* const kBody[kTopics] = {
    "a flat white with oat milk and a slice of cake",
    "the trail climbs through pine forest to a cold lake",
    "an index turns a full scan into a seek on disk",
    "tomatoes need sun, water and a stake against the wind",
    "a slow piano piece in a minor key, played twice",
    "a sourdough loaf needs a starter, flour, water and patience",
};

/* Prints the last error of this thread and ends the program. */
static void fail(const char* what) {
  char* message = zorvial_last_error();
  fprintf(stderr, "%s failed (code %u): %s\n", what, zorvial_last_error_code(),
          message ? message : "(no message)");
  zorvial_string_free(message);
  exit(1);
}

/* Prints a statement with its parameters. */
static void show_statement(const char* call, const char* sql, const char* params) {
  printf("\n%s: %s\n", call, sql);
  if (params != NULL) printf("  params %s\n", params);
}

/* Prints an answer the library gave, then releases it. */
static void show_answer(char* text) {
  printf("  -> %s\n", text ? text : "(none)");
  zorvial_string_free(text);
}

/* Runs a statement that answers a count of rows written. */
static int64_t execute(zorvial_db* db, const char* sql, const char* params) {
  show_statement("zorvial_execute", sql, params);
  int64_t written = zorvial_execute(db, sql, params);
  if (written < 0) fail("zorvial_execute");
  printf("  -> %lld\n", (long long)written);
  return written;
}

/* Runs a query and prints the JSON rows it answers. */
static void query(zorvial_db* db, const char* sql, const char* params) {
  show_statement("zorvial_query", sql, params);
  char* rows = zorvial_query(db, sql, params);
  if (rows == NULL) fail("zorvial_query");
  show_answer(rows);
}

/* Prints every change event the subscription holds. */
static void drain_feed(zorvial_db* db, uint64_t feed) {
  for (char* event; (event = zorvial_next_change(db, feed, 0)) != NULL;) {
    printf("  change event %s\n", event);
    zorvial_string_free(event);
  }
  if (zorvial_last_error_code() != ZORVIAL_OK) fail("zorvial_next_change");
}

/* A small deterministic generator, so every run writes the same notes. */
static uint32_t next_random(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

/* The embedding of a topic: one lane per topic set, the rest small noise. */
static void embedding(int topic, uint32_t* state, char* out, size_t size) {
  size_t used = (size_t)snprintf(out, size, "[");
  for (int lane = 0; lane < kDims; ++lane) {
    double noise = (double)(next_random(state) % 1000) / 5000.0;
    double value = (lane == topic ? 1.0 : 0.0) + noise;
    used += (size_t)snprintf(out + used, size - used, "%s%.3f", lane ? "," : "", value);
  }
  snprintf(out + used, size - used, "]");
}

static zorvial_db* open_service(const char* dir) {
  zorvial_db* db = zorvial_open_service(dir);
  if (db == NULL) fail("zorvial_open_service");
  return db;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  printf("zorvial %s, file format %u\n", zorvial_version(), zorvial_format_version());
  zorvial_db* db = open_service(argv[1]);

  /* ---- The schema: a table of notes and its indexes; tags are rows of their own. ---- */
  execute(db,
          "CREATE TABLE notes (title TEXT, body TEXT, written TIMESTAMPTZ, "
          "place GEOMETRY(Point, 4326), emb VECTOR(8)) WITH (index: none)",
          NULL);
  execute(db, "CREATE INDEX notes_written ON notes (written)", NULL);
  execute(db, "CREATE INDEX notes_body ON notes USING gin (to_tsvector('simple', body))", NULL);
  execute(db, "CREATE INDEX notes_place ON notes USING gist (place)", NULL);
  execute(db, "CREATE INDEX notes_emb ON notes USING exact (emb)", NULL);
  execute(db, "CREATE TABLE tags (name TEXT)", NULL);

  /* Every durable commit from now on sends this subscription one event. */
  uint64_t feed = zorvial_subscribe(db);
  if (feed == UINT64_MAX) fail("zorvial_subscribe");

  /* ---- A few hundred notes in one transaction: one commit, one change event. ---- */
  const char* insert =
      "INSERT INTO notes (_key, title, body, written, place, emb) VALUES ($1, $2, $3, $4, $5, "
      "$6)";
  show_statement("zorvial_tx_execute", insert, NULL);
  zorvial_tx* tx = zorvial_tx_begin(db);
  if (tx == NULL) fail("zorvial_tx_begin");
  uint32_t state = 7;
  for (int i = 0; i < kNotes; ++i) {
    int topic = i % kTopics;
    char vector[256], params[768];
    embedding(topic, &state, vector, sizeof vector);
    /* Places scattered over about 30 km around Berlin's centre. */
    double lon = 13.20 + (double)(next_random(&state) % 4000) / 10000.0;
    double lat = 52.40 + (double)(next_random(&state) % 2500) / 10000.0;
    snprintf(params, sizeof params,
             "[\"n%03d\",\"%s note %d\",\"%s%s\",\"2026-%02d-%02dT%02d:00:00Z\","
             "\"POINT(%.4f %.4f)\",%s]",
             i, kTopic[topic], i, kBody[topic], kAside[i % 4], 1 + i % 12, 1 + i % 28, i % 24, lon,
             lat, vector);
    if (i < 2) printf("  params %s\n", params);
    if (zorvial_tx_execute(tx, insert, params) < 0) fail("zorvial_tx_execute");
  }
  if (zorvial_tx_commit(tx) != 0) fail("zorvial_tx_commit");
  printf("  -> %d rows in one transaction, committed\n", kNotes);
  drain_feed(db, feed);

  /* ---- Tags as rows, each note linked to its topic's tag by a `tagged` edge, in one
   * transaction. ---- */
  execute(db,
          "INSERT INTO tags (_key, name) VALUES ('coffee', 'coffee'), ('hiking', 'hiking'), "
          "('database', 'database'), ('garden', 'garden'), ('music', 'music'), ('bread', "
          "'bread'), ('weekend', 'weekend')",
          NULL);
  printf(
      "\nzorvial_tx_link: notes/nNNN -[tagged]-> tags/{topic}, and every fifth note -> "
      "tags/weekend\n");
  tx = zorvial_tx_begin(db);
  if (tx == NULL) fail("zorvial_tx_begin");
  for (int i = 0; i < kNotes; ++i) {
    char key[16];
    snprintf(key, sizeof key, "n%03d", i);
    if (zorvial_tx_link(tx, "notes", key, "tagged", "tags", kTopic[i % kTopics]) != 0)
      fail("zorvial_tx_link");
    if (i % 5 == 0 && zorvial_tx_link(tx, "notes", key, "tagged", "tags", "weekend") != 0)
      fail("zorvial_tx_link");
  }
  if (zorvial_tx_commit(tx) != 0) fail("zorvial_tx_commit");
  printf("  -> %d edges, committed\n", kNotes + kNotes / 5);
  drain_feed(db, feed);

  /* ---- The record calls read the same rows: a TIMESTAMPTZ is an int of UTC microseconds
   * there, and the edges are a row's neighbours. ---- */
  printf("\nzorvial_get: notes/n005\n");
  char* row = zorvial_get(db, "notes", "n005");
  if (row == NULL) fail("zorvial_get");
  show_answer(row);
  printf("\nzorvial_neighbours: notes/n005, `tagged`, outgoing\n");
  char* tagged = zorvial_neighbours(db, "notes", "n005", "tagged", 0, 16);
  if (tagged == NULL) fail("zorvial_neighbours");
  show_answer(tagged);

  /* ---- Full text: BM25 over the body, the misspelt "sourdogh" found by typo tolerance. ---- */
  query(db,
        "SELECT _key, title, search_score() AS score FROM notes "
        "WHERE search(body, 'sourdogh starter') ORDER BY search_score() DESC LIMIT 3",
        NULL);

  /* ---- Vectors: the nearest notes to a query vector, exact, then through Vamana. ---- */
  const char* near_vector = "[[0.05,0.9,0.1,0.05,0.0,0.1,0.0,0.05]]";
  const char* nearest =
      "SELECT _key, title, emb <-> $1 AS distance FROM notes ORDER BY emb <-> $1 LIMIT 3";
  query(db, nearest, near_vector);
  execute(db, "DROP INDEX notes_emb", NULL);
  execute(db, "CREATE INDEX notes_emb_graph ON notes USING vamana (emb)", NULL);
  drain_feed(db, feed);
  query(db, nearest, near_vector);
  /* The EXPLAIN text says which index answered, and that its answer is approximate. */
  char* plan = zorvial_explain(db, nearest, near_vector);
  if (plan == NULL) fail("zorvial_explain");
  for (char* line = strtok(plan, "\n"); line != NULL; line = strtok(NULL, "\n"))
    if (strstr(line, "APPROXIMATE") != NULL) printf("  zorvial_explain: %s\n", line);
  zorvial_string_free(plan);

  /* ---- Places: the notes within 2 km of a point, nearest first, with the metres. ---- */
  query(db,
        "SELECT * FROM GRAPH_TABLE (base MATCH (n:notes WHERE ST_DWithin(n.place, "
        "ST_MakePoint(13.405, 52.52)::geography, 2000)) RETURN n._key AS note, "
        "ST_Distance(n.place, ST_MakePoint(13.405, 52.52)::geography) AS metres "
        "ORDER BY metres LIMIT 4)",
        NULL);

  /* ---- The graph: notes two hops away from n001 through a shared tag. ---- */
  query(db,
        "SELECT * FROM GRAPH_TABLE (base MATCH (a:notes WHERE a._key = $1)-[:tagged]->(t:tags)"
        "<-[:tagged]-(b:notes) WHERE b._key <> a._key RETURN t.name AS tag, b._key AS note "
        "ORDER BY note LIMIT 4)",
        "\"n005\"");

  /* ---- GROUP BY: notes per tag, over the rows of a graph pattern. ---- */
  query(db,
        "SELECT tag, count(*) AS notes FROM GRAPH_TABLE (base MATCH (n:notes)-[:tagged]->(t:tags) "
        "RETURN t.name AS tag) GROUP BY tag ORDER BY tag",
        NULL);

  /* ---- A transaction rolled back: nothing of it stays, and no change event is sent. A DELETE
   * of rows with edges says CASCADE, which removes their edges too. ---- */
  const char* purge = "DELETE FROM notes WHERE written < $1 CASCADE";
  const char* before = "\"2026-06-01T00:00:00Z\"";
  show_statement("zorvial_tx_execute", purge, before);
  tx = zorvial_tx_begin(db);
  if (tx == NULL) fail("zorvial_tx_begin");
  int64_t deleted = zorvial_tx_execute(tx, purge, before);
  if (deleted < 0) fail("zorvial_tx_execute");
  printf("  -> %lld rows deleted inside the transaction\n", (long long)deleted);
  if (zorvial_tx_rollback(tx) != 0) fail("zorvial_tx_rollback");
  printf("zorvial_tx_rollback -> rolled back\n");
  drain_feed(db, feed);
  query(db, "SELECT count(*) AS notes FROM notes", NULL);

  /* ---- A write the feed reports: an UPDATE's event counts its rows. ---- */
  execute(db, "UPDATE notes SET title = 'coffee, revisited' WHERE _key = 'n000'", NULL);
  drain_feed(db, feed);

  /* ---- Reopen: committed writes are in the WAL and come back. ---- */
  zorvial_unsubscribe(db, feed);
  zorvial_close(db);
  printf("\nzorvial_close, zorvial_open_service %s\n", argv[1]);
  db = open_service(argv[1]);
  query(db, "SELECT _key, title, written FROM notes WHERE _key = 'n000'", NULL);

  /* ---- A refused statement: its code and the message, which says what to write. ---- */
  const char* refused_sql =
      "SELECT _key, ST_Distance(place, ST_MakePoint(13.405, 52.52)::geography) AS metres "
      "FROM notes";
  show_statement("zorvial_query", refused_sql, NULL);
  if (zorvial_query(db, refused_sql, NULL) != NULL) {
    fprintf(stderr, "zorvial_query answered ST_Distance in a select list\n");
    return 1;
  }
  char* message = zorvial_last_error();
  printf("  -> refused, code %u: %s\n", zorvial_last_error_code(), message);
  zorvial_string_free(message);

  zorvial_close(db);
  return 0;
}
