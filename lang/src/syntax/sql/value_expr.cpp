/*
 * Holds the plain values of the SQL syntax: exact whole numbers, their debug form, and the parser
 * methods that read them from tokens. value_operand wraps value_operand_into, which writes into a
 * caller's ValueExpr and calls itself for a minus sign and, through scalar_subquery_into, for a
 * subquery's key. Numbers carry a floating value and, where available, an exact sign and
 * magnitude, and negation has to keep the two in step. The methods share the token cursor and
 * cast_mark, which records whether a literal had a cast.
 */
#include "lang/src/syntax/sql/value_expr.h"

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/expr_level.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

constexpr uint64_t kValueExprI64MinMagnitude = uint64_t{1} << 63;

// The cast mark a literal without `::` suffixes leaves (cast_suffix's "none").
constexpr uint8_t kValueCastNone = 2;

}  // namespace

std::optional<WholeNumber> WholeNumber::negated() const {
  // Zero is handled apart because compare looks at the sign first: a zero marked negative would
  // sort below plain zero.
  if (magnitude == 0) return WholeNumber{};
  if (negative) return WholeNumber{false, magnitude};
  // The range is lopsided: positive values use all 64 bits, negative ones stop at -2^63. So
  // 9223372036854775808 can be negated and 9223372036854775809 cannot.
  if (magnitude > kValueExprI64MinMagnitude) return std::nullopt;
  return WholeNumber{true, magnitude};
}

std::optional<int64_t> WholeNumber::as_i64() const {
  if (negative) {
    // A magnitude of 2^63 has no positive int64_t, so this one value is returned directly instead
    // of being cast and negated.
    return magnitude == kValueExprI64MinMagnitude ? INT64_MIN : -static_cast<int64_t>(magnitude);
  }
  // From 2^63 upwards the value may still fit as_u64, but not a signed integer.
  if (magnitude >= kValueExprI64MinMagnitude) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::optional<uint64_t> WholeNumber::as_u64() const {
  if (negative) return std::nullopt;
  return magnitude;
}

int WholeNumber::compare(const WholeNumber& other) const {
  if (negative != other.negative) return negative ? -1 : 1;
  if (magnitude == other.magnitude) return 0;
  bool below = magnitude < other.magnitude;
  // Among negatives the larger magnitude is the smaller number: for -5 against -3, `5 < 3` is
  // false, the flip makes it true, and the result is -1.
  if (negative) below = !below;
  return below ? -1 : 1;
}

ValueExpr::ValueExpr(const ValueExpr&) = default;
ValueExpr::ValueExpr(ValueExpr&&) noexcept = default;
ValueExpr& ValueExpr::operator=(const ValueExpr&) = default;
ValueExpr& ValueExpr::operator=(ValueExpr&&) noexcept = default;
ValueExpr::~ValueExpr() = default;

bool ValueExpr::operator==(const ValueExpr& other) const { return value == other.value; }

void ValueExpr::debug(DebugFmt& f) const {
  // The last branch has no type test of its own, so an alternative added to the variant without
  // its own branch would be handled as a Call.
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Null>) {
          f.text("Null");
        } else if constexpr (std::is_same_v<T, Bool>) {
          f.tuple("Bool", [&](DebugFmt& in) { debug_bool(in, alt.value); });
        } else if constexpr (std::is_same_v<T, Num>) {
          f.tuple("Num", [&](DebugFmt& in) { debug_float(in, alt.value); });
        } else if constexpr (std::is_same_v<T, Str>) {
          f.tuple("Str", [&](DebugFmt& in) { in.quoted(alt.text); });
        } else if constexpr (std::is_same_v<T, Param>) {
          f.tuple("Param", [&](DebugFmt& in) { in.number(alt.index); });
        } else if constexpr (std::is_same_v<T, Subquery>) {
          f.tuple("Subquery", [&](DebugFmt& in) { alt->debug(in); });
        } else if constexpr (std::is_same_v<T, Geo>) {
          f.tuple("Geo", [&](DebugFmt& in) { alt->debug(in); });
        } else {
          f.tuple("Call", [&](DebugFmt& in) { alt->debug(in); });
        }
      },
      value);
}

