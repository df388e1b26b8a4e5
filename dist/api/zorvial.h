/*
 * zorvial.h: the C interface of Zorvial, an embedded, disk-first, multi-model database. A
 * database is one directory holding collections of rows (JSON objects with typed declared
 * members, addressed by collection and key) and directed typed edges between rows.
 * C11 and C++ (the declarations are extern "C"); one header, one shared library (libzorvial.so,
 * found with pkg-config or find_package(zorvial)). The library never starts a thread: every call
 * runs on the caller's thread.
 * The SQL and GQL dialect of the SQL calls is the reference shipped under docs/lang/:
 * QL_CONTRACT.md (statements, types, functions, refusals, deviations from PostgreSQL),
 * INDEX_CONTRACT.md (index families, the USING words, automatic indexes) and GQL_PROFILE.md
 * (GRAPH_TABLE); the messages cite their sections.
 *
 * HANDLES AND PROCESSES
 *
 * A zorvial_db is one open database directory, in one of two modes:
 *   single mode (zorvial_open, zorvial_open_with_config): every call, read or write, runs alone
 *     on the handle's one database;
 *   service mode (zorvial_open_service): one writer, and reads on the last published snapshot
 *     that run beside it; only service mode has the change feed, the statement timeout and the
 *     interrupt flag.
 * One handle per directory: a handle holds the directory's writer lock from its open to
 * zorvial_close, and a second open of the directory, in any mode, from another process or from
 * the same one, fails with code 6 and "Kernel(WriterLocked)" until the first is closed. The
 * threads of a process share one handle instead.
 * The change feed lives in the handle's memory: it serves the threads of the process that holds
 * the handle, keeps nothing on disk, and numbers its events from 1 again at every open.
 * Transactions, cursors and prepared statements made from a zorvial_db refer to it without
 * owning it: release every one of them before zorvial_close. After zorvial_close the pointer is
 * dangling.
 *
 * THREADS
 *
 * A zorvial_db may be shared between threads; zorvial_close must not run while another call on
 * the handle is in progress.
 *   Single mode: every call that reads or writes the database holds the handle's lock for its
 *     whole run, so such calls run one at a time; a call waits for the lock without limit.
 *   Service mode: writes (record, graph and collection writes, transactions) take the one writer
 *     in turn, each waiting without limit; reads run on the last published snapshot beside the
 *     writer and never see a write in progress.
 * An explicit transaction holds the writer from zorvial_tx_begin to its commit or rollback.
 * Other threads that need the writer (in single mode every call that reads or writes the
 * database, in service mode every write) wait for it without limit. The thread that holds it is
 * refused at once instead of waiting on itself: code 1, "{call} refused: this thread already holds
 * the handle's writer in an open transaction; commit or roll it back first". So in single mode the
 * thread holding a transaction cannot read through the handle until it ends the transaction; in
 * service mode it reads the snapshot (without its own uncommitted writes) and writes only through
 * the transaction. zorvial_tx, zorvial_cursor and zorvial_stmt: use each from one thread at a
 * time; a transaction may be ended on another thread than the one that began it, and a cursor or
 * a statement may be used and released on another thread than the one that made it. zorvial_cancel,
 * zorvial_clear_interrupt and zorvial_statement_timeout_ms take no lock. zorvial_next_change waits
 * on its own subscription only and holds up no other call.
 *
 * STRINGS AND OWNERSHIP
 *
 * Every string argument and answer is UTF-8 and NUL-terminated. A string the library answers
 * (any `char *`) belongs to the caller and is released with zorvial_string_free, on any thread.
 * zorvial_version answers a constant that is never freed.
 *
 * ERRORS AND CODES
 *
 * Return values. Calls answering text or a handle return a pointer, NULL on failure. Calls
 * answering a status or a small result return int32_t, -1 on failure. Calls answering a count
 * return int64_t, -1 on failure. Calls answering a 64-bit id return uint64_t, UINT64_MAX on
 * failure. Release calls (zorvial_close, zorvial_string_free, zorvial_scan_close,
 * zorvial_query_close, zorvial_stmt_free) return nothing and report nothing.
 *
 * The last error. Each thread has its own last error: a message and a code (ZORVIAL_* below).
 * Every call except the five calls without a handle (zorvial_last_error,
 * zorvial_last_error_code, zorvial_string_free, zorvial_version, zorvial_format_version),
 * zorvial_close and the release calls first clears it; a failing call sets it. It stays until
 * the next clearing call on the same thread, so read it on the thread that made the failing
 * call. A NULL (or 0) answer with code 0 is an answer, not a failure (an absent row, the end of
 * a cursor, no change event in time): branch on zorvial_last_error_code, never on the message.
 *
 * Calling protocol: the last error is cleared; a NULL handle fails with code 5 ("`db` is NULL",
 * "`tx` is NULL", "`scan` is NULL", "`stmt` is NULL"); the string arguments are read in their
 * order ("`{name}` is NULL; it is required", "`{name}` is not valid UTF-8"); the JSON
 * arguments are parsed ("`{name}` is not JSON: {reason} at line {l} column {c}"); then the
 * call's own checks and its body run. Checks stop at the first failure; nothing of the body
 * runs then. No C++ exception and no internal panic crosses the interface: a caught panic is
 * code 8 with "a panic was caught at the C boundary".
 *
 * Messages of engine failures are the error's debug rendering: the kind's name, a single payload
 * in parentheses, named fields in braces, texts in double quotes with escapes:
 *   Kernel(WriterLocked)
 *   InvalidInput("external key must contain 1..1024 UTF-8 bytes")
 *   Kernel(ResourceLimit("page-WAL managed-byte allowance"))
 * The other messages are fixed texts: "collection `{name}` is not in the catalog" (5),
 * "no row `{key}` in collection `{collection}`" (7), "{call} refused: {reason}" (1), and the
 * argument messages above (5). Any call that reads or writes the database can also fail with a
 * system input/output error (4), damaged data (2, e.g. Corrupt(...)) or "Failed" (8, a handle
 * left failed by an earlier failure); each call below lists its other failures.
 *
 * Messages name the calls of this header and the forms of the dialect, never the library's
 * internal calls, types or source files. The texts that named them before read now (old -> new):
 *   "Db::query on `{sql}` refused: ..."      -> "zorvial_query on `{sql}` refused: ..."
 *   "Db::execute on `{sql}` refused: ..."    -> "zorvial_execute on `{sql}` refused: ..."
 *   "... use Db::execute"                    -> "... use zorvial_execute"
 *   "... use Db::explain"                    -> "... use zorvial_explain"
 *   "... use Db::query or Db::stream"        -> "... use zorvial_query or zorvial_query_open"
 *   "Db::neighbours with limit {n} refused: ..."
 *                                            -> "zorvial_neighbours with limit {n} refused: ..."
 *   "... use WriterGuard::commit or WriterGuard::rollback so the change feed ..."
 *                                            -> "... use zorvial_tx_commit or zorvial_tx_rollback
 *                                               so the change feed ..."
 *   "a writing statement runs through `SqlDatabase::sql`, ..."
 *                                            -> "a writing statement runs through
 *                                               `zorvial_execute`, ..."
 *   "explain_sql/sql_explain RUNS the statement ... `db.sql(\"EXPLAIN <statement>\")`, which
 *    prepares and describes it."             -> "zorvial_explain RUNS the statement ...
 *                                               `EXPLAIN <statement>` through zorvial_explain,
 *                                               which prepares and describes it."
 *   Unsupported("page-WAL collections support IoMode::Buffered only")
 *                                            -> Unsupported("page-WAL collections support
 *                                               buffered I/O only")
 *   and in SQL messages and notices: "Kind::Int" -> "an int"; "`Database::put` takes a string
 *   key" -> "a row's key is a string"; "external key `Database::put` maps" -> "external key of
 *   the row"; "`Database::alter_collection` takes a CollectionId" -> "an ALTER TABLE names a
 *   table that exists" (with "; write ALTER TABLE without IF EXISTS"); "the point atomics are
 *   PointFilter::Bbox (...) and PointFilter::Radius (ST_DWithin)" -> "a Point column answers
 *   ST_Within(col, ST_MakeEnvelope(...)) and ST_DWithin(col, ST_MakePoint(lon, lat)::geography,
 *   metres)"; "PointFilter::Radius is a centre and a radius" -> "write ST_DWithin(col,
 *   ST_MakePoint(lon, lat)::geography, metres)"; "PointFilter::Bbox is a lon/lat rectangle" ->
 *   "the rectangle is a lon/lat envelope"; "`ScoreExpr::Distance` is geodesic metres" -> "write
 *   ST_Distance(col, ST_MakePoint(lon, lat)::geography), geodesic metres"; "QueryOrder::EntityId
 *   ascends" -> "the order by _id ascends"; "QueryOrder::Distance refuses Descending" -> "a
 *   distance order refuses DESC"; "QueryOrder::Bm25 ranks" -> "a BM25 order ranks";
 *   "QueryOrder::ApproximateVector" -> "an approximate vector order"; "a Score leaf is numeric,
 *   and a text scalar is refused at prepare (`ScoreExpr::Scalar`, src/query/mod)" -> "a score
 *   term is numeric, and a text column is refused at prepare: name a numeric column"; "rather
 *   than coercing (`ScalarFilter`, src/query/mod)" -> "rather than coercing: give a value of the
 *   column's type"; "`CandidateDriver::Collections` concatenation driver" -> "a concatenation
 *   driver", "(a `QueryFilter::Scalar` names an `IndexId`, and an `IndexId` belongs to a
 *   collection)" -> "(a predicate names an index, and an index belongs to a collection)"; "Drive
 *   the pass explicitly with `CandidateDriver::Entities` (...), or narrow the WHERE ..." ->
 *   "Narrow the WHERE ..., or update by key (`WHERE _key = ...`)."; "the caller's
 *   `QueryBudget::rows_written`" -> "the statement's budget of rows written"; "the `rows_written`
 *   budget of {n}" -> "the budget of {n} rows written"; "one `get_by_id` per returned row" ->
 *   "one row read by id per returned row"; "its own `alter_collection` commit" -> "its own
 *   catalog commit"; "(`build_index_step`)" -> "(it commits batch by batch)";
 *   "`create_scalar_index` is the one family" -> "the scalar family is the one family";
 *   "`compare_rank` fixes" -> "the rank order fixes"; "pgcrypto::call is not built yet" ->
 *   "pgcrypto is not built yet"; "(TextMatch::Phrase)", "(Database::backfill_endpoint_sets
 *   builds them once)", "(`src/store/scalar_key`)", "(`src/query/drivers`)",
 *   "(`core/engine/src/collections/catalog.rs`)", ", `src/index/`" and the ST_Area, ST_Length,
 *   ST_Perimeter and ST_Centroid rows' "(`core/engine/src/index/spatial/geometry`, re-exported
 *   as `zorvial_core::spatial_geometry`)" are gone; the pg_proc, pg_operator, pg_enum and pg_am
 *   rows say "the SQL compiler", "a column's kind" and "one of a closed set" for `lang`, `Kind`
 *   and `IndexFamily`.
 * Advice that led to another refusal now names forms that run: the ST_Distance-over-geometry
 * refusal adds ": ORDER BY ranks rows by it, and a GRAPH_TABLE RETURN answers it as a value
 * (`SELECT * FROM GRAPH_TABLE (base MATCH (n:t) RETURN ST_Distance(n.geom, ST_MakePoint(lon,
 * lat)::geography) AS metres)`)"; "function `ST_DISTANCE` is not in QL_CONTRACT §4.1 or §4.2"
 * in a select list adds "; ORDER BY ST_Distance(geom, ST_MakePoint(lon, lat)::geography) ranks
 * rows by metres, and a GRAPH_TABLE RETURN answers the metres as a value (...)"; a GQL label
 * scan with a predicate on `_key` says "`_key` takes no index, and a pattern reads it only as
 * `_key = ...`" where it said "CREATE INDEX ON {label} USING btree (_key) answers it"; and
 * ORDER BY _key, which asked for a scalar index on `_key`, is refused with "unsupported: ORDER
 * BY _key: the key takes no index, so nothing orders rows by it; ORDER BY _id walks them in the
 * order they were written, and a key declared as a column (`k TEXT PRIMARY KEY`) is stored as a
 * field too, whose index ORDER BY k reads".
 *
 * JSON arguments are read whole as one value (JSON white space around it), with arrays and
 * objects nesting at most 127 levels ("`{name}` is not JSON: arrays and objects nest deeper than
 * 127 levels at line {l} column {c}"); a member name met twice is refused. JSON answers are
 * compact (no white space), object members in ascending byte order of their keys, floats in
 * their shortest round-trip form with a fraction or an exponent (1.0), NaN and infinities as
 * null.
 *
 * CONFIGURATION (zorvial_open_with_config; zorvial_open and zorvial_open_service use the
 * defaults)
 *
 *   budget_bytes  the buffer pool's size in bytes; default 67108864 (64 MiB). Below 65536 the
 *                 store refuses it (code 3); more than the machine can map is refused with
 *                 code 6 ("Kernel(OutOfBudget)"). Beside the pool, a handle (and in
 *                 service mode each snapshot it reads from) keeps three vector caches, each
 *                 taking memory only as it fills, in all at most 6 x budget_bytes (384 MiB at
 *                 the default), so that the default serves a vector index of 100,000 rows of
 *                 128 lanes from memory. The decoded nodes of its Vamana graph indexes, as
 *                 searches and inserts meet them, in a cache of at most 2 x budget_bytes
 *                 (about 1.2 KB a node of 128 lanes and 50 edges), counted by entry (its
 *                 blocks, on huge pages where the system grants them, also hold the unfilled
 *                 end of each block in use and the room of evicted entries, kept for reuse and
 *                 given back to the system when the cache is emptied); a change of those
 *                 records that the handle did not make itself, or a rollback, empties it. The
 *                 stored vectors that the exact rerank of those searches read, in at most
 *                 budget_bytes (about 0.6 KB a vector of 128 lanes); any write of a stored
 *                 vector, or a rollback, empties that one. Copies of the records that full
 *                 vector scans read whole (an exact index's locators, a collection's vectors
 *                 with a lane-major copy of them, a quantized index's entries with a lane-major
 *                 copy of their codes: about 1.1 KB a row for an exact scan of 128 lanes,
 *                 0.35 KB for a quantized one), in at most 3 x budget_bytes, each taken
 *                 when a second scan meets it unchanged and dropped by any change of its key
 *                 family or a rollback; a range that does not fit is read from the pool each
 *                 time. A lower budget_bytes gives smaller caches: searches then read the pool
 *                 for what they miss, slower, with the same answers.
 *   io            "buffered" (the default); "direct" is refused by the store (code 3).
 *   sync          how commits and checkpoints make their files durable: "full" (fsync),
 *                 "normal" (fdatasync; the default) or "off" (no sync: a power loss can lose
 *                 the latest commits).
 * zorvial_close neither syncs nor checkpoints: committed writes stay in the write-ahead log
 * (WAL) and the next open replays them.
 *
 * WRITES
 *
 * Each writing call outside a transaction is one write, and so is each transaction: it commits
 * whole or leaves nothing behind (zorvial_drop_collection alone commits in steps). One write
 * holds at most what the WAL takes at once, about 16 MiB of changed pages: roughly 100,000 rows
 * of some 100 bytes (a few hundred thousand tiny ones). A larger write is refused at its commit
 * with code 6 ("Kernel(ResourceLimit("page-WAL managed-byte allowance"))"), and nothing of it
 * is written: split the batch.
 * On a collection with a vector or text index each put also changes index pages, and a write
 * holds fewer rows the larger the index. Measured with bench_write_limits (an empty log, rows
 * of one 128-lane vector or one text; without an index a write holds about 26,000 such
 * vector rows):
 *   Vamana graph index: a put writes its node and the adjacency records of up to a hundred
 *     neighbours spread over the graph. A write holds about 8,400 rows while the graph has
 *     1,000 nodes (0.5 new pages a put), 3,200 at 10,000 nodes (1.2 pages) and only about 70
 *     at 100,000 nodes, where a put changes some 57 pages that no earlier put of the write
 *     changed.
 *   text index (documents of 50 to 500 words, a Zipf vocabulary of 50,000 words): each
 *     document's distinct terms land on as many posting and term-statistics leaves; a write
 *     holds about 2,300 documents (1.7 new pages a document) while the index holds 1,000 to
 *     20,000.
 * A write past these counts fails at its commit with the same code 6, and nothing of it is
 * written. To load many rows into such a collection, load them before the index exists, in
 * writes within the plain limit, and create the index afterwards: its build commits batch by
 * batch. Later puts into a large Vamana-indexed collection go a few dozen rows per write.
 * A CREATE INDEX … USING vamana over existing rows, while the graph holds no node, builds the
 * graph in memory first: the same inserts in the same row order as the row-by-row build below,
 * so the same graph, held in at most 2 x budget_bytes (about 1 KB a row of 128 lanes, so the
 * default 64 MiB holds some 130,000 rows; the handle's node cache beside it, as above), then
 * writes each of its records once, in key order, in commits of at most about 4 MiB of records,
 * the graph's header and the ready index in the last one. Until that commit db_indexes lists
 * the index as "building (after 0)" and a search refuses it; a build stopped on the way (a
 * crash, code 6 on one record) leaves records that the same CREATE INDEX, or the first row
 * put into the empty graph, deletes. Rows past the memory bound are built row by row as below,
 * on from the rows the memory held, which are written first.
 * A CREATE INDEX over existing rows registers the index and commits, then builds it in
 * committed steps, each bounded by the same WAL allowance as any write (less what the WAL
 * already holds): a vector or Vamana index, and a text index whose documents came row by row,
 * in batches of rows in key order (32 rows for Vamana, 256 for the others), several batches
 * a commit, sized from what the previous commit logged against a quarter of the allowance; a
 * scalar or spatial index from its sorted entries, at most some 2.7 MB of them a commit; any
 * other text index a group of documents a commit. A step that would pass the allowance is
 * rolled back and retried smaller: on the row road fewer batches a commit, then fewer rows a
 * batch, down to one row, so a Vamana build completes even where one batch of inserts
 * rewrites more neighbour pages than a commit may log, with the same graph as one kept row by
 * row; on the other roads smaller commits, six times at most. A step that still passes the
 * allowance fails the statement as an engine error of SQL, code 5 (not the 6 of a record
 * call's write): "engine: Kernel(ResourceLimit(\"page-WAL managed-byte allowance\"))"; the
 * committed steps stay, db_indexes lists the index as "building (after {n})", and the same
 * CREATE INDEX resumes it. The commits of the steps
 * fold the WAL as it grows, so one CREATE INDEX builds over any number of rows: on a service
 * handle a schema statement first lets go of the handle's own snapshot (the next read call
 * admits a new one), and the steps fold as they do on a single-mode handle. A read call of
 * this handle still running on the old snapshot when the statement starts, a read call that
 * admits a snapshot while it runs, or a snapshot reader of another process, keeps the WAL from
 * folding: the build then commits at most about 16 MiB of changed pages, fails with that code 5
 * after its committed steps, and each repeat of the same CREATE INDEX resumes it from there.
 * Committed pages are folded from the WAL into the data file as it grows: in single mode by the
 * commits themselves, in service mode by the handle itself once no other reader still holds old
 * frames (a read call in progress, or a snapshot reader of another process). While readers keep
 * the WAL from folding it grows, and a commit that would pass its allowance is refused with the
 * same code 6; it succeeds again once the WAL has been folded, without reopening.
 *
 * DOCUMENTS
 *
 * A row is a JSON object stored under (collection, key). Collection names are taken whole, a
 * dot included, in the one default schema. A key is 1..1024 bytes of UTF-8 without U+0000 (which
 * only the JSON of zorvial_put_many can carry); a put refuses any other key with code 5 and
 * InvalidInput("external key must contain 1..1024 UTF-8 bytes"). The other calls take any key
 * and simply find no row for one that cannot exist.
 * The schema is open: a member the collection does not declare is stored as the JSON it is. A
 * declared member (zorvial_create_collection) is typed: absent or null is always accepted,
 * anything else must fit its kind, or the write is refused with code 5 and InvalidInput holding
 * the text on the right:
 *   text    a string                                                   "expected text"
 *   int     an integer within int64                                    "expected signed integer"
 *   real    a finite number                                            "expected finite real"
 *   bool    true or false                                              "expected bool"
 *   json    any JSON value
 *   geo     a GeoJSON geometry: an object of exactly "type" and "coordinates", type Point,
 *           LineString, Polygon, MultiPoint, MultiLineString or MultiPolygon, every longitude
 *           in [-180, 180] and latitude in [-90, 90] ("geometry coordinates", "geometry
 *           extensions unsupported by P0", "geometry type", "unsupported geometry",
 *           "coordinate range")
 *   point   such a geometry of type Point                              "expected point geometry"
 *   vector  an array of exactly `dimension` numbers, each finite as an f32
 *           ("expected vector array", "vector dimensions", "vector coordinate", "nonfinite
 *           vector"); kept as f32 and answered as an array of numbers
 * Reserved names: a member `_key` is accepted only as the JSON string of the key itself, and is
 * not stored (any other `_key` is refused with code 1); `_id`, `_collection` and `__z7_key` are
 * refused with code 5 and InvalidInput("caller supplied managed/reserved field"), and so are
 * `_created_unix` and `_updated_unix` in a collection that keeps timestamps (zorvial_describe's
 * "timestamps"), where the library writes them.
 * Key column: in a table created through SQL with a TEXT PRIMARY KEY column (CREATE TABLE t
 * (id TEXT PRIMARY KEY, ...)), that column and the row's key are one value. Every write fills
 * the member from the key (a document without "id" under key "k1" is stored with "id":"k1"),
 * and a member holding anything else (another string, a number, null) is refused with code 1:
 * "a document whose `id` is {JSON} refused: the address says `{key}`, and a row has one
 * external key". SQL refuses an UPDATE that assigns the column (delete the row and insert it
 * again). Tables created before this rule was recorded keep no such tie.
 * Nesting: counting the row (or edge properties) object itself as the first level, stored JSON
 * nests at most 64 levels of arrays and objects (65 through a member declared json): a row
 * {"x":[[1]]} has 3 levels. Deeper JSON, which the argument reader accepts up to 127 levels, is
 * refused with code 5 and InvalidInput("nesting limit"), which names neither the limit nor the
 * member.
 * A row document answer (zorvial_get, zorvial_neighbours, the scan pages) is the stored members
 * with `_key` set to the row's key, e.g. {"_key":"k1","a":1,"v":[1.0,2.0,3.0]}; geometries come
 * back as GeoJSON objects.
 */
