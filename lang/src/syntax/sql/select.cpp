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
#include "lang/src/syntax/sql/select.h"

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/sql/node_pool.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/src/syntax/sql/word_set.h"

namespace zorvial::lang {

namespace {

constexpr const char* kOrderByTwoKeysReason =
    "QL_CONTRACT §5 deviation 3: ORDER BY takes ONE key; an expression is one key (the Score "
    "atomic). Two keys are a refusal because there is no second-key atomic: a page ranks by one "
    "RankKey.";

constexpr const char* kSelectThreePartName =
    "a three-part name: a file is one database, so a name is `table` or `schema.table`";

// The words after a FROM target that are no alias, tested by length first.
bool select_ends_target(const Token& word) {
  if (word.kind != TokenKind::Ident) return false;
  switch (word.text.size()) {
    case 4:
      return word.is_keyword("JOIN") || word.is_keyword("LEFT") || word.is_keyword("FULL");
    case 5:
      return word.is_keyword("WHERE") || word.is_keyword("GROUP") || word.is_keyword("ORDER") ||
             word.is_keyword("LIMIT") || word.is_keyword("UNION") || word.is_keyword("INNER") ||
             word.is_keyword("RIGHT") || word.is_keyword("CROSS");
    case 6:
      return word.is_keyword("HAVING") || word.is_keyword("OFFSET") || word.is_keyword("WINDOW");
    case 7:
      return word.is_keyword("NATURAL");
    default:
      return false;
  }
}

// A `,` or a word that begins a join, tested by length first.
bool select_is_join(const Token& t) {
  if (t.kind == TokenKind::Comma) return true;
  if (t.kind != TokenKind::Ident) return false;
  switch (t.text.size()) {
    case 4:
      return t.is_keyword("JOIN") || t.is_keyword("LEFT") || t.is_keyword("FULL");
    case 5:
      return t.is_keyword("INNER") || t.is_keyword("RIGHT") || t.is_keyword("CROSS");
    case 7:
      return t.is_keyword("NATURAL");
    default:
      return false;
  }
}

std::string select_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The value of a whole-number literal as u64, saturating past 64 bits.
uint64_t select_whole_value(const Token& number) {
  return number.number.exact.value_or(UINT64_MAX);
}

}  // namespace

void SelectItem::debug(DebugFmt& f) const {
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
          f.tuple("Function", [&](DebugFmt& g) { item.expression.debug(g); });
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

bool Parser::select_item_is_row_expression() const {
  const Token& first = peek();
  const Token& second = peek_nth(1);
  // The common item, a name alone before `,`, FROM or AS: a row expression only when it is one
  // of these words (what the scan below answers for it).
  if (first.is_name() &&
      (second.kind == TokenKind::Comma || second.is_keyword("FROM") || second.is_keyword("AS")))
    return first.is_keyword("CURRENT_DATE") || first.is_keyword("CURRENT_TIMESTAMP") ||
           first.is_keyword("NULL") || first.is_keyword("TRUE") || first.is_keyword("FALSE") ||
           first.is_keyword("INTERVAL");
  if (first.is_keyword("CURRENT_DATE") || first.is_keyword("CURRENT_TIMESTAMP")) return true;
  if (second.kind == TokenKind::LParen &&
      (first.kind == TokenKind::Ident && row_word_at(first) != kNoRowWord))
    return true;
  // The unquoted literals NULL, TRUE and FALSE are row-expression literals, never columns.
  if (first.is_keyword("NULL") || first.is_keyword("TRUE") || first.is_keyword("FALSE"))
    return true;
  // A column, dotted or not, with `+` or `-` after it is the additive row expression over it.
  const bool dotted = first.is_name() && second.kind == TokenKind::Dot && peek_nth(2).is_name();
  const TokenKind after_column = dotted ? peek_nth(3).kind : second.kind;
  if (first.is_name() && (after_column == TokenKind::Plus || after_column == TokenKind::Minus))
    return true;
  int brackets = 0;
  for (size_t n = 0;; ++n) {
    const Token& t = peek_nth(n);
    switch (t.kind) {
      case TokenKind::Ident:
        if (brackets == 0 && (t.is_keyword("AS") || t.is_keyword("FROM"))) return false;
        if (t.is_keyword("INTERVAL") || t.is_keyword("CURRENT_DATE") ||
            t.is_keyword("CURRENT_TIMESTAMP"))
          return true;
        if (peek_nth(n + 1).kind == TokenKind::LParen &&
            (t.kind == TokenKind::Ident && row_word_at(t) != kNoRowWord))
          return true;
        break;
      case TokenKind::Comma:
        if (brackets == 0) return false;
        break;
      case TokenKind::LParen:
        ++brackets;
        break;
      case TokenKind::RParen:
        if (brackets == 0) return false;
        --brackets;
        break;
      case TokenKind::DoubleColon:
      case TokenKind::Concat:
        return true;
      case TokenKind::End:
        return false;
      default:
        break;
    }
  }
}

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
      return peek_nth(3).kind == TokenKind::LParen;
    default:
      return false;
  }
}

