// The parameter values of one execution of a GQL plan, checked against the types the plan
// recorded for them and converted into GQL values, in parameter order; the first value that
// does not fit ends the binding with a parameter error. Nothing is coerced silently.
//
//   no type recorded (or past the end of the list): any value, converted by its kind (JSON to
//     Json);
//   a list type: NULL, or a JSON array, whose elements convert as stored JSON does and whose
//     element type is the join of theirs; "${} is a list mixing {} and {} elements: a list holds
//     one kind", or for any other value "${} is read as a list (`FOR ... IN ${0}`, `... IN
//     ${0}`): bind a JSON array, not {}" ("a JSON value that is not an array", "a vector",
//     "a scalar");
//   any other type: NULL, or a value of a kind the type admits (BOOLEAN a boolean, BIGINT an
//     integer, DOUBLE PRECISION an integer or a float, TEXT a text, VECTOR a text or a vector;
//     JSONB, GEOMETRY, BYTEA, TIMESTAMPTZ and DATE, which inference never records, none);
//     "${} is {}, from where the statement uses it, not {}" with the value as the SQL layer
//     describes it. An integer for DOUBLE PRECISION stays an integer, a text for VECTOR a text.
#pragma once

#include <optional>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

[[nodiscard]] QlResult<std::vector<engine::GqlValue>> bind_gql_params(
    const std::vector<ParamValue>& params,
    const std::vector<std::optional<engine::GqlType>>& param_types);

// The SQL layer's description of a parameter value: "Null", "Bool(true)", "Int(2)",
// "Float(2.5)", "Text(\"a\")", "Json(...)", "Vector([1.0, 2.0])".
std::string describe_param_value(const ParamValue& value);

}  // namespace zorvial::lang
