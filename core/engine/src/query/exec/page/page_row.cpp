/*
 * Builds a row's columns and measures the finished row. build_columns either passes the projected
 * values through or rebuilds them in projection order with edge properties mixed in. output_size
 * then sums the row with every addition checked, so a total too large for 64 bits becomes an error
 * instead of wrapping to a small charge.
 */
#include "core/engine/src/query/exec/page/page_row.h"

#include <limits>

#include "core/engine/src/json/json_text.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

namespace {

uint64_t order_value_size(const OrderValue& value) {
  switch (value.kind) {
    case OrderValue::Kind::EntityId:
    case OrderValue::Kind::Driver:
      return 0;
    case OrderValue::Kind::Missing:
      return 1;
    case OrderValue::Kind::Edge:
      return value.present ? 9 : 1;
    case OrderValue::Kind::Scalar:
      break;
    default:
      return 9;
  }
  switch (value.scalar.kind) {
    case SlotValue::Kind::Nullish:
      return 1;
    case SlotValue::Kind::Bool:
      return 2;
    case SlotValue::Kind::Text:
      return 1 + static_cast<uint64_t>(value.scalar.text.size());
    default:
      return 9;
  }
}

// Adds `amount` to `total`; false on overflow.
bool add_checked(uint64_t& total, uint64_t amount) {
  // Comparing with the room left cannot itself wrap: at 5 below the maximum, an amount of 6 is
  // refused and `total` stays as it was.
  if (amount > std::numeric_limits<uint64_t>::max() - total) return false;
  total += amount;
  return true;
}

// An Edge order takes the rebuilding path even when every projected item is a field.
bool projects_only_fields(const PreparedQuery& query) {
  if (query.order.kind() == QueryOrder::Kind::Edge) return false;
  for (const ProjectionItem& item : query.projection)
    if (item.kind != ProjectionItem::Kind::Field) return false;
  return true;
}

// A found member is copied, so the edge document is left unchanged.
ColumnValue edge_property(const EdgeDocument& edge_document, const std::string& key) {
  if (!edge_document || !edge_document->is_object()) return ColumnValue::absent();
  const JsonValue* member = edge_document->find(key);
  if (member == nullptr) return ColumnValue::absent();
  return member->is_null() ? ColumnValue::null() : ColumnValue::of(*member);
}

}  // namespace

std::vector<ProjectedColumn> build_columns(const PreparedQuery& query,
                                           std::vector<ProjectedColumn> values,
                                           const EdgeDocument& edge_document) {
  if (projects_only_fields(query)) return values;
  std::vector<ProjectedColumn> columns;
  columns.reserve(query.projection.size());
  std::vector<bool> taken(values.size(), false);
  for (const ProjectionItem& item : query.projection) {
    if (item.kind == ProjectionItem::Kind::EdgeProperty) {
      columns.push_back({item.name, edge_property(edge_document, item.property)});
      continue;
    }
    // A taken value has been moved from and must not be read again. With two values and the items
    // field 1, edge property, field 1, the result is value 1 and the property; the second field 1
    // is skipped and value 0 is dropped.
    if (item.field >= values.size() || taken[item.field]) continue;
    taken[item.field] = true;
    columns.push_back(std::move(values[item.field]));
  }
  return columns;
}

Result<uint64_t> output_size(const PageRow& row) {
  const auto overflow = [] {
    return std::unexpected(Error::invalid_input("query output size overflow"));
  };
  // For an EntityId order and one column "age" holding 42, the total is 13 + 0 + 3 + 1 + 2 = 19.
  uint64_t total = 13;
  if (!add_checked(total, order_value_size(row.order_value))) return overflow();
  std::string text;
  for (const ProjectedColumn& column : row.columns) {
    if (!add_checked(total, column.name.size()) || !add_checked(total, 1)) return overflow();
    if (column.value.kind != ColumnValue::Kind::Value) continue;
    // The buffer is reused across columns and the next call appends, so without clearing it
    // earlier values would be counted again.
    text.clear();
    append_json_text(column.value.value, text);
    if (!add_checked(total, text.size())) return overflow();
  }
  return total;
}

}  // namespace zorvial::engine
