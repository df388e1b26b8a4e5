/*
 * Renders catalog values as text, one form per kind; the sorting code also uses these texts to
 * group rows and break ties, so a changed form can change row order.
 */
#include "lang/src/virtual/catalog_value_text.h"

#include <charconv>
#include <cmath>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

namespace {

// Positional digits of a finite double, the shortest that read back to it: 1e308 needs 309
// digits, and a subnormal's fraction at most 767 more.
std::string fixed_float_text(double value) {
  // NaN and the infinities are handled first, which fixes their spelling here and leaves only
  // finite values for to_chars.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[1100];
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (written.ec != std::errc()) kernel::panic("a double's positional digits fit 1100 bytes");
  // to_chars writes no terminating zero, so the end pointer sets the length.
  return std::string(buffer, written.ptr);
}

}  // namespace

std::string render_catalog_value(const RowValue& value) {
  switch (value.kind()) {
    case RowValue::Kind::Missing:
      return "MISSING";
    case RowValue::Kind::Null:
      return "NULL";
    case RowValue::Kind::Bool:
      return value.as_bool() ? "TRUE" : "FALSE";
    case RowValue::Kind::Int:
      return kernel::str_cat(value.as_int());
    case RowValue::Kind::Float:
      return fixed_float_text(value.as_float());
    case RowValue::Kind::Text:
      // The quotes keep the text 5, rendered '5', apart from the Int 5.
      return kernel::str_cat("'", value.as_text(), "'");
    case RowValue::Kind::Json:
      return engine::to_json_text(value.as_json());
    case RowValue::Kind::Id:
      // An Id of collection 7 and sequence 42 renders as 7:42.
      return kernel::str_cat(value.as_id().collection.value, ":", value.as_id().sequence);
  }
  kernel::panic("a RowValue is one of its eight kinds");
}

std::vector<std::string> catalog_value_texts(const std::vector<RowValue>& values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const RowValue& value : values) texts.push_back(render_catalog_value(value));
  return texts;
}

}  // namespace zorvial::lang
