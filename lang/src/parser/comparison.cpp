// The leaves of a WHERE predicate: one column compared with a value, a range, a list, a null
// test, a prefix or JSON-member test, a date/time test, a text or spatial match, or two numbers
// compared. Only the shapes an index atomic answers exactly are accepted; every other shape is
// refused with what to write instead.
#include <cmath>
#include <initializer_list>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/parser/boolean_filter.h"
#include "lang/src/parser/parser.h"
#include "lang/src/parser/word_set.h"
#include "lang/src/refuse/refuse.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// `column_form` answers with this when the shape after `&&` leaves `srid_mark` at 0.
constexpr const char* kLeafNoSridText =
    "this shape has no SRID. The column is SRID 4326 and a bare ST_MakePoint or ST_MakeEnvelope "
    "is SRID 0, which PostGIS refuses as mixed SRID geometries. Give it the SRID: "
    "`ST_MakeEnvelope(xmin, ymin, xmax, ymax, 4326)`.";

// A range test, so it holds as long as the comparison tokens stay contiguous in TokenKind, from Eq
// to GtEq, with no other token between them.
bool leaf_is_comparison(TokenKind kind) { return kind >= TokenKind::Eq && kind <= TokenKind::GtEq; }

// -1, 0 or 1 as a is below, equal to or above b; 2 when they are unordered (a NaN). Two
// whole-number literals compare by their exact values; a whole number against a float
// compares exactly too, never through a rounded double.
int leaf_compare_numbers(const Token& a, const Token& b) {
  const std::optional<uint64_t>& ea = a.number.exact;
  const std::optional<uint64_t>& eb = b.number.exact;
  // Two literals such as 9007199254740993 and 9007199254740992 round to the same double and would
  // look equal; their exact values give 1 here.
  if (ea && eb) return *ea < *eb ? -1 : (*ea == *eb ? 0 : 1);
  double da = a.number.value;
  double db = b.number.value;
  // This has to come before the conversion below: a NaN fails both range tests there and would
  // reach the cast to uint64_t, which is undefined for it.
  if (std::isnan(da) || std::isnan(db)) return 2;
  if (ea || eb) {
    // One exact whole number u and one finite or infinite double d; the result is for u
    // against d, flipped when the exact value is on the right.
    uint64_t u = ea ? *ea : *eb;
    double d = ea ? db : da;
    int u_vs_d;
    // An unsigned value is above any negative one, and settling that here keeps negatives out of
    // the cast. Negative zero is not below 0, so it goes on and compares equal to 0.
    if (d < 0) {
      u_vs_d = 1;
    } else if (d >= 18446744073709551616.0) {
      // The bound is 2^64, one more than the largest uint64_t. Positive infinity ends here too, so
      // what is left fits the cast.
      u_vs_d = -1;
    } else {
      // The whole parts are compared as integers and the fraction decides a tie. For 3 against
      // 3.5, w is 3, the parts match, and 3.5 > 3 gives -1; for 4 against 3.5, 4 > 3 gives 1.
      double whole = std::floor(d);
      auto w = static_cast<uint64_t>(whole);
      if (u != w) {
        u_vs_d = u < w ? -1 : 1;
      } else {
        u_vs_d = d > whole ? -1 : 0;
      }
    }
    // With the exact value on the right the sign turns: `3.5 < 4` has u = 4 and d = 3.5, u_vs_d is
    // 1, and the result is -1, so the left side is the smaller.
    return ea ? u_vs_d : -u_vs_d;
  }
  return da < db ? -1 : (da == db ? 0 : 1);
}

// Turns the order from `leaf_compare_numbers` into the truth of the comparison. For `1<>1` the
// order is 0 and Ne gives false.
bool leaf_outcome(CompareOp op, int order) {
  // Unordered operands make `<>` true and the other five operators false. Without this line the 2
  // would count as greater and satisfy Gt and Ge.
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
  // Each of the six operators returns inside the switch, so this is reached only for a value that
  // is not one of them.
  return false;
}

// `Parser::comparison_op` with the left side's text, which only its error shows, built only
// for that error.
template <class LeftText>
QlResult<CompareOp> leaf_comparison_op(Parser& p, LeftText left_text) {
  // The empty text is harmless: `comparison_op` reads its argument on the error path alone, and
  // this test has ruled that path out.
  if (leaf_is_comparison(p.peek().kind)) return p.comparison_op({});
  return p.comparison_op(left_text());
}

