// The row-expression grammar: the additive level (+, -, || at one precedence, left
// associative), the primaries (literals, columns, parenthesised expressions, the function table,
// INTERVAL, time anchors) and the `::` casts. The additive level counts one nesting level and
// the primaries call it back for every argument, so the two form one recursive grammar under
// the nesting limit; the operator chains are held under kMaxOperatorChain by node height.
#include <cmath>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/parser/parser.h"
#include "lang/src/parser/row_expr.h"
#include "lang/src/parser/select.h"
#include "lang/src/parser/word_set.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// `offset` is the position of the operator or `::` that would exceed the limit.
QlError row_chain_error(uint64_t offset) {
  return QlError::syntax(
      str_cat("an expression chains more than ", kMaxOperatorChain, " operators"), offset);
}

// Changes the bytes A to Z and no others, so it does not depend on the locale and leaves
// multi-byte characters intact.
std::string row_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool row_is_fractional_literal(const RowExpr& expr) {
  const auto* lit = expr.get_if<RowExpr::Lit>();
  if (lit == nullptr) return false;
  const auto* num = lit->value.get_if<ValueExpr::Num>();
  // 1.5 counts and 2.0 does not. Infinity equals its own truncation, so without the finite test it
  // would pass for a whole number.
  return num != nullptr && (!std::isfinite(num->value) || std::trunc(num->value) != num->value);
}

// A column reference and the casts after it.
QlResult<RowExpr> row_column_reference(Parser& p) {
  QlResult<std::string> column = p.name();
  if (!column) return std::unexpected(std::move(column.error()));
  QlResult<RowExpr> expr(std::in_place, RowExpr::Column{std::move(*column)});
  if (p.at(TokenKind::DoubleColon)) return p.row_casts(std::move(*expr));
  return expr;
}

// Whether `upper` names an entry of the function table; every other word is no function.
bool row_is_function_word(std::string_view upper) {
  // This list is the gate to `row_function`: a function added there must be in ROW_FUNCTION_NAMES
  // too, or its branch is not reached. The lookup expects the word in upper case.
  static const WordSet kWords(ROW_FUNCTION_NAMES);
  return kWords.find_upper(upper).has_value();
}

// Pairs an upper-case word with its function. Two words may share one, as LENGTH and CHAR_LENGTH
// do. Argument counts are not part of the table, and the list reader accepts any number, including
// none.
struct RowStrWord {
  std::string_view word;
  StrFunc func;
};

// The functions read with a plain argument list.
constexpr RowStrWord kRowListFunctions[] = {
    {"LOWER", StrFunc::Lower},     {"UPPER", StrFunc::Upper},
    {"LENGTH", StrFunc::Length},   {"CHAR_LENGTH", StrFunc::Length},
    {"CONCAT", StrFunc::Concat},   {"LEFT", StrFunc::Left},
    {"RIGHT", StrFunc::Right},     {"SPLIT_PART", StrFunc::SplitPart},
    {"REPLACE", StrFunc::Replace}, {"STARTS_WITH", StrFunc::StartsWith},
};

struct RowGeoWord {
  std::string_view word;
  GeoFunc::Kind kind;
};

// Matched against the upper-case word, so a new entry must be spelled in capitals.
constexpr RowGeoWord kRowGeoFunctions[] = {
    {"ST_X", GeoFunc::Kind::X},           {"ST_Y", GeoFunc::Kind::Y},
    {"ST_SRID", GeoFunc::Kind::Srid},     {"ST_ASTEXT", GeoFunc::Kind::AsText},
    {"ST_ASEWKT", GeoFunc::Kind::AsEwkt}, {"ST_ASBINARY", GeoFunc::Kind::AsBinary},
    {"ST_ASEWKB", GeoFunc::Kind::AsEwkb}, {"ST_ASGEOJSON", GeoFunc::Kind::AsGeoJson},
};

}  // namespace

