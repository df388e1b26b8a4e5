/*
 * Turns parsed value expressions into concrete values at prepare: resolve_value dispatches on the
 * expression's tag and yields JSON, and the bind_ functions call it and then narrow that JSON to
 * text, a number, a slot value, a point or a vector. Subqueries, calls and geometries resolve
 * their inner expressions through the same function, so it recurses. Subqueries and calls also set
 * folded_at_prepare on the shared BindContext. Geometry arguments reach the engine through a
 * resolver that maps its numbered arguments back to parser expressions. reads_parameter walks the
 * same tags without evaluating anything, and decides whether some faults are reported as the
 * literal's or the parameter's.
 */
#include "lang/src/sql/bind/resolve_value.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/geometry/geo_arg.h"
#include "core/engine/src/geometry/geometry_json.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/unicode/unicode_utf8.h"
#include "core/engine/src/unicode/white_space.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/base/row_value.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/functions/pgcrypto/pgcrypto.h"
#include "lang/src/syntax/print/names.h"

namespace zorvial::lang {

namespace {

QlError parameter_error(std::string message) { return QlError::parameter(std::move(message)); }

// inf, -inf or NaN.
std::string non_finite_text(double value) {
  // NaN is tested first because it compares false with everything and would otherwise be printed
  // as "inf".
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

QlError not_finite(std::string_view what) {
  return parameter_error(kernel::str_cat(what, " is not a finite number"));
}

bool valid_utf8(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    // A real U+FFFD in the text takes three bytes, so only a replacement character that consumed a
    // single byte marks a malformed sequence.
    if (engine::next_code_point(text, at) == engine::kReplacementCharacter && at - start == 1)
      return false;
  }
  return true;
}

QlResult<engine::JsonValue> number_value(const ValueExpr::Num& num) {
  // The exact form is used first because a double cannot hold every integer above 2^53. Values
  // past the signed range are kept unsigned; the dereference relies on an exact integer fitting
  // one of the two.
  if (num.integer && num.exact) {
    if (std::optional<int64_t> signed_value = num.exact->as_i64()) return *signed_value;
    return engine::JsonValue(*num.exact->as_u64());
  }
  if (!std::isfinite(num.value)) return std::unexpected(not_finite(non_finite_text(num.value)));
  // The bound stays below 2^63, about 9.22e18, so the cast is always in range. An integer held as
  // 42.0 becomes 42, while 9.1e18 stays a double.
  if (num.integer && std::fabs(num.value) < 9e18 && std::trunc(num.value) == num.value)
    return static_cast<int64_t>(num.value);
  return engine::JsonValue(num.value);
}

QlResult<engine::JsonValue> parameter_value(const BindContext& bind, uint64_t n) {
  // Parameters count from 1. Zero must be caught here, since n - 1 on an unsigned zero would wrap;
  // with two parameters given, `$3` is refused.
  if (n == 0 || n > bind.params.size())
    return std::unexpected(parameter_error(kernel::str_cat(
        "$", n, " is not bound; ", bind.params.size(), " parameter(s) were given")));
  const ParamValue& param = bind.params[n - 1];
  // The case numbers are the positions of the alternatives in ParamValue's variant. Reordering
  // that variant without changing them would make std::get throw.
  switch (param.value.index()) {
    case 0:
      return std::get<ParamValue::Json>(param.value).value;
    case 1:
      return engine::JsonValue();
    case 2:
      return engine::JsonValue(std::get<ParamValue::Bool>(param.value).value);
    case 3:
      return engine::JsonValue(std::get<ParamValue::Int>(param.value).value);
    case 4: {
      const double value = std::get<ParamValue::Float>(param.value).value;
      // JSON has no spelling for infinity or NaN, so they are stopped before they enter a JSON
      // value.
      if (!std::isfinite(value)) return std::unexpected(not_finite(kernel::str_cat("$", n)));
      return engine::JsonValue(value);
    }
    case 5: {
      const std::string& text = std::get<ParamValue::Text>(param.value).value;
      if (!valid_utf8(text))
        return std::unexpected(parameter_error(kernel::str_cat("$", n, " is not valid UTF-8")));
      return engine::JsonValue(std::string_view(text));
    }
    default: {
      const std::vector<float>& lanes = std::get<ParamValue::Vector>(param.value).value;
      engine::JsonArray out;
      out.reserve(lanes.size());
      for (size_t lane = 0; lane < lanes.size(); ++lane) {
        // Lanes are named from 1 in the message: a bad second lane of `$3` is reported as `$3[2]`.
        if (!std::isfinite(lanes[lane]))
          return std::unexpected(not_finite(kernel::str_cat("$", n, "[", lane + 1, "]")));
        out.emplace_back(static_cast<double>(lanes[lane]));
      }
      return engine::JsonValue(std::move(out));
    }
  }
}

QlResult<engine::JsonValue> subquery_value(BindContext& bind, const ScalarSubquery& subquery) {
  // Set before anything can fail, so the mark does not depend on how the lookup ends.
  bind.folded_at_prepare = true;
  const engine::CollectionId collection = ZV_TRY(require_collection(*bind.db, subquery.table));
  // The key is itself a value expression and may be a parameter or another subquery; bind_text
  // refuses one that does not resolve to a string.
  std::string key = ZV_TRY(bind_text(bind, subquery.key));
  auto row = engine::external_key_entity(
      *bind.db, collection,
      kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  if (!row) return std::unexpected(sql_error_from_engine(std::move(row.error())));
  // The outer result carries an engine failure, the inner one says whether a row has this key. No
  // row is an error, whereas a row without the column gives null below.
  if (!*row)
    return std::unexpected(QlError::engine(kernel::str_cat("scalar subquery: `",
                                                           display_qualified_name(subquery.table),
                                                           "` has no row at key `", key, "`")));
  // The key column is answered from the key just used, without a look into the document.
  if (subquery.column == "_key") return engine::JsonValue(std::string_view(key));
  const engine::JsonValue* member = (*row)->document.find(subquery.column);
  return member ? *member : engine::JsonValue();
}

// Evaluates the engine's geometry argument over the parser's value expressions: argument n is
// expression n of `args`.
class GeoArgResolver final : public engine::ArgEvaluator<QlError> {
 public:
  explicit GeoArgResolver(const ValueReader& read) : read_(read) {}
  engine::ArgExpr add(const ValueExpr& value) {
    args_.push_back(&value);
    // The id is the position in args_, so the first expression added is 0 and the next is 1. Ids
    // are meaningful only to the resolver that gave them.
    return engine::ArgExpr{static_cast<uint32_t>(args_.size() - 1)};
  }
  std::expected<engine::JsonValue, QlError> evaluate(engine::ArgExpr expr) override {
    return read_(*args_[expr.id]);
  }

 private:
  // Held by reference, as the expressions are by pointer, so the reader and the parsed argument
  // must outlive the resolver.
  const ValueReader& read_;
  std::vector<const ValueExpr*> args_;
};

ValueReader bind_reader(BindContext& bind) {
  // The context is captured by reference, so the reader must not be kept beyond it.
  return [&bind](const ValueExpr& value) { return resolve_value(bind, value); };
}

engine::GeoArg engine_geo_arg(const GeoArg& arg, GeoArgResolver& resolver) {
  engine::GeoArg out;
  if (const auto* point = std::get_if<GeoArg::Point>(&arg.value)) {
    // Braced initialisers run left to right, so the longitude gets the lower id and is numbered
    // before the latitude.
    out.arg = engine::PointArg{resolver.add(point->lon), resolver.add(point->lat)};
  } else if (const auto* envelope = std::get_if<GeoArg::Envelope>(&arg.value)) {
    out.arg =
        engine::GeoArg::Envelope{resolver.add(envelope->minlon), resolver.add(envelope->minlat),
                                 resolver.add(envelope->maxlon), resolver.add(envelope->maxlat)};
  } else if (const auto* geojson = std::get_if<GeoArg::GeoJson>(&arg.value)) {
    out.arg = engine::GeoArg::GeoJson{resolver.add(geojson->value)};
  } else {
    // The last shape is taken with std::get, which throws if a new shape is added without a branch
    // above.
    const auto& encoded = std::get<GeoArg::Encoded>(arg.value);
    out.arg =
        engine::GeoArg::Encoded{resolver.add(encoded.source), encoded.format == EncodedFormat::Wkb
                                                                  ? engine::GeoArg::Format::Wkb
                                                                  : engine::GeoArg::Format::Wkt};
  }
  return out;
}

QlResult<engine::Geometry> evaluated_geometry(const ValueReader& read, const GeoArg& arg) {
  GeoArgResolver resolver(read);
  // The expressions are registered first and evaluated only when the engine asks for them by id,
  // so both steps need the same resolver.
  engine::GeoArg engine_arg = engine_geo_arg(arg, resolver);
  return engine_arg.evaluate(resolver);
}

QlResult<engine::JsonValue> geometry_value(BindContext& bind, const GeoArg& arg) {
  engine::Geometry geometry = ZV_TRY(evaluated_geometry(bind_reader(bind), arg));
  return engine::geometry_to_geojson(geometry);
}

QlResult<engine::JsonValue> call_value(BindContext& bind, const CallExpr& call) {
  // Set even when all arguments are literals; reads_parameter likewise counts every call.
  bind.folded_at_prepare = true;
  std::vector<RowValue> args;
  args.reserve(call.args.size());
  for (const ValueExpr& arg : call.args)
    args.push_back(row_value_of_json(ZV_TRY(resolve_value(bind, arg))));
  RowValue result = ZV_TRY(pgcrypto::call(call.name, std::move(args)));
  switch (result.kind()) {
    case RowValue::Kind::Text:
      // The result becomes a JSON string, which has to be UTF-8, so bytes that are not are refused
      // here.
      if (!valid_utf8(result.as_text()))
        return std::unexpected(
            QlError::engine(kernel::str_cat(call.name, "(...) answered text that is not UTF-8")));
      return engine::JsonValue(std::string_view(result.as_text()));
    case RowValue::Kind::Int:
      return engine::JsonValue(result.as_int());
    case RowValue::Kind::Bool:
      return engine::JsonValue(result.as_bool());
    // Result kinds not listed above, Null among them, become JSON null.
    default:
      return engine::JsonValue();
  }
}

std::string json_text(const engine::JsonValue& value) { return engine::to_json_text(value); }

}  // namespace

bool reads_parameter(const GeoArg& arg) {
  return std::visit(
      [](const auto& shape) {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, GeoArg::Point>) {
          return reads_parameter(shape.lon) || reads_parameter(shape.lat);
        } else if constexpr (std::is_same_v<T, GeoArg::Envelope>) {
          return reads_parameter(shape.minlon) || reads_parameter(shape.minlat) ||
                 reads_parameter(shape.maxlon) || reads_parameter(shape.maxlat);
        } else if constexpr (std::is_same_v<T, GeoArg::GeoJson>) {
          return reads_parameter(shape.value);
        } else {
          // Only the source can read a parameter, since the format is fixed when the statement is
          // parsed.
          return reads_parameter(shape.source);
        }
      },
      arg.value);
}

namespace {

// The float reader's reason for a piece that does not read as a 32-bit float.
std::optional<std::string> vector_piece_error(std::string_view piece, float& out) {
  if (piece.empty()) return "cannot parse float from empty string";
  // The reader below takes a leading minus only; a plus is taken here, once.
  std::string_view digits = piece;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    // A second sign is refused here, because after `+` is dropped from `+-1` the reader would
    // accept `-1`.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-')
      return "invalid float literal";
  }
  // Checking the end pointer makes trailing characters an error: `1.5x` stops at the x. The reader
  // also takes the words inf and nan, which parse_vector_literal then refuses as not finite.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (end != digits.data() + digits.size()) return "invalid float literal";
  if (ec == std::errc::result_out_of_range) {
    out = digits.front() == '-' ? -INFINITY : INFINITY;
    return std::nullopt;
  }
  if (ec != std::errc()) return "invalid float literal";
  return std::nullopt;
}

}  // namespace

