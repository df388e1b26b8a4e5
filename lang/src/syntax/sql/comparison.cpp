// The leaves of a WHERE predicate: one column compared with a value, a range, a list, a null
// test, a prefix or JSON-member test, a date/time test, a text or spatial match, or two numbers
// compared. Only the shapes an index atomic answers exactly are accepted; every other shape is
// refused with what to write instead.
#include <cmath>
#include <initializer_list>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/sql/boolean_filter.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/text_init.h"
#include "lang/src/syntax/sql/word_set.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

constexpr const char* kLeafNoSridText =
    "this shape has no SRID. The column is SRID 4326 and a bare ST_MakePoint or ST_MakeEnvelope "
    "is SRID 0, which PostGIS refuses as mixed SRID geometries. Give it the SRID: "
    "`ST_MakeEnvelope(xmin, ymin, xmax, ymax, 4326)`.";

// This holds only while the comparison tokens sit side by side in TokenKind, with Eq first and
// GtEq last. Code that turns a token into a CompareOp subtracts Eq from its kind, so both enums
// must also list the comparisons in the same order.
bool leaf_is_comparison(TokenKind kind) { return kind >= TokenKind::Eq && kind <= TokenKind::GtEq; }

// -1, 0 or 1 as a is below, equal to or above b; 2 when they are unordered (a NaN). Two
// whole-number literals compare by their exact values; a whole number against a float
// compares exactly too, never through a rounded double.
int leaf_compare_numbers(const Token& a, const Token& b) {
  const std::optional<uint64_t>& ea = a.number.exact;
  const std::optional<uint64_t>& eb = b.number.exact;
  // Going through doubles here would merge neighbours: 9007199254740993 and 9007199254740992 round
  // to the same double and would count as equal.
  if (ea && eb) return *ea < *eb ? -1 : (*ea == *eb ? 0 : 1);
  double da = a.number.value;
  double db = b.number.value;
  // A NaN can only come from a side without an exact value, so this test may follow the exact
  // pair. It must precede the mixed case, where a NaN would pass both range tests and reach the
  // integer cast.
  if (std::isnan(da) || std::isnan(db)) return 2;
  if (ea || eb) {
    // One exact whole number u and one finite or infinite double d; the result is for u
    // against d, flipped when the exact value is on the right.
    uint64_t u = ea ? *ea : *eb;
    double d = ea ? db : da;
    int u_vs_d;
    // A negative double is below every unsigned value. Negative zero is not less than 0, so it
    // goes on to the last branch and compares as 0.
    if (d < 0) {
      u_vs_d = 1;
    } else if (d >= 18446744073709551616.0) {
      // From 2^64 upwards, infinity included, the double exceeds every uint64_t, and casting it
      // would be undefined behaviour. It has to be settled before the cast below.
      u_vs_d = -1;
    } else {
      // Here d lies in [0, 2^64), so its floor converts to uint64_t without loss. For u = 4 and d
      // = 3.5, w is 3 and the answer is 1. For u = 3 and d = 3.5 the whole parts tie and the
      // fraction decides.
      double whole = std::floor(d);
      auto w = static_cast<uint64_t>(whole);
      if (u != w) {
        u_vs_d = u < w ? -1 : 1;
      } else {
        // With equal whole parts, any fraction puts d above u, so 3 against 3.5 gives -1, while 3
        // against 3.0 gives 0.
        u_vs_d = d > whole ? -1 : 0;
      }
    }
    // The working order is whole number against double, so it is negated when the whole number was
    // on the right: 3.5 against 3 computes -1 for 3 against 3.5 and returns 1.
    return ea ? u_vs_d : -u_vs_d;
  }
  return da < db ? -1 : (da == db ? 0 : 1);
}

// Turns an order from `leaf_compare_numbers` into the truth of the comparison. The unordered code
// 2 is handled first because it is positive and would otherwise satisfy Gt and Ge; with a NaN only
// Ne holds.
bool leaf_outcome(CompareOp op, int order) {
  if (order == 2) return op == CompareOp::Ne;
  switch (op) {
    case CompareOp::Eq:
      return order == 0;
    case CompareOp::Ne:
      return order != 0;
    case CompareOp::Lt:
      return order < 0;
    case CompareOp::Le:
      return order <= 0;
    case CompareOp::Gt:
      return order > 0;
    case CompareOp::Ge:
      return order >= 0;
  }
  return false;
}