#ifndef ZORVIAL_H
#define ZORVIAL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZORVIAL_API
#elif defined(__GNUC__)
#define ZORVIAL_API __attribute__((visibility("default")))
#else
#define ZORVIAL_API
#endif

/* The library version (zorvial_version) and the on-disk format (zorvial_format_version). */
#define ZORVIAL_VERSION_MAJOR 0
#define ZORVIAL_VERSION_MINOR 18
#define ZORVIAL_VERSION_PATCH 0
#define ZORVIAL_VERSION "0.18.0"
#define ZORVIAL_FORMAT_VERSION 2

/*
 * Codes of the last error. The code is independent of the message and is the stable way to
 * branch.
 */
#define ZORVIAL_OK 0          /* no error */
#define ZORVIAL_REFUSED 1     /* a "{call} refused: {reason}" refusal; a read-only store */
#define ZORVIAL_DAMAGED 2     /* damaged data: Corrupt, CorruptWal, StorePoisoned */
#define ZORVIAL_UNSUPPORTED 3 /* Unsupported(...); "unsupported: ..." of SQL */
#define ZORVIAL_IO 4          /* a system input/output error */
#define ZORVIAL_INVALID 5     /* an invalid argument or statement: NULL, bad UTF-8, bad JSON */
#define ZORVIAL_BUSY 6        /* busy, over a limit or stopped: WriterLocked, Cancelled */
#define ZORVIAL_NO_ROW 7      /* an edge's end names no row */
#define ZORVIAL_INTERNAL 8    /* an internal failure (Failed) or a caught panic */

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles. */
typedef struct zorvial_db zorvial_db; /* an open database directory */
typedef struct zorvial_tx zorvial_tx; /* an explicit transaction */
typedef struct zorvial_cursor
    zorvial_cursor;                       /* a paging cursor: a collection's rows or a query's */
