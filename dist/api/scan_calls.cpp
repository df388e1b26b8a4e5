// The exported cursor calls: a scan cursor's open, the page step and the release, which scan
// and query cursors share.
//
// A scan page holds the handle's read access only while it reads: the cursor keeps no lock and
// no open scan between calls, so other calls and writes go on between pages. A query cursor's
// page reads nothing: it takes no lock of the handle, so it pages on any thread, also one that
// holds the handle's writer.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "dist/api/cursor_handle.h"

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library
namespace engine = zorvial::engine;

extern "C" {

zorvial_cursor* zorvial_scan_open(zorvial_db* db, const char* collection, uint64_t page_size) {
  return with_db<zorvial_cursor*>(nullptr, db, [&](Db& d) -> zorvial_cursor* {
    auto name = c_str_arg(collection, "collection");
    if (!name) return nullptr;
    DbResult<ScanCursor> opened =
        d.read([&](engine::Database& reader) { return open_scan_cursor(reader, *name, page_size); },
               "zorvial_scan_open");
    if (!opened) return fail_with<zorvial_cursor*>(nullptr, opened.error());
    return new zorvial_cursor{&d, CursorHandle{std::move(*opened)}};
  });
}

char* zorvial_scan_next(zorvial_cursor* scan) {
  last_error_clear();
  return guarded<char*>(nullptr, [&]() -> char* {
    if (scan == nullptr) return fail_with<char*>(nullptr, "`scan` is NULL", Code::kInvalid);
    if (!scan->handle.reads_database()) {
      std::optional<std::string> rows = query_cursor_next(scan->handle);
      return rows ? answer_text(*rows) : nullptr;
    }
    DbResult<std::optional<std::string>> page =
        scan->db->read([&](engine::Database& reader) { return cursor_next(scan->handle, reader); },
                       "zorvial_scan_next");
    if (!page) return fail_with<char*>(nullptr, page.error());
    if (!*page) return nullptr;
    return answer_text(**page);
  });
}

void zorvial_scan_close(zorvial_cursor* scan) {
  if (scan == nullptr) return;
  guarded_release([&] { delete scan; });
}

char* zorvial_query_next(zorvial_cursor* scan) { return zorvial_scan_next(scan); }

void zorvial_query_close(zorvial_cursor* scan) { zorvial_scan_close(scan); }

}  // extern "C"