// `Parser::comparison_op` with the left side's text, which only its error shows, built only
// for that error.
template <class LeftText>
QlResult<CompareOp> leaf_comparison_op(Parser& p, LeftText left_text) {
  // The empty text is harmless because `comparison_op` uses its argument only when the token is no
  // comparison, which this test has just ruled out. The string is therefore built on the failing
  // path alone.
  if (leaf_is_comparison(p.peek().kind)) return p.comparison_op({});
  return p.comparison_op(left_text());
}

TimeOperand leaf_clock(const TimeAnchor& anchor) {
  return TimeOperand{TimeOperand::Clock{anchor.date_only, anchor.offset}};
}

// A leaf read by a form that returns it whole, moved into `out`.
QlResult<void> leaf_assign(Predicate& out, QlResult<Predicate> leaf) {
  // On failure `out` keeps what it held, unlike the forms that build their leaf directly inside
  // `out`.
  if (!leaf) return std::unexpected(std::move(leaf.error()));
  out = std::move(*leaf);
  return {};
}

// Parser::time_anchor, which finds nothing at a token that is not a word.
QlResult<std::optional<TimeAnchor>> leaf_time_anchor(Parser& p) {
  // std::in_place makes a successful result holding an empty optional, so callers can tell "no
  // anchor here" from an error while reading one.
  if (!p.at(TokenKind::Ident)) return QlResult<std::optional<TimeAnchor>>(std::in_place);
  return p.time_anchor();
}

// From the comparison token after `column`: a clock test, a key comparison or a comparison.
QlResult<void> leaf_comparison_into(Parser& p, Predicate& out, std::string_view column) {
  // The caller must already have checked that the current token is a comparison, since the
  // subtraction has no range check of its own.
  auto op = static_cast<CompareOp>(static_cast<uint8_t>(p.peek().kind) -
                                   static_cast<uint8_t>(TokenKind::Eq));
  p.advance();
  // The anchor is tried before the `_key` test, so `_key` compared with a time anchor becomes a
  // Time leaf and not a KeyCompare.
  std::optional<TimeAnchor> anchor = ZV_TRY(leaf_time_anchor(p));
  if (anchor) {
    out.value.emplace<Predicate::Time>(TextInit{column},
                                       TimeShape{TimeShape::Clock{op, leaf_clock(*anchor)}});
    return {};
  }
  if (column == "_key") {
    // The leaf is built with a Null operand that is then parsed in place, which avoids a move. If
    // the operand fails, `out` is left holding the unfinished leaf, so a caller must not use `out`
    // after an error.
    return p.value_operand_into(
        out.value.emplace<Predicate::KeyCompare>(op, ValueExpr::Null{}).value);
  }
  return p.value_operand_into(
      out.value.emplace<Predicate::Compare>(TextInit{column}, op, ValueExpr::Null{}).value);
}

