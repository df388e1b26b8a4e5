// Scan cursors and the scan counts.
//
// A scan cursor walks every row of one collection in entity order, a page at a time. It keeps
// no scan open between pages: each refill opens a RowScan after the resume point on the
// database its caller holds at that moment, reads at most one batch and releases it, so writes
// go on between pages and a later page may see a newer state than an earlier one.
//
// ScanCursor states: fresh (opened; nothing read) -> reading (a refill fetched rows) -> done
// (a refill fetched nothing or failed). A done cursor hands out the rows still queued, then
// answers the end on every call; it never refills again.
// (1) The resume point is the EntityId of the last row the last refill fetched; rows at or
//     before it are never read again, rows after it are read as they are when fetched.
// (2) A refill happens only when the queue is empty, and fetches at most page-size rows, so
//     the queue holds at most one batch.
// (3) The collection is resolved once, at open; the name is kept only for the rows.
//
// CursorHandle is the host's paging cursor: the scan variant here, the query variant (rows of
// a query, made ready at its open) arrives with the SQL calls. One thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dist/ffi/db_error.h"
#include "dist/src/calls/row_document.h"
#include "engine/collections/database.h"
#include "engine/lib/ids.h"
#include "engine/lib/json.h"

namespace zorvial::dist {

// The page size a scan cursor opened with page size 0 uses.
inline constexpr uint64_t kDefaultScanPageSize = 256;
// The most rows count_rows_by_scan reads under one opened scan.
inline constexpr uint64_t kCountBatchRows = 256;

// One fetched row. A page carries only the documents.
struct ScanRow {
  std::string collection;
  std::string key;
  engine::JsonValue document;  // document_with_key of the stored document
  engine::EntityId entity;
};

class ScanCursor {
 public:
  // A fresh cursor over `collection`, resolved to `id`; page size 0 stands for 256.
  ScanCursor(std::string collection, engine::CollectionId id, uint64_t page_size);

  // The next page: a JSON array of one to page-size row documents, or nothing at the end.
  // `db` is the database the caller's read access gives it now (the handle's in single mode,
  // the current snapshot's in service mode). A failed refill marks the cursor done and answers
  // its error; the rows it had already moved into the page are dropped. Errors: those of
  // opening and stepping the scan; UnknownCollection when the collection was dropped since
  // the open (its name no longer names it).
  [[nodiscard]] DbResult<std::optional<engine::JsonValue>> next_page(engine::Database& db);

  const std::string& collection() const { return collection_; }
  engine::CollectionId collection_id() const { return collection_id_; }
  uint64_t page_size() const { return page_size_; }
  const std::optional<engine::EntityId>& resume() const { return resume_; }
  bool done() const { return done_; }
  size_t pending() const { return pending_.size(); }

 private:
  // Reads up to one batch after the resume point into the queue.
  [[nodiscard]] DbResult<void> refill(engine::Database& db);

  std::string collection_;
  engine::CollectionId collection_id_;
  uint64_t page_size_;  // also the batch size of a refill
  std::optional<engine::EntityId> resume_;
  std::deque<ScanRow> pending_;
  bool done_ = false;
};

// The host's cursor handle; a query variant joins the scan one with the SQL calls.
struct CursorHandle {
  std::variant<ScanCursor> cursor;
};

// The page of any cursor variant (zorvial_scan_next and zorvial_query_next alike).
[[nodiscard]] DbResult<std::optional<engine::JsonValue>> cursor_next(CursorHandle& cursor,
                                                                     engine::Database& db);

// A fresh scan cursor over the default schema's `collection`. Errors: UnknownCollection for a
// name not in the catalog, resolve_collection's. Nothing is read.
[[nodiscard]] DbResult<ScanCursor> open_scan_cursor(engine::Database& db,
                                                    std::string_view collection,
                                                    uint64_t page_size);

// The collection's rows counted by walking them, 256 per opened scan, each row decoded.
// Errors: those of opening and stepping the scan.
[[nodiscard]] DbResult<uint64_t> count_rows_by_scan(engine::Database& db,
                                                    engine::CollectionId collection);

// count_rows_by_scan of the default schema's `collection`. Errors: UnknownCollection,
// resolve_collection's, count_rows_by_scan's.
[[nodiscard]] DbResult<uint64_t> scan_count_rows(engine::Database& db, std::string_view collection);

// Every stored edge of the database once, whatever its type, context or collections. Errors:
// count_edges'.
[[nodiscard]] DbResult<uint64_t> scan_count_edges(engine::Database& db);

}  // namespace zorvial::dist