void ScalarSubquery::debug(DebugFmt& f) const {
  f.begin_struct("ScalarSubquery");
  f.field("column", [&](DebugFmt& in) { in.quoted(column); });
  f.field("table", [&](DebugFmt& in) { in.quoted(table); });
  f.field("key", [&](DebugFmt& in) { key.debug(in); });
  f.end_struct();
}

void CallExpr::debug(DebugFmt& f) const {
  f.begin_struct("CallExpr");
  f.field("name", [&](DebugFmt& in) { in.quoted(name); });
  f.field("args", [&](DebugFmt& in) {
    debug_list(in, args, [](DebugFmt& item_f, const ValueExpr& v) { v.debug(item_f); });
  });
  f.end_struct();
}

ValueExpr number_literal(const Token& token) {
  // Null is only a placeholder, which number_literal_into replaces.
  ValueExpr out(ValueExpr::Null{});
  number_literal_into(token, out);
  return out;
}

// Field by field in place: a Num assembled elsewhere and copied in whole would read its parts
// back with wider loads than they were written with, which stalls until the writes are done.
void number_literal_into(const Token& token, ValueExpr& out) {
  // The sign is stored as non-negative because a minus is a token of its own. The exact part is
  // set only for an integer literal whose token has an exact magnitude; otherwise the floating
  // value stands alone. No token is consumed.
  ValueExpr::Num& num = out.value.emplace<ValueExpr::Num>();
  num.value = token.number.value;
  num.integer = token.number.integer;
  if (token.number.integer && token.number.exact)
    num.exact.emplace(WholeNumber{false, *token.number.exact});
}

ValueExpr::Num negate_number(const ValueExpr::Num& num) {
  // The exact part starts empty and stays so when the negated number does not fit.
  // -9223372036854775809 thus keeps its floating value and its integer mark, but has no exact
  // form.
  ValueExpr::Num negated{-num.value, num.integer, std::nullopt};
  if (num.exact) negated.exact = num.exact->negated();
  return negated;
}

// A value operand: a literal, a parameter, NULL, TRUE, FALSE, a negated number or a scalar
// subquery by key; a literal's `::type` suffixes are read after it and leave the value as it is.
QlResult<ValueExpr> Parser::value_operand() {
  // Built in the result, which is returned as it stands.
  QlResult<ValueExpr> result(std::in_place, ValueExpr::Null{});
  QlResult<void> read = value_operand_into(*result);
  // A failed read may have left a partial value in the result, so only the error is passed on.
  if (!read) return std::unexpected(std::move(read.error()));
  return result;
}