// After BETWEEN: two bounds, each a value or a time anchor. Without an anchor the bounds are
// read straight into the Between (or KeyBetween) they form.
QlResult<void> leaf_between_into(Parser& p, Predicate& out, std::string_view column) {
  std::optional<TimeAnchor> lower_anchor = ZV_TRY(leaf_time_anchor(p));
  // These point into the range stored in `out.value` and stay null when the lower bound is an
  // anchor. Any later emplace on `out.value` destroys what they point to.
  ValueExpr* lower = nullptr;
  ValueExpr* upper = nullptr;
  if (!lower_anchor) {
    if (column == "_key") {
      auto& range = out.value.emplace<Predicate::KeyBetween>(ValueExpr::Null{}, ValueExpr::Null{});
      lower = &range.lower;
      upper = &range.upper;
    } else {
      auto& range = out.value.emplace<Predicate::Between>(TextInit{column}, ValueExpr::Null{},
                                                          ValueExpr::Null{});
      lower = &range.lower;
      upper = &range.upper;
    }
    ZV_TRY(p.value_operand_into(*lower));
  }
  ZV_TRY(p.expect_keyword("AND"));
  std::optional<TimeAnchor> upper_anchor = ZV_TRY(leaf_time_anchor(p));
  // `upper` is set whenever there is no lower anchor, so it can be dereferenced here. The range
  // built above is already the final leaf and needs only its second bound.
  if (!lower_anchor && !upper_anchor) return p.value_operand_into(*upper);
  // At least one bound is an anchor from here on, so the leaf will be a ClockBetween. A plain
  // upper value is read into a local because `upper` may be null.
  std::optional<ValueExpr> upper_value;
  if (!upper_anchor) upper_value = ZV_TRY(p.value_operand());
  // With a plain lower bound and an anchor above, the lower value sits in the provisional range
  // inside `out`. It has to be moved out before the emplace below replaces that range.
  TimeOperand low =
      lower_anchor ? leaf_clock(*lower_anchor) : TimeOperand{TimeOperand::Lit{std::move(*lower)}};
  TimeOperand high = upper_anchor ? leaf_clock(*upper_anchor)
                                  : TimeOperand{TimeOperand::Lit{std::move(*upper_value)}};
  out.value.emplace<Predicate::Time>(
      TextInit{column}, TimeShape{TimeShape::ClockBetween{std::move(low), std::move(high)}});
  return {};
}

}  // namespace

// Consumes the token only on success, so the error is raised with the cursor still on the
// unexpected token. `left` serves the message alone.
QlResult<CompareOp> Parser::comparison_op(std::string_view left) {
  if (leaf_is_comparison(peek().kind)) {
    auto op = static_cast<CompareOp>(static_cast<uint8_t>(peek().kind) -
                                     static_cast<uint8_t>(TokenKind::Eq));
    advance();
    return op;
  }
  return std::unexpected(syntax_here(
      str_cat("expected a comparison after `", left, "`, found `", peek().to_text(), "`")));
}

QlResult<std::string> Parser::json_member_name() {
  if (!at(TokenKind::StringLit)) {
    return std::unexpected(syntax_here(
        str_cat("expected a quoted JSON member name after `->>`, found `", peek().to_text(), "`")));
  }
  std::string member = next_token().text.str();
  // The limit counts bytes, not characters: a name of 65 two-byte characters takes 130 bytes and
  // is refused.
  if (member.empty() || member.size() > 128) {
    return std::unexpected(QlError::unsupported(
        "col->>'member': a JSON member name requires 1..128 UTF-8 bytes, which is the limit the "
        "index descriptor holds it under"));
  }
  return member;
}

std::optional<QlError> Parser::refuse_operator() const {
  // In GQL mode this check is switched off, so no operator is refused here. Nothing is consumed in
  // either case.
  if (gql_mode || !is_refused_sql_operator(peek().kind)) return std::nullopt;
  return refuse::sql(token_kind_text(peek().kind));
}

