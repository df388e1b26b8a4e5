/* The graph calls through the installed header and library: link, link with properties,
 * unlink and neighbours in the base graph, their limits, refusals and argument checks, and the
 * change events of the graph writes on a service handle. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"

/* Shared by the whole run: main has it filled before the first test, open_fresh builds each
   database path under it, and it is removed once every test has closed its handle. */
static char dir[64];

/* Gives each test a database of its own, so edges, subscription ids and event sequence numbers
   start afresh. The rows are a, b and c in `people` and t in `towns`, with no edge yet. The caller
   closes the handle. */
static zorvial_db* open_fresh(int service) {
  /* Static, so it counts across calls: the first test gets db0, the next db1. */
  static int count = 0;
  char path[96];
  snprintf(path, sizeof path, "%s/db%d", dir, count++);
  zorvial_db* db = service ? zorvial_open_service(path) : zorvial_open(path);
  CHECK(db != NULL);
  CHECK(zorvial_create_collection(db, "people", "[]") == 1);
  CHECK(zorvial_create_collection(db, "towns", "[]") == 1);
  CHECK(zorvial_put_many(db, "people",
                         "[{\"key\":\"a\",\"doc\":{\"n\":1}},{\"key\":\"b\",\"doc\":{}},"
                         "{\"key\":\"c\",\"doc\":{}}]") == 3);
  CHECK(zorvial_put(db, "towns", "t", "{\"name\":\"T\"}") == 0);
  return db;
}

/* String literals, so that "[" ROW_B "," ROW_T "]" joins into one expected answer. Each must match
   the row open_fresh stored, with `_key` added to its document; a change to those rows needs the
   same change here. */
#define ROW_A "{\"collection\":\"people\",\"document\":{\"_key\":\"a\",\"n\":1},\"key\":\"a\"}"
#define ROW_B "{\"collection\":\"people\",\"document\":{\"_key\":\"b\"},\"key\":\"b\"}"
#define ROW_C "{\"collection\":\"people\",\"document\":{\"_key\":\"c\"},\"key\":\"c\"}"
#define ROW_T \
  "{\"collection\":\"towns\",\"document\":{\"_key\":\"t\",\"name\":\"T\"},\"key\":\"t\"}"

/* The tail of the refusal text, put after the limit that was asked for. The literal is split after
   \xa7 because a hex escape takes in every hex digit that follows: joined, the 4 of "4.1" would
   become part of the escape. */
static const char* kLimitBound =
    " refused: a neighbour answer is complete or refused, and the bound is 256 edges "
    "(docs/core/GRAPH_CONTRACT.md \xc2\xa7"
    "4.1); a wider walk is GRAPH_TABLE";

static void without_edges(void) {
  zorvial_db* db = open_fresh(0);
  /* No edge at all: unlink answers 0 before it looks at its ends or its name. */
  CHECK(zorvial_unlink(db, "nobody", "zz", "", "people", "zz") == 0);
  /* The 0 above is an answer and not a refusal, so no error is left behind. */
  CHECK_ERROR(ZORVIAL_OK, NULL);
  /* Neighbours still needs its row, then answers the empty array. */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", NULL, 2, 256), "[]");
  /* An empty type name passes while there are no edges; graph_refusals gets the same name refused
     once one exists. */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", "", 2, 256), "[]");
  CHECK_ANSWER(zorvial_neighbours(db, "people", "zz", NULL, 2, 256), NULL);
  CHECK_ERROR(ZORVIAL_NO_ROW, "no row `zz` in collection `people`");
  zorvial_close(db);
}

/* Builds a -> b, c -> a and b -> b as `knows` and a -> t as `lives`, then reads them from several
   ends. The order matters: the later steps take away a's outgoing edges one by one, so its answer
   goes from b and t to t alone, then to nothing. */
