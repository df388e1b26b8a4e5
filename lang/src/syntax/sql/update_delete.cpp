// UPDATE table SET column = value, ... WHERE ... and DELETE FROM table|ALL [WHERE ...]
// [CASCADE|RESTRICT]. A WHERE clause that is exactly `_key = value` makes the write at one key;
// anything else is the predicated write over the WHERE conjuncts.
#include "lang/src/syntax/sql/update_delete.h"

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// Parses UPDATE and DELETE and prints the resulting statements in debug form. Both parsers first
// try the narrow form through key_predicate, which rewinds the cursor when the clause does not
// fit, and then read the same tokens again through where_filters. UPDATE tries the narrow form
// only if update_assign_value classed every assignment as a plain value. The shared state is the
// parser's cursor `pos`, so each attempt must leave it where the next one expects to start.
// RETURNING is checked last, once the rest of the statement has been read.
constexpr const char* kUpdateGraphReason =
    "QL_CONTRACT §2: `UPDATE GRAPH g EDGE type SET ...` is an edge posting rewrite; not built in "
    "this slice.";
constexpr const char* kDeleteFromGraphReason =
    "QL_CONTRACT §2: `DELETE FROM GRAPH g EDGE type WHERE ...` compiles to delete_edge; not built "
    "in this slice.";

void update_delete_filters_debug(DebugFmt& f, const std::vector<BooleanFilter>& filters) {
  debug_list(f, filters, [](DebugFmt& g, const BooleanFilter& b) { b.debug(g); });
}

// Whether the token may end a plain assigned value: `,`, `;`, the end, or WHERE.
bool update_value_ends(const Token& t) {
  // This set decides between a plain value and a row expression: with `+` after the literal, as in
  // `5 + b`, the answer is false and the whole text is read as an expression.
  return t.kind == TokenKind::Comma || t.kind == TokenKind::Semicolon || t.kind == TokenKind::End ||
         t.is_keyword("WHERE");
}

// Whether the token is a literal an assignment takes as a plain value: a string, a number, a
// parameter, TRUE, FALSE or NULL (so that `SET a = NULL` clears a value at one key like any
// other literal).
bool update_plain_literal(const Token& t) {
  return t.kind == TokenKind::StringLit || t.kind == TokenKind::Number ||
         t.kind == TokenKind::Param || t.is_keyword("TRUE") || t.is_keyword("FALSE") ||
         t.is_keyword("NULL");
}

// The value after `SET column =`.
QlResult<AssignValue> update_assign_value(Parser& p) {
  // The order matters: the special forms are tested first, and whatever none of them claims goes
  // to row_expression at the end. An empty optional here means that no such call was found.
  std::optional<ValueExpr> call = ZV_TRY(p.pgcrypto_call());
  if (call) return AssignValue{AssignValue::Value{std::move(*call)}};
  if (p.at_geometry_constructor()) return AssignValue{AssignValue::Value{ZV_TRY(p.write_value())}};
  // Only `(` followed by SELECT is taken as a value. Any other parenthesis, as in `(a + 1) * 2`,
  // opens a row expression.
  if (p.at(TokenKind::LParen) && p.keyword_at(1, "SELECT"))
    return AssignValue{AssignValue::Value{ZV_TRY(p.value_operand())}};
  // Looks past an optional minus without consuming anything. For `-5, b = 1` the literal is at 1
  // and the comma at 2, so it is a plain value. For `5::int` the token after the literal is `::`,
  // so it goes to row_expression.
  const size_t literal_at = p.at(TokenKind::Minus) ? 1 : 0;
  if (update_plain_literal(p.peek_nth(literal_at)) && update_value_ends(p.peek_nth(literal_at + 1)))
    return AssignValue{AssignValue::Value{ZV_TRY(p.value_operand())}};
  return AssignValue{AssignValue::Row{ZV_TRY(p.row_expression())}};
}

}  // namespace

void AssignValue::debug(DebugFmt& f) const {
  if (const auto* plain = std::get_if<Value>(&value)) {
    f.tuple("Value", [&](DebugFmt& g) { plain->value.debug(g); });
  } else {
    f.tuple("Row", [&](DebugFmt& g) { std::get<Row>(value).expression.debug(g); });
  }
}