QlResult<engine::JsonValue> resolve_value(BindContext& bind, const ValueExpr& value) {
  // The numbers are the positions of the alternatives in ValueExpr, and each get_if is
  // dereferenced unchecked, so tag and type must agree. reads_parameter uses the same numbers and
  // has to change with them.
  switch (value.tag()) {
    case 0:
      return engine::JsonValue();
    case 1:
      return engine::JsonValue(value.get_if<ValueExpr::Bool>()->value);
    case 2:
      return number_value(*value.get_if<ValueExpr::Num>());
    case 3:
      return engine::JsonValue(std::string_view(value.get_if<ValueExpr::Str>()->text));
    case 4:
      return parameter_value(bind, value.get_if<ValueExpr::Param>()->index);
    case 5:
      return subquery_value(bind, **value.get_if<ValueExpr::Subquery>());
    case 6:
      return geometry_value(bind, **value.get_if<ValueExpr::Geo>());
    default:
      return call_value(bind, **value.get_if<ValueExpr::Call>());
  }
}

bool reads_parameter(const ValueExpr& value) {
  // A subquery or a call counts whatever its arguments are. A geometry counts only through its
  // parts: a point of 1 and `$2` does, a point of two literals does not.
  switch (value.tag()) {
    case 4:
    case 5:
    case 7:
      return true;
    case 6:
      return reads_parameter(**value.get_if<ValueExpr::Geo>());
    default:
      return false;
  }
}

