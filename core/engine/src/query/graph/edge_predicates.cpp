/*
 * Turns edge conditions into flat predicates and tests an edge's properties against them. A test
 * runs in three steps: find the named property, order its value against the literal, then apply
 * the operator to that order. An absent order means the two do not compare, and it fails the
 * condition before the operator is looked at. Compilation does not reject unknown operator codes;
 * they simply match nothing when tested.
 */
#include "core/engine/src/query/graph/edge_predicates.h"

#include <cmath>
#include <compare>
#include <limits>
#include <optional>

namespace zorvial::engine {

namespace {

using Literal = EdgePropertyPredicate::Literal;
using Op = EdgePropertyPredicate::Op;

EdgePropertyPredicate compile(const EdgeCondition& condition) {
  EdgePropertyPredicate predicate;
  predicate.property = condition.property;
  predicate.op = condition.comparison;
  const EdgeLiteral& literal = condition.literal;
  switch (literal.kind) {
    case EdgeLiteral::Kind::None:
      // The boolean field keeps its default of false, so an Eq condition without a payload matches
      // a property that is false, and Gt matches one that is true.
      predicate.literal = Literal::Bool;
      break;
    case EdgeLiteral::Kind::Bool:
      predicate.literal = Literal::Bool;
      predicate.boolean = literal.boolean;
      break;
    case EdgeLiteral::Kind::Int:
      predicate.literal = Literal::Integer;
      predicate.integer = literal.integer;
      break;
    case EdgeLiteral::Kind::Real:
      predicate.literal = Literal::Float;
      predicate.real = literal.real;
      break;
    case EdgeLiteral::Kind::Text:
      predicate.literal = Literal::Text;
      predicate.text = literal.text;
      break;
  }
  return predicate;
}

// A JSON number as a double: signed and unsigned integers converted.
double number_as_double(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Int:
      return static_cast<double>(value.as_int());
    case JsonValue::Kind::UInt:
      return static_cast<double>(value.as_uint());
    default:
      return value.as_float();
  }
}

std::optional<std::partial_ordering> compare_doubles(double value, double literal) {
  // NaN gives no order at all, so it is handled like a type mismatch.
  if (std::isnan(value) || std::isnan(literal)) return std::nullopt;
  return value <=> literal;
}

// The order of `value` against the predicate's literal; none when they do not compare.
std::optional<std::partial_ordering> order_of(const JsonValue& value,
                                              const EdgePropertyPredicate& predicate) {
  switch (predicate.literal) {
    case Literal::Bool:
      if (!value.is_bool()) return std::nullopt;
      return value.as_bool() <=> predicate.boolean;
    case Literal::Integer:
      // Two signed integers compare without conversion, so large neighbours such as 2^53 and 2^53
      // + 1 stay distinct.
      if (value.kind() == JsonValue::Kind::Int) return value.as_int() <=> predicate.integer;
      // The limit makes the cast to signed lossless. An unsigned 2^63 does not fit and goes on to
      // the double comparison, as does a float: 2.0 equals the literal 2, and 2.5 is greater.
      if (value.kind() == JsonValue::Kind::UInt &&
          value.as_uint() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(value.as_uint()) <=> predicate.integer;
      if (!value.is_number()) return std::nullopt;
      return compare_doubles(number_as_double(value), static_cast<double>(predicate.integer));
    case Literal::Float:
      if (!value.is_number()) return std::nullopt;
      return compare_doubles(number_as_double(value), predicate.real);
    case Literal::Text:
      if (!value.is_string()) return std::nullopt;
      return value.as_string() <=> predicate.text;
  }
  return std::nullopt;
}

bool holds(const JsonValue& properties, const EdgePropertyPredicate& predicate) {
  const JsonValue* value = properties.find(predicate.property);
  if (value == nullptr) return false;
  std::optional<std::partial_ordering> order = order_of(*value, predicate);
  // This has to precede the operators, because an unordered result is also "not equal to 0" and
  // would satisfy Ne.
  if (!order || *order == std::partial_ordering::unordered) return false;
  // A code outside the enumerators matches no case and falls through to the final false.
  switch (static_cast<Op>(predicate.op)) {
    case Op::Eq:
      return *order == 0;
    case Op::Ne:
      return *order != 0;
    case Op::Lt:
      return *order < 0;
    case Op::Le:
      return *order <= 0;
    case Op::Gt:
      return *order > 0;
    case Op::Ge:
      return *order >= 0;
  }
  return false;
}

}  // namespace

std::vector<EdgePropertyPredicate> compile_edge_predicates(
    std::span<const EdgeCondition> conditions) {
  std::vector<EdgePropertyPredicate> predicates;
  // One predicate is pushed per condition, so the reservation covers the whole loop.
  predicates.reserve(conditions.size());
  for (const EdgeCondition& condition : conditions) predicates.push_back(compile(condition));
  return predicates;
}

bool edge_properties_match(const JsonValue& properties,
                           std::span<const EdgePropertyPredicate> predicates) {
  // Comes before the object test, so an edge whose properties are not an object still passes when
  // there are no conditions.
  if (predicates.empty()) return true;
  if (!properties.is_object()) return false;
  // The conditions are joined by AND, and the first that fails ends the test.
  for (const EdgePropertyPredicate& predicate : predicates)
    if (!holds(properties, predicate)) return false;
  return true;
}

}  // namespace zorvial::engine
