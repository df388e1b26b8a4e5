/*
 * Reads one value written to an edge table into the JSON the plan holds. An end column is resolved
 * here and must give a string or null; for another column the declared kind and temporal type
 * choose the reader it is handed to.
 */
#include "lang/src/sql/bind/edge_value.h"

#include <optional>
#include <string>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/column_value.h"
#include "lang/src/sql/bind/folded_value.h"
#include "lang/src/sql/bind/resolve_value.h"

namespace zorvial::lang {

namespace {

bool is_end_column(const engine::EdgeTableBinding& ends, std::string_view column) {
  for (const engine::EdgeTableBinding::Reference& end : ends.references)
    if (end.column == column) return true;
  return false;
}

}  // namespace

QlResult<engine::JsonValue> read_edge_value(CompileContext& context,
                                            engine::CollectionId edge_table,
                                            const engine::EdgeTableBinding& ends,
                                            std::string_view column, const ValueExpr& value) {
  // This test comes before the kind lookup, so an end column is never read by its declared kind.
  if (is_end_column(ends, column)) {
    note_folded_value(context, value, "a value read into the plan");
    engine::JsonValue resolved = ZV_TRY(resolve_value(context.bind, value));
    // Null passes unchanged; a number such as 7 is refused, with its JSON text in the message.
    if (resolved.is_null() || resolved.is_string()) return resolved;
    return std::unexpected(column_value_fault(
        value, kernel::str_cat("`", column, "` names a row by its TEXT key, not ",
                               engine::to_json_text(resolved))));
  }
  const engine::Kind kind = ZV_TRY(column_kind(context, edge_table, column));
  const std::optional<std::string> declared =
      ZV_TRY(temporal_column_type(context, edge_table, column));
  // A temporal declaration takes precedence over the storage kind found above.
  if (declared) return read_temporal_value(context, value, column, *declared);
  return read_column_value(context, kind, value, column);
}

}  // namespace zorvial::lang
