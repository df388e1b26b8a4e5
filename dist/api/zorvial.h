/*
 * zorvial.h: the C interface of Zorvial, an embedded, disk-first, multi-model database.
 * C11 and C++ (the declarations are extern "C"); one header, one shared library
 * (libzorvial.so, found with pkg-config or find_package(zorvial)).
 *
 * CONVENTIONS
 *
 * Strings. Every string argument and answer is UTF-8 and NUL-terminated. A string the
 * library answers (any `char *`) belongs to the caller and is released with
 * zorvial_string_free, on any thread. zorvial_version answers a constant that is never freed.
 *
 * Return values. Calls answering text or a handle return a pointer, NULL on failure. Calls
 * answering a status or a small result return int32_t, -1 on failure. Calls answering a count
 * return int64_t, -1 on failure. Calls answering a 64-bit id return uint64_t, UINT64_MAX on
 * failure. Release calls (zorvial_close, zorvial_string_free, zorvial_scan_close,
 * zorvial_query_close, zorvial_stmt_free) return nothing and report nothing.
 *
 * The last error. Each thread has its own last error: a message and a code. Every call except
 * the five calls without a handle (zorvial_last_error, zorvial_last_error_code,
 * zorvial_string_free, zorvial_version, zorvial_format_version), zorvial_close and the release
 * calls first clears it; a failing call sets it. It stays until the next clearing call on the
 * same thread, so read it on the thread that made the failing call. A NULL (or 0, or -1)
 * answer with code 0 is an answer, not a failure (an absent row, the end of a cursor, no
 * change event in time): branch on zorvial_last_error_code, never on the message text.
 *
 * Calling protocol of a call: the last error is cleared; a NULL handle fails ("`db` is NULL",
 * "`tx` is NULL", "`scan` is NULL", "`stmt` is NULL"); the string arguments are read in their
 * order ("`{name}` is NULL; it is required", "`{name}` is not valid UTF-8"); the JSON
 * arguments are parsed ("`{name}` is not JSON: {reason} at line {l} column {c}"); then the
 * body runs. Argument checks stop at the first failure; nothing of the body runs then. No C++
 * exception and no internal panic crosses the interface: a caught panic is code 8 with "a
 * panic was caught at the C boundary".
 *
 * params. The SQL calls take an optional `params` text bound as $1, $2, ...: NULL, an empty
 * text or white space only binds nothing; a JSON array binds its elements in order; any other
 * JSON value binds itself as $1. null, booleans, integers (i64), other numbers (f64) and
 * strings bind as such; a non-empty array of numbers binds as a vector of f32; other arrays
 * and objects bind as JSON. Arrays and objects nest at most 127 deep.
 *
 * JSON answers are compact (no white space), object members in ascending byte order of their
 * keys, floats in their shortest round-trip form with a fraction or an exponent (1.0), NaN and
 * infinities as null.
 *
 * Collections and graph. A collection argument is one name in schema "public"; a dot is part
 * of the name. The graph calls work in graph context 0.
 *
 * THREAD-SAFETY
 *
 * zorvial_db: may be shared between threads. A single-mode handle (zorvial_open) runs its
 * calls one at a time; a service-mode handle (zorvial_open_service) runs reads on published
 * snapshots beside the one writer. zorvial_close must not run while another call on the handle
 * is in progress. Handles made from a zorvial_db (transactions, cursors, statements) must be
 * released before it is closed.
 * zorvial_tx: one transaction holds the handle's writer from begin to commit or rollback; use
 * it from one thread at a time.
 * zorvial_cursor, zorvial_stmt: use each from one thread at a time.
 * zorvial_cancel, zorvial_clear_interrupt and zorvial_statement_timeout_ms take no lock and may
 * be called while another thread runs a statement.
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
#define ZORVIAL_REFUSED 1     /* "{call} refused: {reason}", a read-only store, ... */
#define ZORVIAL_DAMAGED 2     /* damaged data: Corrupt, CorruptWal, StorePoisoned */
#define ZORVIAL_UNSUPPORTED 3 /* unsupported: Unsupported(...), SQL not in this build */
#define ZORVIAL_IO 4          /* system input/output */
#define ZORVIAL_INVALID 5     /* invalid argument or statement: NULL, bad UTF-8, bad JSON, ... */
#define ZORVIAL_BUSY 6        /* cancelled, busy or over a limit: WriterLocked, BudgetExceeded */
#define ZORVIAL_NO_ROW 7      /* no such row */
#define ZORVIAL_INTERNAL 8    /* internal failure (Failed) or a caught panic */

