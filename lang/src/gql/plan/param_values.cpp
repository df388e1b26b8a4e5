/*
 * Turns the caller's parameter values into GQL values, one output per input in the same order, so
 * that $n sits at index n - 1. bind_gql_params looks up the recorded type of each parameter and
 * picks one of three paths: a list type goes to bind_list_param, another recorded type must pass
 * admits, and an unrecorded one goes straight to param_as_gql. The first error returns at once and
 * the values built so far are dropped. The branches key on the index of the value's variant, named
 * by ParamTag. describe_param_value supplies the wording of the mismatch error.
 */
#include "lang/src/gql/plan/param_values.h"

#include "core/kernel/src/base/str.h"
#include "lang/src/base/row_value.h"
#include "lang/src/gql/bind/expr_type.h"

namespace zorvial::lang {

namespace {

using engine::GqlType;
using engine::GqlValue;
using TypeKind = GqlType::Kind;

// Each enumerator equals the position of its alternative in ParamValue's variant. The switches
// test index() and then call std::get for the named alternative, so reordering the variant without
// this list would make std::get throw.
enum ParamTag : size_t {
  kJson = 0,
  kNull = 1,
  kBool = 2,
  kInt = 3,
  kFloat = 4,
  kText = 5,
  kVec = 6
};

// The default branch stands for kVec, the last tag. A further alternative in the variant would
// land there and throw in std::get, so it needs its own case.
GqlValue param_as_gql(const ParamValue& value) {
  switch (value.value.index()) {
    case kJson:
      return GqlValue::json(std::get<ParamValue::Json>(value.value).value);
    case kNull:
      return GqlValue::null();
    case kBool:
      return GqlValue::boolean(std::get<ParamValue::Bool>(value.value).value);
    case kInt:
      return GqlValue::integer(std::get<ParamValue::Int>(value.value).value);
    case kFloat:
      return GqlValue::real(std::get<ParamValue::Float>(value.value).value);
    case kText:
      return GqlValue::text(std::get<ParamValue::Text>(value.value).value);
    default:
      return GqlValue::vector(std::get<ParamValue::Vector>(value.value).value);
  }
}

// The static type of a list element converted from JSON.
GqlType element_type_of(const engine::JsonValue& element) {
  using JK = engine::JsonValue::Kind;
  // The mapping has to agree with what GqlValue::from_json makes of the same element, because the
  // items and the type joined from here go into one list. Nested arrays and objects count as one
  // kind, Json.
  switch (element.kind()) {
    case JK::Null:
      // A null has the same blank type the join starts from, so it adds no kind of its own to the
      // list.
      return GqlType();
    case JK::Bool:
      return TypeKind::Bool;
    case JK::Int:
      return TypeKind::Int;
    case JK::UInt:
    case JK::Float:
      return TypeKind::Float;
    case JK::String:
      return TypeKind::Text;
    case JK::Array:
    case JK::Object:
      return TypeKind::Json;
  }
  return GqlType();
}

// NULL is taken first, as it fits a list type without being an array. For other values `json` is
// null unless the value is JSON, and that decides the wording: $2 bound to the integer 7 is
// reported as "a scalar".
QlResult<GqlValue> bind_list_param(uint64_t number, const ParamValue& value) {
  if (value.value.index() == kNull) return GqlValue::null();
  const auto* json = std::get_if<ParamValue::Json>(&value.value);
  if (!json || !json->value.is_array()) {
    const char* what = json                          ? "a JSON value that is not an array"
                       : value.value.index() == kVec ? "a vector"
                                                     : "a scalar";
    return std::unexpected(QlError::parameter(
        kernel::str_cat("$", number, " is read as a list (`FOR ... IN $", number, "`, `... IN $",
                        number, "`): bind a JSON array, not ", what)));
  }
  std::vector<GqlValue> items;
  // Starts blank and is narrowed element by element; an empty array leaves it blank and still
  // gives a list.
  GqlType joined;
  for (const engine::JsonValue& element : json->value.as_array()) {
    GqlType type = element_type_of(element);
    auto met = join_types(joined, type);
    if (!met)
      return std::unexpected(QlError::parameter(
          kernel::str_cat("$", number, " is a list mixing ", type_noun(joined), " and ",
                          type_noun(type), " elements: a list holds one kind")));
    // Updated only after the check, so the error names the kind joined so far and the kind of the
    // element that broke it.
    joined = std::move(*met);
    items.push_back(GqlValue::from_json(element));
  }
  auto list = GqlValue::list(std::move(items), std::move(joined));
  if (!list) return std::unexpected(QlError::from_engine_error(list.error()));
  return std::move(*list);
}

// Asked only for types other than a list and for values other than NULL; the caller handles both
// beforehand. Types without a case refuse every value.
bool admits(TypeKind type, size_t tag) {
  switch (type) {
    case TypeKind::Bool:
      return tag == kBool;
    case TypeKind::Int:
      return tag == kInt;
    case TypeKind::Float:
      return tag == kInt || tag == kFloat;
    case TypeKind::Text:
      return tag == kText;
    case TypeKind::Vector:
      return tag == kText || tag == kVec;
    default:
      return false;
  }
}

}  // namespace

std::string describe_param_value(const ParamValue& value) {
  switch (value.value.index()) {
    case kJson:
      return RowValue::json(std::get<ParamValue::Json>(value.value).value).describe();
    case kNull:
      return RowValue::null().describe();
    case kBool:
      return RowValue::boolean(std::get<ParamValue::Bool>(value.value).value).describe();
    case kInt:
      return RowValue::integer(std::get<ParamValue::Int>(value.value).value).describe();
    case kFloat:
      return RowValue::real(std::get<ParamValue::Float>(value.value).value).describe();
    case kText:
      return RowValue::text(std::get<ParamValue::Text>(value.value).value).describe();
    default: {
      // Each lane in the float form of a Float description, without its wrapper.
      std::string out = "Vector([";
      bool first = true;
      for (float lane : std::get<ParamValue::Vector>(value.value).value) {
        if (!first) out.append(", ");
        first = false;
        const std::string lane_text = RowValue::real(lane).describe();
        // Copies what lies between the 6 characters of "Float(" and the closing parenthesis:
        // "Float(1.5)" has 10 characters, so 10 - 7 = 3 are taken from offset 6, giving "1.5".
        out.append(lane_text, 6, lane_text.size() - 7);  // inside "Float(" ... ")"
      }
      out.append("])");
      return out;
    }
  }
}

QlResult<std::vector<GqlValue>> bind_gql_params(
    const std::vector<ParamValue>& params, const std::vector<std::optional<GqlType>>& param_types) {
  std::vector<GqlValue> out;
  out.reserve(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const ParamValue& value = params[i];
    const uint64_t number = i + 1;
    // Null both when the type list is shorter than the parameters and when the entry is empty;
    // either way the value skips the type check.
    const GqlType* type = i < param_types.size() && param_types[i] ? &*param_types[i] : nullptr;
    if (type && type->kind() == TypeKind::List) {
      out.push_back(ZV_TRY(bind_list_param(number, value)));
      continue;
    }
    if (type && value.value.index() != kNull && !admits(type->kind(), value.value.index()))
      return std::unexpected(QlError::parameter(kernel::str_cat(
          "$", number, " is ", type->sql_name(), ", from where the statement uses it, not ",
          describe_param_value(value))));
    out.push_back(param_as_gql(value));
  }
  return out;
}

}  // namespace zorvial::lang