QlResult<ByteOrder> byte_order_option(std::string_view function,
                                      const std::optional<Token>& option) {
  // Without an option the order is little-endian, the same as an explicit 'NDR'.
  if (!option) return ByteOrder::Little;
  // Letter case is ignored, so 'ndr' and 'NDR' are equal. An option that is not a quoted string
  // falls through to the refusal.
  if (option->kind == TokenKind::StringLit && option->text.size() == 3) {
    std::string order = row_lower_ascii(option->text);
    if (order == "ndr") return ByteOrder::Little;
    if (order == "xdr") return ByteOrder::Big;
  }
  return std::unexpected(QlError::unsupported(
      str_cat(function, "(g, ", option->to_text(), "): the byte order is 'NDR' or 'XDR'")));
}

QlResult<RowExpr> Parser::row_expression() {
  // Lives until the function returns, so each parenthesis or function argument that comes back
  // here holds one level for as long as it is being read.
  Level level(*this);
  if (!level.ok()) return std::unexpected(level.error());
  // Results are tested by hand rather than through ZV_TRY, which moves the value twice.
  QlResult<RowExpr> expr = row_primary();
  if (!expr) return expr;
  // The loop puts the tree built so far on the left of each new node: `a - b + c` becomes
  // Add(Sub(a, b), c). `||` has the same precedence and joins in the same left-to-right order.
  while (at(TokenKind::Plus) || at(TokenKind::Minus) || at(TokenKind::Concat)) {
    TokenKind op = peek().kind;
    // Taken before the operator is consumed, so that the chain error points at the operator.
    uint64_t op_offset = offset();
    // The left side grows by one node per turn, and this stops a long flat chain before its next
    // operand is read.
    if (expr->height + 1 > kMaxOperatorChain) return std::unexpected(row_chain_error(op_offset));
    advance();
    QlResult<RowExpr> right = row_primary();
    if (!right) return right;
    // The right side needs its own test, since parentheses, function calls or casts can make it
    // taller than the left.
    if (right->height + 1 > kMaxOperatorChain) return std::unexpected(row_chain_error(op_offset));
    // Both operands are moved into boxes before `*expr` is overwritten, because the new node has
    // to own the old tree.
    Box<RowExpr> left_box(std::move(*expr));
    Box<RowExpr> right_box(std::move(*right));
    if (op == TokenKind::Plus) {
      *expr = RowExpr(RowExpr::Add{std::move(left_box), std::move(right_box)});
    } else if (op == TokenKind::Minus) {
      *expr = RowExpr(RowExpr::Sub{std::move(left_box), std::move(right_box)});
    } else {
      *expr = RowExpr(RowExpr::Concat{std::move(left_box), std::move(right_box)});
    }
  }
  return expr;
}

QlResult<ValueExpr> Parser::row_literal() {
  if (at(TokenKind::Minus)) {
    // One level per minus sign, so a long run of signs fails at the limit.
    Level level(*this);
    if (!level.ok()) return std::unexpected(level.error());
    advance();
    // Calls itself for the operand, so `- - 3` is negated twice and yields a single number, with
    // no node for the sign.
    ValueExpr operand = ZV_TRY(row_literal());
    const auto* num = operand.get_if<ValueExpr::Num>();
    // A parameter is not a number yet at this point, so `-$1` is refused along with a negated
    // string.
    if (num == nullptr) {
      return std::unexpected(QlError::unsupported(
          str_cat("unary minus applies to a number, not to ", debug_text(operand))));
    }
    return ValueExpr(negate_number(*num));
  }
  const Token& token = peek();
  switch (token.kind) {
    case TokenKind::StringLit: {
      // The value is built before `advance()`, while `token` still stands for the token at the
      // cursor. The two cases below keep the same order.
      ValueExpr text(ValueExpr::Str{token.text.str()});
      advance();
      return text;
    }
    case TokenKind::Number: {
      ValueExpr number = number_literal(token);
      advance();
      return number;
    }
    case TokenKind::Param: {
      ValueExpr param(ValueExpr::Param{token.index});
      advance();
      return param;
    }
    default:
      return std::unexpected(
          syntax_here(str_cat("expected a literal, found `", token.to_text(), "`")));
  }
}

