// The names that reach across the SQL/GQL border and the `EXISTS { ... }` body.
//
// Inside the outer SELECT of a GRAPH_TABLE query the parser holds the relation's alias in
// `slot`: there `alias.column` reads as the bare column, the same reference as `column`. An
// EXISTS body asks only whether it gives a row, so the RETURN it may end with is checked for
// what would change that answer and then dropped.
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

namespace {

bool exists_return_has_aggregate(const AstExpr& expr);

bool exists_return_any_aggregate(const std::vector<AstExpr>& list) {
  for (const AstExpr& item : list)
    if (exists_return_has_aggregate(item)) return true;
  return false;
}

// Whether an aggregate call stands anywhere in `expr`, outside a nested EXISTS body (whose
// aggregates belong to that body). Recursion is bounded by the parser's caps.
bool exists_return_has_aggregate(const AstExpr& expr) {
  using E = AstExpr;
  const auto has = [](const Box<AstExpr>& child) { return exists_return_has_aggregate(*child); };
  const auto has_optional = [&](const std::optional<Box<AstExpr>>& child) {
    return child && has(*child);
  };
  if (expr.get_if<E::Aggregate>()) return true;
  if (const auto* e = expr.get_if<E::Compare>()) return has(e->left) || has(e->right);
  if (const auto* e = expr.get_if<E::Not>()) return has(e->operand);
  if (const auto* e = expr.get_if<E::And>()) return has(e->left) || has(e->right);
  if (const auto* e = expr.get_if<E::Or>()) return has(e->left) || has(e->right);
  if (const auto* e = expr.get_if<E::Neg>()) return has(e->operand);
  if (const auto* e = expr.get_if<E::Arith>()) return has(e->left) || has(e->right);
  if (const auto* e = expr.get_if<E::Concat>()) return has(e->left) || has(e->right);
  if (const auto* e = expr.get_if<E::IsNull>()) return has(e->operand);
  if (const auto* e = expr.get_if<E::InList>())
    return has(e->operand) || exists_return_any_aggregate(e->items);
  if (const auto* e = expr.get_if<E::In>()) return has(e->operand) || has(e->right);
  if (const auto* e = expr.get_if<E::Case>()) {
    if (has_optional(e->operand) || has_optional(e->otherwise)) return true;
    for (const E::CaseBranch& branch : e->branches)
      if (has(branch.when) || has(branch.then)) return true;
    return false;
  }
  if (const auto* e = expr.get_if<E::Cast>()) return has(e->operand);
  if (const auto* e = expr.get_if<E::Coalesce>()) return exists_return_any_aggregate(e->args);
  if (const auto* e = expr.get_if<E::NullIf>()) return has(e->first) || has(e->second);
  if (const auto* e = expr.get_if<E::ScalarCall>()) return exists_return_any_aggregate(e->args);
  if (const auto* e = expr.get_if<E::PathCall>()) return has(e->argument);
  if (const auto* e = expr.get_if<E::List>()) return exists_return_any_aggregate(e->items);
  if (const auto* e = expr.get_if<E::IndexCall>()) {
    if (const auto* d = std::get_if<SearchCall::VectorDistance>(&e->call->value))
      return has(d->left) || has(d->right);
    return false;
  }
  return false;
}

}  // namespace

QlResult<AstExpr> Parser::parse_property_ref() {
  std::string variable = ZV_TRY(variable_name("a variable"));
  if (!eat(TokenKind::Dot)) return AstExpr(AstExpr::Name{std::move(variable)});
  if (slot && *slot == variable)
    return AstExpr(AstExpr::Name{ZV_TRY(variable_name("a column of the relation"))});
  std::string property = ZV_TRY(label_name("a property name"));
  if (at(TokenKind::Dot))
    return std::unexpected(syntax_here("a property reference is `variable.property`, one level"));
  return AstExpr(AstExpr::Property{std::move(variable), std::move(property)});
}

QlResult<AstExpr> Parser::parse_exists_body() {
  ZV_TRY(expect(TokenKind::LBrace));
  std::vector<GqlStatement> statements;
  if (at_keyword("MATCH") || at_keyword("OPTIONAL") || at_keyword("LET") || at_keyword("FILTER") ||
      at_keyword("FOR") || at_keyword("CALL")) {
    statements = ZV_TRY(parse_gql_statements());
    if (eat_keyword("RETURN")) {
      ReturnClause ret = ZV_TRY(parse_return_clause());
      ZV_TRY(check_exists_return(ret));
    }
  } else {
    statements.push_back(GqlStatement(ZV_TRY(match_clause(false))));
  }
  if (!eat(TokenKind::RBrace))
    return std::unexpected(fail_expected(
        "`MATCH`, `OPTIONAL MATCH`, `LET`, `FILTER`, `FOR`, `RETURN` or `}` in the EXISTS body"));
  return AstExpr(AstExpr::Exists{std::move(statements)});
}

QlResult<void> check_exists_return(const ReturnClause& ret) {
  std::string_view construct;
  for (const ReturnItem& item : ret.items)
    if (construct.empty() && exists_return_has_aggregate(item.expr)) construct = "an aggregate";
  if (construct.empty() && ret.group_by) construct = "GROUP BY";
  if (construct.empty() && !ret.order_by.empty()) construct = "ORDER BY";
  if (construct.empty() && ret.offset) construct = "OFFSET";
  if (construct.empty() && ret.limit) construct = "LIMIT";
  if (construct.empty()) return {};
  return std::unexpected(QlError::unsupported(kernel::str_cat(
      construct,
      " in the RETURN of an EXISTS { ... } body: EXISTS asks only whether the body gives a row, "
      "and ",
      construct,
      " changes that only in ways a FILTER in the body says plainly (GQL profile Q18); the "
      "RETURN's items are ignored, so write the condition as a FILTER")));
}

}  // namespace zorvial::lang
