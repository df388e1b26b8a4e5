// The SELECT statement over one table.
//
//   SELECT [DISTINCT] column {, column} FROM target [[AS] alias] [WHERE predicate]
//     [GROUP BY key] [HAVING comparisons] [ORDER BY key] [LIMIT n]
//
// Each select-list column is classified at its first token, in this order: `*`; an aggregate
// call; a row expression (a row function, a cast, a concatenation or a literal NULL, TRUE or
// FALSE); a ranking expression (anything that does not start with a name, or a name followed
// by `(`, `::` or a distance operator); a column reference, or a column divided by a whole
// number.
#include "lang/src/parser/select.h"

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/names/qualified_name.h"
#include "lang/src/parser/parser.h"
#include "lang/src/parser/word_set.h"
#include "lang/src/refuse/refuse.h"

namespace zorvial::lang {

// The spelling is upper case because is_row_function_at compares these entries exactly with a word
// its caller has already upper-cased. The bound 34 has to follow the list: with fewer names the
// rest of the array would be empty strings, and with more it would not compile.
const std::string_view ROW_FUNCTION_NAMES[34] = {
    "EXTRACT",      "DATE_TRUNC",  "NOW",       "CURRENT_DATE", "CURRENT_TIMESTAMP",
    "INTERVAL",     "AGE",         "TO_CHAR",   "TO_TIMESTAMP", "TO_DATE",
    "LOWER",        "UPPER",       "LENGTH",    "CHAR_LENGTH",  "CONCAT",
    "SUBSTRING",    "SUBSTR",      "LEFT",      "RIGHT",        "TRIM",
    "BTRIM",        "SPLIT_PART",  "REPLACE",   "POSITION",     "STRPOS",
    "STARTS_WITH",  "ST_ASBINARY", "ST_ASEWKB", "ST_ASTEXT",    "ST_ASEWKT",
    "ST_ASGEOJSON", "ST_X",        "ST_Y",      "ST_SRID"};

namespace {

constexpr const char* kOrderByTwoKeysReason =
    "QL_CONTRACT §5 deviation 3: ORDER BY takes ONE key; an expression is one key (the Score "
    "atomic). Two keys are a refusal because there is no second-key atomic: a page ranks by one "
    "RankKey.";

constexpr const char* kSelectThreePartName =
    "a three-part name: a file is one database, so a name is `table` or `schema.table`";

// The set is built on the first call and reused. A match says nothing about a following bracket,
// so callers test for `(` themselves; `left` or `position` without one can be a plain column.
bool select_is_row_function_name(const Token& word) {
  static const WordSet kNames(ROW_FUNCTION_NAMES);
  return word.kind == TokenKind::Ident && kNames.contains(word.text);
}

// The words after a FROM target that are no alias.
bool select_ends_target(const Token& word) {
  // Without this test `FROM t WHERE ...` would take WHERE as a bare alias. OFFSET, UNION and
  // WINDOW have no clause in parse_select but are listed too, so that they reach its later checks
  // instead of being dropped as an alias.
  for (std::string_view clause :
       {"JOIN", "LEFT", "FULL", "WHERE", "GROUP", "ORDER", "LIMIT", "UNION", "INNER", "RIGHT",
        "CROSS", "HAVING", "OFFSET", "WINDOW", "NATURAL"})
    if (word.is_keyword(clause)) return true;
  return false;
}

bool select_is_join(const Token& t) {
  // `FROM a, b` is a join written with a comma, so it gets the same refusal as the JOIN keywords.
  if (t.kind == TokenKind::Comma) return true;
  for (std::string_view join : {"JOIN", "LEFT", "FULL", "INNER", "RIGHT", "CROSS", "NATURAL"})
    if (t.is_keyword(join)) return true;
  return false;
}

// Folds ASCII letters and leaves other bytes as they are, so the result does not depend on the
// locale.
std::string select_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The value of a whole-number literal as u64, saturating past 64 bits.
uint64_t select_whole_value(const Token& number) {
  // A number without an exact value reads as the maximum, so callers make sure first that the
  // token is a whole number. 18446744073709551616, one past the range, gives UINT64_MAX.
  return number.number.exact.value_or(UINT64_MAX);
}

}  // namespace

void SelectItem::debug(DebugFmt& f) const {
  // The last branch takes whatever the earlier ones did not match and reads it as Divided. A new
  // alternative needs its own branch before it.
  std::visit(
      [&](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, Star>) {
          f.text("Star");
        } else if constexpr (std::is_same_v<T, Id>) {
          f.text("Id");
        } else if constexpr (std::is_same_v<T, Key>) {
          f.text("Key");
        } else if constexpr (std::is_same_v<T, Column>) {
          f.tuple("Column", [&](DebugFmt& g) { g.quoted(item.name); });
        } else if constexpr (std::is_same_v<T, OrderValue>) {
          f.tuple("OrderValue", [&](DebugFmt& g) { g.quoted(item.label); });
        } else if constexpr (std::is_same_v<T, Aggregate>) {
          f.begin_struct("Aggregate");
          f.field("function", [&](DebugFmt& g) { debug_aggregate_fn(g, item.function); });
          f.field("argument", [&](DebugFmt& g) { item.argument.debug(g); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Function>) {
          f.tuple("Function", [&](DebugFmt& g) { item.expression->debug(g); });
        } else {
          f.begin_struct("Divided");
          f.field("column", [&](DebugFmt& g) { g.quoted(item.column); });
          f.field("divisor", [&](DebugFmt& g) { g.number(item.divisor); });
          f.end_struct();
        }
      },
      value);
}

void SelectColumn::debug(DebugFmt& f) const {
  f.begin_struct("SelectColumn");
  f.field("item", [&](DebugFmt& g) { item.debug(g); });
  f.field("alias", [&](DebugFmt& g) {
    debug_optional(g, alias, [](DebugFmt& h, const std::string& a) { h.quoted(a); });
  });
  f.end_struct();
}

void SelectStatement::debug(DebugFmt& f) const {
  f.begin_struct("SelectStatement");
  f.field("distinct", [&](DebugFmt& g) { debug_bool(g, distinct); });
  f.field("columns", [&](DebugFmt& g) {
    debug_list(g, columns, [](DebugFmt& h, const SelectColumn& c) { c.debug(h); });
  });
  f.field("table", [&](DebugFmt& g) {
    debug_optional(g, table, [](DebugFmt& h, const std::string& t) { h.quoted(t); });
  });
  f.field("filters", [&](DebugFmt& g) {
    debug_list(g, filters, [](DebugFmt& h, const BooleanFilter& b) { b.debug(h); });
  });
  f.field("group_by", [&](DebugFmt& g) {
    debug_optional(g, group_by, [](DebugFmt& h, const GroupByKey& k) { k.debug(h); });
  });
  f.field("having", [&](DebugFmt& g) {
    debug_list(g, having, [](DebugFmt& h, const HavingComparison& c) { c.debug(h); });
  });
  f.field("order_by", [&](DebugFmt& g) {
    debug_optional(g, order_by, [](DebugFmt& h, const OrderKey& k) { k.debug(h); });
  });
  f.field("limit", [&](DebugFmt& g) {
    debug_optional(g, limit, [](DebugFmt& h, uint64_t n) { h.number(n); });
  });
  f.end_struct();
}

// `upper` must already be upper-cased and must be the word at lookahead `n`, since the bracket is
// looked for at `n + 1`.
bool Parser::is_row_function_at(std::string_view upper, size_t n) const {
  // These words are row expressions without a bracket, as in `INTERVAL '1 day'`, so they are
  // tested before the bracket is required.
  if (upper == "INTERVAL" || upper == "CURRENT_DATE" || upper == "CURRENT_TIMESTAMP") return true;
  if (peek_nth(n + 1).kind != TokenKind::LParen) return false;
  for (std::string_view name : ROW_FUNCTION_NAMES)
    if (upper == name) return true;
  return false;
}

// Decides by lookahead alone and leaves the cursor in place, so that row_expression_into can read
// the column from its first token.
bool Parser::select_item_is_row_expression() const {
  const Token& first = peek();
  if (first.is_keyword("CURRENT_DATE") || first.is_keyword("CURRENT_TIMESTAMP")) return true;
  if (peek_nth(1).kind == TokenKind::LParen && select_is_row_function_name(first)) return true;
  // The unquoted literals NULL, TRUE and FALSE are row-expression literals, never columns.
  if (first.is_keyword("NULL") || first.is_keyword("TRUE") || first.is_keyword("FALSE"))
    return true;
  // Depth of open brackets seen so far. The words and commas that end a column count at depth 0;
  // the marks of a row expression count at any depth.
  int brackets = 0;
  for (size_t n = 0;; ++n) {
    const Token& t = peek_nth(n);
    switch (t.kind) {
      case TokenKind::Ident:
        // At depth 0 these words end the expression. Inside brackets they belong to a call, as
        // FROM does in `EXTRACT(YEAR FROM ts)`.
        if (brackets == 0 && (t.is_keyword("AS") || t.is_keyword("FROM"))) return false;
        if (t.is_keyword("INTERVAL") || t.is_keyword("CURRENT_DATE") ||
            t.is_keyword("CURRENT_TIMESTAMP"))
          return true;
        // The call may stand anywhere in the column: in `1 + length(title)` the walk answers true
        // at n = 2.
        if (peek_nth(n + 1).kind == TokenKind::LParen && select_is_row_function_name(t))
          return true;
        break;
      case TokenKind::Comma:
        // A comma at depth 0 starts the next column. In `price, lower(title)` the walk for `price`
        // stops here, so the call does not turn `price` into a row expression.
        if (brackets == 0) return false;
        break;
      case TokenKind::LParen:
        ++brackets;
        break;
      case TokenKind::RParen:
        // This bracket was opened before the column began, so the column ends here. Returning also
        // keeps the depth from going below zero.
        if (brackets == 0) return false;
        --brackets;
        break;
      case TokenKind::DoubleColon:
      case TokenKind::Concat:
        return true;
      // Stops the walk on a bracket that is left open or a missing FROM; the parsing that follows
      // reports the error.
      case TokenKind::End:
        return false;
      default:
        break;
    }
  }
}

// select_item asks this after the aggregate and row expression tests, so a name before `(` is here
// some other call. It reads ahead without moving the cursor.
bool Parser::select_item_is_ranking() const {
  if (!peek().is_name()) return true;
  switch (peek_nth(1).kind) {
    case TokenKind::LParen:
    case TokenKind::DoubleColon:
    case TokenKind::LtMinusGt:
    case TokenKind::LtEqGt:
    case TokenKind::LtHashGt:
    case TokenKind::LtPlusGt:
      return true;
    case TokenKind::Dot:
      // A call with a schema-qualified name, `s.f(`, has its bracket at lookahead 3. Without one,
      // `s.f` is not taken as ranking.
      return peek_nth(3).kind == TokenKind::LParen;
    default:
      return false;
  }
}

QlResult<SelectItem> Parser::select_item() {
  if (eat(TokenKind::Star)) return SelectItem{SelectItem::Star{}};
  // An empty result means the column is no aggregate call. This has to come before the ranking
  // test, which would claim `count(*)` as a name followed by `(`.
  if (std::optional<AggregateCall> call = ZV_TRY(aggregate_call()))
    return SelectItem{SelectItem::Aggregate{call->function, std::move(call->argument)}};
  if (select_item_is_row_expression()) {
    // Read straight into its box.
    Box<RowExpr> expression(RowExpr(RowExpr::Now{}));
    // The Now put in the box is a placeholder that this call overwrites.
    ZV_TRY(row_expression_into(*expression));
    return SelectItem{SelectItem::Function{std::move(expression)}};
  }
  if (select_item_is_ranking()) {
    // Taken before parsing moves the cursor, since the label names the place where the expression
    // starts.
    const uint64_t start = offset();
    RankingExpr expression = ZV_TRY(ranking_expr(0));
    return SelectItem{SelectItem::OrderValue{kernel::str_cat("expression at byte ", start),
                                             Box<RankingExpr>(std::move(expression))}};
  }
  // `name` offers the word to the refusal tables first.
  QlResult<std::string> name_result = name();
  if (!name_result) return std::unexpected(std::move(name_result.error()));
  std::string& column = *name_result;
  // The slash is consumed when a whole number follows. For `a / b` it stays unread, and
  // parse_select then fails on it while expecting FROM.
  if (at(TokenKind::Slash) && peek_nth(1).is_whole_number()) {
    advance();
    Token divisor = next_token();
    // The token is a whole number, so a value below 1 means zero, which cannot divide.
    if (divisor.number.value < 1.0)
      return std::unexpected(QlError::unsupported(
          kernel::str_cat(column, " / ", divisor.to_text(),
                          ": a divided group key takes a positive whole divisor")));
    // Clamps twice: first to the u64 range, then to the int64_t range of the field. `ts /
    // 9223372036854775808` is kept with the divisor 9223372036854775807.
    const uint64_t exact = select_whole_value(divisor);
    const int64_t value =
        exact > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(exact);
    return SelectItem{SelectItem::Divided{std::move(column), value}};
  }
  // The division test ran first, so `_id / 10` is a Divided over the column `_id` and does not get
  // here.
  if (std::string_view(column) == "_id") return SelectItem{SelectItem::Id{}};
  if (std::string_view(column) == "_key") return SelectItem{SelectItem::Key{}};
  return QlResult<SelectItem>(std::in_place, SelectItem::Column{std::move(column)});
}

QlResult<SelectColumn> Parser::select_column() {
  // Results are tested by hand rather than through ZV_TRY, which moves the value twice.
  QlResult<SelectItem> item = select_item();
  if (!item) return std::unexpected(std::move(item.error()));
  QlResult<SelectColumn> column(std::in_place, std::move(*item), std::nullopt);
  // `price AS cost` and `price cost` give the same alias. The bare form has to leave FROM alone,
  // or `SELECT a FROM t` would lose its FROM to the alias.
  if (eat_keyword("AS")) {
    column->alias = ZV_TRY(name());
  } else if (peek().is_name() && !at_keyword("FROM")) {
    column->alias = ZV_TRY(name());
  }
  return column;
}

// An empty optional stands for `FROM ALL`; a named target comes back as one string, joined with
// its schema if it has one.
QlResult<std::optional<std::string>> Parser::from_target() {
  // `all.t` is a table in a schema called `all`, so a following dot rules out the ALL form.
  if (at_keyword("ALL") && peek_nth(1).kind != TokenKind::Dot) {
    advance();
    return std::optional<std::string>();
  }
  const uint64_t first = offset();
  std::string parts[2];
  int count = 0;
  for (;; ++count) {
    // Reached after a second dot, before anything behind it is read.
    if (count == 2) return std::unexpected(QlError::unsupported(kSelectThreePartName));
    if (auto refusal = refuse_at_cursor()) return std::unexpected(std::move(*refusal));
    if (!peek().is_name())
      return std::unexpected(
          QlError::syntax(kernel::str_cat("expected a name, found `", peek().to_text(), "`"),
                          count == 0 ? offset() : first));
    parts[count] = peek().text;
    advance();
    if (!eat(TokenKind::Dot)) break;
  }
  auto nul_free = [&](const std::string& part) -> QlResult<void> {
    if (part.find('\0') != std::string::npos)
      return std::unexpected(QlError::syntax("a name cannot contain NUL", first));
    return {};
  };
  // The loop breaks before `++count`, so count is the index of the last part read: 0 for `t`, 1
  // for `s.t`.
  if (count == 0) {
    ZV_TRY(nul_free(parts[0]));
    return std::optional<std::string>(std::move(parts[0]));
  }
  // Folding lets `PG_CATALOG.x` match. For these two schemas the lower-case form is kept in the
  // result, and the table part stays as written.
  std::string schema = select_lower(parts[0]);
  if (schema == "information_schema" || schema == "pg_catalog")
    return std::optional<std::string>(kernel::str_cat(schema, ".", parts[1]));
  ZV_TRY(nul_free(parts[0]));
  ZV_TRY(nul_free(parts[1]));
  return std::optional<std::string>(qualify_name(std::move(parts[0]), std::move(parts[1])));
}

// Clauses are read in one fixed order, each of them optional after FROM. A clause out of order is
// not picked up later; it is still at the cursor when the last check runs.
QlResult<SelectStatement> Parser::parse_select() {
  SelectStatement select;
  ZV_TRY(expect_keyword("SELECT"));
  if (eat_keyword("DISTINCT")) {
    select.distinct = true;
    // Tested before the first column, which would otherwise try to read ON as its name.
    if (at_keyword("ON"))
      return std::unexpected(QlError::refused("DISTINCT ON", kDistinctOnReason, 1));
  }
  select.columns.reserve(4);
  do {
    QlResult<SelectColumn> column = select_column();
    if (!column) return std::unexpected(std::move(column.error()));
    select.columns.push_back(std::move(*column));
  } while (eat(TokenKind::Comma));
  ZV_TRY(expect_keyword("FROM"));
  // Worked out before from_target consumes the word. `FROM ALL` takes no alias.
  const bool from_all = at_keyword("ALL") && peek_nth(1).kind != TokenKind::Dot;
  select.table = ZV_TRY(from_target());
  if (!from_all) {
    // The table alias is read and dropped: a statement reads one table.
    if (eat_keyword("AS")) {
      ZV_TRY(name());
    } else if (peek().is_name() && !select_ends_target(peek())) {
      ZV_TRY(name());
    }
  }
  // Has to follow the alias, so that `FROM a x JOIN b` is caught as well as `FROM a JOIN b`.
  if (select_is_join(peek())) return std::unexpected(refuse::sql("JOIN"));
  if (eat_keyword("WHERE")) {
    BooleanFilter where = ZV_TRY(predicate_or());
    // Breaks the predicate tree up into the flat list that the statement holds.
    BooleanFilter::flatten_into(std::move(where), select.filters);
  }
  if (at_keyword("WINDOW")) return std::unexpected(refuse::sql("OVER"));
  if (eat_keyword("GROUP")) {
    ZV_TRY(expect_keyword("BY"));
    select.group_by = ZV_TRY(group_by_key());
  }
  if (eat_keyword("HAVING")) select.having = ZV_TRY(having_clause());
  if (eat_keyword("ORDER")) {
    ZV_TRY(expect_keyword("BY"));
    select.order_by = ZV_TRY(order_by_key());
    // order_by_key reads one key, so a comma left behind it means a second.
    if (at(TokenKind::Comma))
      return std::unexpected(QlError::refused("ORDER BY <two keys>", kOrderByTwoKeysReason, 1));
  }
  if (eat_keyword("LIMIT")) {
    // The token is consumed before it is tested, so the error uses the token's own offset. `LIMIT
    // 0` passes, and a count past 64 bits saturates.
    Token count = next_token();
    if (!count.is_whole_number())
      return std::unexpected(QlError::syntax(
          kernel::str_cat("LIMIT needs a whole number, found `", count.to_text(), "`"),
          count.offset));
    select.limit = select_whole_value(count);
  }
  // Gives a leftover word its specific refusal if it has one. Other trailing text stays unread for
  // the caller.
  if (auto refusal = refuse_here()) return std::unexpected(std::move(*refusal));
  return select;
}

}  // namespace zorvial::lang
