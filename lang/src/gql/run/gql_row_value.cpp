/*
 * Walks a GQL result row one value per call and turns each value into a SQL row value, with a
 * caller-held index as the only state carried between calls. Scalars are converted in place, with
 * the declared column type consulted for integers alone. Composite values are handed to a function
 * the caller supplies, and graph elements end in an error from the message builder, which takes
 * the verb so that it can also describe elements found inside a list. An empty optional marks the
 * end of the row, unlike a SQL null, which comes back as a filled optional.
 */
#include "lang/src/gql/run/gql_row_value.h"

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/bytea_hex.h"
#include "lang/src/functions/timestamp_text.h"
#include "lang/src/sql/bind/compile_seams.h"

namespace zorvial::lang {

QlError element_kind_error(std::string_view column, GqlElementKind kind, GqlElementVerb verb) {
  const char* verb_text = verb == GqlElementVerb::Is ? "is" : "holds";
  std::string message;
  switch (kind) {
    case GqlElementKind::Node:
      message = kernel::str_cat("`", column, "` ", verb_text,
                                " a node, which SQL cannot represent; return `", column,
                                "._key` or `ELEMENT_ID(", column, ")`");
      break;
    case GqlElementKind::Edge:
      message = kernel::str_cat("`", column, "` ", verb_text,
                                " an edge, which SQL cannot represent; return a property of it or "
                                "`ELEMENT_ID(",
                                column, ")`");
      break;
    case GqlElementKind::Path:
      message = kernel::str_cat("`", column, "` ", verb_text,
                                " a path, which SQL cannot represent; return values computed "
                                "from it");
      break;
  }
  return QlError::sqlstate(std::move(message), "42804");
}

QlResult<std::optional<RowValue>> value_to_text(std::span<const GqlColumn> columns,
                                                std::span<const GqlValue> row, size_t& position,
                                                const GqlCompositeJson& composite) {
  // Runs before the end test because the index is compared with the row's length alone, and the
  // same index then reads the columns.
  if (columns.size() != row.size())
    kernel::panic("compile/functions: a GQL result row has one value per output column");
  if (position >= row.size()) return std::optional<RowValue>();
  const GqlColumn& column = columns[position];
  const GqlValue& value = row[position];
  // The index moves before the conversion, so it has passed this column even when the conversion
  // below fails.
  ++position;
  switch (value.kind()) {
    case GqlValue::Kind::Null:
      return RowValue::null();
    case GqlValue::Kind::Bool:
      return RowValue::boolean(value.as_bool());
    case GqlValue::Kind::Int: {
      const int64_t n = value.as_int();
      // Timestamps and dates arrive as plain integers, so the value's kind cannot tell them from a
      // count; the column's declared type decides.
      if (column.type.kind() == GqlType::Kind::Timestamp)
        return RowValue::text(format_timestamp(n));
      if (column.type.kind() == GqlType::Kind::Date) return RowValue::text(format_date_text(n));
      return RowValue::integer(n);
    }
    case GqlValue::Kind::Float:
      return RowValue::real(value.as_float());
    case GqlValue::Kind::Text:
      return RowValue::text(std::string(value.as_text()));
    case GqlValue::Kind::Bytes:
      return RowValue::text(bytea_hex(value.as_bytes()));
    case GqlValue::Kind::Json:
    case GqlValue::Kind::Vector:
    case GqlValue::Kind::Geo:
    case GqlValue::Kind::List:
      return RowValue::json(ZV_TRY(call_seam(composite, "the GQL composite conversion", value,
                                             std::string_view(column.name))));
    case GqlValue::Kind::Node:
      return std::unexpected(
          element_kind_error(column.name, GqlElementKind::Node, GqlElementVerb::Is));
    case GqlValue::Kind::Edge:
      return std::unexpected(
          element_kind_error(column.name, GqlElementKind::Edge, GqlElementVerb::Is));
    case GqlValue::Kind::Path:
      return std::unexpected(
          element_kind_error(column.name, GqlElementKind::Path, GqlElementVerb::Is));
  }
  return std::optional<RowValue>();
}

}  // namespace zorvial::lang