QlResult<void> Parser::select_item_into(SelectItem& item) {
  if (eat(TokenKind::Star)) return {};  // a default-built item is Star
  // Every aggregate call is a word COUNT, SUM, MIN, MAX or AVG with `(` after it: of five letters
  // beginning with C, or of three beginning with S, M or A.
  const Token& first = peek();
  const char initial = first.text.empty() ? '\0' : static_cast<char>(first.text[0] | 0x20);
  if (peek_nth(1).kind == TokenKind::LParen && first.kind == TokenKind::Ident &&
      ((first.text.size() == 3 && (initial == 's' || initial == 'm' || initial == 'a')) ||
       (first.text.size() == 5 && initial == 'c'))) {
    QlResult<std::optional<AggregateCall>> call = aggregate_call();
    if (!call) return std::unexpected(std::move(call.error()));
    if (*call) {
      item.value.emplace<SelectItem::Aggregate>((*call)->function, std::move((*call)->argument));
      return {};
    }
  }
  if (select_item_is_row_expression()) {
    // Read straight into the item.
    RowExpr& expression = item.value.emplace<SelectItem::Function>(RowExpr::Now{}).expression;
    return row_expression_into(expression);
  }
  if (select_item_is_ranking()) {
    const uint64_t start = offset();
    QlResult<RankingExpr> expression = ranking_expr(0);
    if (!expression) return std::unexpected(std::move(expression.error()));
    item.value.emplace<SelectItem::OrderValue>(kernel::str_cat("expression at byte ", start),
                                               Box<RankingExpr>(std::move(*expression)));
    return {};
  }
  // `name` offers the word to the refusal tables first.
  const std::string_view column = ZV_TRY(name_text());
  if (at(TokenKind::Slash) && peek_nth(1).is_whole_number()) {
    advance();
    const Token& divisor = peek();
    advance();
    if (divisor.number.value < 1.0)
      return std::unexpected(QlError::unsupported(
          kernel::str_cat(column, " / ", divisor.to_text(),
                          ": a divided group key takes a positive whole divisor")));
    const uint64_t exact = select_whole_value(divisor);
    const int64_t value =
        exact > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(exact);
    item.value.emplace<SelectItem::Divided>(std::string(column), value);
    return {};
  }
  if (column.size() == 3 && column == "_id") {
    item.value.emplace<SelectItem::Id>();
  } else if (column.size() == 4 && column == "_key") {
    item.value.emplace<SelectItem::Key>();
  } else {
    item.value.emplace<SelectItem::Column>(std::string(column));
  }
  return {};
}

QlResult<SelectItem> Parser::select_item() {
  QlResult<SelectItem> item(std::in_place);
  if (auto done = select_item_into(*item); !done) return std::unexpected(std::move(done.error()));
  return item;
}

QlResult<void> Parser::select_column_into(SelectColumn& column) {
  ZV_TRY(select_item_into(column.item));
  if (eat_keyword("AS") || (peek().is_name() && !at_keyword("FROM")))
    column.alias.emplace(ZV_TRY(name_text()));
  return {};
}

QlResult<SelectColumn> Parser::select_column() {
  QlResult<SelectColumn> column(std::in_place);
  if (auto done = select_column_into(*column); !done)
    return std::unexpected(std::move(done.error()));
  return column;
}