QlResult<void> Parser::value_operand_into(ValueExpr& out) {
  // Taken before any token is read: minus signs and subquery keys re-enter this function, and each
  // entry has to pass the same check.
  ExprLevel level(*this);
  if (!level.ok()) return std::unexpected(level.error());

  const Token& token = peek();
  switch (token.kind) {
    case TokenKind::Ident:
      if (token.is_keyword("FALSE")) {
        out.value.emplace<ValueExpr::Bool>(false);
      } else if (token.is_keyword("TRUE")) {
        out.value.emplace<ValueExpr::Bool>(true);
      } else if (token.is_keyword("NULL")) {
        out.value.emplace<ValueExpr::Null>();
      } else {
        // refuse_word gets the first say on a word that is no literal; the general syntax error is
        // used only when it returns nothing.
        if (auto refusal = refuse_word(*token.keyword())) return std::unexpected(*refusal);
        return std::unexpected(
            syntax_here(str_cat("expected a literal or a parameter, found `", token.text, "`")));
      }
      break;
    case TokenKind::StringLit:
      out.value.emplace<ValueExpr::Str>(token.text.str());
      break;
    case TokenKind::Number: {
      ValueExpr::Num& num =
          out.value.emplace<ValueExpr::Num>(token.number.value, token.number.integer, std::nullopt);
      if (token.number.integer && token.number.exact) {
        num.exact = WholeNumber{false, *token.number.exact};
      }
      break;
    }
    case TokenKind::Param:
      out.value.emplace<ValueExpr::Param>(token.index);
      break;
    case TokenKind::Minus: {
      advance();
      // The inner call consumes the operand and any `::type` after it, which is why this case
      // returns without reaching the shared advance below. In `- -5` the inner call yields -5 and
      // the outer one turns it back into 5.
      ZV_TRY(value_operand_into(out));
      const auto* num = out.get_if<ValueExpr::Num>();
      if (num == nullptr) {
        return std::unexpected(QlError::unsupported(
            str_cat("unary minus applies to a number, not to ", debug_text(out))));
      }
      // num points into out, so the negated copy must be complete before out.value is overwritten.
      // negate_number returns a new Num, which gives that order.
      out.value = negate_number(*num);
      return {};
    }
    case TokenKind::LParen:
      // The subquery reader consumes everything through its own `)`, so this path skips the shared
      // advance and the cast check. Any other parenthesis falls through to the syntax error.
      if (keyword_at(1, "SELECT")) return scalar_subquery_into(out);
      [[fallthrough]];
    default:
      return std::unexpected(
          syntax_here(str_cat("expected a literal or a parameter, found `", token.to_text(), "`")));
  }
  // Reached by the single-token literals only. The mark is reset when no cast follows, so that one
  // from an earlier literal does not linger.
  advance();
  if (!at(TokenKind::DoubleColon)) {
    cast_mark = kValueCastNone;
    return {};
  }
  return cast_suffix(&out);
}

// Returns a view of token text, so the common case of one undotted name makes no copy; the view
// must not outlive the parser's tokens. With `screened` set, the refuse_at_cursor test is skipped.
// A dotted name, a quoted name holding NUL or a refused word goes to name() instead.
QlResult<std::string_view> Parser::column_name_view_full(bool screened) {
  const Token& first = peek();
  // An unquoted word never holds NUL (the lexer takes no NUL byte into one): only a quoted name
  // is searched for one.
  if (first.is_name() && peek_nth(1).kind != TokenKind::Dot &&
      (first.kind == TokenKind::Ident || first.text.find('\0') == std::string::npos) &&
      (screened || !refuse_at_cursor())) {
    advance();
    return std::string_view(first.text);
  }
  QlResult<std::string> read = name();
  if (!read) return std::unexpected(std::move(read.error()));
  // The string from name() dies on return, so the view is taken from the last token consumed. For
  // `a.b` that is `b`.
  return std::string_view(tokens[pos - 1].text);
}

// (SELECT column FROM table WHERE _key = value), from its `(`.
QlResult<void> Parser::scalar_subquery_into(ValueExpr& out) {
  // Skips `(` and SELECT, both already seen by value_operand_into, so this must not be called at
  // any other position.
  advance();
  advance();
  ScalarSubquery subquery{"", "", ValueExpr::Null{}};
  subquery.column = ZV_TRY(name());
  ZV_TRY(expect_keyword("FROM"));
  subquery.table = ZV_TRY(table_name());
  ZV_TRY(expect_keyword("WHERE"));
  std::string key_column = ZV_TRY(name());
  if (key_column != "_key") {
    return std::unexpected(
        QlError::unsupported("a scalar subquery reads ONE row by key: write `WHERE _key = ...`"));
  }
  ZV_TRY(expect(TokenKind::Eq));
  // The key is read as a full value operand, so it may be a parameter, a negated number or another
  // subquery.
  ZV_TRY(value_operand_into(subquery.key));
  ZV_TRY(expect(TokenKind::RParen));
  // The subquery is assembled in a local and moved in only after `)` has been read, so a failure
  // on the way leaves out as it was.
  out = ValueExpr(Box<ScalarSubquery>(std::move(subquery)));
  return {};
}

}  // namespace zorvial::lang