void Assignment::debug(DebugFmt& f) const {
  f.begin_struct("Assignment");
  f.field("column", [&](DebugFmt& g) { g.quoted(column); });
  f.field("value", [&](DebugFmt& g) { value.debug(g); });
  f.end_struct();
}

void UpdateAtKeyStatement::debug(DebugFmt& f) const {
  f.begin_struct("UpdateAtKeyStatement");
  f.field("table", [&](DebugFmt& g) { g.quoted(table); });
  f.field("assignments", [&](DebugFmt& g) {
    // The values are bare ValueExprs here, so each entry prints as a `(column, value)` pair, not
    // as an Assignment struct.
    debug_list(g, assignments, [](DebugFmt& h, const std::pair<std::string, ValueExpr>& a) {
      h.text("(");
      h.quoted(a.first);
      h.text(", ");
      a.second.debug(h);
      h.text(")");
    });
  });
  f.field("key", [&](DebugFmt& g) { key.debug(g); });
  f.end_struct();
}

void UpdateWhereStatement::debug(DebugFmt& f) const {
  f.begin_struct("UpdateWhereStatement");
  f.field("table", [&](DebugFmt& g) { g.quoted(table); });
  f.field("assignments", [&](DebugFmt& g) {
    debug_list(g, assignments, [](DebugFmt& h, const Assignment& a) { a.debug(h); });
  });
  f.field("filters", [&](DebugFmt& g) { update_delete_filters_debug(g, filters); });
  f.end_struct();
}

void DeleteAtKeyStatement::debug(DebugFmt& f) const {
  f.begin_struct("DeleteAtKeyStatement");
  f.field("table", [&](DebugFmt& g) { g.quoted(table); });
  f.field("key", [&](DebugFmt& g) { key.debug(g); });
  f.end_struct();
}

void DeleteWhereStatement::debug(DebugFmt& f) const {
  f.begin_struct("DeleteWhereStatement");
  // Filters print before the table, in the order the struct declares its fields.
  f.field("filters", [&](DebugFmt& g) { update_delete_filters_debug(g, filters); });
  f.field("table", [&](DebugFmt& g) {
    debug_optional(g, table, [](DebugFmt& h, const std::string& t) { h.quoted(t); });
  });
  f.field("cascade", [&](DebugFmt& g) { debug_bool(g, cascade); });
  f.end_struct();
}

// Tries to read `_key = value` from just after WHERE. On any mismatch or error it puts the cursor
// back and returns nothing. The error itself is dropped, since the caller reads the same tokens
// again as a general predicate, which then does its own reporting.
std::optional<ValueExpr> Parser::key_predicate() {
  const size_t start = pos;
  auto back_off = [&]() -> std::optional<ValueExpr> {
    pos = start;
    return std::nullopt;
  };
  if (!peek().is_name()) return back_off();
  auto column = name();
  if (!column || *column != "_key") return back_off();
  if (!eat(TokenKind::Eq)) return back_off();
  auto key = value_operand();
  if (!key) return back_off();
  // The value must end the statement. `_key = 'a' AND x = 1` backs off, and so does `_key = 'a'
  // CASCADE`, which keeps the cascade word for the predicated form. RETURNING counts as an end so
  // that the caller can refuse it by name.
  if (at(TokenKind::Semicolon) || at_end() || at_keyword("RETURNING")) return std::move(*key);
  return back_off();
}

// An empty result means there is nothing to refuse. The word is only looked at, not consumed.
std::optional<QlError> Parser::refuse_returning(std::string_view word) const {
  if (!at_keyword("RETURNING")) return std::nullopt;
  return QlError::unsupported(
      str_cat(word, " ... RETURNING: a write reports the rows it affected, not their contents"));
}

bool Parser::cascade_mode() {
  if (eat_keyword("CASCADE")) return true;
  // RESTRICT is consumed if present, but the result is the same as when neither word is written.
  eat_keyword("RESTRICT");
  return false;
}

// Expects the cursor just past WHERE. The whole predicate is read first and then flattened into
// the list.
QlResult<std::vector<BooleanFilter>> Parser::where_filters() {
  BooleanFilter predicate = ZV_TRY(predicate_or());
  std::vector<BooleanFilter> filters;
  BooleanFilter::flatten_into(std::move(predicate), filters);
  return filters;
}

