/*
 * Reads one geometry argument from the token stream into a GeoArg and prints such arguments in
 * debug form. Parser::geometry_arg picks a branch by the function word at the cursor, builds the
 * matching alternative, then hands any trailing casts to Parser::cast_suffix. Besides the returned
 * value, two parser members carry results: srid_mark and cast_mark. Both are reset at the start of
 * geometry_arg, so a caller has to read them before it parses another geometry. ST_SetSRID calls
 * geometry_arg again for its inner argument, and the marks then pass from the inner call to the
 * outer one.
 */
#include "lang/src/syntax/sql/geo_arg.h"

#include <cmath>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// The cast mark's values.
constexpr uint8_t kGeoCastGeography = 0;
constexpr uint8_t kGeoCastGeometry = 1;
// Means that no GEOMETRY or GEOGRAPHY cast was seen, which lets geometry_arg tell a silent outer
// suffix from one that names a type.
constexpr uint8_t kGeoCastNone = 2;

// Compares the value, not the spelling, of a number token; 4326 is exact in a double, so `==` is
// reliable. A quoted '4326' is not a Number token and fails.
bool geo_is_srid_4326(const Token& token) {
  return token.kind == TokenKind::Number && token.number.value == 4326.0;
}

std::string geo_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A number that is not a whole value (3.7, inf): its cast to an integer type would change it.
bool geo_is_fractional_number(const ValueExpr* value) {
  if (value == nullptr) return false;
  const auto* num = value->get_if<ValueExpr::Num>();
  // The finiteness test is needed because trunc(inf) equals inf and would pass as whole. For 3.7,
  // trunc gives 3 and the number counts as fractional; for 3.0 it does not. A null or non-numeric
  // value gives false.
  return num != nullptr && (!std::isfinite(num->value) || std::trunc(num->value) != num->value);
}

}  // namespace

void PointArg::debug(DebugFmt& f) const {
  f.begin_struct("PointArg");
  f.field("lon", [&](DebugFmt& in) { lon.debug(in); });
  f.field("lat", [&](DebugFmt& in) { lat.debug(in); });
  f.end_struct();
}

void GeoArg::debug(DebugFmt& f) const {
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Point>) {
          f.tuple("Point", [&](DebugFmt& in) { alt.debug(in); });
        } else if constexpr (std::is_same_v<T, Envelope>) {
          f.begin_struct("Envelope");
          f.field("minlon", [&](DebugFmt& in) { alt.minlon.debug(in); });
          f.field("minlat", [&](DebugFmt& in) { alt.minlat.debug(in); });
          f.field("maxlon", [&](DebugFmt& in) { alt.maxlon.debug(in); });
          f.field("maxlat", [&](DebugFmt& in) { alt.maxlat.debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, GeoJson>) {
          f.tuple("GeoJson", [&](DebugFmt& in) { alt.value.debug(in); });
        } else {
          f.begin_struct("Encoded");
          f.field("source", [&](DebugFmt& in) { alt.source.debug(in); });
          f.field("format",
                  [&](DebugFmt& in) { in.text(alt.format == EncodedFormat::Wkb ? "Wkb" : "Wkt"); });
          f.end_struct();
        }
      },
      value);
}

// Zero or more `::type` suffixes. The value is not changed; GEOMETRY and GEOGRAPHY set the cast
// mark, the other accepted words leave it. `cast_value`, when given, is the literal the casts
// follow: a number that is not whole cast to an integer type is refused, since the cast would
// change it.
QlResult<void> Parser::cast_suffix(const ValueExpr* cast_value) {
  // Each run starts from no mark and a later cast overwrites an earlier one:
  // `::geometry::geography` ends as geography, while `::geometry::text` keeps geometry.
  cast_mark = kGeoCastNone;
  while (eat(TokenKind::DoubleColon)) {
    std::optional<std::string> word = peek_keyword();
    if (!word) return std::unexpected(syntax_here("expected a type after `::`"));
    advance();
    if (*word == "INT" || *word == "INTEGER" || *word == "BIGINT") {
      if (geo_is_fractional_number(cast_value)) {
        return std::unexpected(
            QlError::unsupported(str_cat("cast `::", *word, "` has no Tier-1 meaning here")));
      }
    } else if (*word == "TEXT" || *word == "REAL" || *word == "BYTEA" || *word == "VECTOR" ||
               *word == "FLOAT8") {
    } else if (*word == "DOUBLE") {
      // DOUBLE is only half of the type name, so PRECISION must follow; FLOAT8 is accepted as one
      // word.
      ZV_TRY(expect_keyword("PRECISION"));
    } else if (*word == "GEOMETRY") {
      cast_mark = kGeoCastGeometry;
    } else if (*word == "GEOGRAPHY") {
      cast_mark = kGeoCastGeography;
    } else {
      return std::unexpected(
          QlError::unsupported(str_cat("cast `::", *word, "` has no Tier-1 meaning here")));
    }
  }
  return {};
}

