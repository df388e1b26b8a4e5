#include "lang/src/syntax/lexer/lexer.h"

#include <charconv>
#include <limits>
#include <utility>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

namespace {

constexpr bool lex_is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr bool lex_is_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Bytes that start an identifier: an ASCII letter, `_`, or any byte of 0x80 or above.
constexpr bool lex_starts_ident(unsigned char c) {
  return lex_is_letter(c) || c == '_' || c >= 0x80;
}

constexpr bool lex_continues_ident(unsigned char c) {
  return lex_starts_ident(c) || lex_is_digit(c);
}

// The class bits of every byte, so the scan tests a byte with one load.
constexpr uint8_t kLexSpace = 1;        // whitespace (not vertical tab)
constexpr uint8_t kLexIdentStart = 2;   // lex_starts_ident
constexpr uint8_t kLexIdentInside = 4;  // lex_continues_ident

constexpr uint8_t kLexSingle = 8;  // always a token of one byte, its kind in `single`

struct LexClasses {
  uint8_t of[256] = {};
  TokenKind single[256] = {};
  constexpr LexClasses() {
    for (int c = 0; c < 256; ++c) {
      const auto b = static_cast<unsigned char>(c);
      if (b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ') of[c] |= kLexSpace;
      if (lex_starts_ident(b)) of[c] |= kLexIdentStart;
      if (lex_continues_ident(b)) of[c] |= kLexIdentInside;
    }
    // Bytes that begin no longer token (`.` may begin a number and `/` a comment: not here).
    const std::pair<char, TokenKind> singles[] = {
        {'*', TokenKind::Star},   {',', TokenKind::Comma},    {';', TokenKind::Semicolon},
        {'(', TokenKind::LParen}, {')', TokenKind::RParen},   {'{', TokenKind::LBrace},
        {'}', TokenKind::RBrace}, {'[', TokenKind::LBracket}, {']', TokenKind::RBracket},
        {'=', TokenKind::Eq},     {'+', TokenKind::Plus},     {'%', TokenKind::Percent},
        {'^', TokenKind::Caret},  {'~', TokenKind::Tilde},    {'?', TokenKind::Question}};
    for (const auto& [byte, kind] : singles) {
      of[static_cast<unsigned char>(byte)] |= kLexSingle;
      single[static_cast<unsigned char>(byte)] = kind;
    }
  }
};

constexpr LexClasses kLexClasses;

// The position of the first byte at or after `q` that continues no identifier, or the length:
// the bound is tested once for four bytes while four remain.
[[gnu::always_inline]] inline size_t lex_ident_end(std::string_view text, size_t q) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  auto inside = [&](size_t i) { return (kLexClasses.of[bytes[i]] & kLexIdentInside) != 0; };
  for (; q + 4 <= n; q += 4) {
    if (!inside(q)) return q;
    if (!inside(q + 1)) return q + 1;
    if (!inside(q + 2)) return q + 2;
    if (!inside(q + 3)) return q + 3;
  }
  while (q < n && inside(q)) ++q;
  return q;
}

// The length of the valid UTF-8 character at `p`, or 0 when the bytes there are not one.
size_t lex_utf8_char(std::string_view s, size_t p) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = at(p);
  if (c < 0x80) return 1;
  size_t len;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (p + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    unsigned char cc = at(p + i);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;  // overlong
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;                            // surrogate
  if (cp > 0x10FFFF) return 0;
  return len;
}

// A quoted identifier or a string literal from the opening `quote` at `start`: the content with
// doubled quotes undone, and the position after the closing quote. Content without a doubled
// quote is a view of the text; only the rare content with one is copied.
QlResult<size_t> lex_quoted(std::string_view text, size_t start, char quote, TokenText& out,
                            const char* unterminated) {
  size_t p = start + 1;
  size_t run = p;         // the first byte not yet appended: content is appended a run at a time
  std::string unescaped;  // used once a doubled quote is met
  bool doubled = false;
  while (true) {
    if (p >= text.size()) return std::unexpected(QlError::syntax(unterminated, start));
    const auto c = static_cast<unsigned char>(text[p]);
    if (c == static_cast<unsigned char>(quote)) {
      if (p + 1 < text.size() && text[p + 1] == quote) {
        unescaped.append(text.data() + run, p - run);
        unescaped.push_back(quote);
        doubled = true;
        p += 2;
        run = p;
        continue;
      }
      if (doubled) {
        unescaped.append(text.data() + run, p - run);
        out = std::move(unescaped);
      } else {
        out.borrow(text.substr(start + 1, p - start - 1));
      }
      return p + 1;
    }
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t len = lex_utf8_char(text, p);
    if (len == 0) return std::unexpected(QlError::syntax("statement text is not UTF-8", start));
    p += len;
  }
}

// The position of the first byte after the decimal exponent digits at `p`, or `p` itself when
// no exponent is there (an `e` or `E`, an optional sign, at least one digit).
size_t lex_exponent_end(std::string_view text, size_t p) {
  if (p >= text.size() || (text[p] != 'e' && text[p] != 'E')) return p;
  size_t q = p + 1;
  if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
  if (q >= text.size() || !lex_is_digit(static_cast<unsigned char>(text[q]))) return p;
  while (q < text.size() && lex_is_digit(static_cast<unsigned char>(text[q]))) ++q;
  return q;
}

// Whether a literal the conversion finds out of range is beyond the largest double (rather than
// below the smallest): its decimal magnitude (the place of its first nonzero digit, moved by the
// exponent) is positive.
bool lex_overflows(std::string_view literal) {
  int64_t place = 0;  // digits before the point, after leading zeros; negative: zeros after it
  bool seen_nonzero = false, after_point = false;
  size_t i = 0;
  for (; i < literal.size(); ++i) {
    char c = literal[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (c == 'e' || c == 'E') break;
    if (!seen_nonzero) {
      if (c == '0') {
        if (after_point) --place;
        continue;
      }
      seen_nonzero = true;
    }
    if (!after_point) ++place;
  }
  int64_t exponent = 0;
  bool negative = false;
  if (i < literal.size()) {
    ++i;
    if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
    for (; i < literal.size(); ++i) {
      exponent = exponent * 10 + (literal[i] - '0');
      if (exponent > 1'000'000'000) exponent = 1'000'000'000;
    }
  }
  return place + (negative ? -exponent : exponent) > 0;
}

// The Number literal at `start` written into `out` (kind, offset and value); the position after
// it. `lex_number` and the scan share it, so the scan builds the token in place.
QlResult<size_t> lex_number_into(std::string_view text, size_t start, Token& out) {
  size_t p = start;
  bool integer = true;
  while (p < text.size() && lex_is_digit(static_cast<unsigned char>(text[p]))) ++p;
  if (p < text.size() && text[p] == '.') {
    integer = false;
    ++p;
    while (p < text.size() && lex_is_digit(static_cast<unsigned char>(text[p]))) ++p;
  }
  size_t exponent_end = lex_exponent_end(text, p);
  if (exponent_end != p) {
    integer = false;
    p = exponent_end;
  }
  std::string_view literal = text.substr(start, p - start);

  out.kind = TokenKind::Number;
  out.offset = start;
  out.number.integer = integer;
  if (integer) {
    uint64_t exact = 0;
    bool fits = true;
    for (char c : literal) {
      if (__builtin_mul_overflow(exact, uint64_t{10}, &exact) ||
          __builtin_add_overflow(exact, static_cast<uint64_t>(c - '0'), &exact)) {
        fits = false;
        break;
      }
    }
    if (fits) {
      // The conversion of a 64-bit integer rounds to nearest, as reading its digits does.
      out.number.exact = exact;
      out.number.value = static_cast<double>(exact);
      return p;
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (ec == std::errc::result_out_of_range) {
    value = lex_overflows(literal) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != literal.data() + literal.size()) {
    return std::unexpected(QlError::syntax("number literal is out of range", start));
  }
  out.number.value = value;
  return p;
}

}  // namespace

QlResult<LexedNumber> lex_number(std::string_view text, size_t start) {
  LexedNumber out{Token::of(TokenKind::Number), start};
  out.end = ZV_TRY(lex_number_into(text, start, out.token));
  return out;
}

QlResult<std::vector<Token>> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  ZV_TRY(tokenize_into(text, tokens));
  return tokens;
}

QlResult<void> tokenize_into(std::string_view text, std::vector<Token>& tokens) {
  LexFacts facts;
  return tokenize_into(text, tokens, facts);
}

[[gnu::flatten]] QlResult<void> tokenize_into(std::string_view text, std::vector<Token>& tokens,
                                              LexFacts& facts) {
  tokens.clear();
  // Statements average three bytes or more per token with their spacing; a denser text grows
  // the vector.
  tokens.reserve(text.size() / 3 + 2);
  const size_t n = text.size();
  auto byte = [&](size_t i) -> int {
    return i < n ? static_cast<unsigned char>(text[i]) : -1;  // -1: past the end
  };
  size_t p = 0;
  while (p < n) {
    const unsigned char c = static_cast<unsigned char>(text[p]);
    const uint8_t byte_class = kLexClasses.of[c];
    const size_t start = p;
    // 1. Whitespace (not vertical tab).
    if (byte_class & kLexSpace) {
      ++p;
      continue;
    }
    // Punctuation of one byte (of step 9), tested early: these bytes start no other token.
    if (byte_class & kLexSingle) {
      Token& t = tokens.emplace_back();
      t.kind = kLexClasses.single[c];
      t.offset = start;
      ++p;
      continue;
    }
    // 8. Identifier, the most common token, tested early: its first bytes start no other token.
    if (byte_class & kLexIdentStart) {
      const size_t q = lex_ident_end(text, p + 1);
      Token& t = tokens.emplace_back();
      t.kind = TokenKind::Ident;
      t.text.borrow(text.substr(p, q - p));
      t.offset = start;
      if (q - p == 11 && t.is_keyword("GRAPH_TABLE")) facts.graph_table_word = true;
      p = q;
      continue;
    }
    // 2, 3. Quoted identifier and string literal.
    if (c == '"' || c == '\'') {
      Token& t = tokens.emplace_back();
      t.kind = c == '"' ? TokenKind::QuotedIdent : TokenKind::StringLit;
      t.offset = start;
      auto end =
          lex_quoted(text, start, static_cast<char>(c), t.text,
                     c == '"' ? "unterminated quoted identifier" : "unterminated string literal");
      if (!end) return std::unexpected(std::move(end.error()));
      p = *end;
      continue;
    }
    // 4. Parameter.
    if (c == '$') {
      size_t q = p + 1;
      uint64_t index = 0;
      bool overflow = false;
      while (q < n && lex_is_digit(static_cast<unsigned char>(text[q]))) {
        uint64_t digit = static_cast<uint64_t>(text[q] - '0');
        if (index > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
        if (!overflow) index = index * 10 + digit;
        ++q;
      }
      if (q == p + 1)
        return std::unexpected(QlError::syntax("`$` must be followed by a digit", start));
      if (overflow)
        return std::unexpected(QlError::syntax("parameter number is out of range", start));
      if (index == 0)
        return std::unexpected(QlError::syntax("parameters are numbered from $1", start));
      Token& t = tokens.emplace_back();
      t.kind = TokenKind::Param;
      t.index = index;
      t.offset = start;
      if (index > facts.highest_param) facts.highest_param = index;
      p = q;
      continue;
    }
    // 5. Line comment.
    if (c == '-' && byte(p + 1) == '-') {
      size_t nl = text.find('\n', p + 2);
      p = nl == std::string_view::npos ? n : nl;
      continue;
    }
    // 6. Block comment: the closing `*/` is searched from the byte after the opening `/*`'s
    // `/` plus one, so `/*/` does not close itself.
    if (c == '/' && byte(p + 1) == '*') {
      size_t close = n - p < 4 ? std::string_view::npos : text.find("*/", p + 2);
      if (close == std::string_view::npos)
        return std::unexpected(QlError::syntax("unterminated block comment", start));
      p = close + 2;
      continue;
    }
    // 7. Number. Digits alone, the common literal, are read here when fewer than 20 (so the
    // value fits 64 bits) and no `.`, `e` or `E` follows; `lex_number_into` reads the rest.
    if (lex_is_digit(c)) {
      size_t q = p;
      uint64_t exact = 0;
      const size_t digits_end = n - p < 19 ? n : p + 19;
      for (unsigned digit;
           q < digits_end && (digit = static_cast<unsigned char>(text[q]) - '0') <= 9; ++q)
        exact = exact * 10 + digit;
      const int after = byte(q);
      if (!(after >= '0' && after <= '9') && after != '.' && after != 'e' && after != 'E') {
        Token& t = tokens.emplace_back();
        t.kind = TokenKind::Number;
        t.offset = start;
        t.number.integer = true;
        t.number.exact = exact;
        t.number.value = static_cast<double>(exact);
        p = q;
        continue;
      }
    }
    if (lex_is_digit(c) || (c == '.' && byte(p + 1) >= '0' && byte(p + 1) <= '9')) {
      p = ZV_TRY(lex_number_into(text, p, tokens.emplace_back()));
      continue;
    }
    // 9. Operators and punctuation, longest match over three bytes.
    const int c1 = byte(p + 1), c2 = byte(p + 2);
    TokenKind kind;
    size_t len = 1;
    switch (c) {
      case '<':
        if (c2 == '>' && (c1 == '=' || c1 == '-' || c1 == '#' || c1 == '+')) {
          len = 3;
          kind = c1 == '='   ? TokenKind::LtEqGt
                 : c1 == '-' ? TokenKind::LtMinusGt
                 : c1 == '#' ? TokenKind::LtHashGt
                             : TokenKind::LtPlusGt;
        } else if (c1 == '=') {
          len = 2;
          kind = TokenKind::LtEq;
        } else if (c1 == '>') {
          len = 2;
          kind = TokenKind::NotEq;
        } else if (c1 == '-') {
          len = 2;
          kind = TokenKind::LtMinus;
        } else {
          kind = TokenKind::Lt;
        }
        break;
      case '-':
        if (c1 == '>' && c2 == '>') {
          len = 3;
          kind = TokenKind::ArrowText;
        } else if (c1 == '>') {
          len = 2;
          kind = TokenKind::Arrow;
        } else {
          kind = TokenKind::Minus;
        }
        break;
      case '#':
        if (c1 != '>') return std::unexpected(QlError::syntax("unexpected character `#`", start));
        len = c2 == '>' ? 3 : 2;
        kind = c2 == '>' ? TokenKind::HashGtGt : TokenKind::HashGt;
        break;
      case '@':
        if (c1 == '@') {
          kind = TokenKind::AtAt;
        } else if (c1 == '>') {
          kind = TokenKind::AtGt;
        } else {
          return std::unexpected(QlError::syntax("unexpected character `@`", start));
        }
        len = 2;
        break;
      case '!':
        if (c1 == '=') {
          len = 2;
          kind = TokenKind::NotEq;
        } else {
          kind = TokenKind::Bang;
        }
        break;
      case '>':
        len = c1 == '=' ? 2 : 1;
        kind = c1 == '=' ? TokenKind::GtEq : TokenKind::Gt;
        break;
      case ':':
        len = c1 == ':' ? 2 : 1;
        kind = c1 == ':' ? TokenKind::DoubleColon : TokenKind::Colon;
        break;
      case '|':
        len = c1 == '|' ? 2 : 1;
        kind = c1 == '|' ? TokenKind::Concat : TokenKind::Pipe;
        break;
      case '&':
        len = c1 == '&' ? 2 : 1;
        kind = c1 == '&' ? TokenKind::AmpAmp : TokenKind::Amp;
        break;
      case '.':
        kind = TokenKind::Dot;
        break;
      case '/':
        kind = TokenKind::Slash;
        break;
      default:
        return std::unexpected(QlError::syntax(
            kernel::str_cat("unexpected character `", static_cast<char>(c), "`"), start));
    }
    Token& t = tokens.emplace_back();
    t.kind = kind;
    t.offset = start;
    p += len;
  }
  Token& end = tokens.emplace_back();
  end.kind = TokenKind::End;
  end.offset = n;
  return {};
}

}  // namespace zorvial::lang