// Wraps the expression once per cast, the first written being the innermost: `x::text::date`
// becomes CastDate(CastText(x)). With no `::` at the cursor it returns the expression unchanged.
QlResult<RowExpr> Parser::row_casts(RowExpr expr) {
  while (at(TokenKind::DoubleColon)) {
    uint64_t cast_offset = offset();
    advance();
    // The type must be an unquoted word. This also ensures that `peek_keyword` has a value for the
    // dereferences below.
    if (!at(TokenKind::Ident))
      return std::unexpected(QlError::syntax("expected a type after `::`", cast_offset));
    std::optional<std::string> word = peek_keyword();
    advance();
    if (expr.height + 1 > kMaxOperatorChain) return std::unexpected(row_chain_error(cast_offset));
    // `expr` is moved from here on, so each path that continues the loop must assign it again.
    Box<RowExpr> arg(std::move(expr));
    if (*word == "DATE") {
      expr = RowExpr(RowExpr::CastDate{std::move(arg)});
      continue;
    }
    if (*word == "TEXT" || *word == "VARCHAR") {
      expr = RowExpr(RowExpr::CastText{std::move(arg)});
      continue;
    }
    if (*word == "INT" || *word == "INTEGER" || *word == "BIGINT") {
      // Only a literal can be judged while parsing: `1.5::int` is refused, while `2.0::int` and a
      // cast of a column pass.
      if (row_is_fractional_literal(*arg)) {
        return std::unexpected(
            QlError::unsupported(str_cat("cast `::", *word, "` has no Tier-1 meaning here")));
      }
    } else if (*word == "DOUBLE") {
      ZV_TRY(expect_keyword("PRECISION"));
      *word = "DOUBLE PRECISION";
    } else if (*word != "REAL" && *word != "FLOAT8" && *word != "BYTEA" && *word != "GEOMETRY" &&
               *word != "GEOGRAPHY" && *word != "TIMESTAMP" && *word != "TIMESTAMPTZ") {
      return std::unexpected(QlError::unsupported(
          str_cat("cast `::", *word, "` has no Tier-1 meaning in a row expression")));
    }
    // The word is stored as the type was written, in upper case, so INT and INTEGER stay distinct
    // here.
    expr = RowExpr(RowExpr::Cast{std::move(*word), std::move(arg)});
  }
  return expr;
}

QlResult<std::vector<RowExpr>> Parser::row_argument_list() {
  ZV_TRY(expect(TokenKind::LParen));
  std::vector<RowExpr> args;
  // An empty list is valid at this level. After a comma, though, another expression is required.
  if (eat(TokenKind::RParen)) return args;
  do {
    QlResult<RowExpr> arg = row_expression();
    if (!arg) return std::unexpected(std::move(arg.error()));
    args.push_back(std::move(*arg));
  } while (eat(TokenKind::Comma));
  ZV_TRY(expect(TokenKind::RParen));
  return args;
}

