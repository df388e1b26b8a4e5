/*
 * Turns a value expression into the JSON value a column stores, or into an error that names the
 * fault. Both public readers note the fold, resolve the expression and let null through before
 * they look at the type. Whether the expression reads a parameter is carried along as a
 * ValueSource, because it picks both the error class and the noun in the message. Geometry passes
 * through two steps, from text to a GeoJSON candidate and from there to the storage checks.
 * Vectors are bound from the expression itself, not from the resolved JSON.
 */
#include "lang/src/sql/bind/column_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/geometry/geojson_read.h"
#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/geometry/geometry_json.h"
#include "core/engine/src/geometry/geometry_literal.h"
#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/geometry_error.h"
#include "lang/src/functions/date_units.h"
#include "lang/src/functions/timestamp_text.h"
#include "lang/src/sql/bind/folded_value.h"
#include "lang/src/sql/bind/resolve_value.h"

namespace zorvial::lang {

namespace {

constexpr std::string_view kValueReadIntoPlan = "a value read into the plan";

// Where a column's value came from: a `$n` (or a value read through one), whose fault is a
// parameter error, or a literal of the statement, whose fault is PostgreSQL's datatype mismatch.
struct ValueSource {
  bool literal = false;
  std::string_view noun() const { return literal ? "the literal" : "the value"; }
};

// Anything that reads no parameter counts as a literal of the statement.
ValueSource source_of(const ValueExpr& value) { return ValueSource{!reads_parameter(value)}; }

// Returning std::unexpected rather than a QlResult lets callers with different result types return
// it directly.
std::unexpected<QlError> column_refusal(ValueSource source, std::string message) {
  if (source.literal) return std::unexpected(QlError::sqlstate(std::move(message), "42804"));
  return std::unexpected(QlError::parameter(std::move(message)));
}

}  // namespace

QlError column_value_fault(const ValueExpr& value, std::string message) {
  return column_refusal(source_of(value), std::move(message)).error();
}

namespace {

std::string value_text(const engine::JsonValue& value) { return engine::to_json_text(value); }

// A geometry reader's refusal `error` of a column's value, its message after `prefix`: a text
// the reader cannot read is the value's fault by its source, a geometry the system does not
// store stays unsupported.
QlError geometry_reader_fault(ValueSource source, std::string_view prefix,
                              const engine::Error& error) {
  // The prefix is added for the two kinds handled here; any other kind goes through the general
  // translation without it.
  switch (error.kind()) {
    case engine::Error::Kind::InvalidInput:
      return column_refusal(source, kernel::str_cat(prefix, error.message())).error();
    case engine::Error::Kind::Unsupported:
      return QlError::unsupported(kernel::str_cat(prefix, error.message()));
    default:
      return from_geometry_reader(error);
  }
}

// The GeoJSON candidate of a string: parsed JSON text when it opens with '{' after white
// space, else the GeoJSON object of the geometry literal it holds.
QlResult<engine::JsonValue> geometry_candidate_of_text(ValueSource source, std::string_view column,
                                                       std::string_view text) {
  // Trimming serves the test alone, and the parser gets the text as given. Once the text opens
  // with '{' it is treated as JSON for good: a parse failure is not retried as a geometry literal.
  if (trim_white_space(text).starts_with('{')) {
    auto parsed = engine::parse_json_text(text);
    if (!parsed)
      return std::unexpected(column_refusal(
          source, kernel::str_cat("`", column, "`: GeoJSON: ", parsed.error().message())));
    return std::move(*parsed);
  }
  // A text such as `POINT(1 2)` takes this path and comes back as a GeoJSON object, so both
  // notations meet the same checks afterwards.
  auto geometry = engine::parse_geometry_literal(text);
  if (!geometry)
    return std::unexpected(
        geometry_reader_fault(source, kernel::str_cat("`", column, "`: "), geometry.error()));
  return engine::geometry_to_geojson(*geometry);
}

// A geometry value as the row store keeps it: its two members only, and every position a
// longitude and a latitude. The store refuses anything else when the row is written, so the
// statement is refused here, before it runs.
QlResult<engine::JsonValue> stored_geometry(ValueSource source, std::string_view column,
                                            engine::Kind kind, engine::JsonValue candidate) {
  // Reading comes first: the member loop below treats the candidate as an object, which holds once
  // it has been read as GeoJSON.
  auto geometry = engine::read_geojson(candidate);
  if (!geometry) return std::unexpected(geometry_reader_fault(source, "", geometry.error()));
  // The tag matters for Point columns alone; a Geo column takes whatever geometry the reader
  // accepted.
  if (kind.code == engine::Kind::Point && geometry->tag() != engine::Geometry::kPoint)
    return column_refusal(source, kernel::str_cat("`", column, "` is GEOMETRY(Point,4326) and ",
                                                  source.noun(), " is not a Point"));
  for (const auto& [name, member] : candidate.as_object()) {
    if (name == "type" || name == "coordinates") continue;
    return column_refusal(source,
                          kernel::str_cat("`", column, "`: GeoJSON member `", name,
                                          "` is not stored: a geometry value holds its type and "
                                          "coordinates"));
  }
  // The callback returns nothing and so cannot end the walk; the null test keeps the reason of the
  // first bad position from being overwritten by later ones.
  const char* out_of_range = nullptr;
  engine::for_each_position(*geometry, [&](const engine::Position& position) {
    if (!out_of_range) out_of_range = engine::check_lon_lat(position.x, position.y);
  });
  if (out_of_range)
    return column_refusal(source, kernel::str_cat("`", column, "`: ", out_of_range));
  // The candidate is stored, not the geometry parsed from it, so the coordinates keep the form in
  // which they arrived.
  return candidate;
}

QlResult<engine::JsonValue> read_geometry_column(ValueSource source, std::string_view column,
                                                 engine::Kind kind, engine::JsonValue resolved) {
  // A string is first turned into GeoJSON; any other JSON value goes on as it is, and
  // stored_geometry refuses it if it is no geometry.
  engine::JsonValue candidate =
      resolved.is_string()
          ? ZV_TRY(geometry_candidate_of_text(source, column, resolved.as_string()))
          : std::move(resolved);
  return stored_geometry(source, column, kind, std::move(candidate));
}

QlResult<engine::JsonValue> read_vector_column(CompileContext& context, engine::Kind kind,
                                               const ValueExpr& value, std::string_view column) {
  // This is a second reason beside the one read_column_value has already recorded for the same
  // expression.
  note_folded_value(context, value, "a vector read into the plan");
  std::vector<float> components = ZV_TRY(bind_vector(context.bind, value));
  // The count must equal the declared dimension exactly: four components for a VECTOR(3) column
  // are refused, never cut or padded.
  if (components.size() != kind.dimension)
    return column_refusal(
        source_of(value),
        kernel::str_cat("`", column, "` is VECTOR(", kind.dimension, ") and ",
                        source_of(value).noun(), " has ", components.size(), " dimension(s)"));
  // bind_vector refuses a non-finite component, so each one widens to a finite float.
  engine::JsonArray stored;
  stored.reserve(components.size());
  // Components have already been narrowed to float, so an input of 0.1 is stored as about
  // 0.100000001, the nearest float widened to double.
  for (float component : components) stored.emplace_back(static_cast<double>(component));
  return engine::JsonValue(std::move(stored));
}

}  // namespace

QlResult<engine::JsonValue> read_column_value(CompileContext& context, engine::Kind kind,
                                              const ValueExpr& value, std::string_view column) {
  // The reason is recorded before the value is resolved, so it stands even when the value turns
  // out null or is refused.
  note_folded_value(context, value, kValueReadIntoPlan);
  engine::JsonValue resolved = ZV_TRY(resolve_value(context.bind, value));
  // Null leaves before the switch, so no column kind needs a null case of its own.
  if (resolved.is_null()) return resolved;
  const ValueSource source = source_of(value);
  // The lambda holds `resolved` by reference and prints it, so it must run before `resolved` is
  // moved away, as the geometry case does.
  auto refused = [&](std::string_view declared) {
    return column_refusal(source, kernel::str_cat("`", column, "` is ", declared, " and ",
                                                  source.noun(), " is ", value_text(resolved)));
  };
  switch (kind.code) {
    case engine::Kind::Text:
      if (resolved.is_string()) return resolved;
      return refused("TEXT");
    case engine::Kind::Int:
      // This tests without converting: the value goes on as it came. A float such as 3.0 is
      // refused although it is whole.
      if (resolved.to_i64()) return resolved;
      return refused("an integer column");
    case engine::Kind::Real:
      // An integer is accepted here and not turned into a float, so 3 stays 3.
      if (resolved.is_number()) return resolved;
      return refused("REAL");
    case engine::Kind::Bool:
      if (resolved.is_bool()) return resolved;
      return refused("BOOLEAN");
    case engine::Kind::Json:
      return resolved;
    case engine::Kind::Geo:
    case engine::Kind::Point:
      return read_geometry_column(source, column, kind, std::move(resolved));
    // The expression is passed on, not `resolved`, because bind_vector does its own reading.
    case engine::Kind::Vector:
      return read_vector_column(context, kind, value, column);
  }
  return column_refusal(source,
                        kernel::str_cat("`", column, "` has a column kind this reader lacks"));
}

QlResult<engine::JsonValue> read_temporal_value(CompileContext& context, const ValueExpr& value,
                                                std::string_view column,
                                                std::string_view declared) {
  // The steps up to the null check match read_column_value; this reader is for int columns whose
  // declared type gives the number a date/time meaning.
  note_folded_value(context, value, kValueReadIntoPlan);
  engine::JsonValue resolved = ZV_TRY(resolve_value(context.bind, value));
  if (resolved.is_null()) return resolved;
  const ValueSource source = source_of(value);
  int64_t micros = 0;
  // The order of the tests decides the message: text is parsed, an integer is taken as
  // microseconds unchanged, a remaining number such as 1.5 is told that it is not whole, and a
  // boolean, array or object falls to the last branch.
  if (resolved.is_string()) {
    micros = ZV_TRY(parse_timestamp(resolved.as_string()));
  } else if (std::optional<int64_t> whole = resolved.to_i64()) {
    micros = *whole;
  } else if (resolved.is_number()) {
    return column_refusal(source, kernel::str_cat("`", column, "` is declared ", declared,
                                                  " and stores whole microseconds; ",
                                                  value_text(resolved), " is not a whole number"));
  } else {
    return column_refusal(
        source,
        kernel::str_cat("`", column, "` is declared ", declared, " and ", value_text(resolved),
                        " is neither a date/time literal nor a whole number of microseconds"));
  }
  if (declared == "DATE") {
    // A DATE must equal its own truncation to the day: 86400000000 is midnight of 1970-01-02 and
    // passes, while 86400000001 truncates to 86400000000, differs and is refused.
    const int64_t midnight = ZV_TRY(truncate_to_unit(DatePart::Day, micros));
    if (midnight != micros)
      return column_refusal(source,
                            kernel::str_cat("`", column,
                                            "` is declared DATE, which is midnight UTC of its "
                                            "day; `",
                                            value_text(resolved),
                                            "` carries a time of day and would be truncated "
                                            "silently"));
  }
  // Text and integer input end in the same form, so the stored value no longer shows which was
  // given.
  return engine::JsonValue(micros);
}

}  // namespace zorvial::lang
