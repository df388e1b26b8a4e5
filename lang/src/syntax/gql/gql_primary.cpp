// The primaries of the GQL expression grammar: literals, parameters, names and property
// references, the calls of the GQL expression pack (scalar functions, graph functions,
// aggregates, CAST, NULLIF, COALESCE and the index-backed calls), CASE, list literals,
// parenthesized expressions, EXISTS { ... }, and the postfix `::` casts. Keywords and function
// names are matched upper-cased, so they are case-insensitive; a quoted word is always a name.
#include <string>
#include <utility>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/row_expr.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// Builds the error for a call that nothing else claimed. The lists of names come from the function
// tables at run time, so the message follows them when a function is added; COALESCE, NULLIF and
// CAST are spelled out because gql_call handles them by name.
QlError gql_pack_error(std::string_view written) {
  std::string scalars;
  for (std::string_view name : gql_scalar_function_names()) {
    if (!scalars.empty()) scalars += ", ";
    scalars += name;
  }
  return QlError::sqlstate(
      str_cat("function `", written, "` is not in the GQL expression pack, which holds ", scalars,
              ", COALESCE, NULLIF, CAST, the aggregates ", aggregate_function_names(),
              ", and the graph functions ", path_function_names()),
      "42883");
}

}  // namespace

// Chooses a branch from the token under the cursor, looking one token further for EXISTS and for
// calls. Every branch that does not return an error fills `primary`, which is why it can be
// dereferenced at the end, where the postfix casts are applied to it.
QlResult<AstExpr> Parser::parse_gql_primary() {
  const Token& token = peek();
  std::optional<AstExpr> primary;
  switch (token.kind) {
    case TokenKind::Ident: {
      const UpperText upper(token.text);
      const std::string_view u = upper.view();
      // EXISTS is special only before `{` or `(`. Followed by anything else, as in `exists.id`, it
      // falls through to the property reference below and is an ordinary name.
      if (u == "EXISTS" && peek_nth(1).is(TokenKind::LBrace)) {
        // The offset is taken before the cursor moves, so that a chain error points at the EXISTS
        // and not at the end of its body.
        const uint64_t exists_at = offset();
        advance();
        primary = ZV_TRY(parse_exists_body());
        // An EXISTS counts as an operator over its body's deepest expression.
        if (primary->height > kMaxOperatorChain) return std::unexpected(chain_error(exists_at));
      } else if (u == "EXISTS" && peek_nth(1).is(TokenKind::LParen)) {
        return std::unexpected(syntax_here(
            "`EXISTS` over a graph takes a GQL body in braces, `EXISTS { MATCH ... }`, not a SQL "
            "subquery in parentheses"));
      } else if (u == "TRUE" || u == "FALSE") {
        primary = AstExpr(AstExpr::Literal{ValueExpr(ValueExpr::Bool{u == "TRUE"})});
        advance();
      } else if (u == "NULL") {
        primary = AstExpr(AstExpr::Literal{ValueExpr(ValueExpr::Null{})});
        advance();
      } else if (u == "CASE") {
        // CASE is tested before the call form, so the parenthesis in `CASE (a) WHEN ...` opens an
        // operand and not an argument list.
        advance();
        primary = ZV_TRY(case_expr());
      } else if (!peek_nth(1).is(TokenKind::LParen)) {
        primary = ZV_TRY(parse_property_ref());
      } else {
        std::string name(u);
        // gql_call relies on the lookahead done above: the cursor is on the name and the next
        // token is `(`. It gets an upper-cased copy for matching and reads the written spelling
        // from the token itself.
        primary = ZV_TRY(gql_call(name));
      }
      break;
    }
    case TokenKind::QuotedIdent:
      primary = ZV_TRY(parse_property_ref());
      break;
    case TokenKind::StringLit:
      primary = AstExpr(AstExpr::Literal{ValueExpr(ValueExpr::Str{token.text.str()})});
      advance();
      break;
    case TokenKind::Number:
      primary = AstExpr(AstExpr::Literal{number_literal(token)});
      advance();
      break;
    case TokenKind::Param:
      primary = AstExpr(AstExpr::Param{token.index});
      advance();
      break;
    case TokenKind::LParen: {
      advance();
      AstExpr inner = ZV_TRY(or_expr());
      ZV_TRY(expect(TokenKind::RParen));
      // Parentheses leave no node of their own. They still decide what a cast covers: in `(a +
      // b)::text` the cast takes the whole sum, since the postfix casts run after the `)`.
      primary = std::move(inner);
      break;
    }
    case TokenKind::LBracket: {
      advance();
      AstExpr::List list;
      // `[]` gives an empty list. After a comma another expression is always read, so a trailing
      // comma does not close the list.
      if (!eat(TokenKind::RBracket)) {
        do list.items.push_back(ZV_TRY(or_expr()));
        while (eat(TokenKind::Comma));
        ZV_TRY(expect(TokenKind::RBracket));
      }
      primary = AstExpr(std::move(list));
      break;
    }
    default:
      // refuse_here() goes first so that a construct with a specific refusal is named; the general
      // message covers the rest.
      if (std::optional<QlError> refusal = refuse_here()) return std::unexpected(*refusal);
      return std::unexpected(
          syntax_here(str_cat("expected an expression, found `", token.to_text(), "`")));
  }
  return gql_postfix_casts(std::move(*primary));
}