// Reads one operand of the additive level together with its casts, which therefore bind tighter
// than the operators: in `a + b::text` the cast applies to `b` alone. The order of the tests
// matters, because special words are tried before the word is taken for a column.
QlResult<RowExpr> Parser::row_primary() {
  const Token& token = peek();
  if (token.kind == TokenKind::LParen) {
    advance();
    RowExpr inner = ZV_TRY(row_expression());
    ZV_TRY(expect(TokenKind::RParen));
    // Parentheses leave no node of their own; they show in the shape of the tree. In `(a +
    // b)::text` the cast wraps the whole sum.
    return row_casts(std::move(inner));
  }
  if (token.kind == TokenKind::StringLit || token.kind == TokenKind::Number ||
      token.kind == TokenKind::Param || token.kind == TokenKind::Minus) {
    // A leading minus is part of the literal and is applied before any cast. It leads to literals
    // alone, so `-a` on a column fails in `row_literal`.
    QlResult<ValueExpr> literal = row_literal();
    if (!literal) return std::unexpected(std::move(literal.error()));
    QlResult<RowExpr> expr(std::in_place, RowExpr::Lit{std::move(*literal)});
    if (at(TokenKind::DoubleColon)) return row_casts(std::move(*expr));
    return expr;
  }
  // A quoted name skips the keyword, time and function tests below, which is how a column that
  // shares its name with one of those words can be written.
  if (token.kind == TokenKind::QuotedIdent) return row_column_reference(*this);
  if (token.kind != TokenKind::Ident) {
    return std::unexpected(syntax_here(str_cat("expected a value, found `", token.to_text(), "`")));
  }
  if (token.is_keyword("INTERVAL")) {
    int64_t micros = ZV_TRY(interval_literal());
    return RowExpr(RowExpr::Interval{micros});
  }
  std::optional<TimeAnchor> anchor = ZV_TRY(time_anchor());
  if (anchor) {
    RowExpr base = anchor->date_only ? RowExpr(RowExpr::CurrentDate{}) : RowExpr(RowExpr::Now{});
    // A non-zero offset becomes an Add whose right side is an interval, so an anchor moved back in
    // time is an Add of a negative interval, not a Sub.
    if (anchor->offset != 0) {
      base = RowExpr(RowExpr::Add{Box<RowExpr>(std::move(base)),
                                  Box<RowExpr>(RowExpr(RowExpr::Interval{anchor->offset}))});
    }
    return row_casts(std::move(base));
  }
  // `word` is a view into `upper`, which must stay alive until the last use of `word` in this
  // function.
  const UpperText upper(token.text);
  const std::string_view word = upper.view();
  QlResult<std::optional<RowExpr>> function = row_function(word);
  if (!function) return std::unexpected(std::move(function.error()));
  // A word of the table is read as a function without first looking for its `(`, so a missing
  // parenthesis is an error and not a sign of a column.
  if (*function) {
    if (at(TokenKind::DoubleColon)) return row_casts(std::move(**function));
    return std::move(**function);
  }

  // The cursor is still on the word here, because `row_function` consumes nothing when it returns
  // no entry. The parenthesis is therefore one token ahead.
  bool call = peek_nth(1).kind == TokenKind::LParen;
  if (!call) {
    // NULL, TRUE and FALSE are literals; only the quoted "NULL" is a column.
    if (word == "NULL") {
      advance();
      return row_casts(RowExpr(RowExpr::Lit{ValueExpr::Null{}}));
    }
    if (word == "TRUE" || word == "FALSE") {
      advance();
      return row_casts(RowExpr(RowExpr::Lit{ValueExpr::Bool{word == "TRUE"}}));
    }
    // `name` offers the word to the refusal tables first.
    return row_column_reference(*this);
  }
  // The refusal tables go first because they can explain a known word; the general message covers
  // the rest.
  if (auto refusal = refuse_word(word)) return std::unexpected(*refusal);
  return std::unexpected(
      QlError::unsupported(str_cat("function `", word, "` is not in QL_CONTRACT §4.1 or §4.2")));
}