QlResult<std::string> bind_text(BindContext& bind, const ValueExpr& value) {
  engine::JsonValue resolved = ZV_TRY(resolve_value(bind, value));
  // Only a string passes. Null and numbers are refused, with no conversion to text.
  if (resolved.is_string()) return std::string(resolved.as_string());
  // A literal's fault is PostgreSQL's datatype mismatch; only a `$n`'s is a parameter fault.
  if (!reads_parameter(value))
    return std::unexpected(
        QlError::sqlstate("expected text and the literal is " + json_text(resolved), "42804"));
  return std::unexpected(parameter_error("expected text, found " + json_text(resolved)));
}

QlResult<double> bind_number(BindContext& bind, const ValueExpr& value) {
  engine::JsonValue resolved = ZV_TRY(resolve_value(bind, value));
  if (std::optional<double> number = resolved.to_f64()) return *number;
  // A literal's fault is a parameter error here too, unlike in bind_text.
  return std::unexpected(parameter_error("expected a number, found " + json_text(resolved)));
}

QlResult<SlotValue> bind_int_field(BindContext& bind, std::string_view field, engine::Kind declared,
                                   const ValueExpr& value) {
  engine::JsonValue resolved = ZV_TRY(resolve_value(bind, value));
  // A literal's fault is PostgreSQL's datatype mismatch; only a `$n`'s is a parameter fault.
  const bool literal = !reads_parameter(value);
  auto fault = [&](std::string message) {
    return std::unexpected(literal ? QlError::sqlstate(std::move(message), "42804")
                                   : parameter_error(std::move(message)));
  };
  // Each case returns on a match, and a break leads to the shared domain message at the end. Null
  // matches no case and is refused for every kind.
  switch (declared.code) {
    case engine::Kind::Text:
      if (resolved.is_string()) return SlotValue{std::string(resolved.as_string())};
      break;
    case engine::Kind::Int:
      if (std::optional<int64_t> whole = resolved.to_i64()) return SlotValue{*whole};
      // A number such as 2.5 gets a message of its own; a string or a boolean goes on to the
      // general one.
      if (resolved.is_number())
        return fault(kernel::str_cat("`", field, "` is INT and ", json_text(resolved),
                                     " is not a whole number"));
      break;
    case engine::Kind::Real:
      if (std::optional<double> number = resolved.to_f64()) return SlotValue{*number};
      break;
    case engine::Kind::Bool:
      if (resolved.is_bool()) return SlotValue{resolved.as_bool()};
      break;
    // Kinds without a case here, such as Json or Vector, take no value at all.
    default:
      break;
  }
  return fault(kernel::str_cat(
      "`", field, "` is declared ", kind_name(declared), " and ",
      literal ? "the literal" : "the value", " is ", json_text(resolved),
      "; a scalar predicate stays inside the index's declared domain rather than coercing: "
      "give a value of the column's type"));
}

