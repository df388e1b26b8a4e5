/*
 * Answers an edge-table SELECT in memory: it binds the table, reads the edges chosen by the end
 * filter, builds full rows, then sorts, limits and projects them. Rows keep the layout of the
 * plan's row columns until the last step, so ordering can use a column that is not in the output.
 * The end rows' keys are looked up through a cache that lives for one read. Any failing step
 * returns its error in place of the answer.
 */
#include "lang/src/run/read_edge_rows.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/index/graph/bound_edge_table.h"
#include "core/engine/src/index/graph/edge_table_reads.h"
#include "core/kernel/src/base/panic.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/functions/timestamp_text.h"
#include "lang/src/run/edge_row_order.h"
#include "lang/src/run/json_member_value.h"

namespace zorvial::lang {

namespace {

using EntityKey = std::pair<uint32_t, uint64_t>;

// The external keys of the end rows read so far: a filter fixes one end, so the same row
// stands at that end of every edge and is read once.
class EndKeys {
 public:
  explicit EndKeys(engine::Database& db) : db_(db) {}

  // Returns a copy of the key, so the caller's string does not depend on the map. The missing text
  // becomes the Corrupt error's message when the end row is gone; failures are not cached, because
  // the first one ends the read.
  QlResult<std::string> key_of(engine::EntityId entity, const char* missing) {
    // The collection is part of the cache key because sequence 7 of one collection and sequence 7
    // of another are different rows.
    const EntityKey at{entity.collection.value, entity.sequence};
    if (auto found = keys_.find(at); found != keys_.end()) return found->second;
    auto row = engine::read_row_document(db_, entity);
    if (!row) return std::unexpected(sql_error_from_engine(std::move(row.error())));
    if (!*row) return std::unexpected(sql_error_from_engine(engine::Error::corrupt(missing)));
    return keys_.emplace(at, std::move((*row)->external_key)).first->second;
  }

 private:
  engine::Database& db_;
  std::map<EntityKey, std::string> keys_;
};

RowValue property_cell(const engine::JsonValue& properties, const EdgeRowColumn& column) {
  // Properties that are not an object are treated like an object without the member: the cell is
  // Null.
  const engine::JsonValue* member = properties.is_object() ? properties.find(column.name) : nullptr;
  if (member == nullptr) return RowValue::null();
  if (column.date_kind != EdgeDateKind::None) {
    // Both tests must hold: the member is an integer and it fits a signed 64-bit value. Anything
    // else in a date column falls through to the plain JSON conversion.
    if (const std::optional<int64_t> micros = member->to_i64(); micros && member->is_integer())
      return RowValue::text(column.date_kind == EdgeDateKind::Timestamp
                                ? format_timestamp(*micros)
                                : format_date_text(*micros));
  }
  return json_cell(*member);
}

// One row per edge, one cell per row column. A property named like an end is not the end's
// value: the end columns always answer the end rows' keys.
QlResult<std::vector<EdgeRow>> edge_rows(const EdgeRowsPlan& plan, engine::Database& db,
                                         const engine::BoundEdgeTable& table,
                                         const std::vector<engine::EdgeWithProperties>& edges) {
  EndKeys keys(db);
  std::vector<EdgeRow> rows;
  rows.reserve(edges.size());
  for (const engine::EdgeWithProperties& edge : edges) {
    // The source is resolved first, so an edge that has lost both end rows reports the source.
    std::string source = ZV_TRY(keys.key_of(edge.edge.source, "an edge's source row is missing"));
    std::string destination =
        ZV_TRY(keys.key_of(edge.edge.destination, "an edge's destination row is missing"));
    EdgeRow row;
    row.reserve(plan.row_columns.size());
    for (const EdgeRowColumn& column : plan.row_columns) {
      // The end names are compared before the properties are consulted, which is what keeps a
      // property with the same name from replacing the end's key.
      if (column.name == table.source_column)
        row.push_back(RowValue::text(source));
      else if (column.name == table.destination_column)
        row.push_back(RowValue::text(destination));
      else
        row.push_back(property_cell(edge.properties, column));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

QlResult<RowAnswer> read_edge_rows(const EdgeRowsPlan& plan, engine::Database& db) {
  auto bound = engine::bind_edge_table_columns(db, plan.collection);
  if (!bound) return std::unexpected(sql_error_from_engine(std::move(bound.error())));
  auto edges = engine::parse_edge_filter(db, *bound, plan.end_filter);
  if (!edges) return std::unexpected(sql_error_from_engine(std::move(edges.error())));
  std::vector<EdgeRow> rows = ZV_TRY(edge_rows(plan, db, *bound, *edges));

  if (plan.order) {
    // The position counts row columns, not output columns, because sorting happens before
    // projection.
    ZV_ASSERT(plan.order->column < plan.row_columns.size(),
              "compile/edges: the order column is a row column");
    sort_edge_rows(rows, plan.order->column);
    // Reading order 2a, 1b, 2c sorts to 1b, 2a, 2c and reverses to 2c, 2a, 1b.
    if (plan.order->descending) std::reverse(rows.begin(), rows.end());
  }
  // The cut must follow the sort, or the wrong rows would survive. The limit is compared first, so
  // the cast only sees a value below the row count; a limit of 0 leaves no rows.
  if (plan.limit && *plan.limit < rows.size()) rows.resize(static_cast<size_t>(*plan.limit));

  RowAnswer answer;
  answer.columns = plan.output_names;
  answer.rows.reserve(rows.size());
  for (const EdgeRow& row : rows) {
    AnswerRow out;
    out.values.reserve(plan.projection.size());
    for (size_t position : plan.projection) {
      ZV_ASSERT(position < row.size(), "compile/edges: a projected position is a row column");
      // The cell is copied because a projection may name one position more than once.
      out.values.push_back(row[position]);
    }
    answer.rows.push_back(std::move(out));
  }
  return answer;
}

}  // namespace zorvial::lang
