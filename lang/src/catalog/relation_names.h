// This folder: what the compiler, statement execution and the catalog relations share about
// the relations a statement names: resolving a relation name to its collection and turning
// an engine error into the language's error (this file).
//
// A relation name is carried in the internal qualified form of base/qualified_name.h: bare
// for schema "public", else the schema, one NUL byte and the name.
#pragma once

#include <optional>
#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// The collection the name names in its schema, or nothing when there is none; the lookup's
// engine errors come back through sql_error_from_engine. Reads the catalog only.
[[nodiscard]] QlResult<std::optional<engine::CollectionId>> resolve_qualified_collection(
    engine::Database& db, std::string_view qualified);

// The same, answering a collection whose drop is in flight (DROPPING) as well: what DROP TABLE
// resumes.
[[nodiscard]] QlResult<std::optional<engine::CollectionId>> resolve_qualified_collection_to_drop(
    engine::Database& db, std::string_view qualified);

// resolve_qualified_collection, with a missing collection the Engine error "no collection named
// `{}`" naming it by its display form (sales.orders, or orders in "public").
[[nodiscard]] QlResult<engine::CollectionId> require_collection(engine::Database& db,
                                                                std::string_view qualified);

// An engine error as SQL callers receive it: Constraint keeps its SQLSTATE ("{} (SQLSTATE
// {})"); every other kind is the Engine error of its debug rendering ("engine: {}").
QlError sql_error_from_engine(engine::Error error);

}  // namespace zorvial::lang
