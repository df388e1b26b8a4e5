// The bodies of the collection calls: create, drop, list and count the collections of the
// default schema.
//
// A body runs once the exported call has passed its frame (last error cleared, NULL and
// argument checks): a read body takes the database its read access gives it, a write body the
// writer's database inside the writer's scope. The caller commits the scope when a write body
// succeeds and rolls it back when it fails, then invalidates the plan cache either way.
//
// (1) Every name is looked up in schema "public"; a dot is an ordinary byte of the name.
// (2) The field list is checked whole before the writer is taken: a bad element writes
//     nothing, and no later element is looked at.
// (3) A write body records no change for the change feed: collection calls send no event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/schema/layout.h"
#include "core/kernel/src/base/result.h"
#include "dist/ffi/db_error.h"

namespace zorvial::dist {

// A refused argument: the exact message of the last error, always code 5.
struct ArgumentError {
  std::string message;
  bool operator==(const ArgumentError&) const = default;
};

// The (name, Kind) list of the `fields` argument, in array order. Refusals, first failure
// first: "`fields` must be a JSON array of {"name": ..., "kind": ...}"; per element i, in
// array order, "`fields[i]` must be a JSON object", "`fields[i].name` must be a string",
// "`fields[i].kind` must be a string", "`fields[i].kind` is `{word}`; the kinds are text, int,
// real, bool, json, geo, point and vector", "`fields[i].dimension` must be a positive whole
// number for a vector field", "`fields[i].dimension` belongs to a vector field only" (a
// non-negative integer on another kind; other forms of it are ignored there).
[[nodiscard]] kernel::Result<std::vector<engine::LayoutField>, ArgumentError> parse_field_list(
    const engine::JsonValue& fields);

// Creates the collection `name` with `fields` inside the writer's open write. Answers 1 when
// it was created, 0 when a collection of that name exists already (its fields are not
// compared; nothing is written). Errors: resolve_collection's, create_collection's.
[[nodiscard]] DbResult<int32_t> create_collection_body(engine::Database& db, std::string_view name,
                                                       std::vector<engine::LayoutField> fields);

// Drops the collection `name` with its rows, indexes and incident edges (CASCADE). Answers 1
// when it was dropped, 0 when there is no such collection. A drop of `name` left in flight by
// an earlier failure is finished and answers 1. The drop commits its marking and each of its
// bounded steps itself, so a long drop never holds one write over the WAL allowance; a failed
// step leaves the collection DROPPING, and the next drop of the name resumes it. Errors:
// resolve_collection's, begin_drop_collection's, the steps' and their commits'.
[[nodiscard]] DbResult<int32_t> drop_collection_body(engine::Database& db, std::string_view name);

// The names of the default schema's collections in byte order, as a JSON array of strings.
// Errors: list_collections'.
[[nodiscard]] DbResult<engine::JsonValue> list_collections_body(engine::Database& db);

// The collection's maintained live row count, or its count by scan when the database keeps
// none for it. Errors: UnknownCollection for a name not in the catalog; resolve_collection's,
// live_row_count's, count_rows_by_scan's.
[[nodiscard]] DbResult<uint64_t> count_rows_body(engine::Database& db, std::string_view collection);

// The collection of `name` in the default schema: UnknownCollection when there is none.
[[nodiscard]] DbResult<engine::CollectionId> resolve_known_collection(engine::Database& db,
                                                                      std::string_view name);

}  // namespace zorvial::dist
