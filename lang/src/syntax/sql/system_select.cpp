// The system-function SELECT, tried first for every statement that begins with SELECT: items
// that are system functions (version(), current_database, current_setting('x') ...), constants
// or equalities of two constants, each with an optional alias, and nothing after them. Any other
// form puts the cursor back and is read by the SELECT grammar, which reports its own errors.
#include "lang/src/syntax/sql/system_select.h"

#include "core/kernel/src/base/result.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/src/syntax/sql/word_set.h"

namespace zorvial::lang {

namespace {

struct SystemWord {
  std::string_view word;
  SystemValue value;
};

// The system function named at the cursor, when its word stands there.
std::optional<SystemValue> system_function_at(const Parser& p) {
  using V = SystemValue;
  static const SystemWord kWords[] = {
      {"VERSION", {V::Version{}}},
      {"DB_VERSION", {V::DbVersion{}}},
      {"CURRENT_SCHEMA", {V::CurrentSchema{}}},
      {"CURRENT_DATABASE", {V::CurrentDatabase{}}},
      {"USER", {V::CurrentUser{}}},
      {"CURRENT_USER", {V::CurrentUser{}}},
      {"SESSION_USER", {V::CurrentUser{}}},
      {"CURRENT_ROLE", {V::CurrentUser{}}},
      {"PG_BACKEND_PID", {V::PgBackendPid{}}},
      {"POSTGIS_VERSION", {V::PostgisVersion{}}},
      {"CURRENT_SETTING", {V::CurrentSetting{}}},
  };
  for (const SystemWord& entry : kWords)
    if (p.at_keyword(entry.word)) return entry.value;
  return std::nullopt;
}

// Whether the cursor is on SELECT and the token after it may begin a system item.
bool system_select_may_begin(const Parser& p) {
  static const WordSet kFirstWords(std::initializer_list<std::string_view>{
      "VERSION", "DB_VERSION", "CURRENT_SCHEMA", "CURRENT_DATABASE", "USER", "CURRENT_USER",
      "SESSION_USER", "CURRENT_ROLE", "PG_BACKEND_PID", "POSTGIS_VERSION", "CURRENT_SETTING",
      "NULL", "TRUE", "FALSE"});
  if (!p.at_keyword("SELECT")) return false;
  const Token& first = p.peek_nth(1);
  switch (first.kind) {
    case TokenKind::StringLit:
    case TokenKind::Number:
    case TokenKind::Param:
      return true;
    case TokenKind::Ident:
      // A pgcrypto call has `(` after its word: the common select item, a column, asks no more.
      return kFirstWords.contains(first.text) ||
             (p.peek_nth(2).kind == TokenKind::LParen && p.pgcrypto_call_at(1));
    default:
      return false;
  }
}

// A constant at the cursor: Parser::constant_item's forms, or the words NULL, TRUE and FALSE.
QlResult<std::optional<ValueExpr>> system_constant(Parser& p) {
  if (p.eat_keyword("NULL")) return ValueExpr(ValueExpr::Null{});
  if (p.eat_keyword("TRUE")) return ValueExpr(ValueExpr::Bool{true});
  if (p.eat_keyword("FALSE")) return ValueExpr(ValueExpr::Bool{false});
  return p.constant_item();
}

// One item at the cursor, or nothing when the item is none of the system forms.
QlResult<std::optional<SystemItem>> system_item(Parser& p) {
  SystemItem item{{SystemValue::Literal{ValueExpr::Null{}}}, std::nullopt};
  if (std::optional<SystemValue> function = system_function_at(p)) {
    p.advance();
    if (auto* setting = std::get_if<SystemValue::CurrentSetting>(&function->value)) {
      ZV_TRY(p.expect(TokenKind::LParen));
      if (!p.at(TokenKind::StringLit)) return std::nullopt;
      setting->name = p.next_token().text;
      if (p.eat(TokenKind::Comma)) p.advance();  // the missing-ok flag, which changes nothing
      ZV_TRY(p.expect(TokenKind::RParen));
    } else if (p.eat(TokenKind::LParen)) {
      ZV_TRY(p.expect(TokenKind::RParen));
    }
    item.value = std::move(*function);
  } else {
    std::optional<ValueExpr> constant = ZV_TRY(system_constant(p));
    if (!constant) return std::nullopt;
    if (p.eat(TokenKind::Eq)) {
      std::optional<ValueExpr> right = ZV_TRY(system_constant(p));
      if (!right) return std::nullopt;
      item.value = SystemValue{SystemValue::Equality{std::move(*constant), std::move(*right)}};
    } else {
      item.value = SystemValue{SystemValue::Literal{std::move(*constant)}};
    }
  }
  if (p.eat_keyword("AS")) {
    item.alias = ZV_TRY(p.name());
  } else if (p.peek().is_name() && !p.at_keyword("FROM")) {
    item.alias = ZV_TRY(p.name());
  }
  return item;
}

}  // namespace

void SystemValue::debug(DebugFmt& f) const {
  static constexpr const char* kNames[] = {"Literal",       "Version",         "DbVersion",
                                           "CurrentSchema", "CurrentDatabase", "CurrentUser",
                                           "PgBackendPid",  "PostgisVersion",  "CurrentSetting"};
  if (const auto* equality = std::get_if<Equality>(&value)) {
    f.begin_struct("Equality");
    f.field("left", [&](DebugFmt& g) { equality->left.debug(g); });
    f.field("right", [&](DebugFmt& g) { equality->right.debug(g); });
    f.end_struct();
  } else if (const auto* literal = std::get_if<Literal>(&value)) {
    f.tuple("Literal", [&](DebugFmt& g) { literal->value.debug(g); });
  } else if (const auto* setting = std::get_if<CurrentSetting>(&value)) {
    f.begin_struct("CurrentSetting");
    f.field("name", [&](DebugFmt& g) { g.quoted(setting->name); });
    f.end_struct();
  } else {
    f.text(kNames[value.index()]);
  }
}

void SystemItem::debug(DebugFmt& f) const {
  f.begin_struct("SystemItem");
  f.field("value", [&](DebugFmt& g) { value.debug(g); });
  f.field("alias", [&](DebugFmt& g) {
    debug_optional(g, alias, [](DebugFmt& h, const std::string& a) { h.quoted(a); });
  });
  f.end_struct();
}

void SystemSelectStatement::debug(DebugFmt& f) const {
  f.begin_struct("SystemSelectStatement");
  f.field("items", [&](DebugFmt& g) {
    debug_list(g, items, [](DebugFmt& h, const SystemItem& item) { item.debug(h); });
  });
  f.end_struct();
}

std::optional<Statement> Parser::parse_system_select() {
  // Every system-function SELECT begins its first item with a literal, a parameter, a system
  // function's word, NULL, TRUE, FALSE or a pgcrypto call; any other SELECT, the common case, is
  // none without trying.
  if (!system_select_may_begin(*this)) return std::nullopt;
  const size_t start = pos;
  auto attempt = [&]() -> QlResult<std::optional<Statement>> {
    ZV_TRY(expect_keyword("SELECT"));
    SystemSelectStatement select;
    do {
      std::optional<SystemItem> item = ZV_TRY(system_item(*this));
      if (!item) return std::nullopt;
      select.items.push_back(std::move(*item));
    } while (eat(TokenKind::Comma));
    if (!at(TokenKind::Semicolon) && !at_end()) return std::nullopt;
    return Statement::of<Statement::Tag::SystemSelect>(std::move(select));
  };
  auto answer = attempt();
  if (answer && *answer) return std::move(**answer);
  pos = start;
  return std::nullopt;
}

}  // namespace zorvial::lang
