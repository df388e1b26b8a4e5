// The text-search pieces (the 'simple' configuration, to_tsvector(config, column) and
// to_tsquery(config, value)) and the spatial predicate pieces (the operator word and the
// arguments after the column, with the geography and SRID rules that keep each accepted form's
// answer equal to PostGIS's).
#include "lang/src/syntax/sql/text_spatial.h"

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// The value of cast_mark that means a geography cast. Zero is a real mark here, so it must not be
// read as the absence of a cast.
constexpr uint8_t kSpatialCastGeography = 0;

// Folds only the ASCII letters of `text`; `lower` must already be in lower case. Simple matches
// simple, but an upper-case letter in `lower` could never match.
bool spatial_equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

void TsQuery::debug(DebugFmt& f) const {
  f.begin_struct("TsQuery");
  f.field("source", [&](DebugFmt& in) { source.debug(in); });
  f.field("fuzzy", [&](DebugFmt& in) { debug_bool(in, fuzzy); });
  f.field("tsquery_syntax", [&](DebugFmt& in) { debug_bool(in, tsquery_syntax); });
  f.end_struct();
}

void debug_spatial_op(DebugFmt& f, SpatialOp op) {
  // Indexed by the enumerator's value, so the names must keep the order of SpatialOp.
  static const char* const kNames[] = {"DWithin", "Intersects", "Within", "Contains", "Overlaps"};
  f.text(kNames[static_cast<size_t>(op)]);
}

// Consumes the configuration literal and returns nothing but success. A token that is no string is
// a syntax error, while a string other than simple, in any letter case, is a refusal that quotes
// it.
QlResult<void> Parser::text_search_config() {
  if (!at(TokenKind::StringLit)) {
    return std::unexpected(syntax_here(str_cat(
        "expected the text search configuration 'simple', found `", peek().to_text(), "`")));
  }
  const Token& config = next_token();
  if (spatial_equals_ignoring_case(config.text, "simple")) return {};
  return std::unexpected(QlError::refused(
      str_cat("to_tsvector('", config.text, "', ...)"),
      "QL_CONTRACT §4.6: analyzer v1 is language-neutral; stemming beyond 'simple' has no atomic.",
      1));
}

QlResult<std::string> Parser::tsvector_column() {
  ZV_TRY(expect_keyword("TO_TSVECTOR"));
  ZV_TRY(expect(TokenKind::LParen));
  ZV_TRY(text_search_config());
  ZV_TRY(expect(TokenKind::Comma));
  std::string column = ZV_TRY(name());
  // Tested before the closing parenthesis so that a concatenation of columns gets its own refusal
  // and not a complaint about a missing parenthesis.
  if (at(TokenKind::Concat)) return std::unexpected(refuse::sql("||"));
  ZV_TRY(expect(TokenKind::RParen));
  return column;
}

QlResult<TsQuery> Parser::tsquery_arg() {
  ZV_TRY(expect_keyword("TO_TSQUERY"));
  ZV_TRY(expect(TokenKind::LParen));
  ZV_TRY(text_search_config());
  ZV_TRY(expect(TokenKind::Comma));
  ValueExpr source = ZV_TRY(value_operand());
  ZV_TRY(expect(TokenKind::RParen));
  return TsQuery{std::move(source), true, false};
}

// Consumes the word before judging it, so the cursor is past it even on a refusal. A token that is
// no keyword becomes an empty word and ends in the same refusal. Overlaps is not produced here.
QlResult<SpatialOp> Parser::spatial_op() {
  std::string word = peek_keyword().value_or(std::string());
  advance();
  if (word == "ST_DWITHIN") return SpatialOp::DWithin;
  if (word == "ST_INTERSECTS") return SpatialOp::Intersects;
  if (word == "ST_WITHIN") return SpatialOp::Within;
  if (word == "ST_CONTAINS") return SpatialOp::Contains;
  return std::unexpected(QlError::refused(
      std::move(word),
      "QL_CONTRACT §4.4: ST_Covers and ST_Crosses are Tier 1 as ROW functions; as index-side "
      "predicates the filter atomics are Intersects, Within, Contains and DWithin.",
      0));
}

