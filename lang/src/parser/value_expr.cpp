/*
 * Turns one value operand into a ValueExpr and supplies the exact whole-number arithmetic behind
 * its numbers. value_operand looks at the next token: a minus sign or a bracketed SELECT makes it
 * call itself for the inner operand, and a literal or parameter is built in place. Numbers pass
 * through number_literal and, under a minus, negate_number, which keep a double beside an optional
 * WholeNumber. WholeNumber holds a sign and a u64 magnitude, so it covers both the int64_t and the
 * uint64_t range; its conversions return empty where the target type cannot hold the value.
 */
#include "lang/src/parser/value_expr.h"

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/parser/parser.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// 2^63, the magnitude of INT64_MIN, which is one more than INT64_MAX.
constexpr uint64_t kValueExprI64MinMagnitude = uint64_t{1} << 63;

}  // namespace

// Zero stays non-negative, because compare and as_u64 go by the sign flag first and would tell a
// negative zero from zero. A magnitude of exactly 2^63 can still be negated, giving INT64_MIN;
// 2^63 + 1 yields empty.
std::optional<WholeNumber> WholeNumber::negated() const {
  if (magnitude == 0) return WholeNumber{};
  if (negative) return WholeNumber{false, magnitude};
  if (magnitude > kValueExprI64MinMagnitude) return std::nullopt;
  return WholeNumber{true, magnitude};
}

std::optional<int64_t> WholeNumber::as_i64() const {
  if (negative) {
    // 2^63 does not fit in int64_t before the minus is applied, so it has its own case. The rest
    // relies on a negative magnitude being at most 2^63, which negated ensures.
    return magnitude == kValueExprI64MinMagnitude ? INT64_MIN : -static_cast<int64_t>(magnitude);
  }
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
  // Among negatives the larger magnitude is the smaller number. For -5 and -3, 5 < 3 is false, the
  // flip makes it true, and the result is -1.
  bool below = magnitude < other.magnitude;
  if (negative) below = !below;
  return below ? -1 : 1;
}

// ScalarSubquery and CallExpr hold ValueExprs of their own, so copying or destroying a value walks
// the whole tree below it. The noexcept moves let a std::vector of values grow by moving them
// instead of copying.
ValueExpr::ValueExpr(const ValueExpr&) = default;
ValueExpr::ValueExpr(ValueExpr&&) noexcept = default;
ValueExpr& ValueExpr::operator=(const ValueExpr&) = default;
ValueExpr& ValueExpr::operator=(ValueExpr&&) noexcept = default;
ValueExpr::~ValueExpr() = default;

bool ValueExpr::operator==(const ValueExpr& other) const { return value == other.value; }

void ValueExpr::debug(DebugFmt& f) const {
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
  ValueExpr::Num num{token.number.value, token.number.integer, std::nullopt};
  // An integer too large for u64 has no exact value and keeps just its double, as
  // 18446744073709551616 does.
  if (token.number.integer && token.number.exact) {
    num.exact = WholeNumber{false, *token.number.exact};
  }
  return num;
}

ValueExpr::Num negate_number(const ValueExpr::Num& num) {
  ValueExpr::Num negated{-num.value, num.integer, std::nullopt};
  // If the negated magnitude does not fit, exact ends up empty while the double and the integer
  // flag remain. That happens for -9223372036854775809.
  if (num.exact) negated.exact = num.exact->negated();
  return negated;
}

// A value operand: a literal, a parameter, NULL, TRUE, FALSE, a negated number or a scalar
// subquery by key; a literal's `::type` suffixes are read after it and leave the value as it is.
QlResult<ValueExpr> Parser::value_operand() {
  Level level(*this);
  // Minus signs and subquery keys both recurse through this function, so the nesting check comes
  // before any token is read.
  if (!level.ok()) return std::unexpected(level.error());

  if (at(TokenKind::Minus)) {
    advance();
    // The inner operand includes its cast suffix, so `-5::int` reads `5::int` and then negates it.
    // Signs may repeat: `- -5` gives 5.
    ValueExpr operand = ZV_TRY(value_operand());
    const auto* num = operand.get_if<ValueExpr::Num>();
    if (num == nullptr) {
      return std::unexpected(QlError::unsupported(
          str_cat("unary minus applies to a number, not to ", debug_text(operand))));
    }
    return negate_number(*num);
  }

  // Two tokens of lookahead are needed; a `(` without SELECT behind it falls through to the error
  // for an unexpected token.
  if (at(TokenKind::LParen) && keyword_at(1, "SELECT")) {
    advance();
    advance();
    ScalarSubquery subquery{"", "", ValueExpr::Null{}};
    subquery.column = ZV_TRY(name());
    ZV_TRY(expect_keyword("FROM"));
    subquery.table = ZV_TRY(table_name());
    ZV_TRY(expect_keyword("WHERE"));
    std::string key_column = ZV_TRY(name());
    // The subquery stores no key column, so a different column has to be refused here or it would
    // be lost without notice.
    if (key_column != "_key") {
      return std::unexpected(
          QlError::unsupported("a scalar subquery reads ONE row by key: write `WHERE _key = ...`"));
    }
    ZV_TRY(expect(TokenKind::Eq));
    // The key is an operand in its own right: a literal, a parameter or another subquery by key.
    subquery.key = ZV_TRY(value_operand());
    ZV_TRY(expect(TokenKind::RParen));
    return ValueExpr(Box<ScalarSubquery>(std::move(subquery)));
  }

  const Token& token = peek();
  // Built in the result, which is returned as it stands.
  QlResult<ValueExpr> literal(std::in_place, ValueExpr::Null{});
  switch (token.kind) {
    case TokenKind::Ident:
      if (token.is_keyword("FALSE")) {
        literal->value.emplace<ValueExpr::Bool>(false);
      } else if (token.is_keyword("TRUE")) {
        literal->value.emplace<ValueExpr::Bool>(true);
      } else if (!token.is_keyword("NULL")) {  // NULL: the result holds Null already
        // A word with a known refusal gets that message before the general one.
        if (auto refusal = refuse_word(*token.keyword())) return std::unexpected(*refusal);
        return std::unexpected(
            syntax_here(str_cat("expected a literal or a parameter, found `", token.text, "`")));
      }
      break;
    case TokenKind::StringLit:
      literal->value.emplace<ValueExpr::Str>(token.text.str());
      break;
    case TokenKind::Number:
      *literal = number_literal(token);
      break;
    case TokenKind::Param:
      literal->value.emplace<ValueExpr::Param>(token.index);
      break;
    default:
      return std::unexpected(
          syntax_here(str_cat("expected a literal or a parameter, found `", token.to_text(), "`")));
  }
  // Runs after the switch so that the error branches still have the cursor on the offending token,
  // which syntax_here reports. `token` refers to the token at the cursor and is not used past this
  // point.
  advance();
  ZV_TRY(cast_suffix(&*literal));
  return literal;
}

}  // namespace zorvial::lang
