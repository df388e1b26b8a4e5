// The statement level of a GQL body: a UNION chain of parts, each part a list of MATCH,
// OPTIONAL MATCH, LET, FILTER, FOR and CALL statements closed by a RETURN clause.
//
// Only form is tested here; names, labels, types and placement are checked when the body is
// resolved and planned. A CALL body counts one level of the parser's nesting counter until its
// `}` is read, so nested CALLs end in "statement nests deeper than 32" like nested expressions.
#include "core/kernel/src/base/str.h"
#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

QlResult<GqlUnion> Parser::parse_gql_query() {
  std::vector<GqlPart> parts;
  parts.push_back(ZV_TRY(parse_gql_part()));
  std::optional<bool> chain_all;
  while (eat_keyword("UNION")) {
    bool all = false;
    if (eat_keyword("ALL"))
      all = true;
    else
      eat_keyword("DISTINCT");
    if (chain_all && *chain_all != all) return std::unexpected(refuse::gql("mixed UNION"));
    chain_all = all;
    parts.push_back(ZV_TRY(parse_gql_part()));
  }
  if (parts.size() == 1) return GqlUnion{GqlUnion::Single{std::move(parts.front())}};
  return GqlUnion{GqlUnion::Union{std::move(parts), *chain_all}};
}

QlResult<GqlPart> Parser::parse_gql_part() {
  GqlPart part;
  part.statements = ZV_TRY(parse_gql_statements());
  if (!eat_keyword("RETURN"))
    return std::unexpected(
        fail_expected("`MATCH`, `OPTIONAL MATCH`, `LET`, `FILTER`, `FOR` or `RETURN`"));
  part.ret = ZV_TRY(parse_return_clause());
  return part;
}

QlResult<std::vector<GqlStatement>> Parser::parse_gql_statements() {
  std::vector<GqlStatement> statements;
  for (;;) {
    if (eat_keyword("MATCH")) {
      statements.push_back(GqlStatement(ZV_TRY(match_clause(false))));
    } else if (at_keyword("OPTIONAL") && keyword_at(1, "MATCH")) {
      advance();
      advance();
      statements.push_back(GqlStatement(ZV_TRY(match_clause(true))));
    } else if (eat_keyword("LET")) {
      std::vector<LetBinding> bindings;
      do {
        std::string variable = ZV_TRY(variable_name("a LET variable"));
        ZV_TRY(expect(TokenKind::Eq));
        bindings.push_back(LetBinding{std::move(variable), ZV_TRY(or_expr())});
      } while (eat(TokenKind::Comma));
      statements.push_back(GqlStatement(GqlStatement::Let{std::move(bindings)}));
    } else if (eat_keyword("FILTER")) {
      statements.push_back(GqlStatement(GqlStatement::Filter{ZV_TRY(or_expr())}));
    } else if (eat_keyword("FOR")) {
      std::string variable = ZV_TRY(variable_name("the FOR variable"));
      ZV_TRY(expect_keyword("IN"));
      statements.push_back(GqlStatement(GqlStatement::For{std::move(variable), ZV_TRY(or_expr())}));
    } else if (at_keyword("CALL")) {
      statements.push_back(ZV_TRY(parse_gql_call()));
    } else {
      return statements;
    }
  }
}

QlResult<GqlStatement> Parser::parse_gql_call() {
  // The body holds one level from the CALL to its `}`, so the limit is met at that CALL.
  Level level(*this);
  if (!level.ok()) return std::unexpected(level.error());
  advance();  // CALL
  if (!eat(TokenKind::LParen))
    return std::unexpected(fail_expected(
        "the import list after CALL: `CALL (a, b) { ... }` names the variables the body sees, "
        "`CALL () { ... }` none"));
  std::vector<std::string> imports;
  if (!eat(TokenKind::RParen)) {
    do imports.push_back(ZV_TRY(variable_name("an imported variable")));
    while (eat(TokenKind::Comma));
    ZV_TRY(expect(TokenKind::RParen));
  }
  ZV_TRY(expect(TokenKind::LBrace));
  GqlPart body = ZV_TRY(parse_gql_part());
  if (at_keyword("NEXT")) return std::unexpected(refuse::gql("NEXT inside CALL"));
  if (!eat(TokenKind::RBrace)) return std::unexpected(fail_expected("`}` to close the CALL body"));
  return GqlStatement(GqlStatement::Call{std::move(imports), Box<GqlPart>(std::move(body))});
}

QlResult<ReturnClause> Parser::parse_return_clause() {
  ReturnClause ret;
  ret.distinct = eat_keyword("DISTINCT");
  SelectItems list = ZV_TRY(select_item_list(false, 0));
  ret.star = list.star;
  ret.items = std::move(list.items);
  ret.group_by = ZV_TRY(group_by());
  ret.order_by = ZV_TRY(order_by());
  if (eat_keyword("OFFSET")) ret.offset = ZV_TRY(limit_value("OFFSET"));
  if (eat_keyword("LIMIT")) ret.limit = ZV_TRY(limit_value("LIMIT"));
  return ret;
}

QlResult<MatchClause> Parser::match_clause(bool optional) {
  MatchClause clause;
  clause.optional = optional;
  do clause.patterns.push_back(ZV_TRY(parse_path_pattern()));
  while (eat(TokenKind::Comma));
  if (eat_keyword("WHERE")) clause.where_ = ZV_TRY(or_expr());
  return clause;
}

}  // namespace zorvial::lang
