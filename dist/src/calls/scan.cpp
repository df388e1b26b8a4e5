#include "dist/src/calls/scan.h"

#include <utility>

#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/index/graph/unlink.h"
#include "dist/src/calls/collections.h"

namespace zorvial::dist {

using engine::CollectionId;
using engine::Database;
using engine::EntityId;

ScanCursor::ScanCursor(std::string collection, CollectionId id, uint64_t page_size)
    : collection_(std::move(collection)),
      collection_id_(id),
      page_size_(page_size == 0 ? kDefaultScanPageSize : page_size) {}

namespace {

// Why a scan could not open. A collection dropped since the cursor's open has no catalog
// record left, which the lookup by id reports as damage; the name no longer naming that
// collection tells the two apart, and the host is told the collection is gone instead.
DbError open_failure(Database& db, const std::string& name, CollectionId id, engine::Error error) {
  auto by_name = engine::resolve_collection(db, "public", name);
  if (by_name && *by_name != std::optional<CollectionId>(id))
    return DbError::unknown_collection(name);
  return DbError(std::move(error));
}

}  // namespace

DbResult<std::optional<std::string>> ScanCursor::next_page(Database& db) {
  if (done_) return std::optional<std::string>();
  auto opened = engine::open_row_scan(db, collection_id_, resume_);
  if (!opened) {
    done_ = true;
    return std::unexpected(
        open_failure(db, collection_, collection_id_, std::move(opened).error()));
  }
  engine::RowScan scan = std::move(*opened);
  std::string page;
  // Room for a page like the last one, so that a page grows by few copies.
  page.reserve(last_page_bytes_);
  page.push_back('[');
  std::optional<EntityId> last;
  for (uint64_t rows = 0; rows < page_size_; ++rows) {
    if (rows > 0) page.push_back(',');
    auto entity = scan.next_text(writer_, kRowKeyMember, page);
    if (!entity) {
      done_ = true;
      return std::unexpected(DbError(std::move(entity).error()));
    }
    if (!*entity) {
      // The collection's rows ended inside this page: there is no next one.
      done_ = true;
      if (rows > 0) page.pop_back();
      break;
    }
    last = *entity;
  }
  if (!last) return std::optional<std::string>();
  resume_ = last;
  page.push_back(']');
  last_page_bytes_ = page.size();
  return std::optional<std::string>(std::move(page));
}

DbResult<std::optional<std::string>> cursor_next(CursorHandle& cursor, Database& db) {
  if (auto* scan = std::get_if<ScanCursor>(&cursor.cursor)) return scan->next_page(db);
  return query_cursor_next(cursor);
}

std::optional<std::string> query_cursor_next(CursorHandle& cursor) {
  return std::get<QueryCursor>(cursor.cursor).next_page();
}

DbResult<ScanCursor> open_scan_cursor(Database& db, std::string_view collection,
                                      uint64_t page_size) {
  CollectionId id = ZV_TRY(resolve_known_collection(db, collection));
  return ScanCursor(std::string(collection), id, page_size);
}

DbResult<uint64_t> count_rows_by_scan(Database& db, CollectionId collection) {
  uint64_t total = 0;
  std::optional<EntityId> resume;
  for (;;) {
    engine::RowScan scan = ZV_TRY(engine::open_row_scan(db, collection, resume));
    uint64_t batch = 0;
    while (batch < kCountBatchRows) {
      std::optional<engine::DecodedRow> row = ZV_TRY(scan.next());
      if (!row) break;
      resume = row->entity;
      ++batch;
    }
    if (batch == 0) return total;
    total += batch;
  }
}

DbResult<uint64_t> scan_count_rows(Database& db, std::string_view collection) {
  CollectionId id = ZV_TRY(resolve_known_collection(db, collection));
  return ZV_TRY(count_rows_by_scan(db, id));
}

DbResult<uint64_t> scan_count_edges(Database& db) { return ZV_TRY(engine::count_edges(db)); }

}  // namespace zorvial::dist