typedef struct zorvial_stmt zorvial_stmt; /* a prepared SQL statement */

/* ---- Calls without a handle. None of them changes the last error. ---- */

/* A new copy of this thread's last error message (free it), or NULL when there is none. */
ZORVIAL_API char* zorvial_last_error(void);
/* This thread's last error code, 0 when none. */
ZORVIAL_API uint32_t zorvial_last_error_code(void);
/* Releases a string the library answered; NULL is ignored. */
ZORVIAL_API void zorvial_string_free(char* s);
/* "0.18.0"; the same constant pointer on every call; never freed. */
ZORVIAL_API const char* zorvial_version(void);
/* 2, the on-disk format version. */
ZORVIAL_API uint32_t zorvial_format_version(void);

/* ---- Opening and closing. ---- */

/*
 * Opens the database directory `path` in single mode with the default configuration, creating
 * the directory and an empty database when it is missing, and replaying the committed writes
 * the WAL still holds (a crashed writer's among them). The handle is then the directory's only
 * one until it is closed (HANDLES AND PROCESSES above). NULL on failure: the argument messages
 * (5); Kernel(WriterLocked) (6) while another handle, of this process or another, holds the
 * directory; Unsupported("not a V2 page-WAL typed-collection database (no writer.lock)") (3)
 * for a directory holding a data file but no writer.lock; a system input/output error (4);
 * damaged data (2). A failed open leaves no lock behind.
 */
ZORVIAL_API zorvial_db* zorvial_open(const char* path);
/*
 * zorvial_open with a configuration: NULL (the defaults) or a JSON object with at most the
 * members budget_bytes (a non-negative JSON integer), io ("buffered" or "direct") and sync
 * ("full", "normal" or "off"); absent members keep their defaults (CONFIGURATION above), e.g.
 * {"budget_bytes":16777216,"sync":"full"}. Refusals, code 5, before any file is touched:
 * "`config` must be a JSON object", "`config.budget_bytes` must be a whole number of bytes"
 * (1.0 and -1 included), "`config.io` must be \"buffered\" or \"direct\"", "`config.sync` must
 * be \"full\", \"normal\" or \"off\"" (the words are case-sensitive), "`config.{key}` is not a
 * store setting; the three are budget_bytes, io and sync"; members are checked in byte order of
 * their keys, so of several bad members the one whose key sorts first is reported. The store
 * then refuses direct I/O (Unsupported("page-WAL collections support buffered I/O only"),
 * 3), a budget below 65536 bytes (Unsupported("cache budget below 65536 bytes"), 3) and a budget
 * the machine cannot map (Kernel(OutOfBudget), 6); the other failures are those of zorvial_open.
 */
ZORVIAL_API zorvial_db* zorvial_open_with_config(const char* path, const char* config);
/* Always NULL with code 1: the store is disk-first; zorvial_open takes a directory. */
ZORVIAL_API zorvial_db* zorvial_open_memory(void);
/*
 * Opens the directory `path` as a long-lived service with the default configuration: one
 * writer, holding the writer lock, and reads on published snapshots beside it. A missing
 * directory is created and the WAL's committed writes replayed, as by zorvial_open. As there,
 * the handle is the directory's only one until it is closed; its change feed serves the
 * threads of this process and numbers its events from 1. NULL on failure, with the failures of
 * zorvial_open.
 */
ZORVIAL_API zorvial_db* zorvial_open_service(const char* path);
/*
 * Closes the handle: what is not committed is discarded; committed writes stay (in the WAL; the
 * next open replays them); nothing is synced or checkpointed. Subscriptions end with it. NULL
 * does nothing. Neither clears nor sets the last error. REQUIRES: no other call on the handle
 * is running, and every transaction and cursor of the handle has been released.
 */
ZORVIAL_API void zorvial_close(zorvial_db* db);

/* ---- Collections. ---- */

/*
 * Creates collection `name` with the declared fields `fields`: 1 created, 0 a collection of
 * that name exists already (its fields are not compared and nothing changes), -1 failure.
 * `fields` is a JSON array, possibly empty; each element an object with a string "name", a
 * string "kind" (text, int, real, bool, json, geo, point or vector, matched exactly) and, for
 * kind vector only, "dimension", a JSON integer from 1 (other members are ignored), e.g.
 *   [{"name":"title","kind":"text"},{"name":"v","kind":"vector","dimension":3}]
 * The elements are checked in order before the writer is taken; the first bad one fails the
 * call (code 5) and nothing is written: "`fields` must be a JSON array of {"name": ...,
 * "kind": ...}", "`fields[i]` must be a JSON object", "`fields[i].name` must be a string",
 * "`fields[i].kind` must be a string", "`fields[i].kind` is `{kind}`; the kinds are text, int,
 * real, bool, json, geo, point and vector", "`fields[i].dimension` must be a positive whole
 * number for a vector field" (missing, 0, 2.0 or negative), "`fields[i].dimension` belongs to
 * a vector field only" (a non-negative integer on another kind; any other value there is
 * ignored). Then the catalog refuses, code 5: InvalidInput("collection name must contain
 * 1..255 UTF-8 bytes"), InvalidInput("managed/reserved field declaration") for a field named
 * _id, _key, _collection or __z7_key, InvalidInput("duplicate field"), InvalidInput("P0 max 256
 * columns") for more than 255 fields, InvalidInput("vector dimension limit") for a dimension
 * above 16384. The create sends no change event.
 */
ZORVIAL_API int32_t zorvial_create_collection(zorvial_db* db, const char* name, const char* fields);
/*
 * Drops collection `name` with its rows, its indexes and every edge incident to its rows
 * (CASCADE): 1 dropped, 0 no such collection (no error), -1 failure. The drop first marks the
 * collection DROPPING and commits, then removes it in steps of at most 256 entries (a row's
 * edges 256 per step), committing after each step, so a drop of any size stays within the WAL
 * allowance; its cost grows with the rows, index entries and edges it removes. A drop that
 * stops part way, by a failure or a crash, leaves the collection DROPPING: zorvial_collections
 * still lists the name, every other call naming it is refused with code 5 and
 * InvalidInput("collection `{name}` is DROPPING (phase {phase}, {n} entries removed): it holds no
 * readable state and accepts no writes; DROP TABLE {name} CASCADE finishes the drop"), and the
 * next zorvial_drop_collection of the name (or SQL DROP TABLE of it) resumes it and answers 1.
 * The drop sends no change event.
 */
ZORVIAL_API int32_t zorvial_drop_collection(zorvial_db* db, const char* name);
/* The names of the collections as a JSON array in byte order, e.g. ["a.b","people"]; NULL on
 * failure. */
ZORVIAL_API char* zorvial_collections(zorvial_db* db);
/*
 * The collection's maintained row count (a walk when the database keeps none for it), -1 on
 * failure: "collection `{name}` is not in the catalog" (5) for an unknown name.
 */
ZORVIAL_API int64_t zorvial_count_rows(zorvial_db* db, const char* collection);
/*
 * The collection's row count by walking and decoding every row, -1 on failure (as
 * zorvial_count_rows, and damaged rows, 2). The walk holds the read access throughout: in single
 * mode every other call on the handle waits for it.
 */
ZORVIAL_API int64_t zorvial_scan_count_rows(zorvial_db* db, const char* collection);
/* The number of stored edges of the whole database, of every type, by a walk; -1 on failure. */
ZORVIAL_API int64_t zorvial_scan_count_edges(zorvial_db* db);
/*
 * What the catalog knows of one collection, as one JSON object; NULL with code 0 when there is
 * no such collection, NULL with the last error set on failure.
 *   {"fields":[field...],"indexes":[index...],"name":text,"rows":count|null,"timestamps":bool}
 *   field: {"declared":text|null,"dimension":n (vector only),"kind":word,"name":text,
 *           "primary_key":bool}
 *   index: {"family":word,"field":text,"name":text,"ready":bool,"unique":bool}
 * The key field `_key` (kind text, declared "TEXT", primary key) comes first, then the declared
 * fields in order; "declared" is the type spelling the catalog records for a field, and it
 * records one only for `_key` ("TEXT") and for a column SQL declared DATE or TIMESTAMPTZ (kind
 * int: the spelling is what tells such an int from a number); for every other field, a column
 * CREATE TABLE declared TEXT, BIGINT, GEOMETRY(Point, 4326) or VECTOR(3) among them, it is null,
 * and the kind says the type. The catalog relation db_columns spells every column's type in
 * "declared_type" ("TEXT", "BIGINT", "GEOMETRY(Point, 4326)", ...), from the kind where nothing
 * is recorded, so the two agree wherever "declared" is not null; "rows" is
 * the maintained row count, null when none is kept (no walk stands in for it); "ready" is false
 * while an index is being built or dropped; the family words are scalar, exact_vector,
 * spatial_point, text, quantized_vector, spatial_geometry and vamana_graph. For example, after
 * zorvial_create_collection(db, "c", "[{\"name\":\"v\",\"kind\":\"vector\",\"dimension\":3}]"):
 *   {"fields":[{"declared":"TEXT","kind":"text","name":"_key","primary_key":true},
 *   {"declared":null,"dimension":3,"kind":"vector","name":"v","primary_key":false}],
 *   "indexes":[],"name":"c","rows":0,"timestamps":false}
 */
ZORVIAL_API char* zorvial_describe(zorvial_db* db, const char* collection);

/* ---- Records: single rows by collection and key (DOCUMENTS above). ---- */

/*
 * Writes the row `key` of `collection` as `document`, a JSON object (e.g. {"a":1,"tags":["x"]}),
 * inserting it or replacing the whole stored document: 0 written, -1 failure. Failures: the
 * argument messages (5); "a document that is not a JSON object refused: a row is a set of named
 * fields; an array or a scalar names none" (1) and "a document whose `_key` is {JSON} refused:
 * the address says `{key}`, and a row has one external key" (1), both before the writer is
 * taken; "collection `{name}` is not in the catalog" (5); the key-column refusal of DOCUMENTS,
 * worded as the `_key` one (1); the key, reserved-name, declared-kind and nesting refusals of
 * DOCUMENTS (5); the WAL allowance (6); input/output (4) and damage (2).
 */