static void links_and_neighbours(void) {
  zorvial_db* db = open_fresh(0);
  CHECK(zorvial_link(db, "people", "a", "knows", "people", "b") == 0);
  CHECK(zorvial_link_with(db, "people", "c", "knows", "people", "a", "{\"since\":2020}") == 0);
  CHECK(zorvial_link(db, "people", "a", "lives", "towns", "t") == 0);
  CHECK(zorvial_link(db, "people", "b", "knows", "people", "b") == 0);

  /* Direction 0 follows outgoing edges and a NULL type takes every type. c is absent because its
     edge points at a. */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", NULL, 0, 256), "[" ROW_B "," ROW_T "]");
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", "knows", 0, 256), "[" ROW_B "]");
  /* Direction 1 walks edges backwards, so only c, which links to a, is found. */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", NULL, 1, 256), "[" ROW_C "]");
  /* Only the low byte counts: 2 and 7 walk both ways, 256 reads 0 (outgoing). */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", NULL, 2, 256),
               "[" ROW_B "," ROW_C "," ROW_T "]");
  /* A limit equal to the answer's size is enough: three rows fit in 3, while the same walk with 2
     is refused below. */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", NULL, 7, 3),
               "[" ROW_B "," ROW_C "," ROW_T "]");
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", NULL, 256, 256), "[" ROW_B "," ROW_T "]");
  /* A self loop lists the row once, whatever the direction; b is also reached from a. */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "b", NULL, 2, 256), "[" ROW_A "," ROW_B "]");
  CHECK_ANSWER(zorvial_neighbours(db, "people", "b", "knows", 0, 1), "[" ROW_B "]");
  CHECK_ANSWER(zorvial_neighbours(db, "towns", "t", "lives", 1, 256), "[" ROW_A "]");
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", "never", 2, 256), "[]");

  /* Limits: complete or refused. */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", NULL, 2, 2), NULL);
  CHECK_ERROR(ZORVIAL_INVALID,
              "InvalidInput(\"neighbor result exceeds requested complete-result limit\")");
  /* Zero is a usable limit: c has one outgoing edge and is refused, whereas t has none and gets
     the empty array. */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "c", NULL, 0, 0), NULL);
  CHECK_ERROR(ZORVIAL_INVALID,
              "InvalidInput(\"neighbor result exceeds requested complete-result limit\")");
  CHECK_ANSWER(zorvial_neighbours(db, "towns", "t", NULL, 0, 0), "[]");
  char expected[256];
  /* 257 is the first limit past the bound. It fails with ZORVIAL_REFUSED, unlike an answer too
     large for a permitted limit, which fails with ZORVIAL_INVALID. */
  snprintf(expected, sizeof expected, "zorvial_neighbours with limit 257%s", kLimitBound);
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", NULL, 0, 257), NULL);
  CHECK_ERROR(ZORVIAL_REFUSED, expected);
  /* The limit is checked before the row is looked for. */
  snprintf(expected, sizeof expected, "zorvial_neighbours with limit 1000%s", kLimitBound);
  CHECK_ANSWER(zorvial_neighbours(db, "people", "zz", NULL, 0, 1000), NULL);
  CHECK_ERROR(ZORVIAL_REFUSED, expected);

  /* Relinking a tuple keeps one edge; one unlink removes it. */
  CHECK(zorvial_link_with(db, "people", "a", "knows", "people", "b", "{\"w\":1}") == 0);
  CHECK(zorvial_link_with(db, "people", "a", "knows", "people", "b", "{\"w\":2}") == 0);
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", "knows", 0, 1), "[" ROW_B "]");
  /* The tuple has been linked three times by now, yet the first unlink answers 1 and the second 0. */
  CHECK(zorvial_unlink(db, "people", "a", "knows", "people", "b") == 1);
  CHECK(zorvial_unlink(db, "people", "a", "knows", "people", "b") == 0);
  CHECK(zorvial_unlink(db, "people", "a", "never", "people", "b") == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", NULL, 0, 256), "[" ROW_T "]");
  /* Deleting a row removes its edges. */
  CHECK(zorvial_delete(db, "towns", "t") == 1);
  /* The edge to t was the last outgoing one of a, and no unlink was called for it. The edge from c
     remains, but direction 0 does not show it. */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", NULL, 0, 256), "[]");
  zorvial_close(db);
}

