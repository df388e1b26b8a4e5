// The exported collection calls: create, drop, list and count the collections of the default
// schema, describe one of them, and count the edges of the whole database.
//
// The two writing calls run their body inside one writer scope (committed on success, rolled
// back on failure) and record nothing in its change set, so they send no change event; once
// the writer was reached, the handle's plan cache is invalidated after the scope, whichever
// way it ended. The read calls hold the handle's read access for the whole call.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dist/api/handle.h"
#include "dist/src/calls/collections.h"
#include "dist/src/calls/describe.h"
#include "dist/src/calls/scan.h"
#include "dist/src/plans/handle_plans.h"

namespace zorvial::dist {
namespace {

// One writing body (`body(engine::Database&)` answering DbResult<int32_t>) in a writer
// scope, then the plan cache invalidated when the writer was taken.
template <class F>
int32_t catalog_write(Db& db, std::string_view call, F&& body) {
  auto guard = WriterGuard::acquire(db, call);
  if (!guard) return fail_with(-1, guard.error());
  DbResult<int32_t> answer = std::forward<F>(body)(guard->database());
  DbResult<void> ended = answer ? std::move(*guard).commit() : std::move(*guard).rollback();
  invalidate_plans(db);
  if (!answer) return fail_with(-1, answer.error());
  if (!ended) return fail_with(-1, ended.error());
  return *answer;
}

// A count answered as a signed 64-bit value; -1 stays the failure.
template <class F>
int64_t count_call(std::string_view call, zorvial_db* handle, const char* collection, F&& body) {
  return with_db<int64_t>(-1, handle, [&](Db& db) -> int64_t {
    auto name = c_str_arg(collection, "collection");
    if (!name) return -1;
    DbResult<uint64_t> count =
        db.read([&](engine::Database& d) { return std::forward<F>(body)(d, *name); }, call);
    if (!count) return fail_with(int64_t{-1}, count.error());
    return static_cast<int64_t>(*count);
  });
}

}  // namespace
}  // namespace zorvial::dist

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library
namespace engine = zorvial::engine;

extern "C" {

int32_t zorvial_create_collection(zorvial_db* db, const char* name, const char* fields) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto collection = c_str_arg(name, "name");
    if (!collection) return -1;
    std::optional<engine::JsonValue> list = parse_json_arg(fields, "fields");
    if (!list) return -1;
    auto parsed = parse_field_list(*list);
    if (!parsed) return fail_with(-1, parsed.error().message, Code::kInvalid);
    return catalog_write(d, "zorvial_create_collection", [&](engine::Database& writer) {
      return create_collection_body(writer, *collection, std::move(*parsed));
    });
  });
}

int32_t zorvial_drop_collection(zorvial_db* db, const char* name) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto collection = c_str_arg(name, "name");
    if (!collection) return -1;
    return catalog_write(d, "zorvial_drop_collection", [&](engine::Database& writer) {
      return drop_collection_body(writer, *collection);
    });
  });
}

char* zorvial_collections(zorvial_db* db) {
  return with_db<char*>(nullptr, db, [&](Db& d) -> char* {
    DbResult<engine::JsonValue> names = d.read(list_collections_body, "zorvial_collections");
    if (!names) return fail_with<char*>(nullptr, names.error());
    return answer_json_text(*names);
  });
}

int64_t zorvial_count_rows(zorvial_db* db, const char* collection) {
  return count_call("zorvial_count_rows", db, collection, count_rows_body);
}

int64_t zorvial_scan_count_rows(zorvial_db* db, const char* collection) {
  return count_call("zorvial_scan_count_rows", db, collection, scan_count_rows);
}

int64_t zorvial_scan_count_edges(zorvial_db* db) {
  return with_db<int64_t>(-1, db, [&](Db& d) -> int64_t {
    DbResult<uint64_t> count = d.read(scan_count_edges, "zorvial_scan_count_edges");
    if (!count) return fail_with(int64_t{-1}, count.error());
    return static_cast<int64_t>(*count);
  });
}

char* zorvial_describe(zorvial_db* db, const char* collection) {
  return with_db<char*>(nullptr, db, [&](Db& d) -> char* {
    auto name = c_str_arg(collection, "collection");
    if (!name) return nullptr;
    DbResult<std::optional<engine::JsonValue>> answer =
        d.read([&](engine::Database& reader) { return describe_collection(reader, *name); },
               "zorvial_describe");
    if (!answer) return fail_with<char*>(nullptr, answer.error());
    if (!*answer) return nullptr;
    return answer_json_text(**answer);
  });
}

}  // extern "C"
