// Scan cursors and the scan counts.
//
// A scan cursor walks every row of one collection in entity order, a page at a time. It keeps
// no scan open between pages: each page opens a RowScan after the resume point on the database
// its caller holds at that moment, writes at most page-size rows straight into the page's text
// and releases the scan, so writes go on between pages and a later page may see a newer state
// than an earlier one.
//
// ScanCursor states: fresh (opened; nothing read) -> reading (a page held page-size rows) ->
// done (a page met the end of the rows, or failed). A done cursor answers the end on every
// call; it never reads again.
// (1) The resume point is the EntityId of the last row the last page holds; rows at or before
//     it are never read again, rows after it are read as they are when their page is read.
// (2) The collection is resolved once, at open; the name is kept only to tell a dropped
//     collection from a damaged one.
//
// CursorHandle is the host's paging cursor: the scan variant here, or the query variant (the rows
// of a query, made ready at its open: query_cursor.h). One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/records/row_reader.h"
#include "dist/ffi/db_error.h"
#include "dist/src/calls/query_cursor.h"
#include "dist/src/calls/row_document.h"

namespace zorvial::dist {

// The page size a scan cursor opened with page size 0 uses.
inline constexpr uint64_t kDefaultScanPageSize = 256;
// The most rows count_rows_by_scan reads under one opened scan.
inline constexpr uint64_t kCountBatchRows = 256;

class ScanCursor {
 public:
  // A fresh cursor over `collection`, resolved to `id`; page size 0 stands for 256.
  ScanCursor(std::string collection, engine::CollectionId id, uint64_t page_size);

  // The next page: the compact JSON text of an array of one to page-size row documents
  // (document_with_key of each stored document, as json_text.h writes it), or nothing at the
  // end. `db` is the database the caller's read access gives it now (the handle's in single
  // mode, the current snapshot's in service mode). A failed page marks the cursor done and
  // answers its error; none of its rows is handed out. Errors: those of opening and stepping
  // the scan; UnknownCollection when the collection was dropped since the open (its name no
  // longer names it).
  [[nodiscard]] DbResult<std::optional<std::string>> next_page(engine::Database& db);

  const std::string& collection() const { return collection_; }
  engine::CollectionId collection_id() const { return collection_id_; }
  uint64_t page_size() const { return page_size_; }
  const std::optional<engine::EntityId>& resume() const { return resume_; }
  bool done() const { return done_; }

 private:
  std::string collection_;
  engine::CollectionId collection_id_;
  uint64_t page_size_;
  std::optional<engine::EntityId> resume_;
  engine::RecordTextWriter writer_;
  size_t last_page_bytes_ = 0;
  bool done_ = false;
};

// The host's cursor handle: a scan cursor or a query cursor.
struct CursorHandle {
  std::variant<ScanCursor, QueryCursor> cursor;

  // Whether a page needs the handle's read access (a scan reads at each page; a query cursor
  // holds its finished rows and reads nothing).
  bool reads_database() const { return std::holds_alternative<ScanCursor>(cursor); }
};

// The page of any cursor variant (zorvial_scan_next and zorvial_query_next alike). `db` is
// read by a scan cursor only.
[[nodiscard]] DbResult<std::optional<std::string>> cursor_next(CursorHandle& cursor,
                                                               engine::Database& db);
// The page of a query cursor, which reads nothing. REQUIRES: !cursor.reads_database().
std::optional<std::string> query_cursor_next(CursorHandle& cursor);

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