QlResult<LonLat> bind_point(BindContext& bind, const ValueExpr& lon, const ValueExpr& lat) {
  const double x = ZV_TRY(bind_number(bind, lon));
  const double y = ZV_TRY(bind_number(bind, lat));
  // A null reason means the position is accepted. Both numbers are bound before this, so a
  // latitude that is no number is reported ahead of a longitude out of range.
  if (const char* reason = engine::check_lon_lat(x, y))
    return std::unexpected(QlError::engine(engine::make_point_text(x, y, reason)));
  return LonLat{x, y};
}

QlResult<engine::PointFilter> bind_envelope(BindContext& bind, const GeoArg& arg) {
  // Null for every shape but an envelope, so points, GeoJSON and encoded geometries are refused.
  const auto* envelope = std::get_if<GeoArg::Envelope>(&arg.value);
  if (envelope == nullptr)
    return std::unexpected(QlError::unsupported(
        "a rectangle over a Point column is ST_Within(col, ST_MakeEnvelope(...)): "
        "the rectangle is a lon/lat envelope and has no other shape"));
  const double west = ZV_TRY(bind_number(bind, envelope->minlon));
  const double south = ZV_TRY(bind_number(bind, envelope->minlat));
  const double east = ZV_TRY(bind_number(bind, envelope->maxlon));
  const double north = ZV_TRY(bind_number(bind, envelope->maxlat));
  // Longitudes first (west, then east), then latitudes (south, then north), then their order.
  const char* reason = engine::check_lon_lat(west, 0);
  // Zero fills the coordinate not under test, so each call judges one value, and the first reason
  // found is kept.
  if (reason == nullptr) reason = engine::check_lon_lat(east, 0);
  if (reason == nullptr) reason = engine::check_lon_lat(0, south);
  if (reason == nullptr) reason = engine::check_lon_lat(0, north);
  // Equal latitudes pass. West may exceed east: 170 and -170 go on to the filter as given.
  if (reason == nullptr && south > north) reason = "south latitude exceeds north latitude";
  if (reason != nullptr)
    return std::unexpected(QlError::engine(kernel::str_cat("ST_MakeEnvelope: ", reason)));
  // The filter takes both longitudes and then both latitudes, unlike the envelope's corner order.
  // All four are doubles, so a swap would compile unnoticed.
  return engine::PointFilter::bbox(west, east, south, north);
}

