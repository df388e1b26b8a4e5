/*
 * Turns one engine page row into one answer row whose cells follow the plan's output list. The
 * projected columns are converted first, since field outputs and row expressions both draw on
 * them; the external key is fetched only when an output needs it. Engine values pass through two
 * converters, one for columns and one for ranking values, and neither can fail. Errors come from
 * the stored row's read or from a row expression, and either one ends the projection without a
 * partial row.
 */
#include "lang/src/run/project_row.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/catalog/collections/row_read.h"
#include "core/kernel/src/base/panic.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/eval_row_expr.h"

namespace zorvial::lang {

namespace {

// The switch has no default: Array and Object break out to the last return, which keeps the whole
// value as a Json cell.
RowValue projected_json_value(const engine::JsonValue& value) {
  using Kind = engine::JsonValue::Kind;
  switch (value.kind()) {
    case Kind::Null:
      return RowValue::null();
    case Kind::Bool:
      return RowValue::boolean(value.as_bool());
    case Kind::Int:
      return RowValue::integer(value.as_int());
    case Kind::UInt: {
      const uint64_t whole = value.as_uint();
      // The bound is tested before the cast, so the cast never wraps. 9223372036854775807 stays an
      // integer, while 9223372036854775808 becomes a real, and larger values may lose their low
      // digits there.
      if (whole <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return RowValue::integer(static_cast<int64_t>(whole));
      return RowValue::real(static_cast<double>(whole));
    }
    case Kind::Float:
      return RowValue::real(value.as_float());
    case Kind::String:
      return RowValue::text(std::string(value.as_string()));
    case Kind::Array:
    case Kind::Object:
      break;
  }
  return RowValue::json(value);
}

// The external key of the stored row, or nothing when the row is gone.
QlResult<std::optional<std::string>> stored_key(engine::Database& db, const engine::PageRow& row) {
  // Two layers are unwrapped: the outer one is the read's own failure, the inner one a row that is
  // not there. Only the first is an error.
  auto read = engine::read_row_document(db, engine::EntityId{row.collection, row.sequence});
  if (!read) return std::unexpected(sql_error_from_engine(std::move(read).error()));
  if (!*read) return std::optional<std::string>{};
  return std::optional<std::string>{std::move((*read)->external_key)};
}

// The ranking value a row answers. A `<->` vector order walks by the squared distance, which
// orders alike; the row answers the Euclidean distance, as `<->` means.
RowValue answered_rank(const SelectPlan& plan, const engine::OrderValue& value) {
  RowValue answered = row_value_of_order(value);
  const auto* vector = plan.order.get_if<OrderPlan::Vector>();
  // Other metrics and other orders keep the engine's number unchanged.
  if (vector == nullptr || vector->metric != DistanceOp::L2) return answered;
  // Only a numeric rank may be rooted; a Missing rank has already become Null and must stay so.
  if (value.kind != engine::OrderValue::Kind::Distance &&
      value.kind != engine::OrderValue::Kind::Score)
    return answered;
  // A squared distance of 25 answers 5. The clamp turns a slightly negative number, such as
  // -1e-12, into 0, because its root would be NaN.
  return RowValue::real(std::sqrt(std::max(value.number, 0.0)));
}

bool asks_for_key(const SelectPlan& plan) {
  for (const OutputSource& source : plan.outputs)
    if (std::holds_alternative<OutputSource::Key>(source.value)) return true;
  return false;
}

}  // namespace

// Absent and Null stay distinct here, so a row expression can tell a member that is not there from
// one holding NULL. The inner value is read only for Kind::Value.
RowValue row_value_of_column(const engine::ColumnValue& value) {
  switch (value.kind) {
    case engine::ColumnValue::Kind::Absent:
      return RowValue::missing();
    case engine::ColumnValue::Kind::Null:
      return RowValue::null();
    case engine::ColumnValue::Kind::Value:
      break;
  }
  return projected_json_value(value.value);
}

RowValue row_value_of_order(const engine::OrderValue& value) {
  using Kind = engine::OrderValue::Kind;
  switch (value.kind) {
    case Kind::Scalar: {
      const engine::SlotValue& scalar = value.scalar;
      switch (scalar.kind) {
        case engine::SlotValue::Kind::Nullish:
          return RowValue::null();
        case engine::SlotValue::Kind::Bool:
          return RowValue::boolean(scalar.boolean);
        case engine::SlotValue::Kind::I64:
          return RowValue::integer(scalar.integer);
        case engine::SlotValue::Kind::F64:
          return RowValue::real(scalar.real);
        case engine::SlotValue::Kind::Text:
          return RowValue::text(scalar.text);
      }
      // Reached only when the scalar's kind matches none of the cases above.
      return RowValue::null();
    }
    case Kind::Distance:
    case Kind::Bm25:
    case Kind::Score:
      return RowValue::real(value.number);
    case Kind::Edge:
      // The number counts only when the present flag is set; otherwise the cell is Null rather
      // than a misleading 0.
      return value.present ? RowValue::real(value.number) : RowValue::null();
    case Kind::EntityId:
    case Kind::Driver:
    case Kind::Missing:
      break;
  }
  return RowValue::null();
}

QlResult<AnswerRow> project_row(engine::Database& db, const SelectPlan& plan,
                                const engine::PageRow& row) {
  std::optional<std::string> key;
  // One read serves every key column of the row. The key stays empty both when no output asks for
  // it and when the row is gone.
  if (asks_for_key(plan)) key = ZV_TRY(stored_key(db, row));

  std::vector<RowValue> projected;
  projected.reserve(row.columns.size());
  for (const engine::ProjectedColumn& column : row.columns)
    projected.push_back(row_value_of_column(column.value));

  const engine::EntityId id{row.collection, row.sequence};
  AnswerRow answer;
  answer.values.reserve(plan.outputs.size());
  for (const OutputSource& source : plan.outputs) {
    // The case numbers are the positions of the alternatives in OutputSource's variant. Reordering
    // them there without changing this switch would make std::get throw or send an output to the
    // wrong branch.
    switch (source.value.index()) {
      case 0:  // Id
        answer.values.push_back(RowValue::id(id));
        break;
      case 1: {  // Field
        const size_t index = std::get<OutputSource::Field>(source.value).index;
        // The value is copied, not moved: another output may name the same field, and a later row
        // expression still reads the whole list.
        answer.values.push_back(index < projected.size() ? projected[index] : RowValue::missing());
        break;
      }
      case 2:  // Key
        answer.values.push_back(key ? RowValue::text(*key) : RowValue::missing());
        break;
      case 3:  // Score
        answer.values.push_back(answered_rank(plan, row.order_value));
        break;
      default: {  // RowExpr
        const size_t index = std::get<OutputSource::RowExpr>(source.value).index;
        // Unlike a field index past the projected values, which answers Missing, a bad expression
        // index means the plan contradicts itself, so the run stops.
        if (index >= plan.row_exprs.size())
          kernel::panic("a row expression output names no row expression of its plan");
        answer.values.push_back(ZV_TRY(eval_row_expr(plan.row_exprs[index], projected)));
        break;
      }
    }
  }
  answer.id = id;
  return answer;
}

}  // namespace zorvial::lang
