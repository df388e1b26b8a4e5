// Row projection: one engine page row turned into one answer row in select-list order, each
// output column by its source:
//   Id       the row's entity id;
//   Field i  projected field i, converted (below); Missing past the projected values;
//   Key      the row's external key as Text, read from the stored row (Missing when the row is
//            gone); the stored row is read only when some column asks for the key;
//   Score    the value the row was ordered by: none, the entity-id and driver orders and an
//            absent ranked value give Null, a scalar key its value, a number Float (a `<->`
//            vector order's squared distance as its square root, the Euclidean distance);
//   RowExpr  the row expression over every converted projected value.
// A projected value converts so: absent Missing, NULL and JSON null Null, a JSON bool Bool, an
// integer held as i64 Int, one held as u64 Int up to 2^63 - 1 and else Float (the nearest
// double), a float Float, a string Text, an array or object Json.
#pragma once

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"
#include "lang/src/run/row_answer.h"
#include "lang/src/sql/plan/select/select_plan.h"

namespace zorvial::lang {

// The answer row of `row` under `plan`, with the row's entity id. Errors: the stored row's
// read through sql_error_from_engine, a row expression's unchanged.
[[nodiscard]] QlResult<AnswerRow> project_row(engine::Database& db, const SelectPlan& plan,
                                              const engine::PageRow& row);

// One projected value as a row value.
RowValue row_value_of_column(const engine::ColumnValue& value);

// The order value of a page row as a row value.
RowValue row_value_of_order(const engine::OrderValue& value);

// The projector the engine's select loop calls once per page row.
struct RowProjector {
  engine::Database* db;  // never null
  const SelectPlan* plan;

  QlResult<AnswerRow> project_row(const engine::PageRow& row) const {
    return lang::project_row(*db, *plan, row);
  }
};

}  // namespace zorvial::lang
