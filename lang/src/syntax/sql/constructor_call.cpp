// Function-call constructors: the values a write or a SELECT without FROM produces without
// reading a row. A pgcrypto call is kept as a `CallExpr` (evaluated later, where its argument
// count is checked); a geometry constructor is a geometry argument, and a stored geometry must
// carry SRID 4326, written or implied.
#include "core/kernel/src/base/result.h"
#include "lang/src/syntax/sql/ascii_case.h"
#include "lang/src/syntax/sql/geo_arg.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/word_set.h"

namespace zorvial::lang {

namespace {

constexpr std::string_view kPgcryptoNames[] = {"HMAC",   "CRYPT",    "DIGEST",          "ENCODE",
                                               "DECODE", "GEN_SALT", "GEN_RANDOM_BYTES"};

constexpr std::string_view kGeometryConstructors[] = {
    "ST_POINT",        "ST_SETSRID",      "ST_WKBTOSQL",        "ST_WKTTOSQL",
    "ST_MAKEPOINT",    "ST_GEOMFROMWKB",  "ST_MAKEENVELOPE",    "ST_GEOMFROMEWKB",
    "ST_GEOMFROMTEXT", "ST_GEOMFROMEWKT", "ST_GEOMFROMGEOJSON", "ST_GEOMETRYFROMTEXT"};

constexpr const char* kShapeWithoutSrid =
    "this shape has no SRID. A geometry column here is SRID 4326, and PostGIS refuses to store a "
    "shape of another SRID in it. Give it the SRID: `ST_SetSRID(ST_MakePoint(lon, lat), 4326)` or "
    "`ST_GeomFromWKB(bytes, 4326)`.";

// Whether the current token is an unquoted word of `words` and `(` follows it.
bool constructor_word_called(const Parser& p, const WordSet& words) {
  const Token& t = p.peek();
  return t.kind == TokenKind::Ident && words.contains(t.text) &&
         p.peek_nth(1).kind == TokenKind::LParen;
}

}  // namespace

bool Parser::pgcrypto_call_at(size_t n) const {
  static const WordSet kNames(kPgcryptoNames);
  const Token& t = peek_nth(n);
  return t.kind == TokenKind::Ident && peek_nth(n + 1).kind == TokenKind::LParen &&
         kNames.contains(t.text);
}

QlResult<std::optional<ValueExpr>> Parser::pgcrypto_call() {
  if (!pgcrypto_call_at(0)) return std::nullopt;
  Level level(*this);
  if (!level.ok()) return std::unexpected(level.error());
  CallExpr call{ascii_lower(peek().text), {}};
  advance();
  advance();
  if (!eat(TokenKind::RParen)) {
    do {
      std::optional<ValueExpr> nested = ZV_TRY(pgcrypto_call());
      if (nested) {
        call.args.push_back(std::move(*nested));
      } else {
        call.args.push_back(ZV_TRY(value_operand()));
      }
    } while (eat(TokenKind::Comma));
    ZV_TRY(expect(TokenKind::RParen));
  }
  return ValueExpr(ValueExpr::Call(std::move(call)));
}

bool Parser::at_geometry_constructor() const {
  static const WordSet kWords(kGeometryConstructors);
  return constructor_word_called(*this, kWords);
}

QlResult<ValueExpr> Parser::write_value() {
  std::optional<ValueExpr> call = ZV_TRY(pgcrypto_call());
  if (call) return std::move(*call);
  if (!at_geometry_constructor()) return value_operand();
  GeoArg shape = ZV_TRY(geometry_arg());
  if (srid_mark == 0) return std::unexpected(QlError::unsupported(kShapeWithoutSrid));
  return ValueExpr(ValueExpr::Geo(std::move(shape)));
}

QlResult<std::optional<ValueExpr>> Parser::constant_item() {
  std::optional<ValueExpr> call = ZV_TRY(pgcrypto_call());
  if (call) return call;
  const Token& t = peek();
  std::optional<ValueExpr> item;
  switch (t.kind) {
    case TokenKind::StringLit:
      item = ValueExpr(ValueExpr::Str{t.text.str()});
      break;
    case TokenKind::Number:
      item = number_literal(t);
      break;
    case TokenKind::Param:
      item = ValueExpr(ValueExpr::Param{t.index});
      break;
    default:
      return std::nullopt;
  }
  advance();
  return item;
}

}  // namespace zorvial::lang