ZORVIAL_API int32_t zorvial_put(zorvial_db* db, const char* collection, const char* key,
                                const char* document);
/*
 * Writes a batch of rows as one write: the number of rows written, -1 failure. `rows` is a JSON
 * array of {"key": string, "doc": document} (other members ignored), e.g.
 *   [{"key":"a","doc":{"n":1}},{"key":"b","doc":{}}]
 * The shape is checked first, without the writer, in element order (code 5): "`rows` must be a
 * JSON array of {"key": ..., "doc": ...}", "`rows[i]` must be a JSON object", "`rows[i].key`
 * must be a string", "`rows[i].doc` is missing". Then each row in turn is built and put as by
 * zorvial_put; the first row that fails ends the call with that row's error (zorvial_put's
 * failures) and nothing of the batch is written. A key named twice keeps its later document;
 * an empty array answers 0. The whole batch is one write under the WAL allowance (WRITES
 * above): split a larger one.
 */
ZORVIAL_API int64_t zorvial_put_many(zorvial_db* db, const char* collection, const char* rows);
/*
 * The row's document with `_key` (DOCUMENTS above), e.g. {"_key":"k1","a":1}; NULL with code 0
 * when the collection or the row is absent; NULL with the last error set on failure (a damaged
 * row, 2).
 */
ZORVIAL_API char* zorvial_get(zorvial_db* db, const char* collection, const char* key);
/* 1 present, 0 absent (collection or row), -1 failure; the row is decoded, so a damaged row is a
 * failure (2), not 1. */
ZORVIAL_API int32_t zorvial_exists(zorvial_db* db, const char* collection, const char* key);
/*
 * Removes the row with its index entries and every edge incident to it: 1 removed, 0 nothing
 * removed (collection or row absent, no error), -1 failure. A row with more than 256 incident
 * edges (of every type and direction, a self-loop counted once) is refused with code 5 and
 * InvalidInput("entity has more than 256 incident graph edges"), and nothing is removed: unlink
 * its edges first (zorvial_unlink) until at most 256 remain, or drop its whole collection, which
 * removes any number of edges.
 */
ZORVIAL_API int32_t zorvial_delete(zorvial_db* db, const char* collection, const char* key);

/* ---- Graph: directed typed edges between rows, in the base graph (context 0). ---- */

/*
 * Writes the edge from (from_collection, from_key) to (to_collection, to_key) with type
 * `edge_type` and an empty properties object: 0 written, -1 failure. A tuple (from, type, to)
 * holds one edge: linking it again rewrites that edge's properties. A row may be linked to
 * itself. Failures: the argument messages (5); "collection `{name}` is not in the catalog" (5);
 * "no row `{key}` in collection `{collection}`" (7); InvalidInput("edge type name requires
 * 1..128 UTF-8 bytes") (5); InvalidInput("graph name dictionary limit is 4096") (5) for a new
 * type once the database has 4096; the WAL allowance (6).
 */
ZORVIAL_API int32_t zorvial_link(zorvial_db* db, const char* from_collection, const char* from_key,
                                 const char* edge_type, const char* to_collection,
                                 const char* to_key);
/*
 * zorvial_link with `properties`, a JSON object (required), e.g. {"since":2020}; relinking a
 * tuple replaces its properties. Also refused (5): InvalidInput("edge properties must be an
 * object"), InvalidInput("encoded edge properties exceed 64 KiB") (their stored form holds at
 * most 65,536 bytes), InvalidInput("nesting limit") (DOCUMENTS above).
 */
ZORVIAL_API int32_t zorvial_link_with(zorvial_db* db, const char* from_collection,
                                      const char* from_key, const char* edge_type,
                                      const char* to_collection, const char* to_key,
                                      const char* properties);
/*
 * Removes the edge from -> to of that type: 1 removed, 0 none (an edge type never used
 * included), -1 failure. A database without any edge answers 0 at once, without looking at the
 * ends or the type; otherwise the failures of zorvial_link apply to the ends and the type name.
 */
ZORVIAL_API int32_t zorvial_unlink(zorvial_db* db, const char* from_collection,
                                   const char* from_key, const char* edge_type,
                                   const char* to_collection, const char* to_key);
/*
 * The rows one edge away from (collection, key), as a JSON array of one object per distinct
 * neighbour in the order of the rows' creation within each collection, collections in the
 * order of their creation:
 *   [{"collection":"people","document":{"_key":"b","n":2},"key":"b"}]
 * edge_type NULL: every type; a type never used answers []. direction, low byte only: 0
 * outgoing (the row is the source), 1 incoming, any other value both. A row reached by several
 * edges, both ways or by a self-loop is listed once. The answer is complete or refused, and
 * there is no paging: `limit` must be at most 256, else the call is refused before anything is
 * read ("zorvial_neighbours with limit {limit} refused: a neighbour answer is complete or refused,
 * and the bound is 256 edges ...", code 1), and a row with more distinct neighbours than
 * `limit` fails with InvalidInput("neighbor result exceeds requested complete-result limit")
 * (5). Other failures: the argument messages (5); "collection `{name}` is not in the catalog"
 * (5); "no row `{key}` in collection `{collection}`" (7), also when the database has no edge;
 * InvalidInput("edge type name requires 1..128 UTF-8 bytes") (5) once the database has an edge.
 */
ZORVIAL_API char* zorvial_neighbours(zorvial_db* db, const char* collection, const char* key,
                                     const char* edge_type, int32_t direction, size_t limit);

/* ---- Explicit transactions: several writes as one write. ---- */

/*
 * Takes the handle's writer (THREADS above: other threads wait without limit; the thread that
 * holds it is refused with code 1) and answers the transaction, NULL on failure. Until its
 * commit, the writes of the transaction are seen by the transaction alone; in service mode a
 * subscriber gets one change event for the whole transaction. The whole transaction is one
 * write under the WAL allowance. An operation that fails leaves the transaction open; one that
 * failed after it had changed the database (an input/output failure, say) makes the commit
 * refuse and roll the whole transaction back. There is no transactional put_many, link_with or
 * unlink.
 */
ZORVIAL_API zorvial_tx* zorvial_tx_begin(zorvial_db* db);
/* zorvial_put inside the transaction: 0 written, -1 failure, with zorvial_put's failures. */
ZORVIAL_API int32_t zorvial_tx_put(zorvial_tx* tx, const char* collection, const char* key,
                                   const char* document);
/* zorvial_delete inside the transaction: 1 removed, 0 nothing removed, -1 failure. */
ZORVIAL_API int32_t zorvial_tx_delete(zorvial_tx* tx, const char* collection, const char* key);
/* zorvial_link inside the transaction: 0 written, -1 failure. */
ZORVIAL_API int32_t zorvial_tx_link(zorvial_tx* tx, const char* from_collection,
                                    const char* from_key, const char* edge_type,
                                    const char* to_collection, const char* to_key);
/*
 * One SQL statement in the transaction (what zorvial_execute takes, with its answers and
 * refusals): the rows it wrote, -1 on failure. It neither commits nor rolls back: the
 * transaction stays open after a failure too. A statement that failed after it had written
 * part of its work (an INSERT of three rows failing at the third) makes zorvial_tx_commit
 * refuse and roll the whole transaction back; one that failed before writing leaves the
 * transaction's other writes to commit. A statement that would commit or end the transaction
 * on its own is refused before it runs, in both modes, so that zorvial_tx_rollback discards
 * every write of the transaction and zorvial_tx_commit publishes them all:
 *   every schema change (CREATE/ALTER/DROP TABLE, CREATE/DROP INDEX, ALTER TABLE ... ADD
 *   UNIQUE, CREATE/DROP SCHEMA, the edge-table CREATE, CREATE/DROP PROPERTY GRAPH) is refused
 *   with "zorvial_tx_execute on `{sql}` refused: the statement changes the schema, which
 *   commits on its own, so it cannot be part of an explicit transaction: run it through
 *   zorvial_execute outside the transaction (after zorvial_tx_commit or zorvial_tx_rollback);
 *   nothing of the transaction changed" (1);
 *   the transaction words (BEGIN, COMMIT, ROLLBACK, BEGIN BULK, END BULK) are refused with
 *   "zorvial_tx_execute on `{sql}` refused: {WORD} would end or nest the transaction on its
 *   own: end the transaction with zorvial_tx_commit or zorvial_tx_rollback; nothing of the
 *   transaction changed" (1) in single mode, and with the barrier's refusal in service mode
 *   (Service statements).
 * After such a refusal the transaction is open with its earlier writes still pending. Service
 * mode: the statement timeout and the interrupt govern it (code 6); the commit's one change
 * event counts each statement.
 */
ZORVIAL_API int64_t zorvial_tx_execute(zorvial_tx* tx, const char* sql, const char* params);
/*
 * Commits the transaction: 0 committed, -1 failure; the handle is released either way and the
 * writer freed. Failures: the WAL allowance (6), after which nothing of the transaction is
 * written; "commit refused: an operation of this write failed after it had changed the
 * database, so the write must be rolled back; it was rolled back and nothing of it was
 * committed" (1). A transaction already ended is refused with "this transaction has already
 * been committed or rolled back" (5), unless a newer transaction got the same address: do not
 * pass an ended handle again.
 */
ZORVIAL_API int32_t zorvial_tx_commit(zorvial_tx* tx);
/* Discards the transaction's writes: 0 rolled back, -1 failure; the handle is released either
 * way and the writer freed. */
ZORVIAL_API int32_t zorvial_tx_rollback(zorvial_tx* tx);

/* ---- Scan cursors: the rows of a collection, page by page. ---- */

/*
 * A cursor over every row of `collection` in the order of the rows' creation; page_size 0
 * means 256. Nothing is read at open. NULL on failure: "collection `{name}` is not in the
 * catalog" (5).
 */
ZORVIAL_API zorvial_cursor* zorvial_scan_open(zorvial_db* db, const char* collection,
                                              uint64_t page_size);
/*
 * The next page: a JSON array of one to page-size row documents, e.g.
 * [{"_key":"a","x":1},{"_key":"b"}]; NULL with code 0 at the end. A scan is not a snapshot:
 * each page is read from the handle's state at that call (in service mode the snapshot
 * published then), holding the read access for that page only, so writes go on between pages.
 * Rows after the last one answered are read as they are then, new rows included; rows already
 * answered are never answered again. A failed page (a damaged row, 2; the collection dropped
 * since the open, "collection `{name}` is not in the catalog", 5) answers NULL with the error,
 * and the cursor is at its end afterwards.
 */
ZORVIAL_API char* zorvial_scan_next(zorvial_cursor* scan);
/* Releases the cursor; NULL does nothing. */
ZORVIAL_API void zorvial_scan_close(zorvial_cursor* scan);

