/*
 * Converts between a row's field value and the key bytes a scalar index orders by. Encoding
 * applies the index's expression first, so a row ranks by what the index would hold rather than by
 * the raw field. Decoding checks the value against the index's kind, and scoring builds on that
 * decoding to reduce the value to a double.
 */
#include "core/engine/src/query/exec/page/scalar_order_value.h"

#include <optional>
#include <string>
#include <utility>

#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/keys/scalar_index_key.h"

namespace zorvial::engine {

Result<std::vector<uint8_t>> scalar_key_for_row_value(const IndexDescriptor& index,
                                                      const FieldRead& field) {
  switch (field.kind) {
    case FieldRead::Kind::Missing:
    case FieldRead::Kind::Null:
      return std::vector<uint8_t>{kScalarNullKey};
    case FieldRead::Kind::Vector:
      return std::unexpected(Error::corrupt("scalar index field is a historical vector"));
    case FieldRead::Kind::Value:
      break;
  }
  // Declared outside the branch because value may point into it until the key has been encoded.
  std::optional<JsonValue> rendered;
  const JsonValue* value = &field.value;
  if (index.expression) {
    rendered = render_value_text(*index.expression, value);
    value = rendered ? &*rendered : nullptr;
  }
  auto key = scalar_value_key(index.kind, value);
  if (!key)
    return std::unexpected(Error::corrupt("indexed scalar row value: " + key.error().message()));
  return std::move(*key);
}

Result<JsonValue> order_value_from_key(const IndexDescriptor& index, kernel::Bytes key) {
  const uint8_t kind = scalar_kind_of(index.kind);
  auto [value, used] = ZV_TRY(decode_scalar_key_owned(kind, key));
  // The key must be consumed whole: if decoding uses 9 of 10 bytes, the tenth makes it corrupt.
  if (used != key.size()) return std::unexpected(Error::corrupt("scalar order key has a suffix"));
  // Null is accepted before the switch because an index of whatever kind can hold it.
  if (value.is_null()) return std::move(value);
  switch (static_cast<ScalarKind>(kind)) {
    case ScalarKind::Bool:
      if (value.is_bool()) return std::move(value);
      break;
    case ScalarKind::Int:
      if (value.is_number()) {
        if (!value.to_i64()) return std::unexpected(Error::corrupt("scalar integer order value"));
        return JsonValue(*value.to_i64());
      }
      break;
    case ScalarKind::Real:
      if (value.is_number()) return JsonValue(*value.to_f64());
      break;
    case ScalarKind::Text:
      if (value.is_string()) return std::move(value);
      break;
  }
  return std::unexpected(Error::corrupt("scalar order value kind"));
}

Result<double> score_value_from_key(const IndexDescriptor& index, kernel::Bytes key) {
  const JsonValue value = ZV_TRY(order_value_from_key(index, key));
  if (value.is_null()) return 0.0;
  if (value.is_bool()) return value.as_bool() ? 1.0 : 0.0;
  if (value.is_string()) return std::unexpected(Error::corrupt("score scalar is not numeric"));
  // Null, bool and string have been dealt with above, and order_value_from_key returns nothing
  // else but numbers, so the conversion has a number to work on.
  return *value.to_f64();
}

}  // namespace zorvial::engine