// The caller has consumed IN, and NOT before it if written; negation is not recorded in the leaf.
// The column name picks the key or the plain form, and SELECT after the parenthesis picks the
// semi-join.
QlResult<void> Parser::in_predicate_into(Predicate& out, std::string_view column) {
  if (!eat(TokenKind::LParen)) {
    return std::unexpected(
        syntax_here(str_cat("expected `(` after IN, found `", peek().to_text(), "`")));
  }
  if (at_keyword("SELECT")) {
    if (column != "_key") {
      return std::unexpected(QlError::unsupported(
          "IN (SELECT ...) on a column other than the key: the semi-join atomic maps the "
          "subquery's values through the external-key mapping, which only the key column "
          "names"));
    }
    // Just one column and one table are read. Anything after the table name, such as a WHERE,
    // fails the closing parenthesis test.
    advance();
    std::string inner_column = ZV_TRY(name());
    ZV_TRY(expect_keyword("FROM"));
    std::string table = ZV_TRY(table_name());
    if (!eat(TokenKind::RParen)) {
      return std::unexpected(syntax_here(
          str_cat("expected `)` to close IN (SELECT ...), found `", peek().to_text(), "`")));
    }
    out.value.emplace<Predicate::Semi>(std::move(table), std::move(inner_column));
    return {};
  }
  // The reference leads into `out.value`, so nothing may emplace another alternative there until
  // the list is complete.
  ValueList& values =
      column == "_key" ? out.value.emplace<Predicate::KeyInList>(ValueList()).values
                       : out.value.emplace<Predicate::InList>(TextInit{column}, ValueList()).values;
  values.reserve(4);
  while (true) {
    // Each entry is appended as Null and then filled in place. An operand is read before the comma
    // test, so the list holds at least one entry and a trailing comma demands another operand.
    // Duplicates are kept as written.
    ZV_TRY(value_operand_into(values.emplace_back(ValueExpr::Null{})));
    if (!at(TokenKind::Comma)) break;
    advance();
  }
  if (!eat(TokenKind::RParen)) {
    return std::unexpected(
        syntax_here(str_cat("expected `)` to close IN, found `", peek().to_text(), "`")));
  }
  return {};
}

QlResult<Predicate> Parser::search_predicate() {
  ZV_TRY(expect_keyword("SEARCH"));
  ZV_TRY(expect(TokenKind::LParen));
  std::string column = ZV_TRY(name());
  ZV_TRY(expect(TokenKind::Comma));
  ValueExpr value = ZV_TRY(value_operand());
  ZV_TRY(expect(TokenKind::RParen));
  return Predicate{Predicate::Text{std::move(column), TsQuery{std::move(value), false, true}}, {}};
}

QlResult<Predicate> Parser::tsvector_predicate() {
  std::string column = ZV_TRY(tsvector_column());
  if (!eat(TokenKind::AtAt)) {
    return std::unexpected(
        syntax_here(str_cat("expected `@@` after to_tsvector, found `", peek().to_text(), "`")));
  }
  TsQuery query = ZV_TRY(tsquery_arg());
  return Predicate{Predicate::Text{std::move(column), std::move(query)}, {}};
}

// Chooses the leaf form from the first token and writes it to `out`. Of the forms reached from
// here, only NOT IN sets `negate`; nothing clears it, so the caller must have initialised it.
QlResult<void> Parser::predicate_leaf_into(Predicate& out, uint8_t& negate) {
  // Most leaves begin with a column: they skip the word tests of the function forms.
  static const WordSet kLeafWords(std::initializer_list<std::string_view>{
      "LOWER", "EXTRACT", "DATE_TRUNC", "STARTS_WITH", "SEARCH", "ST_DWITHIN", "ST_INTERSECTS",
      "ST_WITHIN", "ST_CONTAINS", "ST_COVERS", "ST_CROSSES", "TO_TSVECTOR"});
  if (!at(TokenKind::Ident) || !kLeafWords.may_contain(peek().text)) {
    if (auto refusal = refuse_at_cursor()) return std::unexpected(*refusal);
    // A number opens a leaf only when a comparison follows it. Otherwise it falls through to the
    // column form, which deals with the bad start.
    if (at(TokenKind::Number) && leaf_is_comparison(peek_nth(1).kind))
      return leaf_assign(out, constant_predicate());
    if (std::optional<bool> truth = boolean_word_predicate()) {
      out.value.emplace<Predicate::Constant>(*truth);
      return {};
    }
    return column_predicate_into(out, negate);
  }
  if (at_keyword("LOWER") || at_keyword("EXTRACT") || at_keyword("DATE_TRUNC") ||
      at_keyword("STARTS_WITH")) {
    // `word` owns the upper-case text behind the view, so it must live through the call.
    // `function_predicate_into` compares with upper-case literals, which is how `lower(` written
    // in lower case matches.
    const UpperText word(peek().text);
    return function_predicate_into(out, word.view());
  }
  if (auto refusal = refuse_at_cursor()) return std::unexpected(*refusal);
  // The parenthesis test keeps SEARCH usable as a column name: `search = 1` fails it and ends in
  // the column form at the bottom.
  if (at_keyword("SEARCH") && peek_nth(1).kind == TokenKind::LParen)
    return leaf_assign(out, search_predicate());
  if (at_keyword("ST_DWITHIN") || at_keyword("ST_INTERSECTS") || at_keyword("ST_WITHIN") ||
      at_keyword("ST_CONTAINS") || at_keyword("ST_COVERS") || at_keyword("ST_CROSSES")) {
    SpatialOp op = ZV_TRY(spatial_op());
    ZV_TRY(expect(TokenKind::LParen));
    std::string column = ZV_TRY(name());
    ZV_TRY(cast_suffix());
    SpatialArgs args = ZV_TRY(spatial_args(op));
    out.value.emplace<Predicate::Spatial>(op, std::move(column), std::move(args.argument),
                                          std::move(args.radius));
    return {};
  }
  if (at_keyword("TO_TSVECTOR")) return leaf_assign(out, tsvector_predicate());
  if (at(TokenKind::Number) && leaf_is_comparison(peek_nth(1).kind))
    return leaf_assign(out, constant_predicate());

  return column_predicate_into(out, negate);
}