/*
 * ---- SQL. ----
 *
 * One statement per call (a trailing `;` is allowed; a second statement is a syntax error).
 * Which call takes which statement:
 *   zorvial_query     a row SELECT, an aggregate SELECT (GROUP BY, count(*), ...), a SELECT over
 *                     an edge table, a SELECT over a catalog relation (pg_catalog.*,
 *                     information_schema.*, db_tables and the other db_* views) and a SELECT
 *                     over GRAPH_TABLE (GRAPH_TABLE queries, below): JSON rows;
 *   zorvial_execute   everything else (INSERT, UPDATE, DELETE, DDL, SET LOCAL, BEGIN/COMMIT
 *                     and the bulk scopes, notices): a count;
 *   zorvial_explain   a row or aggregate SELECT, a GRAPH_TABLE query, or EXPLAIN of one of
 *                     them, or EXPLAIN of a predicated UPDATE/DELETE: the EXPLAIN text;
 *   zorvial_tx_execute  what zorvial_execute takes, inside an explicit transaction.
 * A statement given to the wrong call is refused before anything of it runs, except that
 * zorvial_execute runs a SELECT or an EXPLAIN before it refuses its answer (and writes nothing).
 * A SELECT over GRAPH_TABLE is a query (zorvial_query): its rows are objects keyed by the
 * returned names; a refusal of the GQL planner answers its own code (GRAPH_TABLE queries).
 *
 * params: an optional text bound as $1, $2, ...: NULL, an empty text or white space only binds
 * nothing; a JSON array binds its elements in order; any other JSON value binds itself as $1
 * (so "5" binds $1 = 5 and "[[1,2,3]]" binds $1 = a 3-element vector). null, booleans,
 * integers (i64), other numbers (f64) and strings bind as such; a non-empty array of numbers
 * binds as a vector of f32; other arrays and objects bind as JSON. A text that is not JSON
 * fails with code 5 ("`params` is not JSON: {reason} at line {l} column {c}"). The number of
 * parameters must be the highest n of a $n the statement names (0 when it names none), as in
 * PostgreSQL: any other count is refused before the statement compiles, code 5, "parameter:
 * {given} parameter(s) given, but the statement takes {n}: its highest parameter is ${n}" ("...
 * takes 0: it names no `$n`"); so is a prepared statement's run and a cached plan's.
 *
 * The row object (the answers of zorvial_query and of the cursor pages): one JSON object per
 * result row, e.g. [{"_key":"a","n":1,"price":1.5}], the rows in the statement's order and []
 * for none. Its members are the result columns by name, in ascending byte order of the names;
 * when two columns share a name the later column's value wins; a column whose value is
 * missing in the row (MISSING, not NULL) is left out. Values: NULL null; booleans true/false;
 * integers as JSON integers (1); floats with a fraction or an exponent (1.0, 2.5e-7), NaN and
 * the infinities as null; texts as strings; JSON values as themselves; a row identity (_id) as
 * the string "{collection}:{sequence}" in decimal, e.g. "3:42". A value of a column declared
 * DATE is the text "YYYY-MM-DD" and one declared TIMESTAMP or TIMESTAMPTZ the ISO text in UTC
 * ending in "Z" ("2024-03-01T10:00:00Z", ".ffffff" before the Z when the microseconds are not
 * zero), wherever the value is answered: a row SELECT, a GROUP BY key, SELECT DISTINCT, and
 * min() and max() over the column; sum() and avg() over such a column are refused (code 3),
 * as over any column that holds no number.
 *
 * The EXPLAIN text (zorvial_explain): plain text, not JSON, one fact per line, each line ended
 * by a line feed, as "{fact}: {value}". It states the plan (an aggregate's shape:, group:,
 * accumulators:, groups: ..., then driver:, filters:, order:, limit:, projection:) and what
 * the run really did, among them:
 *   rows: {n} in {p} page(s)        the answer rows the run found, in its pages
 *   work: candidates={} primary_reads={} row_decodes={} ... output_bytes={}
 *                                   the run's work counters
 *   pool accesses (process total): {n}
 *   notice: {text}                  one per notice of the compile
 * and ends with the rebind line: "rebind: yes -- every $n is a typed slot, so new parameters
 * are written into this same plan" or "rebind: no -- {reasons}; a new parameter list is
 * COMPILED again from the parsed statement (never re-parsed)".
 *
 * Failures of every SQL call, besides the argument messages (5) and those of the database:
 *   1  a refusal, "{call} refused: {reason}", and the dialect's refused constructs,
 *      "refused: `{construct}` is Tier {2|3} -- {reason}";
 *   3  "unsupported: {what, and what to write instead}": grammar that is recognised and not
 *      carried out;
 *   5  a statement that is not valid: "syntax error at byte {offset}: {message}",
 *      "parameter: {message}" (a fault in $n or its value), "engine: {message}" (the engine's
 *      refusal, e.g. "engine: no collection named `nope`"), "{message} (SQLSTATE {code})" (a
 *      PostgreSQL-coded failure such as a duplicate key, 23505; a literal of the statement
 *      that does not fit its column, 42804: "`ok` is BOOLEAN and the literal is 1 (SQLSTATE
 *      42804)", where the same value given as $1 is "parameter: `ok` is BOOLEAN and the value
 *      is 1"; so too a literal key that is not text, "expected text and the literal is 1
 *      (SQLSTATE 42804)" (as $1, "parameter: expected text, found 1"), a geometry text the
 *      readers refuse, "`g`: WKB: hex text has an odd number of digits (SQLSTATE 42804)" (as
 *      $1, "parameter: `g`: WKB: ..."; it read "parameter: `g`: parameter: WKB: ..." and
 *      "parameter: `g`: unsupported: ..." before, now "unsupported: `g`: ..." for a geometry
 *      that is not stored), and a TEXT PRIMARY KEY given another value than `_key`, "`id` is
 *      the row's key, and this row gives it ... (SQLSTATE 42804)" when both are literals; an
 *      integer `+` or `-` past the 64-bit range, "bigint out of range (SQLSTATE
 *      22003)", which writes nothing; an operand row arithmetic does not take, 42883: a text or
 *      JSON column, a DOUBLE PRECISION value with a fraction, or a bare integer beside a
 *      TIMESTAMP[TZ] or an INTERVAL, where an interval such as INTERVAL '1 day' is written; a
 *      DATE moves by a whole number of days, `day + 1`);
 *   6  a statement stopped (service mode, zorvial_execute and zorvial_tx_execute only):
 *      "engine: Cancelled" after zorvial_cancel, "engine: BudgetExceeded { resource: Deadline,
 *      limit: {us}, attempted: {us} }" past the statement timeout; and, through every call, a
 *      GRAPH_TABLE query past one of its memory caps or its path-state or binding-row cap
 *      (GRAPH_TABLE queries).
 * A statement that fails part way leaves nothing of itself written. A predicated UPDATE or
 * DELETE that had written rows before it failed says how many: through zorvial_execute and
 * zorvial_stmt_execute, which roll the write back, its message ends " [{n} row(s) of this pass
 * were written before it failed; the call rolled them back with the rest of the statement, so
 * nothing of it is committed]"; through zorvial_tx_execute, where they stay in the open
 * transaction, " [{n} row(s) of this pass were written before it failed and are not committed:
 * a pass cannot undo only its own rows, so they stay in the open transaction until it is
 * committed or rolled back]". A pass stopped by its budget of rows written ends likewise: "...
 * The call rolled the rows written so far back with the rest of the statement, so nothing of it
 * is committed; raise the budget and run it again." where the call rolled it back, "... The rows
 * written so far are uncommitted -- ROLLBACK discards them, or raise the budget and run it
 * again." where they stay open.
 *
 * Answers are the caller's, released with zorvial_string_free.
 *
 * The plan cache. A handle keeps up to 64 compiled plans of zorvial_query and zorvial_execute
 * (keyed by the exact text), so a repeated statement with new params is neither parsed nor compiled
 * again: its new values go into the plan's typed slots, or, when the EXPLAIN's rebind line says no
 * (an INSERT, for one), the kept parsed form is compiled again with them; every run writes or reads
 * its own params. Plans holding a value computed when they were compiled (the clock, pgcrypto such
 * as gen_salt or gen_random_bytes, a scalar subquery) and catalog listings are never kept, so they
 * answer afresh each time. zorvial_execute keeps the plan of a write that takes params ($n) after a
 * successful run; a write without params, a schema change, a transaction word and a failed run are
 * not kept, and zorvial_tx_execute does not use the cache. Every statement that changes the catalog
 * (CREATE, ALTER, DROP of tables, indexes, schemas, edge tables, property graphs), through any
 * call, whether it succeeded or failed, empties the cache when its write ends: at the end of its
 * zorvial_execute, or at the commit or rollback of its transaction.
 *
 * Writes. Each zorvial_execute is one write: committed after success, rolled back after
 * failure, whatever the statement. A BEGIN (in single mode it answers 0 and ends nothing), a
 * bulk scope (BEGIN BULK ... END BULK) or a SET LOCAL never outlives its call. Statements that
 * commit together run in zorvial_tx_begin, zorvial_tx_execute ..., zorvial_tx_commit, with the
 * record and graph writes of the same transaction; a schema change or a transaction word,
 * which would commit or end the transaction on its own, is refused there (zorvial_tx_execute).
 *
 * Dialect notes. EXTRACT(field FROM t) answers a whole number (the second without its
 * fraction; epoch in whole seconds). An ORDER BY of a vector distance that an approximate
 * index (vamana or quantized) answers is noted on the EXPLAIN text: "ORDER BY a vector
 * distance on `{column}` is APPROXIMATE (ef={n}): ..."; SET LOCAL ef_search = n sets the
 * shortlist for the statements of the same call or transaction (SET LOCAL ef_search = DEFAULT
 * unsets it). The setting belongs to the thread that holds the writer and ends with the
 * transaction (its commit or rollback, COMMIT or ROLLBACK): inside zorvial_tx_begin ...
 * zorvial_tx_commit the transaction's zorvial_tx_execute statements see it, and on a service
 * handle so do that thread's zorvial_query, zorvial_query_open, zorvial_stmt_query and
 * zorvial_explain, which read the snapshot beside the transaction; no other thread's call sees
 * it. So a service host trades recall for speed with zorvial_tx_begin, zorvial_tx_execute of
 * "SET LOCAL ef_search = 40", its queries, then zorvial_tx_rollback. A vamana index links its
 * rows by direction (the cosine order, whatever the vectors' lengths), as its vector_cosine_ops
 * says: a cosine order (`<=>`) finds the same recall at a given ef whatever the norms, while an
 * L2 order (`<->`) over vectors whose lengths differ widely needs a larger ef for it (or the
 * exact index). A single-mode thread that
 * holds a transaction cannot read (THREADS), so there the setting reaches only the
 * transaction's own statements. BEGIN READ ONLY is refused
 * ("BEGIN READ ONLY: a transaction here takes the single writer and read-only is not enforced
 * on it; write BEGIN, or read without a transaction"), and so is a select-list item
 * `column / n` anywhere but as the GROUP BY key of an aggregate. `emb <-> q` in the select
 * list of a statement ordered by it answers the Euclidean distance, as GRAPH_TABLE's `<->`
 * does (the walk orders by its square, which orders alike). An ORDER BY never changes which
 * rows answer: ordered by a text rank (bm25, ts_rank, ts_rank_cd) over the column and text of
 * the WHERE's search(), the rows rank by the terms the search matched, as search_score() ranks
 * them; any other row the rank's terms do not match scores 0 and comes last. An UPDATE that
 * sets the column of the index its WHERE would walk walks the rows instead, so each row is
 * written once; its EXPLAIN shows that walk ("driver: Entities") with a note saying why.
 *
 * Work a crash stopped. A schema change that commits in steps (DROP TABLE, CREATE INDEX, the
 * indexes of CREATE TABLE and ALTER TABLE) and is stopped part way by a crash or a failure is
 * finished by SQL:
 *   a table left DROPPING is finished by DROP TABLE {name} [CASCADE], which resumes the drop
 *   from its last committed step (any other statement naming the table is refused with
 *   "engine: InvalidInput(\"collection `{name}` is DROPPING ...: ... DROP TABLE {name} CASCADE
 *   finishes the drop\")", 5); while it is DROPPING the catalog relations still answer and list
 *   it: db_tables with rows null, db_indexes with each of its indexes "dropping",
 *   information_schema.tables and the others as before;
 *   an index left "building (after {n})" in db_indexes (refused by the queries that need it) is
 *   finished by the CREATE INDEX of the same definition (under any name; the generated name of
 *   an unnamed CREATE INDEX is the automatic index's), which resumes its build from the last
 *   committed row and answers 0, or, when the statement named another index, the notice
 *   "CREATE INDEX {name} ON {table}: `{index}` already indexes `{column}` in the same family and
 *   its build had stopped before it finished, so this statement finished that build; nothing
 *   else was created and `{name}` is not a name this database holds"; a text index whose
 *   stopped build cannot go on is built afresh under its name. A CREATE INDEX of another
 *   definition under the name of an unfinished build is refused: "engine: CREATE INDEX {name} ON
 *   {table}: the index `{name}` is still building (after {n}), a build that stopped before it
 *   finished, and its definition is another: `{the CREATE INDEX of the unfinished build}`. Run
 *   that statement to finish its build, or DROP INDEX {name} first" (5).
 *
 * Tables made by SQL, as every call meets them:
 *   Automatic indexes. CREATE TABLE gives every declared column of type TEXT, an integer, a
 *     real or BOOLEAN (a PRIMARY KEY column included) a scalar index `{table}_{column}_btree`,
 *     and every GEOMETRY column a spatial one, `{table}_{column}_gist`; JSONB and VECTOR columns
 *     get none. WITH (index: none) makes none, WITH (index: [a, b]) only those. A scalar index
 *     holds TEXT values of at most 1,024 bytes, so while a TEXT column has one a longer value is
 *     refused, by INSERT and UPDATE and by zorvial_put alike, with code 5 and
 *     InvalidInput("scalar Text index value exceeds 1024 UTF-8 bytes") ("engine: ..." through
 *     SQL), and nothing is written. For long text name the other columns in WITH (index: [...])
 *     or DROP INDEX {table}_{column}_btree; a text index (USING gin) takes values of any length.
 *   DATE and TIMESTAMPTZ. A column of either is stored as kind int: a TIMESTAMPTZ the UTC
 *     microseconds since 1970-01-01T00:00:00Z, a DATE those of the day's midnight, UTC. SQL
 *     takes and answers them as text (an INSERT of '2026-01-02 10:00:00+00' answers
 *     "2026-01-02T10:00:00Z"); the record calls (zorvial_get, zorvial_neighbours, the scan
 *     pages) answer the stored int (1767348000000000), and zorvial_put takes only an int there
 *     (a text is refused with InvalidInput("expected signed integer"), 5).
 *   Edges. SQL DELETE ... WHERE {predicate} is RESTRICT unless it says CASCADE: when a row it
 *     reaches has an edge in any graph context, the statement fails with code 5, "engine:
 *     InvalidInput("RESTRICT: row `{key}` cannot be deleted while graph edges reference it;
 *     {n} context(s) hold such edges: {names}. Delete the edges, or ask for CASCADE.")", and
 *     nothing of it is written; DELETE ... WHERE {predicate} CASCADE removes each row with its
 *     edges (at most 256 per row). DELETE FROM t WHERE _key = {value} removes the row with its
 *     edges, as zorvial_delete does, CASCADE or not.
 *   No SELECT inside an explicit transaction. zorvial_tx_execute refuses a statement that
 *     answers rows ("zorvial_execute on `{sql}` refused: the statement returns rows: ...", 1),
 *     and the thread holding the transaction cannot read through the handle: in single mode
 *     zorvial_query and every other read call are refused (code 1, "... this thread already
 *     holds the handle's writer in an open transaction; ..."); in service mode they read the
 *     last published snapshot, which does not hold the transaction's writes. Read before
 *     zorvial_tx_begin or after zorvial_tx_commit.
 *   A DDL statement that changes nothing answers as one that did (0 from zorvial_execute, no
 *     error): CREATE INDEX of an index equal to one the column has (same column and family, an
 *     automatic one included) makes no second index and keeps not the new name; CREATE TABLE
 *     IF NOT EXISTS over an existing name changes nothing (its columns are not compared); DROP
 *     TABLE or DROP INDEX IF EXISTS of a missing name; SET or SET LOCAL of a name that is not
 *     stored (a client setting such as application_name, an unknown name). The notice each
 *     compiles to is answered by no call; read db_indexes, db_tables or zorvial_describe to see
 *     what is there.
 *   The catalog relations are listed nowhere: db_tables, information_schema.tables, pg_class,
 *     pg_tables and zorvial_collections name only the database's own tables. zorvial_query
 *     reads these 21 by name (with WHERE, ORDER BY and LIMIT; an aggregate over one is
 *     refused, code 3), with these columns:
 *       db_tables (name, id, rows, fields); db_columns (table, name, kind, declared_type,
 *       position, not_null, has_default); db_indexes (table, name, family, field, expression,
 *       state); db_edges (edge_type, from_table, to_table, context); db_contexts (name, id);
 *       information_schema.schemata, .tables, .columns, .table_constraints,
 *       .key_column_usage; pg_catalog.pg_namespace, pg_class, pg_attribute, pg_type, pg_index,
 *       pg_indexes, pg_description, pg_constraint, pg_tables (the pg_catalog and
 *       information_schema relations with PostgreSQL's columns, the schema prefix optional for
 *       pg_catalog); geometry_columns and spatial_ref_sys (PostGIS's columns).
 *   Change events of SQL writes name no collection and no key: a statement that wrote adds 1 to
 *     "unnamed_writes" and its rows to "rows_affected", and "collections" and "keys" hold only
 *     what record calls of the same commit changed (an INSERT alone:
 *     {"collections":[],"edge_types":[],"keys":[],"keys_total":0,...,"rows_affected":1,
 *     "unnamed_writes":1}).
 */

