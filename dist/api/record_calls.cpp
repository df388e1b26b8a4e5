// The exported record calls: put, put many, get, exists and delete of single rows.
//
// Each call runs the frame (last error cleared, "`db` is NULL", the string and JSON arguments
// in order), does the checks that need no lock, then runs its body on the writer (one write:
// commit on success, rollback on any body error) or on the read view. Keys a write changed
// are collected only while somebody subscribes to the change feed, and recorded in the
// writer's change set once the body succeeded.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "dist/api/handle.h"
#include "dist/src/calls/records.h"
#include "dist/src/plans/handle_plans.h"

namespace zorvial::dist {
namespace {

// Records what a write body collected into the guard's change set.
void record_changes(WriterGuard& guard, const RecordChanges& changes) {
  for (const KeyChanged& change : changes.keys) {
    record_key_change(guard, changes.collection, change.key, change.kind);
  }
}

// Runs `body(Database&, RecordChanges*)` as one write, handing it a change list only while the
// guard records, and records what it listed. The body's error rolls the write back.
template <class F>
auto write_recording(Db& db, std::string_view call, F&& body) {
  return db.write(
      [&](WriterGuard& guard) {
        std::optional<RecordChanges> changes;
        if (guard.recording()) changes.emplace();
        auto result = body(guard.database(), changes ? &*changes : nullptr);
        if (result && changes) record_changes(guard, *changes);
        return result;
      },
      call);
}

}  // namespace
}  // namespace zorvial::dist

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library
namespace engine = zorvial::engine;

extern "C" {

int32_t zorvial_put(zorvial_db* db, const char* collection, const char* key, const char* document) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto name = c_str_arg(collection, "collection");
    if (!name) return -1;
    auto row_key = c_str_arg(key, "key");
    if (!row_key) return -1;
    auto value = parse_json_arg(document, "document");
    if (!value) return -1;
    auto fields = build_put_document(*value, *row_key);
    if (!fields) return fail_with(-1, fields.error());
    auto put = write_recording(d, "zorvial_put", [&](engine::Database& w, RecordChanges* ch) {
      return put_record(w, *name, *row_key, std::move(*fields), ch);
    });
    if (!put) return fail_with(-1, put.error());
    return 0;
  });
}

int64_t zorvial_put_many(zorvial_db* db, const char* collection, const char* rows) {
  return with_db<int64_t>(-1, db, [&](Db& d) -> int64_t {
    auto name = c_str_arg(collection, "collection");
    if (!name) return -1;
    auto value = parse_json_arg(rows, "rows");
    if (!value) return -1;
    auto batch = read_put_many_rows(*value);
    if (!batch) return fail_with<int64_t>(-1, batch.error().message, Code::kInvalid);
    auto written =
        write_recording(d, "zorvial_put_many", [&](engine::Database& w, RecordChanges* ch) {
          return put_many_records(w, *name, std::move(*batch), ch);
        });
    if (!written) return fail_with(-1, written.error());
    return static_cast<int64_t>(*written);
  });
}

char* zorvial_get(zorvial_db* db, const char* collection, const char* key) {
  return with_db<char*>(nullptr, db, [&](Db& d) -> char* {
    auto name = c_str_arg(collection, "collection");
    if (!name) return nullptr;
    auto row_key = c_str_arg(key, "key");
    if (!row_key) return nullptr;
    CollectionNameCache& names = collection_names_of(d);
    auto document =
        d.read([&](engine::Database& r) { return get_record_text(r, names, *name, *row_key); },
               "zorvial_get");
    if (!document) return fail_with<char*>(nullptr, document.error());
    if (!*document) return nullptr;  // absent collection or row: an answer, code 0
    return answer_text(**document);
  });
}

int32_t zorvial_exists(zorvial_db* db, const char* collection, const char* key) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto name = c_str_arg(collection, "collection");
    if (!name) return -1;
    auto row_key = c_str_arg(key, "key");
    if (!row_key) return -1;
    auto present = d.read([&](engine::Database& r) { return record_exists(r, *name, *row_key); },
                          "zorvial_exists");
    if (!present) return fail_with(-1, present.error());
    return *present ? 1 : 0;
  });
}

int32_t zorvial_delete(zorvial_db* db, const char* collection, const char* key) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto name = c_str_arg(collection, "collection");
    if (!name) return -1;
    auto row_key = c_str_arg(key, "key");
    if (!row_key) return -1;
    auto removed =
        write_recording(d, "zorvial_delete", [&](engine::Database& w, RecordChanges* ch) {
          return delete_record(w, *name, *row_key, ch);
        });
    if (!removed) return fail_with(-1, removed.error());
    return *removed ? 1 : 0;
  });
}

}  // extern "C"