QlResult<Statement> Parser::parse_update() {
  ZV_TRY(expect_keyword("UPDATE"));
  // Tested before table_name, so that GRAPH gets its own refusal and is not read as the name of a
  // table.
  if (at_keyword("GRAPH"))
    return std::unexpected(QlError::refused("UPDATE GRAPH", kUpdateGraphReason, 0));
  std::string table = ZV_TRY(table_name());
  ZV_TRY(expect_keyword("SET"));
  std::vector<Assignment> assignments;
  // One row expression is enough to rule out the key form: `SET a = 1, b = a + 1 WHERE _key = 'k'`
  // becomes an UpdateWhere, because UpdateAtKeyStatement can hold plain values only.
  bool all_values = true;
  do {
    std::string column = ZV_TRY(name());
    ZV_TRY(expect(TokenKind::Eq));
    AssignValue value = ZV_TRY(update_assign_value(*this));
    all_values = all_values && std::holds_alternative<AssignValue::Value>(value.value);
    assignments.push_back(Assignment{std::move(column), std::move(value)});
  } while (eat(TokenKind::Comma));
  // WHERE is compulsory here, while DELETE may go without it.
  ZV_TRY(expect_keyword("WHERE"));
  if (all_values) {
    if (std::optional<ValueExpr> key = key_predicate()) {
      if (auto refusal = refuse_returning("UPDATE")) return std::unexpected(std::move(*refusal));
      UpdateAtKeyStatement update{std::move(table), {}, std::move(*key)};
      // The std::get below cannot throw, because all_values has shown that each entry holds a
      // Value. Columns keep their written order, and a repeated column is not merged.
      for (Assignment& a : assignments) {
        update.assignments.emplace_back(
            std::move(a.column), std::move(std::get<AssignValue::Value>(a.value.value).value));
      }
      return Statement::of<Statement::Tag::UpdateAtKey>(std::move(update));
    }
  }
  std::vector<BooleanFilter> filters = ZV_TRY(where_filters());
  if (auto refusal = refuse_returning("UPDATE")) return std::unexpected(std::move(*refusal));
  return Statement::of<Statement::Tag::UpdateWhere>(
      UpdateWhereStatement{std::move(table), std::move(assignments), std::move(filters)});
}

QlResult<Statement> Parser::parse_delete() {
  ZV_TRY(expect_keyword("DELETE"));
  ZV_TRY(expect_keyword("FROM"));
  if (at_keyword("GRAPH"))
    return std::unexpected(QlError::refused("DELETE FROM GRAPH", kDeleteFromGraphReason, 0));
  DeleteWhereStatement deletion;
  // With a dot after it, ALL is the first part of a qualified name: `DELETE FROM ALL.t` reads a
  // table, while `DELETE FROM ALL` leaves the table absent.
  if (at_keyword("ALL") && peek_nth(1).kind != TokenKind::Dot) {
    advance();
  } else {
    deletion.table = ZV_TRY(table_name());
    if (at_keyword("WHERE")) {
      const size_t where_at = pos;
      advance();
      if (std::optional<ValueExpr> key = key_predicate()) {
        if (auto refusal = refuse_returning("DELETE")) return std::unexpected(std::move(*refusal));
        // No cascade mode is read on this path: key_predicate succeeds only in front of `;`, the
        // end or RETURNING.
        return Statement::of<Statement::Tag::DeleteAtKey>(
            DeleteAtKeyStatement{std::move(*deletion.table), std::move(*key)});
      }
      // key_predicate rewinds only to the token after WHERE. Going back to WHERE itself lets the
      // eat_keyword below serve this path and the ALL path alike.
      pos = where_at;
    }
  }
  if (eat_keyword("WHERE")) deletion.filters = ZV_TRY(where_filters());
  deletion.cascade = cascade_mode();
  if (auto refusal = refuse_returning("DELETE")) return std::unexpected(std::move(*refusal));
  return Statement::of<Statement::Tag::DeleteWhere>(std::move(deletion));
}

}  // namespace zorvial::lang
