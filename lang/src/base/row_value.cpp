/*
 * Writes the descriptions of row values that error messages quote. A row value's kind and
 * parentheses are written first, and a JSON payload is then walked recursively, with every helper
 * appending to the same string. Floats share one helper, so a number reads alike as a row value
 * and inside JSON.
 */
#include "lang/src/base/row_value.h"

#include <cmath>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/debug_fmt.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

namespace {

void append_quoted(std::string& out, std::string_view text) {
  kernel::DebugFmt f(out);
  f.quoted(text);
}

// A double as messages show it: the JSON writer's shortest form (1.0, 2.5, 1e16), and the
// three values JSON has no form for by their names.
void append_float_description(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("NaN");
  } else if (std::isinf(value)) {
    // Only the infinities reach this test, so the comparison with zero just picks the sign.
    out.append(value < 0 ? "-inf" : "inf");
  } else {
    engine::append_json_float(value, out);
  }
}

// Arrays and objects call this function again for each element, so nested values carry their own
// kind names: [1, [true]] becomes Array [Number(1), Array [Bool(true)]].
void append_json_description(std::string& out, const engine::JsonValue& value) {
  using Kind = engine::JsonValue::Kind;
  switch (value.kind()) {
    case Kind::Null:
      out.append("Null");
      return;
    case Kind::Bool:
      out.append(value.as_bool() ? "Bool(true)" : "Bool(false)");
      return;
    case Kind::Int:
      out.append(kernel::str_cat("Number(", value.as_int(), ")"));
      return;
    case Kind::UInt:
      // Signed and unsigned integers print alike, so the text does not tell which of the two kinds
      // held the number.
      out.append(kernel::str_cat("Number(", value.as_uint(), ")"));
      return;
    case Kind::Float:
      out.append("Number(");
      append_float_description(out, value.as_float());
      out.push_back(')');
      return;
    case Kind::String:
      out.append("String(");
      append_quoted(out, value.as_string());
      out.push_back(')');
      return;
    case Kind::Array: {
      out.append("Array [");
      bool first = true;
      for (const engine::JsonValue& item : value.as_array()) {
        // The separator goes before every item but the first, so an empty array prints as Array []
        // with no stray comma.
        if (!first) out.append(", ");
        first = false;
        append_json_description(out, item);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      out.append("Object {");
      bool first = true;
      for (const engine::JsonMember& member : value.as_object()) {
        if (!first) out.append(", ");
        first = false;
        append_quoted(out, member.name);
        out.append(": ");
        append_json_description(out, member.value);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

// Kinds whose whole text is known at once return directly; the others open a parenthesis, append
// their payload and break to the shared closing one. A JSON object holding a: 2.5 gives
// Json(Object {"a": Number(2.5)}).
std::string RowValue::describe() const {
  std::string out;
  switch (kind()) {
    case Kind::Missing:
      return "Missing";
    case Kind::Null:
      return "Null";
    case Kind::Bool:
      return as_bool() ? "Bool(true)" : "Bool(false)";
    case Kind::Int:
      return kernel::str_cat("Int(", as_int(), ")");
    case Kind::Float:
      out.append("Float(");
      append_float_description(out, as_float());
      break;
    case Kind::Text:
      out.append("Text(");
      append_quoted(out, as_text());
      break;
    case Kind::Json:
      out.append("Json(");
      append_json_description(out, as_json());
      break;
    case Kind::Id:
      out.append("Id(");
      out.append(kernel::debug_string(as_id()));
      break;
  }
  out.push_back(')');
  return out;
}

}  // namespace zorvial::lang