namespace {

// The FROM target at the cursor into `table` (empty before): nothing for FROM ALL.
QlResult<void> select_from_target(Parser& p, std::optional<std::string>& table) {
  if (p.at_keyword("ALL") && p.peek_nth(1).kind != TokenKind::Dot) {
    p.advance();
    return {};
  }
  const uint64_t first = p.offset();
  std::string_view parts[2];
  bool quoted = false;  // a part was quoted: only such a part may hold NUL
  int count = 0;
  for (;; ++count) {
    if (count == 2) return std::unexpected(QlError::unsupported(kSelectThreePartName));
    if (auto refusal = p.refuse_at_cursor()) return std::unexpected(std::move(*refusal));
    const Token& t = p.peek();
    if (!t.is_name())
      return std::unexpected(
          QlError::syntax(kernel::str_cat("expected a name, found `", t.to_text(), "`"),
                          count == 0 ? p.offset() : first));
    parts[count] = t.text;
    quoted |= t.kind == TokenKind::QuotedIdent;
    p.advance();
    if (!p.eat(TokenKind::Dot)) break;
  }
  auto nul_free = [&](std::string_view part) -> QlResult<void> {
    if (quoted && part.find('\0') != std::string_view::npos)
      return std::unexpected(QlError::syntax("a name cannot contain NUL", first));
    return {};
  };
  if (count == 0) {
    ZV_TRY(nul_free(parts[0]));
    table.emplace(parts[0]);
    return {};
  }
  std::string schema = select_lower(parts[0]);
  if (schema == "information_schema" || schema == "pg_catalog") {
    table.emplace(kernel::str_cat(schema, ".", parts[1]));
    return {};
  }
  ZV_TRY(nul_free(parts[0]));
  ZV_TRY(nul_free(parts[1]));
  table.emplace(qualify_name(std::string(parts[0]), std::string(parts[1])));
  return {};
}

}  // namespace

QlResult<SelectStatement> Parser::parse_select() {
  QlResult<SelectStatement> select(std::in_place);
  if (auto done = parse_select_into(*select); !done)
    return std::unexpected(std::move(done.error()));
  return select;
}

// A SELECT's box comes from the node pool, so parsing and releasing in turn takes no block from
// the general allocator for it.
void* SelectStatement::operator new(size_t size) { return node_allocate(size); }

void SelectStatement::operator delete(void* block, size_t size) noexcept {
  node_release(block, size);
}

QlResult<Statement> Parser::parse_any_select(bool explain) {
  using Tag = Statement::Tag;
  if (graph_table_word) {
    if (auto [graph_table, from_distance] = select_reads_graph_table(); graph_table) {
      Box<GraphTableSelect> select(ZV_TRY(parse_graph_table_select(from_distance)));
      if (explain) return Statement::of<Tag::ExplainGraphSelect>(std::move(select));
      return Statement::of<Tag::GraphSelect>(std::move(select));
    }
  }
  // Built in its box, so the statement is never moved.
  Box<SelectStatement> select(std::in_place);
  ZV_TRY(parse_select_into(*select));
  if (explain) return Statement::of<Tag::ExplainSelect>(std::move(select));
  return Statement::of<Tag::Select>(std::move(select));
}

QlResult<void> Parser::parse_select_into(SelectStatement& select) {
  ZV_TRY(expect_keyword("SELECT"));
  if (eat_keyword("DISTINCT")) {
    select.distinct = true;
    if (at_keyword("ON"))
      return std::unexpected(QlError::refused("DISTINCT ON", kDistinctOnReason, 1));
  }
  select.columns.reserve(8);  // the common select lists in one allocation
  do {
    ZV_TRY(select_column_into(select.columns.emplace_back()));
  } while (eat(TokenKind::Comma));
  ZV_TRY(expect_keyword("FROM"));
  const bool from_all = at_keyword("ALL") && peek_nth(1).kind != TokenKind::Dot;
  ZV_TRY(select_from_target(*this, select.table));
  if (!from_all) {
    // The table alias is read and dropped: a statement reads one table.
    if (eat_keyword("AS")) {
      ZV_TRY(name_text());
    } else if (peek().is_name() && !select_ends_target(peek())) {
      ZV_TRY(name_text());
    }
  }
  if (select_is_join(peek())) return std::unexpected(refuse::sql("JOIN"));
  if (eat_keyword("WHERE")) {
    // Read in place; a lone predicate, the common WHERE, is the one conjunct as it stands.
    BooleanFilter where(BooleanFilter::And{});
    ZV_TRY(predicate_or_into(where));
    if (std::holds_alternative<BooleanFilter::And>(where.value)) {
      BooleanFilter::flatten_into(std::move(where), select.filters);
    } else {
      select.filters.push_back(std::move(where));
    }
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
    if (at(TokenKind::Comma))
      return std::unexpected(QlError::refused("ORDER BY <two keys>", kOrderByTwoKeysReason, 1));
  }
  if (eat_keyword("LIMIT")) {
    const Token& count = peek();
    advance();
    if (!count.is_whole_number())
      return std::unexpected(QlError::syntax(
          kernel::str_cat("LIMIT needs a whole number, found `", count.to_text(), "`"),
          count.offset));
    select.limit = select_whole_value(count);
  }
  if (auto refusal = refuse_here()) return std::unexpected(std::move(*refusal));
  return {};
}

}  // namespace zorvial::lang