// The function-table entry `word` names, read with its arguments; nothing (and nothing consumed)
// when the word is not in the table.
QlResult<std::optional<RowExpr>> Parser::row_function(std::string_view word) {
  if (!row_is_function_word(word)) return std::optional<RowExpr>();
  for (const RowStrWord& entry : kRowListFunctions) {
    if (word != entry.word) continue;
    advance();
    std::vector<RowExpr> args = ZV_TRY(row_argument_list());
    return RowExpr(RowExpr::Str{entry.func, std::move(args)});
  }
  for (const RowGeoWord& entry : kRowGeoFunctions) {
    if (word != entry.word) continue;
    // Read before `advance()`, while the cursor is on the word; the messages for a wrong option
    // quote it in lower case.
    std::string lower = row_lower_ascii(peek().text);
    advance();
    return row_geo_function(GeoFunc{entry.kind}, lower);
  }
  if (word == "TRIM" || word == "BTRIM") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    // Tested before the argument is parsed, or the direction word would be read as the start of an
    // expression.
    for (const char* direction : {"BOTH", "LEADING", "TRAILING"}) {
      if (at_keyword(direction)) {
        return std::unexpected(QlError::unsupported(
            str_cat("trim(", direction,
                    " ... FROM s): QL_CONTRACT §4.1 names `trim`, which is btrim -- whitespace off "
                    "both ends")));
      }
    }
    std::vector<RowExpr> args;
    args.push_back(ZV_TRY(row_expression()));
    ZV_TRY(expect(TokenKind::RParen));
    return RowExpr(RowExpr::Str{StrFunc::Trim, std::move(args)});
  }
  if (word == "SUBSTRING" || word == "SUBSTR") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    std::vector<RowExpr> args;
    args.reserve(3);
    args.push_back(ZV_TRY(row_expression()));
    // Both spellings give the same arguments: `substring(s FROM 2 FOR 3)` and `substring(s, 2, 3)`
    // store [s, 2, 3]. The start is required in each, and the length may be left out.
    if (eat_keyword("FROM")) {
      args.push_back(ZV_TRY(row_expression()));
      if (eat_keyword("FOR")) args.push_back(ZV_TRY(row_expression()));
    } else {
      ZV_TRY(expect(TokenKind::Comma));
      args.push_back(ZV_TRY(row_expression()));
      if (eat(TokenKind::Comma)) args.push_back(ZV_TRY(row_expression()));
    }
    ZV_TRY(expect(TokenKind::RParen));
    return RowExpr(RowExpr::Str{StrFunc::Substring, std::move(args)});
  }
  if (word == "POSITION" || word == "STRPOS") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    RowExpr first = ZV_TRY(row_expression());
    // The spellings are not interchangeable: POSITION requires IN between its arguments and STRPOS
    // a comma.
    if (word == "POSITION") {
      ZV_TRY(expect_keyword("IN"));
    } else {
      ZV_TRY(expect(TokenKind::Comma));
    }
    RowExpr second = ZV_TRY(row_expression());
    ZV_TRY(expect(TokenKind::RParen));
    // Both store the searched string first: position(a IN b) and strpos(b, a) are [b, a].
    std::vector<RowExpr> args;
    if (word == "POSITION") {
      args.push_back(std::move(second));
      args.push_back(std::move(first));
    } else {
      args.push_back(std::move(first));
      args.push_back(std::move(second));
    }
    return RowExpr(RowExpr::Str{StrFunc::Position, std::move(args)});
  }
  if (word == "EXTRACT") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    DatePart unit = ZV_TRY(extract_field());
    ZV_TRY(expect_keyword("FROM"));
    RowExpr arg = ZV_TRY(row_expression());
    ZV_TRY(expect(TokenKind::RParen));
    return RowExpr(RowExpr::Extract{unit, Box<RowExpr>(std::move(arg))});
  }
  if (word == "DATE_TRUNC") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    if (!at(TokenKind::StringLit)) {
      return std::unexpected(
          syntax_here(str_cat("date_trunc takes a quoted unit, found `", peek().to_text(), "`")));
    }
    const Token& unit_token = next_token();
    std::optional<DatePart> unit = date_part_named(unit_token.text);
    // Dow and Epoch are parts that EXTRACT can name but no truncation units, so they are refused
    // together with unknown words.
    if (!unit || *unit == DatePart::Dow || *unit == DatePart::Epoch) {
      return std::unexpected(date_trunc_unit_refused(unit_token.text));
    }
    ZV_TRY(expect(TokenKind::Comma));
    RowExpr arg = ZV_TRY(row_expression());
    ZV_TRY(expect(TokenKind::RParen));
    return RowExpr(RowExpr::Trunc{*unit, Box<RowExpr>(std::move(arg))});
  }
  if (word == "AGE") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    RowExpr left = ZV_TRY(row_expression());
    std::optional<Box<RowExpr>> right;
    // With one argument `right` stays empty, so the node itself tells the two forms of the call
    // apart.
    if (eat(TokenKind::Comma)) right = Box<RowExpr>(ZV_TRY(row_expression()));
    ZV_TRY(expect(TokenKind::RParen));
    return RowExpr(RowExpr::Age{Box<RowExpr>(std::move(left)), std::move(right)});
  }
  if (word == "TO_CHAR") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    RowExpr arg = ZV_TRY(row_expression());
    ZV_TRY(expect(TokenKind::Comma));
    // The template must be a literal; a parameter or other expression is refused. Its text goes
    // into the node without being checked here.
    if (!at(TokenKind::StringLit)) {
      return std::unexpected(
          syntax_here(str_cat("to_char takes a quoted template, found `", peek().to_text(), "`")));
    }
    std::string format = next_token().text.str();
    ZV_TRY(expect(TokenKind::RParen));
    return RowExpr(RowExpr::ToChar{Box<RowExpr>(std::move(arg)), std::move(format)});
  }
  if (word == "TO_TIMESTAMP") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    RowExpr arg = ZV_TRY(row_expression());
    ZV_TRY(expect(TokenKind::RParen));
    return RowExpr(RowExpr::ToTimestamp{Box<RowExpr>(std::move(arg))});
  }
  if (word == "TO_DATE") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    RowExpr arg = ZV_TRY(row_expression());
    if (eat(TokenKind::Comma)) {
      const Token& format = next_token();
      // The template is compared exactly, letter case included, and then dropped: `to_date(t)` and
      // `to_date(t, 'YYYY-MM-DD')` build the same node.
      if (format.kind != TokenKind::StringLit || format.text != "YYYY-MM-DD") {
        return std::unexpected(QlError::unsupported(
            str_cat("to_date(t, ", format.to_text(),
                    "): the literal grammar QL_CONTRACT §4.2 accepts is ISO-8601, so the only "
                    "template is 'YYYY-MM-DD'")));
      }
    }
    ZV_TRY(expect(TokenKind::RParen));
    return RowExpr(RowExpr::ToDate{Box<RowExpr>(std::move(arg))});
  }
  // Reached by a listed word that no branch handles. Nothing has been consumed, so the caller goes
  // on as if the word were not in the table.
  return std::optional<RowExpr>();
}

