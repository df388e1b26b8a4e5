// The operands of a spatial form's geometry argument, and the reading of one operand as a
// number. The shape checks of the host forms and of the SQL binders read single numbers through
// these.
#pragma once

#include <functional>
#include <vector>

#include "core/engine/src/json/json.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// The operands in argument order: a point two (x, y), an envelope four (minlon, minlat,
// maxlon, maxlat), a GeoJSON value one, an encoded shape one (its WKB or WKT source).
std::vector<const ValueExpr*> geo_arg_operands(const GeoArg& geo);

// Evaluates one operand to a JSON value, or fails.
using SpatialOperandEval = std::function<QlResult<engine::JsonValue>(const ValueExpr&)>;

// The operand through `eval`, read as a number: an integer converted to a double, a float
// unchanged. Errors: the evaluator's, passed on; the parameter error "expected a number, found
// {}" with the value written as JSON.
[[nodiscard]] QlResult<double> spatial_number_argument(const SpatialOperandEval& eval,
                                                       const ValueExpr& operand);

}  // namespace zorvial::lang