// A leaf without casts, built in its result rather than moved into it.
template <class Form>
QlResult<Predicate> leaf_result(Form form) {
  // The empty vector is `column_casts`. `column_predicate` fills it afterwards when the column was
  // written with casts.
  return QlResult<Predicate>(std::in_place, std::move(form), std::vector<std::string>());
}

// Carries an anchor's two fields into the operand form that the Clock and ClockBetween shapes
// hold.
TimeOperand leaf_clock(const TimeAnchor& anchor) {
  return TimeOperand{TimeOperand::Clock{anchor.date_only, anchor.offset}};
}

}  // namespace

// Consumes one token on success and none on failure, so the error is reported at the token that
// stood where the operator was expected.
QlResult<CompareOp> Parser::comparison_op(std::string_view left) {
  if (leaf_is_comparison(peek().kind)) {
    // The distance from Eq is the CompareOp value: the Eq token gives 0, the token after it 1. The
    // two enumerations must therefore list the operators in the same order. `column_form` repeats
    // this conversion and has to change with it.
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
  // size() counts bytes, not characters: 64 two-byte letters are 128 bytes and pass, while a 65th
  // is refused. The empty name is refused by the same test.
  if (member.empty() || member.size() > 128) {
    return std::unexpected(QlError::unsupported(
        "col->>'member': a JSON member name requires 1..128 UTF-8 bytes, which is the limit the "
        "index descriptor holds it under (`core/engine/src/collections/catalog.rs`)"));
  }
  return member;
}

// Looks at the cursor without moving it. In GQL mode it refuses nothing, whatever the token.
std::optional<QlError> Parser::refuse_operator() const {
  if (gql_mode || !is_refused_sql_operator(peek().kind)) return std::nullopt;
  return refuse::sql(token_kind_text(peek().kind));
}

// Reads from the `(` on; the caller has already consumed IN, or NOT IN. The predicate returned is
// the positive form in both cases, and the negation travels separately through the caller's
// `negate`.
QlResult<Predicate> Parser::in_predicate(std::string column) {
  if (!eat(TokenKind::LParen)) {
    return std::unexpected(
        syntax_here(str_cat("expected `(` after IN, found `", peek().to_text(), "`")));
  }
  if (at_keyword("SELECT")) {
    // Checked before the subquery is read, so a semi-join on another column gets this message
    // whatever follows SELECT.
    if (column != "_key") {
      return std::unexpected(QlError::unsupported(
          "IN (SELECT ...) on a column other than the key: the semi-join atomic maps the "
          "subquery's values through the external-key mapping, which only the key column "
          "names"));
    }
    advance();
    // The subquery is one column and one table. Anything after the table name, a WHERE for
    // instance, fails on the `)` expected next.
    std::string inner_column = ZV_TRY(name());
    ZV_TRY(expect_keyword("FROM"));
    std::string table = ZV_TRY(table_name());
    if (!eat(TokenKind::RParen)) {
      return std::unexpected(syntax_here(
          str_cat("expected `)` to close IN (SELECT ...), found `", peek().to_text(), "`")));
    }
    return Predicate{Predicate::Semi{std::move(table), std::move(inner_column)}, {}};
  }
  std::vector<ValueExpr> values;
  values.reserve(4);
  // One operand is read before the first comma test, so `IN ()` and a list with a trailing comma
  // both hand `value_operand` the closing parenthesis.
  do {
    QlResult<ValueExpr> value = value_operand();
    if (!value) return std::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
  } while (eat(TokenKind::Comma));
  if (!eat(TokenKind::RParen)) {
    return std::unexpected(
        syntax_here(str_cat("expected `)` to close IN, found `", peek().to_text(), "`")));
  }
  // The key has its own form, which carries no column name. The later comparison and BETWEEN
  // branches make the same split.
  if (std::string_view(column) == "_key")
    return leaf_result(Predicate::KeyInList{std::move(values)});
  return leaf_result(Predicate::InList{std::move(column), std::move(values)});
}

// Reads `search(column, value)`. `predicate_leaf` comes here only when a `(` follows the word, and
// has consumed neither.
QlResult<Predicate> Parser::search_predicate() {
  ZV_TRY(expect_keyword("SEARCH"));
  ZV_TRY(expect(TokenKind::LParen));
  std::string column = ZV_TRY(name());
  ZV_TRY(expect(TokenKind::Comma));
  ValueExpr value = ZV_TRY(value_operand());
  ZV_TRY(expect(TokenKind::RParen));
  return Predicate{Predicate::Text{std::move(column), TsQuery{std::move(value), false, true}}, {}};
}

// Starts with the cursor still on TO_TSVECTOR: `tsvector_column` reads the call and yields its
// column, then `@@` and the query must follow.
QlResult<Predicate> Parser::tsvector_predicate() {
  std::string column = ZV_TRY(tsvector_column());
  if (!eat(TokenKind::AtAt)) {
    return std::unexpected(
        syntax_here(str_cat("expected `@@` after to_tsvector, found `", peek().to_text(), "`")));
  }
  TsQuery query = ZV_TRY(tsquery_arg());
  return Predicate{Predicate::Text{std::move(column), std::move(query)}, {}};
}

// `negate` is an output that is written for NOT IN and left alone otherwise, so the caller has to
// set it to 0 beforehand and apply it to the returned predicate.
QlResult<Predicate> Parser::predicate_leaf(uint8_t& negate) {
  // Most leaves begin with a column: they skip the word tests of the function forms.
  static const WordSet kLeafWords(std::initializer_list<std::string_view>{
      "LOWER", "EXTRACT", "DATE_TRUNC", "STARTS_WITH", "SEARCH", "ST_DWITHIN", "ST_INTERSECTS",
      "ST_WITHIN", "ST_CONTAINS", "ST_COVERS", "ST_CROSSES", "TO_TSVECTOR"});
  // The set may let through a word it does not list. Such a word fails the tests further down and
  // still ends in `column_predicate`, so a false match costs time but does not change the result.
  if (!at(TokenKind::Ident) || !kLeafWords.may_contain(peek().text)) {
    if (auto refusal = refuse_at_cursor()) return std::unexpected(*refusal);
    // A number starts a leaf only when a comparison follows it directly, as in `1<>1`. Any other
    // number is left to `column_predicate`, which expects a name.
    if (at(TokenKind::Number) && leaf_is_comparison(peek_nth(1).kind)) return constant_predicate();
    return column_predicate(negate);
  }
  // These four are claimed before the refusal test and without looking for a `(`. An unquoted
  // column called `lower` is thus read as the function and fails on the missing parenthesis;
  // quoted, it is no Ident token and takes the column path above.
  if (at_keyword("LOWER") || at_keyword("EXTRACT") || at_keyword("DATE_TRUNC") ||
      at_keyword("STARTS_WITH")) {
    // The keyword is a temporary string that lives until the call returns, so `function_predicate`
    // may compare the view but must not keep it.
    return function_predicate(*peek_keyword());
  }
  if (auto refusal = refuse_at_cursor()) return std::unexpected(*refusal);
  // Without the `(` the word falls through and is tried as a column name.
  if (at_keyword("SEARCH") && peek_nth(1).kind == TokenKind::LParen) return search_predicate();
  if (at_keyword("ST_DWITHIN") || at_keyword("ST_INTERSECTS") || at_keyword("ST_WITHIN") ||
      at_keyword("ST_CONTAINS") || at_keyword("ST_COVERS") || at_keyword("ST_CROSSES")) {
    SpatialOp op = ZV_TRY(spatial_op());
    ZV_TRY(expect(TokenKind::LParen));
    std::string column = ZV_TRY(name());
    // The cast after the column is read and dropped; the predicate does not record it.
    ZV_TRY(cast_suffix());
    // Neither the comma after the column nor the closing parenthesis is expected in this branch,
    // so both are left to `spatial_args`. It gets the operator because the arguments are read
    // according to it.
    SpatialArgs args = ZV_TRY(spatial_args(op));
    return Predicate{
        Predicate::Spatial{op, std::move(column), std::move(args.argument), std::move(args.radius)},
        {}};
  }
  if (at_keyword("TO_TSVECTOR")) return tsvector_predicate();
  if (at(TokenKind::Number) && leaf_is_comparison(peek_nth(1).kind)) return constant_predicate();

  return column_predicate(negate);
}

// The comparison is decided while parsing and only its truth value is kept. The caller has checked
// that a number and then a comparison stand at the cursor, so the left side needs no test of its
// own.
QlResult<Predicate> Parser::constant_predicate() {
  const Token& left = next_token();
  CompareOp op = ZV_TRY(comparison_op("a constant"));
  const Token& right = next_token();
  // The right side must be a single number token. A minus sign is a token of its own, so `1 > -1`
  // is refused here.
  if (right.kind != TokenKind::Number) {
    return std::unexpected(QlError::unsupported(
        "a predicate with no column compares two NUMBERS: that is the `WHERE 1<>1` a driver "
        "writes to read a result's columns without a row"));
  }
  return Predicate{Predicate::Constant{leaf_outcome(op, leaf_compare_numbers(left, right))}, {}};
}

// `word` must be upper case and one of LOWER, STARTS_WITH, EXTRACT or DATE_TRUNC: whatever is not
// matched by name below is read as EXTRACT.
QlResult<Predicate> Parser::function_predicate(std::string_view word) {
  advance();
  ZV_TRY(expect(TokenKind::LParen));
  if (word == "LOWER") {
    std::string column = ZV_TRY(name());
    ZV_TRY(expect(TokenKind::RParen));
    if (eat_keyword("LIKE")) {
      ValueExpr value = ZV_TRY(value_operand());
      // The same shape serves `starts_with(lower(col), v)`; the second field records which
      // spelling was used.
      return Predicate{Predicate::TextFn{std::move(column),
                                         {TextFnShape::LowerPrefix{std::move(value), "LIKE"}}},
                       {}};
    }
    CompareOp op =
        ZV_TRY(leaf_comparison_op(*this, [&] { return str_cat("lower(", column, ")"); }));
    // Equality is the one comparison accepted, and the operator is refused before its right side
    // is read.
    if (op != CompareOp::Eq) {
      return std::unexpected(QlError::unsupported(
          str_cat("lower(", column, ") ", compare_op_text(op),
                  " v: QL_CONTRACT §4.1 rewrites lower(col) = v to an index EQUALITY and "
                  "lower(col) LIKE 'v%' to a prefix range; an ordering comparison over a folded "
                  "value is neither")));
    }
    ValueExpr value = ZV_TRY(value_operand());
    return Predicate{Predicate::TextFn{std::move(column), {TextFnShape::LowerEq{std::move(value)}}},
                     {}};
  }
  if (word == "STARTS_WITH") {
    bool lower = eat_keyword("LOWER");
    // `lower` decides both parentheses of the inner call. The two tests must stay paired, or the
    // outer `)` would be taken for the inner one.
    if (lower) ZV_TRY(expect(TokenKind::LParen));
    std::string column = ZV_TRY(name());
    if (lower) ZV_TRY(expect(TokenKind::RParen));
    ZV_TRY(expect(TokenKind::Comma));
    ValueExpr value = ZV_TRY(value_operand());
    ZV_TRY(expect(TokenKind::RParen));
    TextFnShape shape = lower
                            ? TextFnShape{TextFnShape::LowerPrefix{std::move(value), "starts_with"}}
                            : TextFnShape{TextFnShape::Prefix{std::move(value), "starts_with"}};
    return Predicate{Predicate::TextFn{std::move(column), std::move(shape)}, {}};
  }

  // Left without a value here: each branch either assigns it or returns an error before it is
  // used.
  DatePart unit;
  std::string left;
  bool truncation = word == "DATE_TRUNC";
  std::string column;
  if (!truncation) {
    unit = ZV_TRY(extract_field());
    ZV_TRY(expect_keyword("FROM"));
    column = ZV_TRY(name());
    // The left side rebuilt in normal spelling, for the message `comparison_op` gives when no
    // comparison follows.
    left = str_cat("EXTRACT(", date_part_lower_name(unit), " FROM ", column, ")");
  } else {
    if (!at(TokenKind::StringLit)) {
      return std::unexpected(
          syntax_here(str_cat("date_trunc takes a quoted unit, found `", peek().to_text(), "`")));
    }
    const Token& unit_token = next_token();
    std::optional<DatePart> part = date_part_named(unit_token.text);
    if (!part) return std::unexpected(date_trunc_unit_refused(unit_token.text));
    // Both are known date parts, so `date_part_named` accepts them, and they need this second
    // refusal with a message of its own.
    if (*part == DatePart::Dow || *part == DatePart::Epoch) {
      return std::unexpected(QlError::unsupported(
          str_cat("date_trunc('", unit_token.text, "', t): `", date_part_lower_name(*part),
                  "` is an EXTRACT field, not a truncation unit")));
    }
    unit = *part;
    ZV_TRY(expect(TokenKind::Comma));
    column = ZV_TRY(name());
    left = str_cat("date_trunc('", date_part_lower_name(unit), "', ", column, ")");
  }
  ZV_TRY(expect(TokenKind::RParen));
  // A placeholder, since `shape` needs some value at its declaration. Each path that reaches the
  // return below replaces it.
  TimeShape shape{TimeShape::CastDate{CompareOp::Eq, ValueExpr::Null{}}};
  if (eat_keyword("BETWEEN")) {
    ValueExpr lower = ZV_TRY(value_operand());
    // This AND belongs to the range. It is consumed here so that the boolean grammar above does
    // not take it as a conjunction.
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
  return Predicate{Predicate::Time{std::move(column), std::move(shape)}, {}};
}

// The forms that begin with a column: JSON member, casts, &&, date cast, LIKE, IS, IN, NOT IN,
// BETWEEN and the comparisons. Every form after the casts carries the cast words.
QlResult<Predicate> Parser::column_predicate(uint8_t& negate) {
  QlResult<std::string> column_name = name();
  if (!column_name) return std::unexpected(std::move(column_name.error()));
  // A reference into the result, so the name can be moved into the predicate without a copy.
  std::string& column = *column_name;

  if (eat(TokenKind::ArrowText)) {
    std::string member = ZV_TRY(json_member_name());
    // An extracted member with no comparison after it is refused as the `->>` operator. Past this
    // line `comparison_op` has a comparison to read.
    if (!leaf_is_comparison(peek().kind)) return std::unexpected(refuse::sql("->>"));
    std::string left = str_cat(column, "->>'", member, "'");
    CompareOp op = ZV_TRY(comparison_op(left));
    if (op != CompareOp::Eq) {
      return std::unexpected(QlError::unsupported(str_cat(
          left, " ", compare_op_text(op),
          " v: the expression index over a JSON member stores the member's TEXT, and QL_CONTRACT "
          "§4.1 rewrites the EQUALITY over such an expression to an index equality. An ordering "
          "comparison over an extracted value is not that, and there is no atomic that answers "
          "it index-side")));
    }
    ValueExpr value = ZV_TRY(value_operand());
    return Predicate{Predicate::TextFn{std::move(column),
                                       {TextFnShape::JsonEq{std::move(member), std::move(value)}}},
                     {}};
  }

  std::vector<std::string> casts;
  bool date_cast = false;
  while (eat(TokenKind::DoubleColon)) {
    std::optional<std::string> word = peek_keyword();
    if (!word) return std::unexpected(syntax_here("expected a type after `::`"));
    advance();
    static constexpr const char* kAccepted[] = {"INT",       "INTEGER",   "BIGINT",      "REAL",
                                                "FLOAT8",    "TEXT",      "VECTOR",      "GEOMETRY",
                                                "GEOGRAPHY", "TIMESTAMP", "TIMESTAMPTZ", "DATE"};
    bool accepted = false;
    for (const char* type : kAccepted) accepted = accepted || *word == type;
    // The type is two words; both are consumed and stored as one cast word.
    if (*word == "DOUBLE") {
      ZV_TRY(expect_keyword("PRECISION"));
      *word = "DOUBLE PRECISION";
      accepted = true;
    }
    if (!accepted) {
      return std::unexpected(
          QlError::unsupported(str_cat("cast `::", *word, "` has no Tier-1 meaning here")));
    }
    // Assigned on each turn, so the last cast decides: `ts::text::date` is a date cast,
    // `ts::date::text` is not.
    date_cast = *word == "DATE";
    casts.push_back(std::move(*word));
  }
  QlResult<Predicate> leaf = column_form(std::move(column), date_cast, negate);
  // `column_form` knows nothing of the casts beyond `date_cast`, so they are attached here, in
  // written order, to whichever leaf it built.
  if (leaf && !casts.empty()) leaf->column_casts = std::move(casts);
  return leaf;
}

QlResult<Predicate> Parser::column_form(std::string column, bool date_cast, uint8_t& negate) {
  if (!date_cast && eat(TokenKind::AmpAmp)) {
    GeoArg shape = ZV_TRY(geometry_arg());
    // `geometry_arg` leaves the mark on the parser, so it has to be read before another geometry
    // argument is parsed.
    if (srid_mark == 0) return std::unexpected(QlError::unsupported(kLeafNoSridText));
    return Predicate{
        Predicate::Spatial{SpatialOp::Overlaps, std::move(column), std::move(shape), std::nullopt},
        {}};
  }
  // Placed after the `&&` test, which therefore wins over any refusal of that operator. After a
  // date cast `&&` skips the overlap form and comes here.
  if (auto refusal = refuse_operator()) return std::unexpected(*refusal);
  // A date-cast column takes a comparison and nothing else: `ts::date BETWEEN ...` or `ts::date IS
  // NULL` ends in the error that names `ts::date`.
  if (date_cast) {
    CompareOp op = ZV_TRY(leaf_comparison_op(*this, [&] { return str_cat(column, "::date"); }));
    ValueExpr value = ZV_TRY(value_operand());
    return Predicate{
        Predicate::Time{std::move(column), {TimeShape::CastDate{op, std::move(value)}}}, {}};
  }
  if (eat_keyword("LIKE")) {
    ValueExpr value = ZV_TRY(value_operand());
    // The pattern is handed on as written; this step does not look at its wildcards.
    return Predicate{
        Predicate::TextFn{std::move(column), {TextFnShape::Prefix{std::move(value), "LIKE"}}}, {}};
  }
  if (eat_keyword("IS")) {
    bool negated = eat_keyword("NOT");
    // IS NULL and IS NOT NULL share one form and differ in its flag; `negate` is not used for
    // them.
    if (eat_keyword("NULL")) return Predicate{Predicate::IsNull{std::move(column), negated}, {}};
    if (at_keyword("MISSING")) {
      if (negated) {
        return std::unexpected(QlError::unsupported(
            "IS NOT MISSING: a row whose field is present and NULL sits on the same nullish index "
            "key as a missing one, so the complement of MISSING cannot be proved from postings"));
      }
      advance();
      return Predicate{Predicate::IsMissing{std::move(column)}, {}};
    }
    return std::unexpected(syntax_here("expected NULL or MISSING after IS"));
  }
  if (eat_keyword("IN")) return in_predicate(std::move(column));
  // Both words must match before either is consumed, so a NOT without IN stays at the cursor for
  // the errors below.
  if (at_keyword("NOT") && keyword_at(1, "IN")) {
    advance();
    advance();
    negate = 1;
    return in_predicate(std::move(column));
  }
  if (eat_keyword("BETWEEN")) {
    // `time_anchor` is tried first on each side and gives nothing when no anchor stands there.
    // Exactly one of the anchor and the value is then set, which is what makes the dereferences
    // below valid.
    std::optional<TimeAnchor> lower_anchor = ZV_TRY(time_anchor());
    std::optional<ValueExpr> lower;
    if (!lower_anchor) lower = ZV_TRY(value_operand());
    ZV_TRY(expect_keyword("AND"));
    std::optional<TimeAnchor> upper_anchor = ZV_TRY(time_anchor());
    std::optional<ValueExpr> upper;
    if (!upper_anchor) upper = ZV_TRY(value_operand());
    // One anchor is enough for the clock form. In `ts BETWEEN '2024-01-01' AND now()` the low
    // bound becomes a Lit and the high bound a Clock.
    if (lower_anchor || upper_anchor) {
      TimeOperand low = lower_anchor ? leaf_clock(*lower_anchor)
                                     : TimeOperand{TimeOperand::Lit{std::move(*lower)}};
      TimeOperand high = upper_anchor ? leaf_clock(*upper_anchor)
                                      : TimeOperand{TimeOperand::Lit{std::move(*upper)}};
      return Predicate{Predicate::Time{std::move(column),
                                       {TimeShape::ClockBetween{std::move(low), std::move(high)}}},
                       {}};
    }
    if (std::string_view(column) == "_key") {
      return Predicate{Predicate::KeyBetween{std::move(*lower), std::move(*upper)}, {}};
    }
    return leaf_result(Predicate::Between{std::move(column), std::move(*lower), std::move(*upper)});
  }
  if (auto refusal = refuse_at_cursor()) return std::unexpected(*refusal);

  TokenKind kind = peek().kind;
  if (leaf_is_comparison(kind)) {
    auto op =
        static_cast<CompareOp>(static_cast<uint8_t>(kind) - static_cast<uint8_t>(TokenKind::Eq));
    advance();
    std::optional<TimeAnchor> anchor = ZV_TRY(time_anchor());
    if (anchor) {
      return Predicate{
          Predicate::Time{std::move(column), {TimeShape::Clock{op, leaf_clock(*anchor)}}}, {}};
    }
    QlResult<ValueExpr> value = value_operand();
    if (!value) return std::unexpected(std::move(value.error()));
    if (std::string_view(column) == "_key")
      return leaf_result(Predicate::KeyCompare{op, std::move(*value)});
    return leaf_result(Predicate::Compare{std::move(column), op, std::move(*value)});
  }
  // These are not comparison tokens, so without this branch they would get the general message
  // below instead of the reason.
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
