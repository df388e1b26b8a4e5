// What a compilation reads of the catalog, each collection's layout and index list at most once
// per statement through the context's cache: the index that answers a predicate, a column's
// kind and its declared date/time type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"

namespace zorvial::lang {

// The collection the internal qualified `name` names, resolved once per statement
// (resolve_qualified_collection's answer and errors).
[[nodiscard]] QlResult<std::optional<engine::CollectionId>> resolve_table(CompileContext& context,
                                                                          std::string_view name);

// resolve_table, with a missing table require_collection's error "no collection named `{}`".
[[nodiscard]] QlResult<engine::CollectionId> require_table(CompileContext& context,
                                                           std::string_view name);

// The collection's layout, read once per statement.
[[nodiscard]] QlResult<const engine::CollectionLayout*> layout_of(CompileContext& context,
                                                                  engine::CollectionId collection);

// The collection's index descriptors in catalog order, read once per statement.
[[nodiscard]] QlResult<const std::vector<engine::IndexDescriptor>*> indexes_of(
    CompileContext& context, engine::CollectionId collection);

// The declared SQL type text of `column` ("TIMESTAMPTZ", "DATE" ...); null when none is recorded.
const std::string* declared_type_of(const engine::CollectionLayout& layout,
                                    std::string_view column);

// The first READY index of `family` over `column` with the expression `selector` (none: the
// plain column), in catalog order; a DROPPING one is passed over. "{words} on `{column}` is
// still building; run it to READY before a query can use it" (engine) when only a building one
// matches; else "{words} on `{column}` does not exist. QL_CONTRACT §6: ..." (unsupported).
[[nodiscard]] QlResult<engine::IndexId> find_index(
    CompileContext& context, engine::CollectionId collection, std::string_view column,
    engine::IndexFamily family, const std::optional<engine::IndexExpression>& selector,
    std::string_view words);

// The declared kind of `column`: "no column `{}` in this collection" (engine) when it has none.
[[nodiscard]] QlResult<engine::Kind> column_kind(CompileContext& context,
                                                 engine::CollectionId collection,
                                                 std::string_view column);

// The column that holds the row's external key (the table's TEXT PRIMARY KEY); none when the
// table has none or was created before its key column was recorded.
[[nodiscard]] QlResult<std::optional<std::string>> row_key_column(CompileContext& context,
                                                                  engine::CollectionId collection);

// "DATE", "TIMESTAMP" or "TIMESTAMPTZ" for an int column declared so; none otherwise.
[[nodiscard]] QlResult<std::optional<std::string>> temporal_column_type(
    CompileContext& context, engine::CollectionId collection, std::string_view column);

}  // namespace zorvial::lang
