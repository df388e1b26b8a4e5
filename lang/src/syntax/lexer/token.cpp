/*
 * Gives tokens their readable form and compares them by value. Token::to_text builds the kinds
 * with a payload from the token's own fields and leaves every other kind to the fixed table in
 * token_kind_text; a number without an exact integer goes through number_text. Equality follows
 * the same split, looking at the payload where a kind has one and at the kind alone otherwise. No
 * state is kept between calls.
 */
#include "lang/src/syntax/lexer/token.h"

#include <charconv>
#include <cmath>

#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

// The views point at string literals, so they stay valid for the whole run. The switch has no
// default, which lets a compiler warn when a new kind lacks its text.
std::string_view token_kind_text(TokenKind kind) {
  switch (kind) {
    case TokenKind::Ident:
      return "identifier";
    case TokenKind::QuotedIdent:
      return "quoted identifier";
    case TokenKind::StringLit:
      return "string literal";
    case TokenKind::Number:
      return "number";
    case TokenKind::Param:
      return "parameter";
    case TokenKind::Star:
      return "*";
    case TokenKind::Comma:
      return ",";
    case TokenKind::Dot:
      return ".";
    case TokenKind::Semicolon:
      return ";";
    case TokenKind::LParen:
      return "(";
    case TokenKind::RParen:
      return ")";
    case TokenKind::LBrace:
      return "{";
    case TokenKind::RBrace:
      return "}";
    case TokenKind::LBracket:
      return "[";
    case TokenKind::RBracket:
      return "]";
    case TokenKind::Colon:
      return ":";
    case TokenKind::DoubleColon:
      return "::";
    case TokenKind::Eq:
      return "=";
    case TokenKind::NotEq:
      // The lexer gives `!=` this kind too, so a token written `!=` reads back as `<>`.
      return "<>";
    case TokenKind::Lt:
      return "<";
    case TokenKind::LtEq:
      return "<=";
    case TokenKind::Gt:
      return ">";
    case TokenKind::GtEq:
      return ">=";
    case TokenKind::Plus:
      return "+";
    case TokenKind::Minus:
      return "-";
    case TokenKind::Slash:
      return "/";
    case TokenKind::Percent:
      return "%";
    case TokenKind::Caret:
      return "^";
    case TokenKind::Concat:
      return "||";
    case TokenKind::Pipe:
      return "|";
    case TokenKind::Amp:
      return "&";
    case TokenKind::AmpAmp:
      return "&&";
    case TokenKind::AtAt:
      return "@@";
    case TokenKind::AtGt:
      return "@>";
    case TokenKind::LtEqGt:
      return "<=>";
    case TokenKind::LtMinusGt:
      return "<->";
    case TokenKind::LtHashGt:
      return "<#>";
    case TokenKind::LtPlusGt:
      return "<+>";
    case TokenKind::Arrow:
      return "->";
    case TokenKind::ArrowText:
      return "->>";
    case TokenKind::HashGt:
      return "#>";
    case TokenKind::HashGtGt:
      return "#>>";
    case TokenKind::LtMinus:
      return "<-";
    case TokenKind::Tilde:
      return "~";
    case TokenKind::Question:
      return "?";
    case TokenKind::Bang:
      return "!";
    case TokenKind::End:
      return "end of statement";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

bool is_refused_sql_operator(TokenKind kind) {
  switch (kind) {
    case TokenKind::AmpAmp:
    case TokenKind::AtGt:
    case TokenKind::LtPlusGt:
    case TokenKind::Arrow:
    case TokenKind::ArrowText:
    case TokenKind::HashGt:
    case TokenKind::HashGtGt:
    case TokenKind::Tilde:
      return true;
    // A kind added to the enum counts as not refused until it is listed above.
    default:
      return false;
  }
}

std::optional<std::string> Token::keyword() const {
  if (kind != TokenKind::Ident) return std::nullopt;
  // Upper-cases a copy, because the token's view may point into the statement's own text.
  std::string upper(text.view());
  for (char& c : upper) c = ascii_upper(c);
  return upper;
}

std::string number_text(double value) {
  // Taken before the conversion, so a NaN prints without any sign.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The fixed format's shortest round-trip form: digits, never an exponent. A double's fixed
  // form is at most 309 integer digits, or a fraction of at most 1074 digits after "0.".
  char buf[1100];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  // to_chars writes no terminating zero, so the string is cut at the returned end.
  return std::string(buf, end);
}

std::string Token::to_text() const {
  switch (kind) {
    case TokenKind::Ident:
      return text.str();
    case TokenKind::QuotedIdent:
      return kernel::str_cat('"', text.view(), '"');
    case TokenKind::StringLit:
      return kernel::str_cat('\'', text.view(), '\'');
    case TokenKind::Number:
      // 18446744073709551615 still fits 64 bits and prints digit for digit, though its double is
      // rounded up by one. One more overflows, leaves `exact` empty and prints from the double.
      if (number.integer && number.exact) return kernel::str_cat(*number.exact);
      return number_text(number.value);
    case TokenKind::Param:
      return kernel::str_cat('$', index);
    default:
      return std::string(token_kind_text(kind));
  }
}

bool Token::operator==(const Token& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case TokenKind::Ident:
    case TokenKind::QuotedIdent:
    case TokenKind::StringLit:
      return text == other.text;
    case TokenKind::Number:
      // 9007199254740992 and 9007199254740993 share one double, and only `exact` tells them apart.
      // `1` and `1.0` differ by the integer flag. Two integers too large for 64 bits both have an
      // empty `exact`, so their doubles decide.
      return number.value == other.number.value && number.integer == other.number.integer &&
             (!number.integer || number.exact == other.number.exact);
    case TokenKind::Param:
      return index == other.index;
    default:
      return true;
  }
}

}  // namespace zorvial::lang