// Reads the rest of the call after the column, from the comma to the closing parenthesis, then
// checks the form against the rules of its operator. The column must have been parsed just before,
// since its cast is taken from cast_mark.
QlResult<SpatialArgs> Parser::spatial_args(SpatialOp op) {
  // Saved before geometry_arg runs, because cast_mark is read again afterwards for the shape's own
  // cast.
  uint8_t column_mark = cast_mark;
  ZV_TRY(expect(TokenKind::Comma));
  GeoArg argument = ZV_TRY(geometry_arg());
  // A geography cast on either side is enough to make the whole call a geography one.
  bool geography = column_mark == kSpatialCastGeography || cast_mark == kSpatialCastGeography;
  bool has_srid = srid_mark == 1;

  std::optional<ValueExpr> radius;
  // Becomes true only when TRUE is written out; leaving out the fourth argument keeps it false,
  // which matters for the metre rule below.
  bool use_spheroid = false;
  if (op == SpatialOp::DWithin) {
    ZV_TRY(expect(TokenKind::Comma));
    radius = ZV_TRY(value_operand());
    if (eat(TokenKind::Comma)) {
      if (at_keyword("TRUE")) {
        advance();
        use_spheroid = true;
      } else if (at_keyword("FALSE")) {
        return std::unexpected(QlError::unsupported(
            "ST_DWithin(..., false): use_spheroid = false measures on a SPHERE; zorvial measures "
            "on the WGS84 spheroid only, so the two answers would differ near the radius. Drop "
            "the fourth argument or pass true."));
      } else {
        return std::unexpected(syntax_here("ST_DWithin's fourth argument is use_spheroid"));
      }
    }
  }
  // The call is read to its end before the form rules apply, so a malformed call reports its
  // syntax error first.
  ZV_TRY(expect(TokenKind::RParen));

  switch (op) {
    case SpatialOp::DWithin:
      // One sign of metres is enough. With a plain point, a radius of 5000 alone is refused;
      // adding true as fourth argument, or casting the point to geography, lets it through.
      if (!geography && !use_spheroid) {
        return std::unexpected(QlError::unsupported(
            "ST_DWithin needs geography here. PostGIS measures a geometry radius in the SRID's "
            "units, which for 4326 is DEGREES: `ST_DWithin(geom, point, 5000)` matches every row "
            "on Earth there. zorvial measures metres only, so it accepts the forms PostGIS also "
            "reads as metres: `ST_DWithin(geom, ST_MakePoint(lon, lat)::geography, metres)` or "
            "`ST_DWithin(geom, point, metres, true)`."));
      }
      break;
    case SpatialOp::Intersects:
      if (!geography) {
        return std::unexpected(QlError::unsupported(
            "ST_Intersects needs geography here. PostGIS answers geometry ST_Intersects on the "
            "flat lon/lat plane, and zorvial's intersection filter follows the Earth's curve, so "
            "the two can disagree near long edges. Write `ST_Intersects(geom, "
            "<shape>::geography)`, which PostGIS also answers on the curve."));
      }
      break;
    case SpatialOp::Within:
    // The rule is the reverse of the one for ST_Intersects: here a geography cast is refused and
    // the flat form needs an SRID. The cast is tested first, so a cast shape without an SRID is
    // told about the cast.
    case SpatialOp::Contains: {
      const char* written = op == SpatialOp::Within ? "ST_Within" : "ST_Contains";
      if (geography) {
        return std::unexpected(QlError::unsupported(
            str_cat(written, " has no geography form in PostGIS, which refuses `", written,
                    "(geography, ...)` as a missing function. Drop the ::geography cast: both "
                    "engines answer ",
                    written, " on the flat lon/lat plane.")));
      }
      if (!has_srid) {
        return std::unexpected(QlError::unsupported(
            "this shape has no SRID. The column is SRID 4326 and a bare ST_MakePoint or "
            "ST_MakeEnvelope is SRID 0, which PostGIS refuses as mixed SRID geometries. Give it "
            "the SRID: `ST_SetSRID(ST_MakePoint(lon, lat), 4326)` or `ST_MakeEnvelope(xmin, "
            "ymin, xmax, ymax, 4326)`."));
      }
      break;
    }
    case SpatialOp::Overlaps:
      break;
  }
  // Only the shape and the radius are passed on; the cast, SRID and spheroid findings end here, so
  // later stages depend on the checks above. The radius is empty for every operator but DWithin.
  return SpatialArgs{std::move(argument), std::move(radius)};
}

}  // namespace zorvial::lang
