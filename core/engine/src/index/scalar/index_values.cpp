/*
 * Prepares JSON values for scalar indexing in two independent ways: encoding a value of a given
 * kind as key bytes, and evaluating an index expression on a value.
 */
#include "core/engine/src/index/scalar/index_values.h"

#include <string>

#include "core/engine/src/json/json_text.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/unicode/unicode_lowercase.h"

namespace zorvial::engine {

// The scalar key codec's kind index; 4 (refused by the codec) for the kinds it cannot hold.
uint8_t scalar_kind_of(Kind kind) {
  // Mapped case by case, so the numbering of Kind and ScalarKind need not agree.
  switch (kind.code) {
    case Kind::Text:
      return static_cast<uint8_t>(ScalarKind::Text);
    case Kind::Int:
      return static_cast<uint8_t>(ScalarKind::Int);
    case Kind::Real:
      return static_cast<uint8_t>(ScalarKind::Real);
    case Kind::Bool:
      return static_cast<uint8_t>(ScalarKind::Bool);
    default:
      return 4;
  }
}

Result<std::vector<uint8_t>> scalar_value_key(Kind kind, const JsonValue* value) {
  std::vector<uint8_t> key;
  // An unsupported kind surfaces here as the codec's error, and a partly built key is never
  // returned.
  ZV_TRY(encode_scalar_key(scalar_kind_of(kind), value, key));
  return key;
}

std::optional<JsonValue> render_value_text(const IndexExpression& expression,
                                           const JsonValue* value) {
  if (!value || value->is_null()) return std::nullopt;
  if (expression.kind == IndexExpression::Kind::Lower) {
    // Only strings are lowercased: "ABC" becomes "abc", while the number 42 stays a number.
    if (!value->is_string()) return *value;
    return JsonValue(lowercase_text(value->as_string()));
  }
  const JsonValue* member = value->find(expression.member);
  if (!member || member->is_null()) return std::nullopt;
  // A string member is returned as it is, since rendering it as JSON would add quotes; a member 5
  // becomes the string "5".
  if (member->is_string()) return *member;
  return JsonValue(to_json_text(*member));
}

}  // namespace zorvial::engine