QlResult<engine::Geometry> check_lon_lat(BindContext& bind, const GeoArg& arg) {
  return check_lon_lat(bind_reader(bind), arg);
}

QlResult<engine::Geometry> check_lon_lat(const ValueReader& read, const GeoArg& arg) {
  engine::Geometry geometry = ZV_TRY(evaluated_geometry(read, arg));
  const char* reason = nullptr;
  engine::for_each_position(geometry, [&](const engine::Position& position) {
    // The visit goes on after a failure, so the test keeps the first bad position's reason from
    // being overwritten.
    if (reason == nullptr) reason = engine::check_lon_lat(position.x, position.y);
  });
  if (reason != nullptr) return std::unexpected(QlError::engine(reason));
  return geometry;
}

QlResult<engine::PointFilter> check_envelope_args(BindContext& bind, const GeoArg& arg) {
  return check_envelope_args(bind_reader(bind), arg);
}

QlResult<engine::PointFilter> check_envelope_args(const ValueReader& read, const GeoArg& arg) {
  GeoArgResolver resolver(read);
  engine::GeoArg engine_arg = engine_geo_arg(arg, resolver);
  // The engine works out the box from the argument, so shapes other than an envelope reach it too,
  // which bind_envelope would refuse.
  const engine::GeometryBbox box = ZV_TRY(engine_arg.overlap_envelope(resolver));
  return engine::PointFilter::bbox(box.min_lon, box.max_lon, box.min_lat, box.max_lat);
}