// A geometry accessor after its word: ( g [, option] ), the option one token.
QlResult<RowExpr> Parser::row_geo_function(GeoFunc func, const std::string& lower_word) {
  ZV_TRY(expect(TokenKind::LParen));
  RowExpr arg = ZV_TRY(row_expression());
  std::optional<Token> option;
  // The option is taken as one token of any kind and judged after the `)`. A signed number is two
  // tokens, so it fails on the parenthesis instead.
  if (eat(TokenKind::Comma)) option = next_token();
  ZV_TRY(expect(TokenKind::RParen));
  switch (func.kind) {
    case GeoFunc::Kind::AsBinary:
    case GeoFunc::Kind::AsEwkb:
      func.order = ZV_TRY(byte_order_option(lower_word, option));
      break;
    case GeoFunc::Kind::AsGeoJson:
      if (option) {
        // The upper bound of 15 also keeps the narrowing to uint8_t below exact. With no option,
        // `digits` keeps the value `func` came with.
        if (!option->is_whole_number() || option->number.value > 15) {
          return std::unexpected(QlError::unsupported(
              str_cat("st_asgeojson(g, ", option->to_text(),
                      "): maxdecimaldigits is a whole number from 0 to 15; the options argument "
                      "is not carried")));
        }
        func.digits = static_cast<uint8_t>(option->number.value);
      }
      break;
    // The other accessors take the geometry alone, and an option that parsed is refused here, not
    // ignored.
    default:
      if (option) {
        return std::unexpected(QlError::unsupported(
            str_cat(lower_word, "(g, ", option->to_text(), ") takes one argument")));
      }
  }
  return RowExpr(RowExpr::Geo{func, Box<RowExpr>(std::move(arg))});
}

}  // namespace zorvial::lang