// Returning no value leaves the cursor on the word, so the caller can still read it as a column.
// The word is consumed only when it stands as a whole predicate.
std::optional<bool> Parser::boolean_word_predicate() {
  // TRUE and FALSE are words no column may be named unquoted; compared with something they
  // stay the column form, which reports what it meets.
  const bool is_true = at_keyword("TRUE");
  if (!is_true && !at_keyword("FALSE")) return std::nullopt;
  const TokenKind after = peek_nth(1).kind;
  if (leaf_is_comparison(after) || after == TokenKind::Dot || after == TokenKind::DoubleColon)
    return std::nullopt;
  advance();
  return is_true;
}

QlResult<Predicate> Parser::constant_predicate() {
  // The caller has seen a number followed by a comparison. `left` is a reference still read after
  // two more tokens are taken, so it depends on tokens staying in place as the cursor moves.
  const Token& left = next_token();
  CompareOp op = ZV_TRY(comparison_op("a constant"));
  const Token& right = next_token();
  if (right.kind != TokenKind::Number) {
    return std::unexpected(QlError::unsupported(
        "a predicate with no column compares two NUMBERS: that is the `WHERE 1<>1` a driver "
        "writes to read a result's columns without a row"));
  }
  // The comparison is decided during parsing. For `1<>1` the order is 0, Ne asks for a nonzero
  // order, and the leaf becomes a false Constant.
  return Predicate{Predicate::Constant{leaf_outcome(op, leaf_compare_numbers(left, right))}, {}};
}

