/*
 * Compiles three shapes of UPDATE into write plans: one row addressed by its key, the rows
 * matching a WHERE, and edges. Both row forms resolve the collection first, refuse assignments to
 * the row's key, and read plain values by the column's declared type. The edge form is handed its
 * collection by the caller and takes plain values only. Each returns at the first error, so a
 * caller never receives a partly filled plan.
 */
#include "lang/src/sql/plan/write/compile_update.h"

#include <optional>
#include <string>
#include <variant>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/column_value.h"
#include "lang/src/sql/bind/compile_row_expr.h"
#include "lang/src/sql/bind/edge_value.h"
#include "lang/src/sql/bind/folded_value.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/sql/plan/where/bind_predicate.h"
#include "lang/src/sql/plan/where/edge_where_object.h"

namespace zorvial::lang {

namespace {

constexpr std::string_view kSetKeyRefusal =
    "UPDATE ... SET _key = ...: the external key is the row's identity; a new key is a new row "
    "(INSERT) and the old one is a DELETE";

QlError set_key_refusal() { return QlError::unsupported(std::string(kSetKeyRefusal)); }

// A table whose TEXT PRIMARY KEY column holds the row's key refuses an assignment to that
// column: the column and the key are one value, and the key is the row's identity.
QlResult<void> check_not_key_column(CompileContext& context, engine::CollectionId collection,
                                    std::string_view column) {
  const std::optional<std::string> key = ZV_TRY(row_key_column(context, collection));
  // A table without such a key column has nothing to protect here, so every column passes.
  if (!key || *key != column) return {};
  return std::unexpected(QlError::unsupported(kernel::str_cat(
      "UPDATE ... SET ", column, " = ...: `", column,
      "` is the row's key (its TEXT PRIMARY KEY holds the external key, and a new key is a new "
      "row); delete the row and insert it again")));
}

// A plain value for the declared column `column` of `collection`, read by its kind (a declared
// date/time column through the date/time reader).
QlResult<engine::JsonValue> read_assigned_value(CompileContext& context,
                                                engine::CollectionId collection,
                                                const std::string& column, engine::Kind kind,
                                                const ValueExpr& value) {
  // The declared date/time type is looked up before the kind is used: such a column is stored as
  // an integer, and reading by kind alone would bypass the date/time reader.
  const std::optional<std::string> temporal =
      ZV_TRY(temporal_column_type(context, collection, column));
  if (temporal) return read_temporal_value(context, value, column, *temporal);
  return read_column_value(context, kind, value, column);
}

}  // namespace

// Every assignment must be a plain value, so the whole SET list folds into one constant JSON
// patch. The key is bound last, which means an error in an assignment is reported before one in
// the key.
QlResult<WritePlan::UpdateKey> compile_update_key(
    CompileContext& context, std::string_view table,
    const std::vector<std::pair<std::string, ValueExpr>>& assignments, const ValueExpr& key) {
  WritePlan::UpdateKey plan;
  plan.collection = ZV_TRY(require_table(context, table));
  engine::JsonObject patch;
  for (const auto& [column, value] : assignments) {
    // `_key` is refused by name before any column lookup, so the statement gets the message about
    // row identity.
    if (column == "_key") return std::unexpected(set_key_refusal());
    ZV_TRY(check_not_key_column(context, plan.collection, column));
    const engine::Kind kind = ZV_TRY(column_kind(context, plan.collection, column));
    // A column assigned twice keeps its last value, but the earlier one is still read and can
    // still fail the statement.
    patch.insert_or_assign(
        column, ZV_TRY(read_assigned_value(context, plan.collection, column, kind, value)));
  }
  plan.patch = engine::JsonValue(std::move(patch));
  // The key's text becomes part of the plan, so its rebind reason is recorded just as for other
  // folded values.
  note_folded_value(context, key, "text read into the plan");
  plan.key = ZV_TRY(bind_text(context.bind, key));
  return plan;
}

// Unlike the key form, this one accepts expressions over the row, so assignments are planned one
// by one instead of merged into a patch. A column assigned twice therefore leaves two entries, in
// statement order.
QlResult<WritePlan::UpdateWhere> update_where(CompileContext& context, std::string_view table,
                                              const std::vector<Assignment>& assignments,
                                              const std::vector<BooleanFilter>& where) {
  WritePlan::UpdateWhere plan;
  plan.collection = ZV_TRY(require_table(context, table));
  for (const Assignment& assignment : assignments) {
    if (assignment.column == "_key" || assignment.column == "_id")
      return std::unexpected(set_key_refusal());
    ZV_TRY(check_not_key_column(context, plan.collection, assignment.column));
    const engine::Kind kind = ZV_TRY(column_kind(context, plan.collection, assignment.column));
    // The value starts empty, and one of the two branches below fills it.
    WritePlan::Assignment planned{assignment.column, {}};
    // A plain value is read now and stored as a constant; a row expression such as `n + 1` is
    // compiled here and has no value until there is a row.
    if (const auto* plain = std::get_if<AssignValue::Value>(&assignment.value.value)) {
      planned.value = WritePlan::Assignment::Constant{ZV_TRY(
          read_assigned_value(context, plan.collection, assignment.column, kind, plain->value))};
    } else {
      const auto& row = std::get<AssignValue::Row>(assignment.value.value);
      // The column's kind is kept beside the expression, as the result cannot be read by kind at
      // this point. All expressions of the statement share the plan's one read_columns.
      planned.value = WritePlan::Assignment::Expression{
          kind,
          ZV_TRY(compile_row_expr(context, plan.collection, row.expression, plan.read_columns))};
    }
    plan.assignments.push_back(std::move(planned));
  }
  // Conjuncts are bound after the assignments, so an error in SET is reported before one in WHERE.
  for (const BooleanFilter& conjunct : where)
    plan.filters.push_back(ZV_TRY(bind_predicate(context, plan.collection, conjunct)));
  return plan;
}

QlResult<WritePlan::UpdateEdges> compile_edge_update(CompileContext& context,
                                                     engine::CollectionId collection,
                                                     std::string_view table,
                                                     const engine::EdgeTableBinding& ends,
                                                     const std::vector<Assignment>& assignments,
                                                     const std::vector<BooleanFilter>& where) {
  engine::JsonObject set;
  for (const Assignment& assignment : assignments) {
    // get_if yields null for a row expression, which is refused with the table and property named.
    const auto* plain = std::get_if<AssignValue::Value>(&assignment.value.value);
    if (plain == nullptr)
      return std::unexpected(QlError::unsupported(kernel::str_cat(
          "UPDATE ", display_qualified_name(table), " SET ", assignment.column,
          " = <expression>: an edge's property takes a value; a row expression over the edge "
          "has no atomic")));
    // As in the key form, the last assignment to a property wins.
    set.insert_or_assign(
        assignment.column,
        ZV_TRY(read_edge_value(context, collection, ends, assignment.column, plain->value)));
  }
  WritePlan::UpdateEdges plan;
  plan.edge_table = collection;
  // The whole WHERE becomes one end filter here, not a list of bound predicates as in the row
  // form.
  plan.end_filter = ZV_TRY(edge_where_object(context, collection, table, ends, where));
  plan.set = engine::JsonValue(std::move(set));
  return plan;
}

}  // namespace zorvial::lang
