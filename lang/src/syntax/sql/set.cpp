// SET [LOCAL | SESSION] name {= | TO} value and RESET name | ALL. The vector-search knobs take
// one value the compiler binds; every other name keeps the rest of the statement as text, which
// the compiler answers with a notice.
#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/ascii_case.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/session_statements.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

namespace {

Statement set_variable(std::string name, std::string value) {
  return Statement::of<Statement::Tag::SetVariable>(
      SetVariableStatement{std::move(name), std::move(value)});
}

}  // namespace

void SetKnobStatement::debug(DebugFmt& f) const {
  f.begin_struct("SetKnobStatement");
  f.field("name", [&](DebugFmt& g) { g.quoted(name); });
  f.field("value", [&](DebugFmt& g) { value.debug(g); });
  f.end_struct();
}

void SetVariableStatement::debug(DebugFmt& f) const {
  f.begin_struct("SetVariableStatement");
  f.field("name", [&](DebugFmt& g) { g.quoted(name); });
  f.field("value", [&](DebugFmt& g) { g.quoted(value); });
  f.end_struct();
}

// Joins the remaining tokens with single spaces, so the spacing of the source is not kept. It
// stops before the semicolon, which stays under the cursor for the caller, and gives an empty
// string when no token is left.
std::string Parser::parse_words_until_end() {
  std::string text;
  while (!at(TokenKind::Semicolon) && !at_end()) {
    if (!text.empty()) text += ' ';
    text += next_token().to_text();
  }
  return text;
}

QlResult<Statement> Parser::parse_set() {
  const bool reset = eat_keyword("RESET");
  if (!reset) ZV_TRY(expect_keyword("SET"));
  // At most one scope word is read, and the resulting statement does not record which.
  if (!eat_keyword("LOCAL")) eat_keyword("SESSION");
  if (eat_keyword("TIME")) {
    ZV_TRY(expect_keyword("ZONE"));
    return set_variable("TimeZone", parse_words_until_end());
  }
  // Only looked at, not eaten: the word itself stays in the kept text, so SET SESSION
  // CHARACTERISTICS ... has a value that begins with CHARACTERISTICS.
  if (at_keyword("CHARACTERISTICS"))
    return set_variable("session characteristics", parse_words_until_end());
  if (reset && eat_keyword("ALL")) return set_variable("all", "DEFAULT");
  std::string setting = ZV_TRY(name());
  // The short spellings gain their prefix before the knob test below, so query_search_list_size is
  // recognised there as diskann.query_search_list_size. query_rescore is prefixed too but matches
  // no knob, so its value is kept as text.
  if (ascii_equals_ignoring_case(setting, "query_rescore") ||
      ascii_equals_ignoring_case(setting, "query_search_list_size"))
    setting = kernel::str_cat("diskann.", setting);
  // A RESET leaves here even for a knob name: it becomes a SetVariable with DEFAULT, not a
  // SetKnob.
  if (reset) return set_variable(std::move(setting), "DEFAULT");
  if (!eat(TokenKind::Eq)) ZV_TRY(expect_keyword("TO"));
  if (ascii_equals_ignoring_case(setting, "diskann.query_search_list_size") ||
      ascii_equals_ignoring_case(setting, "hnsw.ef_search") ||
      ascii_equals_ignoring_case(setting, "ef_search")) {
    // These words are tried before value_operand and become lower-case strings: SET ef_search =
    // DEFAULT binds the string default.
    std::optional<ValueExpr> word;
    for (std::string_view knob_word : {"ON", "OFF", "DEFAULT"}) {
      if (at_keyword(knob_word)) {
        word = ValueExpr(ValueExpr::Str{ascii_lower(next_token().text)});
        break;
      }
    }
    ValueExpr value = word ? std::move(*word) : ZV_TRY(value_operand());
    return Statement::of<Statement::Tag::SetKnob>(
        SetKnobStatement{std::move(setting), std::move(value)});
  }
  return set_variable(std::move(setting), parse_words_until_end());
}

}  // namespace zorvial::lang