// `word` must be the upper-case function name at the cursor. LOWER and STARTS_WITH return from
// their own branches; whatever remains and is not DATE_TRUNC is read as EXTRACT, so a new function
// name needs its own branch.
QlResult<void> Parser::function_predicate_into(Predicate& out, std::string_view word) {
  advance();
  ZV_TRY(expect(TokenKind::LParen));
  if (word == "LOWER") {
    QlResult<std::string_view> column = column_name_view(false);
    if (!column) return std::unexpected(std::move(column.error()));
    ZV_TRY(expect(TokenKind::RParen));
    if (at_keyword("LIKE")) {
      advance();
      auto& fn = out.value.emplace<Predicate::TextFn>(
          std::string(*column), TextFnShape{TextFnShape::LowerPrefix{ValueExpr::Null{}, "LIKE"}});
      // The std::get must name the alternative emplaced just above, since a mismatch throws.
      return value_operand_into(std::get<TextFnShape::LowerPrefix>(fn.shape.value).value);
    }
    CompareOp op =
        ZV_TRY(leaf_comparison_op(*this, [&] { return str_cat("lower(", *column, ")"); }));
    if (op != CompareOp::Eq) {
      return std::unexpected(QlError::unsupported(
          str_cat("lower(", *column, ") ", compare_op_text(op),
                  " v: QL_CONTRACT §4.1 rewrites lower(col) = v to an index EQUALITY and "
                  "lower(col) LIKE 'v%' to a prefix range; an ordering comparison over a folded "
                  "value is neither")));
    }
    auto& fn = out.value.emplace<Predicate::TextFn>(
        std::string(*column), TextFnShape{TextFnShape::LowerEq{ValueExpr::Null{}}});
    return value_operand_into(std::get<TextFnShape::LowerEq>(fn.shape.value).value);
  }
  if (word == "STARTS_WITH") {
    // `starts_with(lower(col), v)` opens a second parenthesis, which has to close right after the
    // column and before the comma. The flag then selects LowerPrefix over Prefix.
    bool lower = eat_keyword("LOWER");
    if (lower) ZV_TRY(expect(TokenKind::LParen));
    std::string column = ZV_TRY(name());
    if (lower) ZV_TRY(expect(TokenKind::RParen));
    ZV_TRY(expect(TokenKind::Comma));
    ValueExpr value = ZV_TRY(value_operand());
    ZV_TRY(expect(TokenKind::RParen));
    TextFnShape shape = lower
                            ? TextFnShape{TextFnShape::LowerPrefix{std::move(value), "starts_with"}}
                            : TextFnShape{TextFnShape::Prefix{std::move(value), "starts_with"}};
    out.value.emplace<Predicate::TextFn>(std::move(column), std::move(shape));
    return {};
  }

  // Has no initial value; both branches below assign it before the shape is built.
  DatePart unit;
  std::string left;
  bool truncation = word == "DATE_TRUNC";
  std::string column;
  if (!truncation) {
    unit = ZV_TRY(extract_field());
    ZV_TRY(expect_keyword("FROM"));
    column = ZV_TRY(name());
    left = extract_call_text(unit, column);
  } else {
    if (!at(TokenKind::StringLit)) {
      return std::unexpected(
          syntax_here(str_cat("date_trunc takes a quoted unit, found `", peek().to_text(), "`")));
    }
    const Token& unit_token = next_token();
    std::optional<DatePart> part = date_part_named(unit_token.text);
    if (!part) return std::unexpected(date_trunc_unit_refused(unit_token.text));
    // These two names are known date parts, so the lookup above accepts them, but they only work
    // with EXTRACT and need a refusal of their own.
    if (*part == DatePart::Dow || *part == DatePart::Epoch) {
      return std::unexpected(QlError::unsupported(
          str_cat("date_trunc('", unit_token.text, "', t): `", date_part_lower_name(*part),
                  "` is an EXTRACT field, not a truncation unit")));
    }
    unit = *part;
    ZV_TRY(expect(TokenKind::Comma));
    column = ZV_TRY(name());
    left = date_trunc_call_text(unit, column);
  }
  ZV_TRY(expect(TokenKind::RParen));
  // A placeholder only: both the BETWEEN branch and the comparison branch replace it before it is
  // stored.
  TimeShape shape{TimeShape::CastDate{CompareOp::Eq, ValueExpr::Null{}}};
  if (eat_keyword("BETWEEN")) {
    ValueExpr lower = ZV_TRY(value_operand());
    ZV_TRY(expect_keyword("AND"));
    ValueExpr upper = ZV_TRY(value_operand());
    if (truncation) {
      shape = TimeShape{TimeShape::TruncBetween{unit, std::move(lower), std::move(upper)}};
    } else {
      shape = TimeShape{TimeShape::ExtractBetween{unit, std::move(lower), std::move(upper)}};
    }
  } else {
    CompareOp op = ZV_TRY(comparison_op(left));
    ValueExpr value = ZV_TRY(value_operand());
    if (truncation) {
      shape = TimeShape{TimeShape::Trunc{unit, op, std::move(value)}};
    } else {
      shape = TimeShape{TimeShape::Extract{unit, op, std::move(value)}};
    }
  }
  out.value.emplace<Predicate::Time>(std::move(column), std::move(shape));
  return {};
}