QlResult<std::vector<float>> bind_vector(BindContext& bind, const ValueExpr& value) {
  if (const auto* param = value.get_if<ValueExpr::Param>()) {
    const uint64_t n = param->index;
    // Vector parameters are read directly, without building a JSON array. An index out of range
    // falls through to resolve_value, which reports it as not bound.
    if (n != 0 && n <= bind.params.size()) {
      if (const auto* vector = std::get_if<ParamValue::Vector>(&bind.params[n - 1].value)) {
        for (size_t lane = 0; lane < vector->value.size(); ++lane)
          if (!std::isfinite(vector->value[lane]))
            return std::unexpected(not_finite(kernel::str_cat("$", n, "[", lane + 1, "]")));
        return vector->value;
      }
    }
  }
  engine::JsonValue resolved = ZV_TRY(resolve_value(bind, value));
  // Text is read as a written vector, whether it came from a literal or a text parameter.
  if (resolved.is_string()) return parse_vector_literal(resolved.as_string());
  if (!resolved.is_array())
    return std::unexpected(
        parameter_error("expected a vector literal, found " + json_text(resolved)));
  std::vector<float> out;
  out.reserve(resolved.as_array().size());
  for (const engine::JsonValue& element : resolved.as_array()) {
    std::optional<double> number = element.to_f64();
    if (!number) return std::unexpected(parameter_error("vector holds a non-number"));
    const auto lane = static_cast<float>(*number);
    // Tested after narrowing, because a finite double such as 1e39 is beyond the range of a 32-bit
    // float and becomes infinity.
    if (!std::isfinite(lane)) return std::unexpected(not_finite(json_text(element)));
    out.push_back(lane);
  }
  return out;
}

QlResult<std::vector<float>> parse_vector_literal(std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  // The size test comes first, so front and back are never called on empty text and size - 2
  // cannot wrap. For ` [1, +2.5] ` the pieces are `1` and `+2.5`, giving 1 and 2.5.
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']')
    return std::unexpected(
        parameter_error("a vector literal is written `[a,b,c]`, as pgvector writes it"));
  std::string_view inner = trim_white_space(trimmed.substr(1, trimmed.size() - 2));
  std::vector<float> out;
  // `[]` is an empty vector; without this return the loop would report its empty piece as an
  // error.
  if (inner.empty()) return out;
  while (true) {
    const size_t comma = inner.find(',');
    // With no comma left, substr takes the rest of the text. A trailing comma, as in `[1,]`,
    // leaves an empty last piece, which is refused.
    std::string_view piece = trim_white_space(inner.substr(0, comma));
    float lane = 0;
    if (std::optional<std::string> reason = vector_piece_error(piece, lane))
      return std::unexpected(parameter_error("vector literal: " + *reason));
    if (!std::isfinite(lane))
      return std::unexpected(
          parameter_error(kernel::str_cat("vector literal: ", piece, " is not a finite number")));
    out.push_back(lane);
    if (comma == std::string_view::npos) return out;
    inner.remove_prefix(comma + 1);
  }
}

std::string_view trim_white_space(std::string_view text) {
  return engine::trim_unicode_white_space(text);
}

RowValue row_value_of_json(engine::JsonValue value) {
  switch (value.kind()) {
    case engine::JsonValue::Kind::Null:
      return RowValue::null();
    case engine::JsonValue::Kind::Bool:
      return RowValue::boolean(value.as_bool());
    case engine::JsonValue::Kind::Int:
      return RowValue::integer(value.as_int());
    case engine::JsonValue::Kind::UInt:
      // An unsigned value becomes a double and may be rounded: 18446744073709551615 turns into
      // 18446744073709551616.
      return RowValue::real(static_cast<double>(value.as_uint()));
    case engine::JsonValue::Kind::Float:
      return RowValue::real(value.as_float());
    case engine::JsonValue::Kind::String:
      return RowValue::text(std::string(value.as_string()));
    // Arrays and objects keep their JSON form and are moved rather than copied.
    default:
      return RowValue::json(std::move(value));
  }
}

}  // namespace zorvial::lang