static void graph_refusals(void) {
  zorvial_db* db = open_fresh(0);
  /* 129 name bytes and the terminator: one byte over the longest permitted name. */
  char long_name[130];
  memset(long_name, 'x', 129);
  long_name[129] = '\0';
  CHECK(zorvial_link(db, "people", "a", long_name, "people", "b") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "InvalidInput(\"edge type name requires 1..128 UTF-8 bytes\")");
  CHECK(zorvial_link(db, "people", "a", "", "people", "b") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "InvalidInput(\"edge type name requires 1..128 UTF-8 bytes\")");
  /* The text "null" is JSON that is not an object; the NULL pointer further down fails earlier, as
     a missing argument. */
  CHECK(zorvial_link_with(db, "people", "a", "knows", "people", "b", "null") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "InvalidInput(\"edge properties must be an object\")");
  CHECK(zorvial_link_with(db, "people", "a", "knows", "people", "b", "[1]") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "InvalidInput(\"edge properties must be an object\")");
  CHECK(zorvial_link_with(db, "people", "a", "knows", "people", "b", NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`properties` is NULL; it is required");
  CHECK(zorvial_link(db, "people", "a", "knows", "people", "zz") == -1);
  CHECK_ERROR(ZORVIAL_NO_ROW, "no row `zz` in collection `people`");
  /* An unknown collection gives ZORVIAL_INVALID, while an unknown key in a known collection gives
     ZORVIAL_NO_ROW. */
  CHECK(zorvial_link(db, "nobody", "a", "knows", "people", "b") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "collection `nobody` is not in the catalog");
  /* None of the refused links wrote an edge. */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", NULL, 2, 256), "[]");

  /* The frame: the handle, then the five strings in order. */
  CHECK(zorvial_link(NULL, "people", "a", "knows", "people", "b") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  /* With two arguments NULL, the error names the earlier one, which pins the order of the checks. */
  CHECK(zorvial_link(db, "people", NULL, NULL, "people", "b") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`from_key` is NULL; it is required");
  CHECK(zorvial_unlink(db, "people", "a", "knows", NULL, NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`to_collection` is NULL; it is required");
  /* \xc3 opens a two-byte UTF-8 sequence that the terminator cuts short. */
  CHECK(zorvial_link_with(db, "people", "a", "knows", "people", "\xc3", "{}") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`to_key` is not valid UTF-8");
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", "\xff", 0, 1), NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`edge_type` is not valid UTF-8");
  CHECK_ANSWER(zorvial_neighbours(db, NULL, "a", NULL, 0, 1), NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`collection` is NULL; it is required");

  /* With edges present: unlink needs its ends, neighbours a valid name. */
  CHECK(zorvial_link(db, "people", "a", "knows", "people", "b") == 0);
  CHECK(zorvial_unlink(db, "people", "a", "knows", "people", "zz") == -1);
  CHECK_ERROR(ZORVIAL_NO_ROW, "no row `zz` in collection `people`");
  CHECK(zorvial_unlink(db, "people", "a", long_name, "people", "b") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "InvalidInput(\"edge type name requires 1..128 UTF-8 bytes\")");
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", "", 0, 1), NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "InvalidInput(\"edge type name requires 1..128 UTF-8 bytes\")");
  /* The refused calls left the existing edge in place. */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", "knows", 0, 1), "[" ROW_B "]");
  zorvial_close(db);
}

static void change_events(void) {
  zorvial_db* db = open_fresh(1);
  /* Subscribing comes before the link so that its event is delivered. That event has sequence 1
     although open_fresh has already written rows. */
  uint64_t sub = zorvial_subscribe(db);
  CHECK(sub == 1);
  CHECK(zorvial_link(db, "people", "a", "knows", "people", "b") == 0);
  char* event = zorvial_next_change(db, sub, 0);
  CHECK_HAS(event, "{\"collections\":[],\"edge_types\":[");
  CHECK_HAS(event,
            "],\"keys\":[],\"keys_total\":0,\"keys_truncated\":false,\"rows_affected\":0,"
            "\"sequence\":1,\"unnamed_writes\":0}");
  /* The same edge type's id in the unlink's event. */
  char type_part[64] = "";
  /* The type's id is not known beforehand, so the text from "edge_types" through the closing
     bracket is copied for comparison with the unlink's event. With an id of 5 the bracket is at
     offset 15 and 16 bytes are copied. The size test allows at most 63, so the last zero byte of
     the array still ends the string. */
  if (event != NULL) {
    const char* start = strstr(event, "\"edge_types\":[");
    const char* end = start ? strchr(start, ']') : NULL;
    if (start && end && (size_t)(end - start) < sizeof type_part - 1) {
      memcpy(type_part, start, (size_t)(end - start) + 1);
    }
  }
  zorvial_string_free(event);
  /* Longer than the empty list means an id was captured; it also fails if nothing was copied. */
  CHECK(strlen(type_part) > strlen("\"edge_types\":[]"));

  /* Failed links and unlinks that removed nothing send no event. */
  CHECK(zorvial_link(db, "people", "a", "knows", "people", "zz") == -1);
  CHECK(zorvial_unlink(db, "people", "a", "other", "people", "b") == 0);
  /* The edge runs from a to b, so unlinking b to a finds nothing. */
  CHECK(zorvial_unlink(db, "people", "b", "knows", "people", "a") == 0);
  CHECK_ANSWER(zorvial_next_change(db, sub, 0), NULL);
  /* Tells "no event waiting" from a failed call, since both could return NULL. */
  CHECK_ERROR(ZORVIAL_OK, NULL);

  CHECK(zorvial_unlink(db, "people", "a", "knows", "people", "b") == 1);
  event = zorvial_next_change(db, sub, 0);
  CHECK_HAS(event, type_part);
  CHECK_HAS(event, "\"keys\":[],");
  /* Sequence 2 directly after 1: the calls that changed nothing used up no number. */
  CHECK_HAS(event, "\"sequence\":2,");
  zorvial_string_free(event);
  /* The published state the reads see holds no edge any more. */
  CHECK_ANSWER(zorvial_neighbours(db, "people", "a", NULL, 2, 256), "[]");
  zorvial_close(db);
}

int main(void) {
  temp_dir_make(dir, "graph");
  without_edges();
  links_and_neighbours();
  graph_refusals();
  change_events();
  temp_dir_remove(dir);
  return check_exit();
}