/*
 * ---- GRAPH_TABLE queries. ----
 *
 * A graph query is a SELECT over GRAPH_TABLE, e.g.
 *   SELECT * FROM GRAPH_TABLE (base MATCH (a:person WHERE a._key = $1)-[:knows]->(b)
 *                              RETURN b._key AS k, b.age AS age ORDER BY age)
 * with an optional outer select list, WHERE, ORDER BY and LIMIT over the returned columns.
 * A grouped RETURN names a key by its expression or by a returned column's alias (`RETURN
 * t._key AS tag, count(*) AS n GROUP BY tag`); a variable of the stage with that name is the
 * key before the alias.
 *
 * The calls that run it: zorvial_query (one JSON array of row objects), zorvial_query_open and
 * zorvial_query_next (the same rows a page at a time, the page size being at most 8192 here),
 * zorvial_prepare with zorvial_stmt_query (the same rows for each new params), and
 * zorvial_explain (the EXPLAIN text, for the query and for EXPLAIN of it). zorvial_execute and
 * zorvial_tx_execute run it and then refuse its rows as they refuse any SELECT's; zorvial_query
 * and the cursor refuse EXPLAIN of it as they refuse any EXPLAIN. Its plan goes into the plan
 * cache like a row SELECT's and never folds a parameter value: every $n is read at each run,
 * so zorvial_stmt_rebindable answers 1 after the first run, and a new list of params answers
 * what a fresh query with those values would. Edge types and graph contexts that no edge had
 * when the plan was made are looked up again at every run, so a cached or prepared query sees
 * edges linked after it was prepared.
 *
 * The graph: `base` (any letter case) is the whole database's graph: every collection is a
 * label, every edge type (zorvial_link, edge tables) a type. The name of a property graph
 * (CREATE PROPERTY GRAPH) is read as the base graph as well, so a label outside its tables is
 * not refused; EXPLAIN says so in its first line ("GQL plan over graph `{name}` (a property
 * graph, read as the base graph), ...") and on a notice line ("property graph `{name}` is read
 * as the base graph: ..."), while row answers carry no notice. Any other name is a graph context,
 * whose edges alone the pattern's edges match: a context that holds no edge matches none, with no
 * error.
 *
 * Path patterns: an edge may carry a quantifier, `-[e:knows]->{1,3}`, `{n}`, `?`, `*` (0 or
 * more), `+` (1 or more), and so may a parenthesized group of nodes and edges,
 * `((x)-[f]->(y)){1,3}`; quantifiers do not nest and two never join without a node between
 * them. Inside a quantifier a variable is a group variable: after the pattern it is the list of
 * its elements, one per iteration in path order, while a WHERE written inside the quantifier
 * reads the element of its own iteration. A pattern may be written after a path variable,
 * `p = (a)-[:knows]->{1,3}(b)`, and after one keyword: a path mode, WALK (the default: any
 * walk), TRAIL (no edge twice) or ACYCLIC (no node twice), or a selector, ANY (one path per
 * start and end), ANY SHORTEST (one path of the fewest edges per start and end) or ANY CHEAPEST
 * (one path of the least total COST per start and end, over exactly one edge step that carries
 * `COST {positive number}`, `-[e:road COST e.km]->{1,8}`). An unbounded quantifier under WALK
 * without a selector is refused (code 3), since its walks never end. A quantified, selective or
 * path-variable pattern runs as a path search; one over a single edge type that only its two
 * ends leave (e.g. `MATCH ACYCLIC (a WHERE a._key = $1)-[:knows]->{1,3}(b) RETURN DISTINCT
 * b._key AS k`) runs as a breadth-first search, each node once; EXPLAIN says which, and why.
 * Path values and lists of elements (a path variable, a group variable of nodes or edges) are
 * not returned to SQL, but values computed from them are: PATH_LENGTH(p), ELEMENT_ID of
 * PATH_FIRST(p) and PATH_LAST(p), IS_ACYCLIC(p), IS_TRAIL(p), and over a group variable `e`
 * horizontal aggregates such as `LET ids = ARRAY_AGG(ELEMENT_ID(e))` (a TEXT[] column naming
 * the edges in path order), `SUM(e.w)` and `COUNT(DISTINCT e.w)`.
 *
 * Rows: each row object has one member per returned column, named as RETURN (or the outer
 * select list) names it, in byte order of the names; when two columns share a name the later
 * column's value is the member. Values as the row object above (NULL null, booleans, integers,
 * floats, texts, JSON documents as themselves), and: a DATE column "YYYY-MM-DD", a TIMESTAMPTZ
 * column the ISO text in UTC ending in "Z" (1970-01-01T00:00:00Z); bytes the text "\x" and two
 * lower-case hex digits a byte ("\x00ff"); a vector an array of numbers; a list a JSON array
 * of its elements converted by the same rules ([] when empty, null for a NULL element; a list
 * holding NaN or an infinity fails with code 3, "unsupported: column `{name}` holds {NaN, inf
 * or -inf} inside a list, which a JSON array cannot carry"). A column holding a node, an edge or a
 * path is refused before anything runs (code 5): "`{name}` is a node, which SQL cannot represent;
 * return `{name}._key` or `ELEMENT_ID({name})` (SQLSTATE 42804)", and likewise "... is an
 * edge, ...; return a property of it or `ELEMENT_ID({name})`" and "... is a path, ...; return
 * values computed from it". Sort columns that RETURN does not name are not answered.
 *
 * Failures, with the codes of the SQL calls above:
 *   1  a construct of a later profile: "refused: `{construct}` is Tier 2 -- {reason}"
 *      (ALL SHORTEST, search() inside a GQL body, ...);
 *   3  "unsupported: {what, and what to write instead}": a path pattern outside what the
 *      search carries out (an unbounded quantifier under WALK, an inline predicate that names
 *      a variable bound later, ...), a label scan with a predicate that no index answers, a
 *      list value a JSON array cannot carry;
 *   5  a query that is not valid: "syntax error at byte {offset}: {message}", "parameter:
 *      {message}" (e.g. "parameter: 2 parameter(s) given, but the statement takes 3: its
 *      highest parameter is $3"; a non-finite number given to a shape, a radius or a text
 *      query), "engine:
 *      {message}", and every evaluation error as "{message} (SQLSTATE {code})" with
 *      PostgreSQL's code ("division by zero (SQLSTATE 22012)", "bigint out of range (SQLSTATE
 *      22003)", "an integer = text does not compare (SQLSTATE 42804)");
 *   6  a cap: the work limits are lifted, but a run holds at most 8 MiB of sort keys, 8 MiB of
 *      list values, 262144 queue entries and 104857 predecessor arcs, and past one of them it
 *      fails with "engine: BudgetExceeded { resource: {cap}, limit: {n}, attempted: {n} }"
 *      (a path search's queued states and the predecessors it keeps, path_states,
 *      queue_entries and predecessor_arcs, are held against them: it fails rather than answer
 *      part of its paths); two work caps bind every statement through every call, counted
 *      over the whole run: 1048576 path states (each state a path search reaches, resource
 *      PathStates) and 67108864 binding rows (each row an operator of the pattern yields,
 *      resource BindingRows), so that no pattern enumerates without end; past one the run
 *      fails with that message, `attempted` the count it reached, e.g. "engine: BudgetExceeded
 *      { resource: PathStates, limit: 1048576, attempted: 1048577 }" for the walks of
 *      (x)-[:e]->{1,40}(y) over a two-node cycle with a loop; a breadth-first search past
 *      65,536 nodes, 65,536 results or 1,000,000 edge records fails with code 5, an "engine:
 *      ..." message naming the limit; a
 *      service zorvial_execute of a graph query also stops with the statement timeout and
 *      zorvial_cancel ("engine: Cancelled").
 * A failed run answers no row: an answer is whole or it is an error, never cut short.
 *
 * Stops: through zorvial_query, the cursors, the prepared statements and zorvial_explain a
 * graph query has no timeout and no cancel: the statement timeout and zorvial_cancel do not
 * reach it (the rule of those calls), so a long pattern holds the call until it ends or meets
 * a cap; the path-state and binding-row caps bound how long that is.
 *
 * Stages after NEXT: a stage's pattern runs once per row of the stage before it, so a vector
 * seed (below) orders only the first stage and its UNION branches; a later stage ordered by a
 * vector distance sorts its rows whole.
 *
 * Vector seeds: a pattern ordered by a node's vector distance to a query vector (ORDER BY
 * n.emb <-> $1) starts from that vector's index. It reads an approximate index (vamana,
 * quantized) only while SET LOCAL ef_search = n is in force for the statement (n the
 * shortlist), and then its nearest rows are approximate; otherwise it reads the exact index in
 * order, or, without one, orders every row holding a vector. SET LOCAL lasts for its call or
 * transaction; the calls that answer graph rows see it only on a service handle, from the
 * thread that holds the transaction (Dialect notes above), and are exact on every other.
 *
 * EXPLAIN: zorvial_explain runs the query with its params and answers "GQL plan over graph
 * `{name}` ...", the stages with their operators, first to last, and columns, then "rows: {n}
 * in {p} page(s)", the work line with the graph counters (binding_rows=, path_states=,
 * queue_entries=, predecessor_arcs=, sort_bytes=, list_bytes=) appended, a notice line per
 * notice, and the rebind line "rebind: yes -- a GQL plan folds no parameter value: every $n is
 * read when an execution opens".
 */

