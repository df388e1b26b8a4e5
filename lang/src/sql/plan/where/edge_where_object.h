// The WHERE of a statement over an edge table: `column = value` conditions joined by AND, read
// into one JSON object (column name to value) that names the end whose edges the statement
// reads, changes or removes. Whether the conditions do name an end is checked where the plan
// runs. An edge table has no index over its properties, so OR, NOT and every other comparison
// are refused here rather than read by a scan.
#pragma once

#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/json/json.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/syntax/sql/boolean_filter.h"

namespace zorvial::lang {

// Appends to `leaves` every node of `tree` reached through And nodes, in written order: an And's
// members are visited in order and recursively; any other node (a leaf, Not, Or) is appended as
// it is. The pointers borrow `tree`.
void collect_conjuncts(const BooleanFilter& tree, std::vector<const BooleanFilter*>& leaves);

// The end filter of `where` over the edge table `collection` (`table` in its internal form;
// `ends` its descriptor). Every conjunct, flattened by collect_conjuncts, must be the comparison
// `column = value` (no cast); any other fails with the Unsupported error "a WHERE on edge table
// `{}` is `column = value` joined by AND, naming an end: the read is that end's edges
// (docs/core/EDGE_TABLES.md §5.1)". Each value is read with read_edge_value and stored under its
// column; a column compared twice keeps the later value. An empty WHERE gives an empty object.
[[nodiscard]] QlResult<engine::JsonValue> edge_where_object(
    CompileContext& context, engine::CollectionId collection, std::string_view table,
    const engine::EdgeTableBinding& ends, const std::vector<BooleanFilter>& where);

}  // namespace zorvial::lang