// The forms that begin with a column: JSON member, casts, &&, date cast, LIKE, IS, IN, NOT IN,
// BETWEEN and the comparisons. Every form after the casts carries the cast words. The caller
// has offered the column's first word to the refusal tables.
QlResult<void> Parser::column_predicate_into(Predicate& out, uint8_t& negate) {
  QlResult<std::string_view> column_name = column_name_view(true);
  if (!column_name) return std::unexpected(std::move(column_name.error()));
  const std::string_view column = *column_name;

  // The usual leaf: a comparison straight after the column.
  if (leaf_is_comparison(peek().kind)) return column_form_into(out, column, false, negate);

  if (eat(TokenKind::ArrowText)) {
    std::string member = ZV_TRY(json_member_name());
    // Without a comparison, `->>` gets its general refusal. This also covers a cast after the
    // member, as in `doc->>'a'::int`, because casts are read only when they directly follow the
    // column.
    if (!leaf_is_comparison(peek().kind)) return std::unexpected(refuse::sql("->>"));
    std::string left = str_cat(column, "->>'", member, "'");
    CompareOp op = ZV_TRY(comparison_op(left));
    // The operator is already consumed here, so `doc->>'a' < 'b'` is refused with both the member
    // and the operator in the message.
    if (op != CompareOp::Eq) {
      return std::unexpected(QlError::unsupported(str_cat(
          left, " ", compare_op_text(op),
          " v: the expression index over a JSON member stores the member's TEXT, and QL_CONTRACT "
          "§4.1 rewrites the EQUALITY over such an expression to an index equality. An ordering "
          "comparison over an extracted value is not that, and there is no atomic that answers "
          "it index-side")));
    }
    auto& fn = out.value.emplace<Predicate::TextFn>(
        TextInit{column}, TextFnShape{TextFnShape::JsonEq{std::move(member), ValueExpr::Null{}}});
    return value_operand_into(std::get<TextFnShape::JsonEq>(fn.shape.value).value);
  }

  if (!at(TokenKind::DoubleColon)) return column_form_into(out, column, false, negate);
  std::vector<std::string> casts;
  bool date_cast = false;
  while (eat(TokenKind::DoubleColon)) {
    std::optional<std::string> word = peek_keyword();
    if (!word) return std::unexpected(syntax_here("expected a type after `::`"));
    advance();
    // Every type word some column kind casts to as an identity; the compiler keeps only those.
    static constexpr const char* kAccepted[] = {
        "INT",    "INTEGER", "BIGINT",   "INT4",      "INT8",      "SMALLINT",    "REAL",
        "FLOAT4", "FLOAT8",  "BOOL",     "BOOLEAN",   "TEXT",      "VARCHAR",     "JSON",
        "JSONB",  "VECTOR",  "GEOMETRY", "GEOGRAPHY", "TIMESTAMP", "TIMESTAMPTZ", "DATE"};
    bool accepted = false;
    for (const char* type : kAccepted) accepted = accepted || *word == type;
    // DOUBLE is not in the list because it is half a type name. PRECISION must follow, and the two
    // words are stored as a single cast.
    if (*word == "DOUBLE") {
      ZV_TRY(expect_keyword("PRECISION"));
      *word = "DOUBLE PRECISION";
      accepted = true;
    }
    if (!accepted) {
      return std::unexpected(
          QlError::unsupported(str_cat("cast `::", *word, "` has no Tier-1 meaning here")));
    }
    // Assigned on every turn, so the last cast decides: `t::text::date` takes the date form, while
    // `t::date::text` does not.
    date_cast = *word == "DATE";
    casts.push_back(std::move(*word));
  }
  ZV_TRY(column_form_into(out, column, date_cast, negate));
  // Set once the leaf has been read, so a failing leaf leaves the casts in `out` untouched. The
  // full chain is kept in written order, DATE included.
  out.column_casts = std::move(casts);
  return {};
}