// Wraps the expression once per cast, leftmost innermost: `x::text::jsonb` becomes Cast(Cast(x,
// Text), Jsonb). An expression with no `::` after it comes back unchanged.
QlResult<AstExpr> Parser::gql_postfix_casts(AstExpr expr) {
  while (at(TokenKind::DoubleColon)) {
    const uint64_t op_at = offset();
    advance();
    if (eat_keyword("VECTOR")) {
      // A vector is no value of its own: the cast names the operand of a distance, unchanged.
      if (eat(TokenKind::LParen)) {
        if (!at(TokenKind::RParen)) advance();
        ZV_TRY(expect(TokenKind::RParen));
      }
      continue;
    }
    const GqlCastType target = ZV_TRY(gql_cast_type());
    expr = AstExpr(AstExpr::Cast{std::move(expr), target});
    // The chain grows in a loop, not by recursion, so its depth is bounded here by the height of
    // the node just built. The error points at the `::` that went over the limit.
    if (expr.height > kMaxOperatorChain) return std::unexpected(chain_error(op_at));
  }
  return expr;
}

// Looks the name up in the aggregate, path and scalar tables, then parses the arguments in the
// form its family needs. An unknown name is still unconsumed while the refusals, gql_st_call and
// the final pack error are tried in turn, so each of them can look at it under the cursor.
QlResult<AstExpr> Parser::gql_call(const std::string& upper) {
  const std::string written = peek().text.str();
  const uint8_t aggregate = GqlAggregateFn::from_name(upper);
  const uint8_t path_fn = PathFn::from_name(upper);
  const uint8_t scalar = GqlScalarFn::from_name(upper);
  const bool known = aggregate != kNoGqlFunction || path_fn != kNoGqlFunction ||
                     scalar != kNoGqlFunction || upper == "CAST" || upper == "NULLIF" ||
                     upper == "COALESCE";
  if (!known) {
    if (std::optional<QlError> refusal = refuse::gql_row(upper))
      return std::unexpected(std::move(*refusal));
    if (std::optional<SearchCall> call = ZV_TRY(gql_st_call(upper)))
      return AstExpr(AstExpr::IndexCall{std::move(*call)});
    if (upper == "SEARCH" || upper == "SEARCH_SCORE")
      return std::unexpected(refuse::gql("search()"));
    return std::unexpected(gql_pack_error(written));
  }
  advance();
  advance();  // the name and `(`
  if (aggregate != kNoGqlFunction) {
    AstExpr::Aggregate node{aggregate, false, std::nullopt};
    // `COUNT(*)` is marked by an absent argument. The star is taken for Count alone; other
    // aggregates go on to parse an expression.
    if (aggregate == GqlAggregateFn::Count && eat(TokenKind::Star)) {
      ZV_TRY(expect(TokenKind::RParen));
      return AstExpr(std::move(node));
    }
    if (at_keyword("DISTINCT")) {
      if (aggregate != GqlAggregateFn::Count)
        return std::unexpected(QlError::unsupported(
            str_cat(upper, "(DISTINCT ...) is not in the aggregate pack; COUNT(DISTINCT x) is")));
      advance();
      node.distinct = true;
    }
    node.argument = Box<AstExpr>(ZV_TRY(or_expr()));
    ZV_TRY(expect(TokenKind::RParen));
    return AstExpr(std::move(node));
  }
  if (upper == "CAST") {
    AstExpr operand = ZV_TRY(or_expr());
    ZV_TRY(expect_keyword("AS"));
    // Taken before the type is read, so a chain error points at the type name.
    const uint64_t type_at = offset();
    const GqlCastType target = ZV_TRY(gql_cast_type());
    ZV_TRY(expect(TokenKind::RParen));
    AstExpr cast(AstExpr::Cast{std::move(operand), target});
    if (cast.height > kMaxOperatorChain) return std::unexpected(chain_error(type_at));
    return cast;
  }
  if (upper == "NULLIF") {
    AstExpr first = ZV_TRY(or_expr());
    ZV_TRY(expect(TokenKind::Comma));
    AstExpr second = ZV_TRY(or_expr());
    ZV_TRY(expect(TokenKind::RParen));
    return AstExpr(AstExpr::NullIf{std::move(first), std::move(second)});
  }
  // The `(` has already been skipped, and no `)` is expected after this call: paren_expr_list()
  // reads the rest of the list with its closing parenthesis. The scalar branch below relies on the
  // same thing.
  if (upper == "COALESCE") return AstExpr(AstExpr::Coalesce{ZV_TRY(paren_expr_list())});
  if (path_fn != kNoGqlFunction) {
    AstExpr argument = ZV_TRY(or_expr());
    // Tested before the `)` is expected, so a second argument is reported as a wrong argument
    // count and not as a stray comma.
    if (at(TokenKind::Comma))
      return std::unexpected(
          QlError::sqlstate(str_cat(PathFn::name(path_fn), " takes one argument"), "42883"));
    ZV_TRY(expect(TokenKind::RParen));
    return AstExpr(AstExpr::PathCall{path_fn, std::move(argument)});
  }
  // The returns above leave just the scalar functions, so `scalar` is a valid id from here on.
  std::vector<AstExpr> args;
  args.push_back(ZV_TRY(or_expr()));
  // The keyword form fills the same positions as the comma form: `SUBSTRING(s FROM 2 FOR 3)` and
  // `SUBSTRING(s, 2, 3)` both give the arguments s, 2, 3. A FOR without a FROM is not accepted.
  if (scalar == GqlScalarFn::Substring && eat_keyword("FROM")) {
    args.push_back(ZV_TRY(or_expr()));
    if (eat_keyword("FOR")) args.push_back(ZV_TRY(or_expr()));
    ZV_TRY(expect(TokenKind::RParen));
  } else if (eat(TokenKind::Comma)) {
    std::vector<AstExpr> rest = ZV_TRY(paren_expr_list());
    for (AstExpr& arg : rest) args.push_back(std::move(arg));
  } else {
    ZV_TRY(expect(TokenKind::RParen));
  }
  // The count is checked once, after both spellings have been reduced to one argument vector. The
  // misfit text is the accepted count, which goes straight into the message.
  if (std::optional<std::string> arity = gql_scalar_arity_misfit(scalar, args.size()))
    return std::unexpected(QlError::sqlstate(
        str_cat(GqlScalarFn::name(scalar), " takes ", *arity, " arguments, not ", args.size()),
        "42883"));
  return AstExpr(AstExpr::ScalarCall{scalar, std::move(args)});
}

}  // namespace zorvial::lang
