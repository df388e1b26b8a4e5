// The table a write statement names: its collection and, for an edge table, the edge-table
// binding (its ends with the tables they reference and its PRIMARY KEY columns). The routing
// of INSERT, UPDATE and DELETE reads it first, so an edge table is told apart before any
// row-table check.
#pragma once

#include <optional>
#include <string_view>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"

namespace zorvial::lang {

struct WriteTarget {
  engine::CollectionId collection;
  std::optional<engine::EdgeTableBinding> edge_table;  // none: a table of rows
  bool operator==(const WriteTarget&) const = default;
};

// The target of the internal qualified name `name`: none when no collection has that name;
// the lookup's and the descriptor read's engine errors through sql_error_from_engine.
[[nodiscard]] QlResult<std::optional<WriteTarget>> write_target(CompileContext& context,
                                                                std::string_view name);

}  // namespace zorvial::lang