/*
 * The rows of one statement as a JSON array of row objects (above), NULL on failure. It reads:
 * single mode under the handle's lock, service mode on the last published snapshot beside the
 * writer. A row SELECT, an aggregate, an edge-table SELECT, a catalog-relation SELECT and a
 * GRAPH_TABLE query run;
 * anything else is refused before it runs, with code 1:
 *   a write or DDL: "zorvial_query on `{sql}` refused: the statement writes rows rather
 *     than returning them: use zorvial_execute"; nothing is written;
 *   an EXPLAIN or a notice: "zorvial_query on `{sql}` refused: an EXPLAIN returns a plan and
 *     not rows: use zorvial_explain".
 * {sql} is the text with its leading and trailing white space removed and every inner run of
 * white space (line breaks included) replaced by one blank. Runs without the statement
 * timeout and the interrupt. Uses the plan cache.
 */
ZORVIAL_API char* zorvial_query(zorvial_db* db, const char* sql, const char* params);
/*
 * Runs one statement as one write (above): the rows it wrote (an INSERT's, UPDATE's or
 * DELETE's count; 0 for DDL, SET LOCAL and notices), -1 on failure, after which nothing of it
 * is committed. A statement that answers rows or a plan runs and is refused, nothing
 * committed, with code 1: "zorvial_execute on `{sql}` refused: the statement returns rows: use
 * zorvial_query or zorvial_query_open" or "zorvial_execute on `{sql}` refused: an EXPLAIN
 * returns a plan: use zorvial_explain". Waits for the writer like every write (THREADS). On a
 * service handle it runs under the statement timeout and the interrupt (code 6 when stopped),
 * refuses the transaction words (code 1) and reports its count to the change feed (Service
 * statements). Uses the plan cache for writes that take params.
 */
ZORVIAL_API int64_t zorvial_execute(zorvial_db* db, const char* sql, const char* params);
/*
 * The EXPLAIN text (above) of one statement, run with `params` to report its rows and work,
 * NULL on failure. It takes a row SELECT, an aggregate SELECT, EXPLAIN of either, and EXPLAIN
 * of a predicated UPDATE or DELETE, of a DROP TABLE or of an ALTER TABLE, which is described
 * and not run (e.g. zorvial_explain(db, "EXPLAIN DROP TABLE t", NULL) answers the steps the drop
 * would take, and drops nothing). Anything else (INSERT, CREATE TABLE, DROP TABLE, a plain
 * UPDATE/DELETE, a SELECT over a catalog relation or an edge table) is compiled with `params`
 * first, so its syntax, parameter or compile error answers with that error's own code and
 * message, and then refused with code 3 before it runs: "unsupported: zorvial_explain RUNS the
 * statement to explain it, so it takes a SELECT or an aggregate. A DROP TABLE or a predicated
 * UPDATE/DELETE is explained WITHOUT being run: `EXPLAIN <statement>` through zorvial_explain,
 * which prepares and describes it."; a GRAPH_TABLE query, with or without EXPLAIN, is run and
 * explained. Nothing is written; the
 * plan cache is not used. It reads as zorvial_query does (service mode: the last published
 * snapshot) and runs without the statement timeout and the interrupt: zorvial_cancel does not
 * stop it.
 */
ZORVIAL_API char* zorvial_explain(zorvial_db* db, const char* sql, const char* params);
/*
 * ---- Query cursors. ----
 *
 * zorvial_query_open runs one query to its end inside the call and answers a cursor holding its
 * rows; zorvial_query_next hands them out a page at a time. `sql` is one statement; `params`
 * binds $1, $2, ... as above; page_size is the most rows one page holds, 0 meaning 4096. The
 * text is prepared as zorvial_query prepares it, through the handle's plan cache: a plan cached
 * under the same text is rebound, and after a successful open the plan goes back to the cache
 * (unless it holds a value computed at prepare, as a catalog listing does), so a later
 * zorvial_query or zorvial_query_open of the same text takes it.
 *
 * Statements that page: a row SELECT (SELECT ... FROM a table, with WHERE, ORDER BY, LIMIT), a
 * SELECT over a catalog relation or a SHOW listing, and a SELECT from an edge table. Refused
 * before anything runs, code 3:
 *   "unsupported: this statement is not a row SELECT and pages no rows"
 *       an aggregate or GROUP BY SELECT, an INSERT, UPDATE, DELETE, DDL, SET or transaction
 *       word (none of them is executed), an EXPLAIN of a SELECT, an aggregate, a predicated
 *       write or a GQL query, and a statement that answers a fixed notice;
 *   "unsupported: an EXPLAIN pages no rows: it is one text answer"
 *       an EXPLAIN of a SELECT over a catalog relation.
 * A GRAPH_TABLE query pages its rows like a row SELECT, and its run hands them over in pages of
 * the cursor's page size, so that size is at most 8192 there: a larger one fails the open with
 * code 5, "engine: InvalidInput(\"a GQL page holds 1..8192 rows\")".
 * The other failures of an open are those of zorvial_query: the frame's (5), a text that does
 * not parse or compile, or a run that fails ("syntax error at byte {}: {}", "parameter: {}",
 * "engine: {}", "{} (SQLSTATE {})", 5; "unsupported: {}", 3; a GRAPH_TABLE query past one of
 * its caps, "engine: BudgetExceeded { ... }", 6); NULL, and no plan goes back.
 *
 * The query runs unlimited (a GRAPH_TABLE query within its memory and work caps): neither the
 * statement timeout nor zorvial_cancel reaches it. In single mode it holds the handle's lock for
 * the open; in service mode it reads the snapshot published at the open, beside the writer. The
 * cursor is a finished result: later writes do not change it, it holds no lock, snapshot or plan,
 * and its pages read nothing from the database (so they also page on a thread that holds the
 * handle's writer). All its rows are held in memory, as their JSON objects, until they are paged
 * out or the cursor is closed.
 *
 * Pages: each page is a JSON array of one to page_size row objects, in the order the query
 * answered them, each row once; the row objects are those of zorvial_query. After the last row
 * every call answers NULL with code 0; a query without rows answers NULL with code 0 at its
 * first page. For 10 rows opened with page_size 4: pages of 4, 4 and 2 rows, then NULL.
 *
 * Ownership: a cursor belongs to the caller until zorvial_query_close; use it from one thread
 * at a time (any thread; it may be paged and closed on another thread than the one that opened
 * it); close it before zorvial_close of its handle. Pages are freed with zorvial_string_free.
 */

/* A new cursor over the rows of one query, NULL on failure. */
ZORVIAL_API zorvial_cursor* zorvial_query_open(zorvial_db* db, const char* sql, const char* params,
                                               uint64_t page_size);
/* The next page of a cursor, NULL with code 0 at the end; "`scan` is NULL" (5) for NULL. The same
 * call as zorvial_scan_next. */
ZORVIAL_API char* zorvial_query_next(zorvial_cursor* scan);
/* Releases a cursor of either kind with the rows it still holds; NULL does nothing; the last
 * error is left as it was. The same call as zorvial_scan_close. */
ZORVIAL_API void zorvial_query_close(zorvial_cursor* scan);

