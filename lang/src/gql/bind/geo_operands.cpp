/*
 * Flattens a geometry argument into pointers to its operand expressions, and reads one operand as
 * a double by running the caller's evaluator on it. The two functions share no state, so a caller
 * can list the operands and then read just those it needs as numbers.
 */
#include "lang/src/gql/bind/geo_operands.h"

#include <type_traits>
#include <utility>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

// The pointers lead into `geo` itself, so they hold only while that argument lives unchanged.
std::vector<const ValueExpr*> geo_arg_operands(const GeoArg& geo) {
  return std::visit(
      [](const auto& g) -> std::vector<const ValueExpr*> {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, GeoArg::Point>) {
          return {&g.lon, &g.lat};
        } else if constexpr (std::is_same_v<G, GeoArg::Envelope>) {
          return {&g.minlon, &g.minlat, &g.maxlon, &g.maxlat};
        } else if constexpr (std::is_same_v<G, GeoArg::GeoJson>) {
          return {&g.value};
        } else {
          return {&g.source};
        }
      },
      geo.value);
}

QlResult<double> spatial_number_argument(const SpatialOperandEval& eval, const ValueExpr& operand) {
  QlResult<engine::JsonValue> value = eval(operand);
  if (!value) return std::unexpected(std::move(value.error()));
  switch (value->kind()) {
    case engine::JsonValue::Kind::Int:
      return static_cast<double>(value->as_int());
    case engine::JsonValue::Kind::UInt:
      // Above 2^53 the conversion rounds to a nearby double: 9007199254740993 reads as
      // 9007199254740992.
      return static_cast<double>(value->as_uint());
    case engine::JsonValue::Kind::Float:
      return value->as_float();
    default:
      return std::unexpected(QlError::parameter(
          kernel::str_cat("expected a number, found ", engine::to_json_text(*value))));
  }
}

}  // namespace zorvial::lang
