// The values that scalar index entries are made of: a field value's scalar key under the
// index's kind, and the text an expression index computes from the field's value.
//
// The row writer and the index build store what these answer, and the queries look up what
// they answer for a bound value, so both sides of an expression index agree on one form.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// The scalar key codec's kind index of a field kind; 4 (refused by the codec) for the kinds
// it cannot hold.
uint8_t scalar_kind_of(Kind kind);

// The scalar key of `value` (nullptr: absent, which encodes as NULL like JSON null) under an
// index of kind text, int, real or bool. Errors: encode_scalar_key's InvalidInput texts, among
// them "scalar index requires Bool, Int, Real, or Text" for any other kind.
[[nodiscard]] Result<std::vector<uint8_t>> scalar_value_key(Kind kind, const JsonValue* value);

// The expression's value of a field value (nullptr: absent). Lower: a string becomes its
// Unicode lowercase form (unicode/unicode_lowercase.h); absent and null give nothing; any other
// value is answered as it is, for the key encoder to refuse. JsonMember: the member of an
// object taken as text (a string as it is, any other value but null as its JSON text);
// nothing when the value is not an object, lacks the member or holds null in it.
std::optional<JsonValue> render_value_text(const IndexExpression& expression,
                                           const JsonValue* value);

}  // namespace zorvial::engine