/*
 * ---- Prepared statements. ----
 *
 * zorvial_prepare names one SQL text once; zorvial_stmt_query and zorvial_stmt_execute run it
 * many times with new `params` ($1, $2, ... as above). Preparing only parses: it checks that the
 * text is exactly one statement and keeps the text with its parsed form (the text is never parsed
 * again), so a statement over a table that does not
 * exist yet prepares, and its runs fail until the table is there. The first run compiles the
 * statement into a plan that the handle keeps; each later run makes that plan ready for its
 * parameters:
 *   - rebound in place (its parameters written into the plan's typed slots, nothing parsed or
 *     compiled) when every parameter sits in such a slot: the predicates of a SELECT, an
 *     aggregate, and a predicated UPDATE or DELETE (WHERE k = $1, k BETWEEN $1 AND $2, ...),
 *     and every parameter of a GRAPH_TABLE query;
 *   - otherwise compiled again from the parsed form it kept;
 *   - compiled again whenever a catalog change (CREATE, ALTER or DROP, through any call of the
 *     handle) came after its compile, so it never reads a table or index that was replaced;
 *   - compiled again at every run when it holds a value computed at its compile: now() and the
 *     other clock readings, a pgcrypto call such as gen_random_bytes or gen_salt, a scalar
 *     subquery, a catalog listing;
 *   - compiled afresh from its parsed form after a run whose compile or rebind failed: a parameter
 *     that does not fit its slot never leaves a half-rebound plan behind.
 * Statements do not use the plan cache. Their runs are unlimited (a GRAPH_TABLE query within
 * its memory and work caps): neither the statement timeout nor zorvial_cancel reaches them.
 *
 * zorvial_stmt_query runs a statement that answers rows (a SELECT, an aggregate, a catalog
 * listing, an edge-table read) on the read view (single mode: under the handle's lock; service
 * mode: the published snapshot) and answers the JSON rows of zorvial_query. A write of any kind
 * is refused before it runs: code 3, "unsupported: a writing statement runs through
 * `zorvial_execute`, which takes the mutable borrow one writer needs"; an EXPLAIN or a notice
 * is refused with code 1 "zorvial_query on `{sql}` refused: an EXPLAIN returns a plan and not
 * rows: use zorvial_explain". Nothing is rolled back.
 *
 * zorvial_stmt_execute runs the statement through the handle's writer as one write, committed
 * after success and rolled back after any failure, and answers the rows written (0 for DDL, SET
 * and statements answering notices). A BEGIN, a bulk scope or a SET LOCAL never outlives the
 * run. A statement answering rows is refused after it ran, with nothing committed: code 1,
 * "zorvial_execute on `{sql}` refused: the statement returns rows: use zorvial_query or
 * zorvial_query_open" ("... refused: an EXPLAIN returns a plan: use zorvial_explain" for an
 * EXPLAIN). On a service
 * handle a statement that compiles to BEGIN, START TRANSACTION, COMMIT, END, ROLLBACK, ABORT,
 * BEGIN BULK or END BULK, however it is written (a leading comment included), is refused
 * before it runs: code 1, "{WORD}: BEGIN, COMMIT and ROLLBACK are the service's own barrier:
 * use zorvial_tx_commit or zorvial_tx_rollback so the change feed fires exactly once, after
 * durability", WORD being BEGIN, COMMIT, ROLLBACK, BEGIN or END. Each successful run on a
 * service handle adds one unnamed write and its rows to the commit's change event. A
 * statement that changes the catalog empties the handle's plan cache when its write ends,
 * whether it succeeded or not. The calling thread must not hold the handle's writer in an open
 * transaction (refused with code 1, "zorvial_stmt_execute refused: this thread already holds
 * ..."; in single mode zorvial_stmt_query is refused the same way).
 *
 * In the `{sql}` of a refusal the statement's text has its white space runs collapsed to one
 * blank and its ends trimmed. Other failures of both runs: the frame's (5), the compile's or the
 * run's as for zorvial_query ("syntax error at byte {}: {}", "parameter: {}", "engine: {}",
 * "{} (SQLSTATE {})", 5; "unsupported: {}", 3).
 *
 * Ownership: a statement belongs to the caller until zorvial_stmt_free; use it from one thread
 * at a time (any thread); free it before zorvial_close of its handle, which it refers to
 * without owning.
 */

/* A new statement of one SQL text, NULL on failure: "`db` is NULL" (5), the `sql` argument
 * messages (5), or the parser's error for a text that is not exactly one statement ("syntax
 * error at byte {}: {}", 5; a refused construct, "refused: `{}` is Tier {} -- {}", 1). */
ZORVIAL_API zorvial_stmt* zorvial_prepare(zorvial_db* db, const char* sql);
/* The rows of one run as a JSON array of row objects, NULL on failure ("`stmt` is NULL", 5). */
ZORVIAL_API char* zorvial_stmt_query(zorvial_stmt* stmt, const char* params);
/* One run through the writer: rows written, -1 on failure ("`stmt` is NULL", 5). */
ZORVIAL_API int64_t zorvial_stmt_execute(zorvial_stmt* stmt, const char* params);
/*
 * How the next run binds; reads only the statement and takes no lock:
 *    2  not compiled: no run has compiled it yet, or the last run's compile or rebind failed
 *    1  compiled, and the next run writes its parameters into the plan in place
 *    0  compiled, and the next run compiles it again (a parameter outside a typed slot: an
 *       INSERT's values, an UPDATE's SET value, a key of a write by _key, any parameter of a
 *       statement kind without typed slots; a value computed at compile; a catalog listing)
 *   -1  failure: "`stmt` is NULL" (5)
 * A run that compiles again can turn 1 into 0 or back. A plan that answers 1 runs every time
 * with the parameters of that run, writes included.
 */
ZORVIAL_API int32_t zorvial_stmt_rebindable(zorvial_stmt* stmt);
/* Releases the statement and its plan; NULL does nothing; the last error is left as it was. */
ZORVIAL_API void zorvial_stmt_free(zorvial_stmt* stmt);

/*
 * ---- Service statements (service mode). ----
 *
 * The statement timeout and the interrupt flag govern zorvial_execute and zorvial_tx_execute
 * on a service handle, and nothing else: zorvial_query, zorvial_explain, the query cursors, the
 * prepared statements and the record, graph and collection calls run without them. The timeout
 * is read when a statement starts; the flag is a latch: after zorvial_cancel every governed
 * statement fails at its first checked step, until zorvial_clear_interrupt. A stopped statement
 * fails with code 6 ("engine: Cancelled", "engine: BudgetExceeded { resource: Deadline, ...
 * }"); under zorvial_execute nothing of it is committed and no change event is sent.
 * The transaction barrier: the service's own commit is its one transaction boundary, so a
 * statement whose first word (after white space) is BEGIN, START, COMMIT, ROLLBACK or END, in
 * any letter case, or that compiles to a transaction word or a bulk scope whatever its text
 * (a leading comment, ABORT), is refused before it runs with code 1: "{WORD}: BEGIN, COMMIT and
 * ROLLBACK are the service's own barrier: use zorvial_tx_commit or zorvial_tx_rollback so the
 * change feed fires exactly once, after durability", {WORD} being BEGIN, START, COMMIT,
 * ROLLBACK or END (BEGIN for BEGIN BULK, END for END BULK, ROLLBACK for ABORT). A first word
 * running on into more letters (ENDX, COMMITTED) is no transaction word.
 * Each successful statement that wrote adds one unnamed write and its row count to the commit's
 * change event ("keys":[], "rows_affected", "unnamed_writes"), while somebody subscribes.
 * On a single-mode handle each call below is refused with code 1: "{call} refused: this handle
 * was opened in single mode, which has no writer to time out, no interrupt and no change feed;
 * open it with zorvial_open_service".
 */

/* Sets the deadline of the statements that start afterwards (0: none; saturating at the
 * largest microsecond count): 0 set, -1 failure. */
ZORVIAL_API int32_t zorvial_statement_timeout_ms(zorvial_db* db, uint64_t ms);
/* Raises the interrupt flag, which stays up until zorvial_clear_interrupt: 0 set, -1 failure. */
ZORVIAL_API int32_t zorvial_cancel(zorvial_db* db);
/* 1 the flag was set and is now clear, 0 it was clear, -1 failure. */
ZORVIAL_API int32_t zorvial_clear_interrupt(zorvial_db* db);

/*
 * ---- Change feed (service mode): one JSON event per commit that changed something. ----
 *
 * An event, here the first of a handle after a put of key "a" into collection 3:
 *   {"collections":[3],"edge_types":[],"keys":[{"collection":3,"key":"a","kind":"put"}],
 *    "keys_total":1,"keys_truncated":false,"rows_affected":0,"sequence":1,"unnamed_writes":0}
 *   collections     the ids of the collections whose keys changed, once each
 *   edge_types      the ids of the edge types that links and unlinks wrote, once each
 *   keys            the changed keys in write order, repetitions kept: "put" for zorvial_put,
 *                   zorvial_put_many and zorvial_tx_put, "delete" for a delete that removed a
 *                   row; at most 1,024 per event: past that the list is empty and
 *                   keys_truncated is true
 *   keys_total      every key change of the commit, also those not listed
 *   rows_affected, unnamed_writes  the rows written by SQL statements and their number
 *   sequence        1 for the handle's first event, then one more per event
 * The ids are the database's own numbers: a collection's id is fixed for its life and never
 * given to another collection of the database; an edge type's id is fixed for the life of the
 * database (edge-type names are never removed). No call answers the name of an id: a host that
 * needs names learns each id from the event of a write it made itself (a put into a collection,
 * a link of a type).
 * A commit makes one event, and every subscriber gets its own copy. A delete or unlink that
 * removed nothing, a failed or rolled-back write, zorvial_create_collection and
 * zorvial_drop_collection make none. A delete's removed edges are not listed. Only changes made
 * while somebody subscribes are recorded. Each subscription queues at most 256 unread events: while
 * its queue is full, new events are dropped for that subscriber (the writer never waits), which
 * shows as a gap in "sequence".
 */

/* A new subscription id, counting from 1; UINT64_MAX on failure (code 1 in single mode). */
ZORVIAL_API uint64_t zorvial_subscribe(zorvial_db* db);
/* 1 removed, 0 no such subscription, -1 failure: "`subscription` is not an id zorvial_subscribe
 * returned" (5) for an id with the highest bit set; code 1 in single mode. */
ZORVIAL_API int32_t zorvial_unsubscribe(zorvial_db* db, uint64_t subscription);
/*
 * The subscription's next event, waiting up to timeout_ms (0: not at all; a timeout beyond the
 * clock's range: without limit); NULL with code 0 when none came in time. Failures: "subscription
 * {id} is not open on this handle" (5), the id refusal of zorvial_unsubscribe (5), code 1 in
 * single mode.
 */
ZORVIAL_API char* zorvial_next_change(zorvial_db* db, uint64_t subscription, uint64_t timeout_ms);
/*
 * Service mode: publishes a new snapshot of the last commit to the handle's reads (commits
 * publish by themselves; this helps after a failed publication): 0 done, -1 failure. Single
 * mode: 0, nothing to do.
 */
ZORVIAL_API int32_t zorvial_publish(zorvial_db* db);

/* ---- Maintenance. ---- */

/*
 * Folds the committed WAL into the data file now: 1 folded (or nothing to fold), 0 skipped
 * because a reader still holds old frames (a snapshot reader of another process; in service
 * mode also a read call of this process in progress), -1 failure. In single mode the call waits
 * for a transaction of another thread and refuses the thread that holds one (code 1), and a
 * failed fold leaves the handle failed: the fold's error is reported, and every later
 * zorvial_checkpoint fails with "Failed" (8).
 */
ZORVIAL_API int32_t zorvial_checkpoint(zorvial_db* db);
/*
 * The sizes of the database's files, e.g. {"data_bytes":61440,"total_bytes":169184,
 * "wal_bytes":107744}: data_bytes the data file's pages times 4096, wal_bytes the WAL's length,
 * total_bytes their sum. In service mode the sizes as the last published snapshot sees them.
 * NULL on failure.
 */
ZORVIAL_API char* zorvial_storage(zorvial_db* db);
/* Always -1 with code 1: there is no payload-rewriting compaction; use zorvial_checkpoint. */
ZORVIAL_API int32_t zorvial_compact(zorvial_db* db);
/* Always NULL with code 1: use zorvial_collections and zorvial_describe. */
ZORVIAL_API char* zorvial_show(zorvial_db* db, const char* sql);
/* Always -1 with code 1: memory is bounded by budget_bytes and the plan cache ceilings. */
ZORVIAL_API int32_t zorvial_trim_memory(zorvial_db* db);

#ifdef __cplusplus
}
#endif

#endif /* ZORVIAL_H */
