/*
 * Converts a GQL value to JSON by recursion: lists call the same function for each item, and
 * vectors convert component by component. The declared type travels down beside the value, losing
 * one list level at each list, so that integers at the bottom can be shown as dates or timestamps.
 * Floats and vector components share one finiteness check, and the first failure at any depth
 * returns at once through the enclosing calls, dropping the arrays under construction.
 */
#include "lang/src/gql/run/result_json.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/bytea_hex.h"
#include "lang/src/functions/timestamp_text.h"
#include "lang/src/gql/run/gql_row_value.h"

namespace zorvial::lang {

namespace {

using engine::GqlType;
using engine::GqlValue;
using engine::JsonValue;

// Expects a value already known to be non-finite; a finite 2.0 would also be named inf.
const char* non_finite_component_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "inf" : "-inf";
}

QlResult<JsonValue> finite_json_number(double value, std::string_view column) {
  if (auto number = JsonValue::finite(value)) return std::move(*number);
  return std::unexpected(QlError::unsupported(
      kernel::str_cat("column `", column, "` holds ", non_finite_component_text(value),
                      " inside a list, which a JSON array cannot carry")));
}

}  // namespace

// Widening a float to double is exact and keeps NaN and infinities, so the shared check sees them.
QlResult<JsonValue> vector_item_to_json(float component, std::string_view column) {
  return finite_json_number(static_cast<double>(component), column);
}

QlResult<JsonValue> list_item_to_json(const GqlValue& value, const GqlType& type,
                                      std::string_view column) {
  switch (value.kind()) {
    case GqlValue::Kind::Null:
      return JsonValue();
    case GqlValue::Kind::Bool:
      return JsonValue(value.as_bool());
    case GqlValue::Kind::Int: {
      const int64_t number = value.as_int();
      if (type.kind() == GqlType::Kind::Timestamp) return JsonValue(format_timestamp(number));
      if (type.kind() == GqlType::Kind::Date) return JsonValue(format_date_text(number));
      return JsonValue(number);
    }
    case GqlValue::Kind::Float:
      return finite_json_number(value.as_float(), column);
    case GqlValue::Kind::Text:
      return JsonValue(value.as_text());
    case GqlValue::Kind::Json:
      return value.as_json();
    case GqlValue::Kind::Geo:
      return value.as_geo();
    case GqlValue::Kind::Vector: {
      engine::JsonArray items;
      items.reserve(value.as_vector().size());
      for (float component : value.as_vector()) {
        items.push_back(ZV_TRY(vector_item_to_json(component, column)));
      }
      return JsonValue(std::move(items));
    }
    case GqlValue::Kind::Bytes:
      return JsonValue(bytea_hex(value.as_bytes()));
    case GqlValue::Kind::Node:
      return std::unexpected(
          element_kind_error(column, GqlElementKind::Node, GqlElementVerb::Holds));
    case GqlValue::Kind::Edge:
      return std::unexpected(
          element_kind_error(column, GqlElementKind::Edge, GqlElementVerb::Holds));
    case GqlValue::Kind::Path:
      return std::unexpected(
          element_kind_error(column, GqlElementKind::Path, GqlElementVerb::Holds));
    case GqlValue::Kind::List: {
      // For a list of lists of DATE, the outer call passes down a list of DATE, the inner one
      // passes DATE, and the integers become date text. When the declared type is not a list, it
      // is handed on unchanged, so a DATE still formats the items.
      const GqlType& element = type.kind() == GqlType::Kind::List ? type.element() : type;
      engine::JsonArray items;
      items.reserve(value.as_list().items().size());
      for (const GqlValue& item : value.as_list().items()) {
        items.push_back(ZV_TRY(list_item_to_json(item, element, column)));
      }
      return JsonValue(std::move(items));
    }
  }
  return JsonValue();
}

}  // namespace zorvial::lang
