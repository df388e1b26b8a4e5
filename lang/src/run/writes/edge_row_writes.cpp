/*
 * Writes, patches and deletes the edges behind edge tables. Each statement first binds the table
 * through bind_for_write, which also checks that the writer is usable, then works on that binding.
 * INSERT looks up and writes row by row, UPDATE prepares all new property objects and hands them
 * over as one batch, and DELETE selects its edges first and removes them singly. Engine results
 * pass through converted, so that ZV_TRY can return their errors as SQL errors.
 */
#include "lang/src/run/writes/edge_row_writes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/index/graph/bound_edge_table.h"
#include "core/engine/src/index/graph/edge_table_key_lookup.h"
#include "core/engine/src/index/graph/edge_table_reads.h"
#include "core/engine/src/index/graph/edge_table_rows.h"
#include "core/engine/src/index/graph/edge_table_updates.h"
#include "core/engine/src/index/graph/graph_cascade.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/index/graph/unlink.h"
#include "core/engine/src/json/json_text.h"
#include "lang/src/catalog/relation_names.h"

namespace zorvial::lang {

namespace {

using engine::JsonValue;

// Moves the value out on success, so a large result such as a list of edges is not copied on its
// way to the caller.
template <class T>
QlResult<T> converted(engine::Result<T> result) {
  if (!result) return std::unexpected(sql_error_from_engine(std::move(result).error()));
  return std::move(*result);
}

QlResult<void> converted(engine::Result<void> result) {
  if (!result) return std::unexpected(sql_error_from_engine(std::move(result).error()));
  return {};
}

// Built as an engine error and then converted, so refusals made here take the same form as those
// the engine raises for invalid input.
QlError edge_row_refusal(std::string message) {
  return sql_error_from_engine(engine::Error::invalid_input(std::move(message)));
}

bool is_key_column(const engine::BoundEdgeTable& table, std::string_view column) {
  const std::vector<std::string>& key = table.binding.key;
  return std::find(key.begin(), key.end(), column) != key.end();
}

// The writer refuses (ReadOnly, Failed) before anything is read.
QlResult<engine::BoundEdgeTable> bind_for_write(engine::Database& db, engine::CollectionId table) {
  ZV_TRY(converted(engine::check_writer_state(db)));
  return converted(engine::bind_edge_table_columns(db, table));
}

// Builds the column list and the value list in step, in key order. A key column the row lacks
// prints as null: for the key (a, b), the row {"a": 1} gives "Key (a, b)=(1, null)".
QlError duplicate_key(const engine::BoundEdgeTable& table, const JsonValue& row) {
  std::string columns;
  std::string values;
  for (const std::string& column : table.binding.key) {
    const JsonValue* value = row.is_object() ? row.find(column) : nullptr;
    columns += (columns.empty() ? "" : ", ") + column;
    values += (values.empty() ? "" : ", ") + engine::to_json_text(value ? *value : JsonValue());
  }
  return sql_error_from_engine(engine::Error::constraint(
      "23505", "duplicate key value violates the primary key of `" + table.name + "`: Key (" +
                   columns + ")=(" + values + ") already exists"));
}

// Sets `column` of the property object `properties` to `value`; a null leaves it absent, as a
// written row stores its nulls.
void set_property(JsonValue& properties, const std::string& column, const JsonValue& value) {
  if (value.is_null())
    properties.as_object().erase(column);
  else
    properties.as_object().insert_or_assign(column, value);
}

// Answers a copy, so the edge that was read stays unpatched. Anything but an object becomes an
// empty object, because set_property needs one to work on.
JsonValue property_object(const JsonValue& properties) {
  return properties.is_object() ? properties : JsonValue::object({});
}

}  // namespace

QlResult<StatementOutcome> insert_edge_rows(const WritePlan::InsertEdges& plan,
                                            ExecContext& context) {
  engine::Database& db = context.db;
  const engine::BoundEdgeTable table = ZV_TRY(bind_for_write(db, plan.edge_table));
  // Checked once for the whole statement and before the first row, so a forbidden column is
  // refused even when no row would conflict, and with nothing written.
  if (plan.conflict.kind == ConflictChoice::Kind::DoUpdate) {
    for (const std::string& column : plan.conflict.update_columns)
      if (table.is_end(column) || is_key_column(table, column))
        return std::unexpected(edge_row_refusal("ON CONFLICT DO UPDATE SET " + column + ": `" +
                                                column + "` is part of the edge's identity"));
  }
  uint64_t written = 0;
  // Lives outside the loop, so what one row's preparation leaves in it is there for the next row.
  engine::ResolvedEnds ends;
  for (const JsonValue& row : plan.rows) {
    engine::PreparedEdge edge =
        ZV_TRY(converted(engine::prepare_edge_table_row(db, table, row, ends)));
    // Looked up for each row in turn rather than once up front, since an earlier row of the same
    // statement can have written the same key.
    std::optional<engine::EdgeWithProperties> existing =
        ZV_TRY(converted(engine::find_edge_by_key_columns(db, table, edge.edge, edge.properties)));
    if (!existing) {
      ZV_TRY(converted(engine::write_resolved_edge(db, table.binding, edge.edge, edge.properties)));
      ++written;
      continue;
    }
    // Edges of earlier rows are already in the open transaction at this point, and this return
    // does not take them out again.
    if (plan.conflict.kind == ConflictChoice::Kind::Fail)
      return std::unexpected(duplicate_key(table, row));
    if (plan.conflict.kind == ConflictChoice::Kind::DoNothing) continue;
    // Starts from the stored properties, so unlisted columns keep their values, while a listed
    // column the row lacks is removed. Stored {"a": 1, "b": 2} with the list (b, c) and the row
    // {"a": 9, "c": 3} becomes {"a": 1, "c": 3}.
    JsonValue properties = property_object(existing->properties);
    for (const std::string& column : plan.conflict.update_columns) {
      const JsonValue* value = row.is_object() ? row.find(column) : nullptr;
      set_property(properties, column, value ? *value : JsonValue());
    }
    // Called for its check alone: the answer is dropped, and an error ends the statement before
    // this edge's new properties are passed on.
    ZV_TRY(converted(engine::edge_table_row_to_edge(table, properties)));
    // The identity is that of the edge found, not of the row just prepared, so the merged
    // properties go to the edge already stored.
    ZV_TRY(converted(engine::edge_key_for_row(
        db, engine::EdgeIdentity{existing->edge, existing->edge_id}, properties)));
    ++written;
  }
  return StatementOutcome::written(written);
}

QlResult<StatementOutcome> update_edge_rows(const WritePlan::UpdateEdges& plan,
                                            ExecContext& context) {
  engine::Database& db = context.db;
  const engine::BoundEdgeTable table = ZV_TRY(bind_for_write(db, plan.edge_table));
  if (!plan.set.is_object()) return std::unexpected(edge_row_refusal("an edge patch is an object"));
  for (const engine::JsonMember& member : plan.set.as_object()) {
    const std::string& column = member.name;
    // A PRIMARY KEY column names the edge as its ends do: rewriting it could make two edges
    // share one key.
    if (table.is_end(column) || is_key_column(table, column))
      return std::unexpected(
          edge_row_refusal("UPDATE " + table.name + " SET " + column + ": `" + column +
                           "` is the edge's identity; a new identity is a DELETE and "
                           "an INSERT"));
    if (!table.has_column(column))
      return std::unexpected(
          edge_row_refusal("`" + table.name + "` has no column `" + column + "`"));
  }
  // The selection is complete before anything changes, so the rewrites cannot affect which edges
  // the filter picks.
  std::vector<engine::EdgeWithProperties> edges =
      ZV_TRY(converted(engine::parse_edge_filter(db, table, plan.end_filter)));
  std::vector<engine::EdgeUpdate> updates;
  updates.reserve(edges.size());
  for (const engine::EdgeWithProperties& edge : edges) {
    JsonValue properties = property_object(edge.properties);
    for (const engine::JsonMember& member : plan.set.as_object())
      set_property(properties, member.name, member.value);
    // Each patched edge is checked while the batch is still being gathered, so if the tenth edge
    // fails, the nine before it have not been rewritten either.
    ZV_TRY(converted(engine::edge_table_row_to_edge(table, properties)));
    updates.push_back(
        engine::EdgeUpdate{engine::EdgeIdentity{edge.edge, edge.edge_id}, properties});
  }
  uint64_t written = ZV_TRY(converted(engine::update_edge_table_rows(db, updates)));
  return StatementOutcome::written(written);
}

QlResult<StatementOutcome> delete_edge_rows(const WritePlan::DeleteEdges& plan,
                                            ExecContext& context) {
  engine::Database& db = context.db;
  const engine::BoundEdgeTable table = ZV_TRY(bind_for_write(db, plan.edge_table));
  std::vector<engine::EdgeWithProperties> edges =
      ZV_TRY(converted(engine::parse_edge_filter(db, table, plan.end_filter)));
  uint64_t removed = 0;
  for (const engine::EdgeWithProperties& edge : edges) {
    // Polled before each edge, so a long delete can be cancelled between two edges but not inside
    // one. Edges removed until then stay removed in the open transaction unless it is rolled back.
    if (context.interrupt && context.interrupt->poll())
      return std::unexpected(QlError::from_engine_error(engine::Error::cancelled()));
    ZV_TRY(converted(engine::check_writer_state(db)));
    // A false answer skips the edge without an error and without counting it, so the answer covers
    // only edges this loop deleted.
    if (!ZV_TRY(converted(engine::check_reverse_edge(db, edge.edge, edge.edge_id)))) continue;
    ZV_TRY(converted(engine::delete_edge_row(db, edge.edge, edge.edge_id, true)));
    ++removed;
  }
  return StatementOutcome::written(removed);
}

}  // namespace zorvial::lang