// One geometry argument; leaves srid_mark (an SRID written or implied) and cast_mark (the
// outermost cast written, else the one found inside) for the caller's rules.
QlResult<GeoArg> Parser::geometry_arg() {
  // ST_SetSRID recurses into this method, so each nested call counts one level and too deep a nest
  // ends in an error.
  Level level(*this);
  if (!level.ok()) return std::unexpected(level.error());
  if (auto refusal = refuse_at_cursor()) return std::unexpected(*refusal);
  cast_mark = kGeoCastNone;
  srid_mark = 0;

  std::optional<std::string> word = peek_keyword();
  // `w` views the string owned by `word`, which therefore has to stay alive and unchanged to the
  // end. Without a keyword `w` is empty and the last branch is taken.
  std::string_view w = word ? std::string_view(*word) : std::string_view();
  std::optional<GeoArg> result;
  if (w == "ST_POINT" || w == "ST_MAKEPOINT") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    ValueExpr lon = ZV_TRY(value_operand());
    ZV_TRY(expect(TokenKind::Comma));
    ValueExpr lat = ZV_TRY(value_operand());
    ZV_TRY(expect(TokenKind::RParen));
    result = GeoArg{PointArg{std::move(lon), std::move(lat)}};
  } else if (w == "ST_MAKEENVELOPE") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    ValueExpr minlon = ZV_TRY(value_operand());
    ZV_TRY(expect(TokenKind::Comma));
    ValueExpr minlat = ZV_TRY(value_operand());
    ZV_TRY(expect(TokenKind::Comma));
    ValueExpr maxlon = ZV_TRY(value_operand());
    ZV_TRY(expect(TokenKind::Comma));
    ValueExpr maxlat = ZV_TRY(value_operand());
    if (eat(TokenKind::Comma)) {
      srid_mark = 1;
      const Token& srid = next_token();
      if (!geo_is_srid_4326(srid)) {
        return std::unexpected(QlError::unsupported(
            str_cat("ST_MakeEnvelope(..., ", srid.to_text(), "): storage is WGS84")));
      }
    }
    ZV_TRY(expect(TokenKind::RParen));
    result = GeoArg{GeoArg::Envelope{std::move(minlon), std::move(minlat), std::move(maxlon),
                                     std::move(maxlat)}};
  } else if (w == "ST_SETSRID") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    // The inner call leaves its own marks behind. Its cast mark is kept for the merge at the end,
    // but its SRID mark is replaced, which is why srid_mark is set only after this call.
    GeoArg inner = ZV_TRY(geometry_arg());
    ZV_TRY(expect(TokenKind::Comma));
    const Token& srid = next_token();
    if (!geo_is_srid_4326(srid)) {
      return std::unexpected(QlError::unsupported(str_cat(
          "ST_SetSRID(..., ", srid.to_text(), "): storage is WGS84; ST_Transform is Tier 2")));
    }
    ZV_TRY(expect(TokenKind::RParen));
    srid_mark = 1;
    result = std::move(inner);
  } else if (w == "ST_GEOMFROMTEXT" || w == "ST_GEOMETRYFROMTEXT" || w == "ST_GEOMFROMWKB" ||
             w == "ST_WKTTOSQL" || w == "ST_WKBTOSQL" || w == "ST_GEOMFROMEWKT" ||
             w == "ST_GEOMFROMEWKB") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    ValueExpr source = ZV_TRY(value_operand());
    EncodedFormat format =
        w.find("WKB") != std::string_view::npos ? EncodedFormat::Wkb : EncodedFormat::Wkt;
    // FROME occurs only in the two names ending in EWKT and EWKB. They take no second argument
    // here: a comma after the source fails at the closing parenthesis.
    if (w.find("FROME") != std::string_view::npos) {
      srid_mark = 1;  // the extended text carries its own SRID
    } else if (eat(TokenKind::Comma)) {
      const Token& srid = next_token();
      if (!geo_is_srid_4326(srid)) {
        return std::unexpected(
            QlError::unsupported(str_cat(geo_lower_ascii(w), "(..., ", srid.to_text(),
                                         "): storage is WGS84; ST_Transform is Tier 2")));
      }
      srid_mark = 1;
    } else {
      srid_mark = 0;
    }
    ZV_TRY(expect(TokenKind::RParen));
    result = GeoArg{GeoArg::Encoded{std::move(source), format}};
  } else if (w == "ST_GEOMFROMGEOJSON") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    ValueExpr value = ZV_TRY(value_operand());
    ZV_TRY(expect(TokenKind::RParen));
    srid_mark = 1;  // GeoJSON is WGS 84
    result = GeoArg{GeoArg::GeoJson{std::move(value)}};
  } else {
    // With no known function word the argument is an ordinary value, stored like the operand of
    // ST_GeomFromGeoJSON and with the SRID implied.
    ValueExpr value = ZV_TRY(value_operand());
    srid_mark = 1;
    result = GeoArg{GeoArg::GeoJson{std::move(value)}};
  }

  // Saved first because cast_suffix resets the mark. In `ST_SetSRID(ST_Point(1, 2)::geography,
  // 4326)` the outer suffix is empty, so geography is restored; a `::geometry` after the last
  // parenthesis would win instead.
  uint8_t inner_mark = cast_mark;
  ZV_TRY(cast_suffix());
  if (cast_mark == kGeoCastNone) cast_mark = inner_mark;
  return std::move(*result);
}

}  // namespace zorvial::lang