/*
 * Messages of engine failures are the error's debug rendering: the kind's name, a single
 * payload in parentheses, named fields in braces, texts in double quotes with escapes:
 *   Kernel(WriterLocked)
 *   Unsupported("page-WAL collections support IoMode::Buffered only")
 *   BudgetExceeded { resource: Candidates, limit: 10, attempted: 11 }
 * Other messages: "collection `{}` is not in the catalog" (5), "no row `{key}` in collection
 * `{collection}`" (7), "{call} refused: {reason}" (1).
 */

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles. */
typedef struct zorvial_db zorvial_db;         /* an open database directory */
typedef struct zorvial_tx zorvial_tx;         /* an explicit transaction */
typedef struct zorvial_cursor zorvial_cursor; /* a paging cursor: a scan or a query */
typedef struct zorvial_stmt zorvial_stmt;     /* a prepared SQL statement */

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
 * Opens (creating when missing) a database directory in single mode. NULL on failure:
 * Kernel(WriterLocked) (6) when another handle holds it; Unsupported("not a V2 page-WAL
 * typed-collection database (no writer.lock)") (3); an input/output error (4).
 */
ZORVIAL_API zorvial_db* zorvial_open(const char* path);
/*
 * zorvial_open with a configuration: NULL or a JSON object with at most budget_bytes (a
 * non-negative integer), io ("buffered" or "direct") and sync ("full", "normal" or "off").
 * Refusals (5): "`config` must be a JSON object", "`config.budget_bytes` must be a whole
 * number of bytes", "`config.io` must be \"buffered\" or \"direct\"", "`config.sync` must be
 * \"full\", \"normal\" or \"off\"", "`config.{key}` is not a store setting; the three are
 * budget_bytes, io and sync"; members are checked in byte order of their keys. The store then
 * refuses direct I/O and a budget below 65536 bytes (3).
 */
ZORVIAL_API zorvial_db* zorvial_open_with_config(const char* path, const char* config);
/* Always NULL with code 1: the store is disk-first; zorvial_open takes a directory. */
ZORVIAL_API zorvial_db* zorvial_open_memory(void);
/*
 * Opens a directory as a long-lived service: one writer holding writer.lock and readers on
 * published snapshots. NULL on failure, with the errors of zorvial_open.
 */
ZORVIAL_API zorvial_db* zorvial_open_service(const char* path);
/*
 * Closes the handle: uncommitted changes are discarded; committed ones stay (in the WAL; the
 * next open replays them). NULL does nothing. Neither clears nor sets the last error.
 */
ZORVIAL_API void zorvial_close(zorvial_db* db);

/* ---- Collections. ---- */

/*
 * Creates collection `name` with `fields`, a JSON description of the fields. 1 created, 0 a
 * collection of that name existed already (nothing changed), -1 failure.
 */
ZORVIAL_API int32_t zorvial_create_collection(zorvial_db* db, const char* name, const char* fields);
/* Drops collection `name`: 1 dropped, 0 no such collection, -1 failure. */
ZORVIAL_API int32_t zorvial_drop_collection(zorvial_db* db, const char* name);
/* The names of the collections as a JSON array, NULL on failure. */
ZORVIAL_API char* zorvial_collections(zorvial_db* db);
/* The collection's maintained row count, -1 on failure. */
ZORVIAL_API int64_t zorvial_count_rows(zorvial_db* db, const char* collection);
/* The collection's row count by walking its rows, -1 on failure. */
ZORVIAL_API int64_t zorvial_scan_count_rows(zorvial_db* db, const char* collection);
/* The number of stored edges of the whole database, -1 on failure. */
ZORVIAL_API int64_t zorvial_scan_count_edges(zorvial_db* db);
/*
 * What the catalog knows of one collection, as one JSON object (name, fields, indexes,
 * timestamps, row count). NULL with code 0 when there is no such collection.
 */
ZORVIAL_API char* zorvial_describe(zorvial_db* db, const char* collection);

/* ---- Records. Documents are JSON objects; answers carry the key as member `_key`. ---- */

/* Writes (inserts or replaces) the row `key`: 0 written, -1 failure. */
ZORVIAL_API int32_t zorvial_put(zorvial_db* db, const char* collection, const char* key,
                                const char* document);
/* Writes a JSON array of rows in one write, all or none: the count written, -1 failure. */
ZORVIAL_API int64_t zorvial_put_many(zorvial_db* db, const char* collection, const char* rows);
/* The row's document; NULL with code 0 when the collection or the row is absent. */
ZORVIAL_API char* zorvial_get(zorvial_db* db, const char* collection, const char* key);
/* 1 present, 0 absent (collection or row), -1 failure. */
ZORVIAL_API int32_t zorvial_exists(zorvial_db* db, const char* collection, const char* key);
/* 1 removed, 0 nothing removed (collection or row absent), -1 failure. */
ZORVIAL_API int32_t zorvial_delete(zorvial_db* db, const char* collection, const char* key);

/* ---- Graph (context 0). Ends are (collection, key) pairs; a missing row is code 7. ---- */

/* Writes the edge from -> to of type `edge_type` (1..128 bytes): 0 written, -1 failure. */
ZORVIAL_API int32_t zorvial_link(zorvial_db* db, const char* from_collection, const char* from_key,
                                 const char* edge_type, const char* to_collection,
                                 const char* to_key);
/* zorvial_link with a JSON object of edge properties. */
ZORVIAL_API int32_t zorvial_link_with(zorvial_db* db, const char* from_collection,
                                      const char* from_key, const char* edge_type,
                                      const char* to_collection, const char* to_key,
                                      const char* properties);
/* Removes the edges from -> to of that type: 1 at least one removed, 0 none, -1 failure. */
ZORVIAL_API int32_t zorvial_unlink(zorvial_db* db, const char* from_collection,
                                   const char* from_key, const char* edge_type,
                                   const char* to_collection, const char* to_key);
/*
 * The rows one edge away, as a JSON array of {"collection","document","key"} objects in
 * entity order. edge_type NULL: every type. direction (low byte): 0 outgoing, 1 incoming,
 * other both. limit at most 256; more neighbours than the limit fail (no partial answer).
 */
ZORVIAL_API char* zorvial_neighbours(zorvial_db* db, const char* collection, const char* key,
                                     const char* edge_type, int32_t direction, size_t limit);

/* ---- Explicit transactions: the writes of one transaction commit together. ---- */

/* Takes the handle's writer and answers the transaction, NULL on failure. */
ZORVIAL_API zorvial_tx* zorvial_tx_begin(zorvial_db* db);
/* 0 written, -1 failure. */
ZORVIAL_API int32_t zorvial_tx_put(zorvial_tx* tx, const char* collection, const char* key,
                                   const char* document);
/* 1 removed, 0 nothing removed, -1 failure. */
ZORVIAL_API int32_t zorvial_tx_delete(zorvial_tx* tx, const char* collection, const char* key);
/* 0 written, -1 failure. */
ZORVIAL_API int32_t zorvial_tx_link(zorvial_tx* tx, const char* from_collection,
                                    const char* from_key, const char* edge_type,
                                    const char* to_collection, const char* to_key);
/* Runs one SQL statement in the transaction: rows affected, -1 failure. */
ZORVIAL_API int64_t zorvial_tx_execute(zorvial_tx* tx, const char* sql, const char* params);
/* 0 committed, -1 failure; the transaction handle is released either way. */
ZORVIAL_API int32_t zorvial_tx_commit(zorvial_tx* tx);
/* 0 rolled back, -1 failure; the transaction handle is released either way. */
ZORVIAL_API int32_t zorvial_tx_rollback(zorvial_tx* tx);

/* ---- Cursors: pages of rows as JSON arrays; NULL with code 0 at the end. ---- */

/* A scan of every row of the collection in entity order; page_size 0 means 256. */
ZORVIAL_API zorvial_cursor* zorvial_scan_open(zorvial_db* db, const char* collection,
                                              uint64_t page_size);
/* The next page (one to page-size rows); NULL with code 0 at the end. */
ZORVIAL_API char* zorvial_scan_next(zorvial_cursor* scan);
/* Releases the cursor; NULL does nothing. */
ZORVIAL_API void zorvial_scan_close(zorvial_cursor* scan);

/* ---- SQL. ---- */

/* The rows of one statement as a JSON array of row objects, NULL on failure. */
ZORVIAL_API char* zorvial_query(zorvial_db* db, const char* sql, const char* params);
/* Runs one writing statement: rows written, -1 on failure. */
ZORVIAL_API int64_t zorvial_execute(zorvial_db* db, const char* sql, const char* params);
/* The plain EXPLAIN text of one statement (it runs the statement), NULL on failure. */
ZORVIAL_API char* zorvial_explain(zorvial_db* db, const char* sql, const char* params);
/* A cursor over the rows of one query; page_size 0 means 4096. */
ZORVIAL_API zorvial_cursor* zorvial_query_open(zorvial_db* db, const char* sql, const char* params,
                                               uint64_t page_size);
/* The next page of a cursor; the same as zorvial_scan_next. */
ZORVIAL_API char* zorvial_query_next(zorvial_cursor* scan);
/* Releases a cursor; the same as zorvial_scan_close. */
ZORVIAL_API void zorvial_query_close(zorvial_cursor* scan);

/* Prepares one statement, NULL on failure. */
ZORVIAL_API zorvial_stmt* zorvial_prepare(zorvial_db* db, const char* sql);
/* The rows of the prepared statement, NULL on failure. */
ZORVIAL_API char* zorvial_stmt_query(zorvial_stmt* stmt, const char* params);
/* Runs the prepared statement: rows written, -1 on failure. */
ZORVIAL_API int64_t zorvial_stmt_execute(zorvial_stmt* stmt, const char* params);
/* 1 the plan takes new parameters in place, 0 compiled again at each run, 2 not compiled
 * yet, -1 failure. */
ZORVIAL_API int32_t zorvial_stmt_rebindable(zorvial_stmt* stmt);
/* Releases the statement; NULL does nothing. */
ZORVIAL_API void zorvial_stmt_free(zorvial_stmt* stmt);

/* ---- Service statements (service mode). ---- */

/* Sets the deadline of zorvial_execute statements (0: none): 0 set, -1 failure. */
ZORVIAL_API int32_t zorvial_statement_timeout_ms(zorvial_db* db, uint64_t ms);
/* Sets the interrupt flag that stops the running statement: 0 set, -1 failure. */
ZORVIAL_API int32_t zorvial_cancel(zorvial_db* db);
/* 1 the flag was set and is now clear, 0 it was clear, -1 failure. */
ZORVIAL_API int32_t zorvial_clear_interrupt(zorvial_db* db);

/* ---- Change feed (service mode): one JSON event per durable commit. ---- */

/* A new subscription id; UINT64_MAX on failure. */
ZORVIAL_API uint64_t zorvial_subscribe(zorvial_db* db);
/* 1 removed, 0 no such subscription, -1 failure. */
ZORVIAL_API int32_t zorvial_unsubscribe(zorvial_db* db, uint64_t subscription);
/* The next event's JSON, waiting up to timeout_ms; NULL with code 0 when none came in time. */
ZORVIAL_API char* zorvial_next_change(zorvial_db* db, uint64_t subscription, uint64_t timeout_ms);
/* Republishes the reader snapshot: 0 done, -1 failure. */
ZORVIAL_API int32_t zorvial_publish(zorvial_db* db);

/* ---- Maintenance. ---- */

/*
 * Folds the committed WAL into the data file: 1 folded (or nothing to fold), 0 skipped (a
 * snapshot reader is active) or a service-mode handle, -1 failure.
 */
ZORVIAL_API int32_t zorvial_checkpoint(zorvial_db* db);
/* {"data_bytes":n,"total_bytes":n,"wal_bytes":n}, NULL on failure. */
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
