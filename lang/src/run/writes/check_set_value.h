// check_set_value: the value a computed SET item of a predicated UPDATE stores, from the value
// its row expression produced over the stored row. A value the column's declared kind does not
// take is refused with the engine's invalid-input error, before anything of the row is written.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"
#include "lang/src/base/row_value.h"
#include "lang/src/sql/bind/compiled_row_expr.h"

namespace zorvial::lang {

// The JSON value `value` stores into column `column` of declared kind `kind`:
//   Missing, Null   any kind             JSON null
//   Bool            bool, json           JSON boolean
//   Int             int, json            JSON integer
//   Int             real                 the integer as a JSON float
//   Float           int                  a whole number in [-2^63, 2^63): the JSON integer
//   Float           real, json           a finite value: the JSON float
//   Text            text, json           JSON string
//   Json            json, geo, point     the value unchanged
// Anything else fails with InvalidInput "UPDATE ... SET `{column}`: the column is {phrase} and
// the row expression produced a value that is not", the phrase by the value: Bool "not
// BOOLEAN", Int and Float "not a number" (a Float with a fraction, outside the 64-bit range,
// infinite or NaN among them), Text "not TEXT", Json "not JSONB", Id "a declared column, and
// `_id` is the row identity". A vector column takes only null.
[[nodiscard]] engine::Result<engine::JsonValue> check_set_value(std::string_view column,
                                                                engine::Kind kind,
                                                                const RowValue& value);

// One computed SET item: the column, its kind, the columns the statement's row expressions
// read (in their slot order) and the expression. Copies are independent.
struct ComputedSet {
  std::string column;
  engine::Kind kind;
  std::vector<std::string> read_columns;
  CompiledRowExpr expression;

  // The value to store for the stored row `document`: the expression evaluated over the
  // row's members named by read_columns (an absent one Missing), then check_set_value. An
  // evaluation error with a SQLSTATE is the engine's Constraint with that code and message;
  // any other is the engine's InvalidInput carrying its display text.
  [[nodiscard]] engine::Result<engine::JsonValue> evaluate(const engine::JsonValue& document) const;
};

}  // namespace zorvial::lang