// Reads what follows the column and its casts. With `date_cast` only a comparison is accepted, so
// LIKE, IS, IN and BETWEEN after `::date` are errors.
QlResult<void> Parser::column_form_into(Predicate& out, std::string_view column, bool date_cast,
                                        uint8_t& negate) {
  // Taken once and reused below. It stays valid because the branches that consume a token return.
  TokenKind kind = peek().kind;
  // A comparison token is none of the words and operators tested before the comparisons.
  if (!date_cast && leaf_is_comparison(kind)) return leaf_comparison_into(*this, out, column);
  if (!date_cast && eat(TokenKind::AmpAmp)) {
    GeoArg shape = ZV_TRY(geometry_arg());
    // The mark is tested right after `geometry_arg`, before anything else is parsed, so a shape
    // without an SRID is refused before a leaf is built.
    if (srid_mark == 0) return std::unexpected(QlError::unsupported(kLeafNoSridText));
    out.value.emplace<Predicate::Spatial>(SpatialOp::Overlaps, TextInit{column}, std::move(shape),
                                          std::nullopt);
    return {};
  }
  if (auto refusal = refuse_operator()) return std::unexpected(*refusal);
  if (date_cast) {
    CompareOp op = ZV_TRY(leaf_comparison_op(*this, [&] { return str_cat(column, "::date"); }));
    auto& time = out.value.emplace<Predicate::Time>(
        TextInit{column}, TimeShape{TimeShape::CastDate{op, ValueExpr::Null{}}});
    return value_operand_into(std::get<TimeShape::CastDate>(time.shape.value).value);
  }
  if (kind == TokenKind::Ident) {
    const Token& word = peek();
    if (word.is_keyword("LIKE")) {
      advance();
      auto& fn = out.value.emplace<Predicate::TextFn>(
          TextInit{column}, TextFnShape{TextFnShape::Prefix{ValueExpr::Null{}, "LIKE"}});
      return value_operand_into(std::get<TextFnShape::Prefix>(fn.shape.value).value);
    }
    if (word.is_keyword("IS")) {
      advance();
      // NOT is consumed before the next word is known, so the flag has to serve both cases: it is
      // stored for NULL and refused for MISSING.
      bool negated = eat_keyword("NOT");
      if (eat_keyword("NULL")) {
        out.value.emplace<Predicate::IsNull>(TextInit{column}, negated);
        return {};
      }
      if (at_keyword("MISSING")) {
        if (negated) {
          return std::unexpected(QlError::unsupported(
              "IS NOT MISSING: a row whose field is present and NULL sits on the same nullish "
              "index key as a missing one, so the complement of MISSING cannot be proved from "
              "postings"));
        }
        advance();
        out.value.emplace<Predicate::IsMissing>(TextInit{column});
        return {};
      }
      return std::unexpected(syntax_here("expected NULL or MISSING after IS"));
    }
    if (word.is_keyword("IN")) {
      advance();
      return in_predicate_into(out, column);
    }
    // Both words are checked before either is consumed. NOT followed by anything else, such as
    // BETWEEN, stays at the cursor for the refusal check below.
    if (word.is_keyword("NOT") && keyword_at(1, "IN")) {
      advance();
      advance();
      // The leaf built for NOT IN is the same as for IN. The negation travels only through this
      // flag, so a caller that ignores it would select the opposite rows.
      negate = 1;
      return in_predicate_into(out, column);
    }
    if (word.is_keyword("BETWEEN")) {
      advance();
      return leaf_between_into(*this, out, column);
    }
    // Runs after the accepted words so that it cannot shadow them. A word it does not refuse falls
    // through to the syntax error at the end.
    if (auto refusal = refuse_at_cursor()) return std::unexpected(*refusal);
  }

  if (leaf_is_comparison(kind)) return leaf_comparison_into(*this, out, column);
  if (kind == TokenKind::LtEqGt || kind == TokenKind::LtMinusGt || kind == TokenKind::LtHashGt) {
    return std::unexpected(QlError::refused(
        std::string(token_kind_text(kind)),
        "QL_CONTRACT §4.5: a distance as a FILTER (`emb <=> $v < 0.3`) is an ef-bounded "
        "approximate membership set. As an ORDER BY the same operator is Tier 1.",
        0));
  }
  return std::unexpected(syntax_here(
      str_cat("expected a comparison after `", column, "`, found `", peek().to_text(), "`")));
}

}  // namespace zorvial::lang
