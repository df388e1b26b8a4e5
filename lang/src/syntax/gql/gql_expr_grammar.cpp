// The value-expression grammar shared by GQL bodies and the SELECT around a GRAPH_TABLE: the
// operator levels from OR down to unary minus (every binary level left-associative), and the
// list pieces (select items, GROUP BY, ORDER BY, LIMIT/OFFSET counts, names).
//
// Two bounds keep every tree shallow: OR, NOT and unary minus count a nesting level, and every
// operator node is refused when its height would pass kMaxOperatorChain, so neither a long
// chain nor parentheses make a tree deeper than the later walks can recurse.
#include <string>
#include <utility>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/row_expr.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// A built operator node, or the chain error at its operator when it passes the cap.
QlResult<AstExpr> gql_capped(AstExpr node, uint64_t at) {
  // The node is already built when its height is tested. In a left-associative chain each new
  // operator wraps the whole tree so far, so the height grows with the chain's length even without
  // parentheses.
  if (node.height > kMaxOperatorChain) return std::unexpected(Parser::chain_error(at));
  return node;
}

// An empty result means the token is no comparison; not_expr relies on that both to find an
// operator and to detect a second one after it.
std::optional<CompareOp> gql_compare_op(TokenKind kind) {
  switch (kind) {
    case TokenKind::Eq:
      return CompareOp::Eq;
    case TokenKind::NotEq:
      return CompareOp::Ne;
    case TokenKind::Lt:
      return CompareOp::Lt;
    case TokenKind::LtEq:
      return CompareOp::Le;
    case TokenKind::Gt:
      return CompareOp::Gt;
    case TokenKind::GtEq:
      return CompareOp::Ge;
    default:
      return std::nullopt;
  }
}

// A higher level binds tighter: 0 is sum, 1 is product, and the rest is power. A token of another
// level gives an empty result, which ends that level's loop and leaves the token to a caller.
std::optional<ArithOp> gql_arith_op(int level, TokenKind kind) {
  switch (level) {
    case 0:
      if (kind == TokenKind::Plus) return ArithOp::Add;
      if (kind == TokenKind::Minus) return ArithOp::Sub;
      return std::nullopt;
    case 1:
      if (kind == TokenKind::Star) return ArithOp::Mul;
      if (kind == TokenKind::Slash) return ArithOp::Div;
      if (kind == TokenKind::Percent) return ArithOp::Mod;
      return std::nullopt;
    default:
      if (kind == TokenKind::Caret) return ArithOp::Pow;
      return std::nullopt;
  }
}

std::optional<VectorOp> gql_vector_op(TokenKind kind) {
  if (kind == TokenKind::LtEqGt) return VectorOp::Cosine;
  if (kind == TokenKind::LtMinusGt) return VectorOp::L2;
  if (kind == TokenKind::LtHashGt) return VectorOp::InnerProduct;
  return std::nullopt;
}

// Exclusive bound: 9007199254740991 is accepted as a literal count and 9007199254740992 is
// refused.
constexpr uint64_t kGqlExactCountBound = uint64_t{1} << 53;

}  // namespace

QlError Parser::chain_error(uint64_t at) {
  return QlError::syntax(
      str_cat("an expression chains more than ", kMaxOperatorChain, " operators"), at);
}

// Lowest-binding level and the entry point for list items, so nested lists come back through here
// and are counted by the Level guard. `a OR b AND c` becomes Or(a, And(b, c)), because each side
// is read by and_expr.
QlResult<AstExpr> Parser::or_expr() {
  Level level(*this);
  if (!level.ok()) return std::unexpected(level.error());
  AstExpr left = ZV_TRY(and_expr());
  while (at_keyword("OR")) {
    // The offset is taken before advance(), so a chain error points at the operator and not at its
    // right operand.
    const uint64_t op_at = offset();
    advance();
    AstExpr right = ZV_TRY(and_expr());
    left = ZV_TRY(gql_capped(AstExpr::Or{std::move(left), std::move(right)}, op_at));
  }
  return left;
}

QlResult<AstExpr> Parser::and_expr() {
  AstExpr left = ZV_TRY(not_expr());
  while (at_keyword("AND")) {
    const uint64_t op_at = offset();
    advance();
    AstExpr right = ZV_TRY(not_expr());
    left = ZV_TRY(gql_capped(AstExpr::And{std::move(left), std::move(right)}, op_at));
  }
  return left;
}

// NOT binds looser than comparison, so `NOT a = b` is Not(Compare(a, b)), and tighter than AND.
QlResult<AstExpr> Parser::not_expr() {
  if (at_keyword("NOT")) {
    const uint64_t op_at = offset();
    advance();
    // `NOT NOT NOT x` recurses once per word before any node exists. The height cap would act only
    // on the way back up, so the nesting level has to stop the descent.
    Level level(*this);
    if (!level.ok()) return std::unexpected(level.error());
    AstExpr operand = ZV_TRY(not_expr());
    return gql_capped(AstExpr::Not{std::move(operand)}, op_at);
  }
  AstExpr expr = ZV_TRY(in_expr());
  // One comparison at most: for `a = b = c` the node for `a = b` is built, then the second `=` is
  // refused at its own position.
  if (std::optional<CompareOp> op = gql_compare_op(peek().kind)) {
    const uint64_t op_at = offset();
    advance();
    AstExpr right = ZV_TRY(in_expr());
    expr = ZV_TRY(gql_capped(AstExpr::Compare{*op, std::move(expr), std::move(right)}, op_at));
    if (gql_compare_op(peek().kind))
      return std::unexpected(syntax_here("comparisons do not chain: write `a = b AND b = c`"));
  }
  // IS applies to the whole comparison before it: `a = b IS NULL` tests the result of `a = b`. The
  // loop also lets one test follow another.
  while (at_keyword("IS")) {
    const uint64_t op_at = offset();
    const bool negated = keyword_at(1, "NOT");
    // Position of the word after IS or IS NOT, counted from the current token: 1 in `IS NULL`, 2
    // in `IS NOT NULL`. Nothing is consumed until that word has been checked.
    const size_t word = negated ? 2 : 1;
    if (keyword_at(word, "MISSING"))
      return std::unexpected(QlError::unsupported(
          "`IS MISSING` is SQL's: inside a GQL body a missing property reads as NULL, so `IS "
          "NULL` is true for it; PROPERTY_NAMES(x) tells a missing property from a stored null"));
    if (!keyword_at(word, "NULL"))
      return std::unexpected(QlError::syntax("`IS` after a value is `IS [NOT] NULL`", op_at));
    // Consumes IS through NULL, which is word + 1 tokens: two for `IS NULL`, three for `IS NOT
    // NULL`.
    for (size_t i = 0; i <= word; ++i) advance();
    expr = ZV_TRY(gql_capped(AstExpr::IsNull{std::move(expr), negated}, op_at));
  }
  return expr;
}

QlResult<AstExpr> Parser::in_expr() {
  AstExpr operand = ZV_TRY(concat_expr());
  // Looks at two tokens so that a NOT without IN behind it stays unconsumed for the caller.
  const bool negated = at_keyword("NOT") && keyword_at(1, "IN");
  if (!negated && !at_keyword("IN")) return operand;
  const uint64_t op_at = offset();
  advance();
  if (negated) advance();
  // A parenthesis right after IN is read as an item list, so `x IN (a)` is an InList of one item
  // and not an In over a parenthesised value.
  if (eat(TokenKind::LParen)) {
    std::vector<AstExpr> items = ZV_TRY(paren_expr_list());
    return gql_capped(AstExpr::InList{std::move(operand), negated, std::move(items)}, op_at);
  }
  AstExpr right = ZV_TRY(concat_expr());
  return gql_capped(AstExpr::In{std::move(operand), negated, std::move(right)}, op_at);
}

// Concatenation and the vector distances share one level, below arithmetic: `a + b || c` is
// Concat(a + b, c). Mixed operators group from the left in the order written.
QlResult<AstExpr> Parser::concat_expr() {
  AstExpr left = ZV_TRY(binary_level(0));
  for (;;) {
    const uint64_t op_at = offset();
    if (at(TokenKind::Concat)) {
      advance();
      AstExpr right = ZV_TRY(binary_level(0));
      left = ZV_TRY(gql_capped(AstExpr::Concat{std::move(left), std::move(right)}, op_at));
    } else if (std::optional<VectorOp> op = gql_vector_op(peek().kind)) {
      advance();
      AstExpr right = ZV_TRY(binary_level(0));
      SearchCall call{SearchCall::VectorDistance{*op, std::move(left), std::move(right)}};
      left = ZV_TRY(gql_capped(AstExpr::IndexCall{std::move(call)}, op_at));
    } else {
      return left;
    }
  }
}

// Each level reads its operands from the next tighter one, and level 2 reads them from neg_expr.
// Taking the right operand from the tighter level makes the loop left-associative: `2 ^ 3 ^ 2`
// groups as (2 ^ 3) ^ 2, and `-2 ^ 2` raises -2 to the power 2.
QlResult<AstExpr> Parser::binary_level(int level) {
  auto operand = [&]() { return level < 2 ? binary_level(level + 1) : neg_expr(); };
  AstExpr left = ZV_TRY(operand());
  while (std::optional<ArithOp> op = gql_arith_op(level, peek().kind)) {
    const uint64_t op_at = offset();
    advance();
    AstExpr right = ZV_TRY(operand());
    left = ZV_TRY(gql_capped(AstExpr::Arith{*op, std::move(left), std::move(right)}, op_at));
  }
  return left;
}

QlResult<AstExpr> Parser::neg_expr() {
  if (!at(TokenKind::Minus)) return parse_gql_primary();
  const uint64_t op_at = offset();
  advance();
  Level level(*this);
  if (!level.ok()) return std::unexpected(level.error());
  AstExpr operand = ZV_TRY(neg_expr());
  // A minus on a numeric literal is folded into the literal, so `-5` is a Literal and `- -5` flips
  // twice back to 5. Other operands, such as a name, get a Neg node.
  if (auto* lit = operand.get_if<AstExpr::Literal>()) {
    if (const auto* num = lit->value.get_if<ValueExpr::Num>()) {
      ValueExpr::Num flipped = negate_number(*num);
      return AstExpr(AstExpr::Literal{ValueExpr(flipped)});
    }
  }
  return gql_capped(AstExpr::Neg{std::move(operand)}, op_at);
}

// The caller has already consumed the opening parenthesis. The first item is read unconditionally,
// so an empty list has no accepting path here.
QlResult<std::vector<AstExpr>> Parser::paren_expr_list() {
  std::vector<AstExpr> items;
  items.push_back(ZV_TRY(or_expr()));
  while (eat(TokenKind::Comma)) items.push_back(ZV_TRY(or_expr()));
  ZV_TRY(expect(TokenKind::RParen));
  return items;
}

QlResult<SelectItems> Parser::select_item_list(bool bounded, size_t bound) {
  SelectItems list;
  // A star stands alone: the list returns at once, and a following comma is left for the caller.
  if (eat(TokenKind::Star)) {
    list.star = true;
    return list;
  }
  do {
    AstExpr expr = ZV_TRY(or_expr());
    std::optional<std::string> alias;
    if (eat_keyword("AS")) {
      // Without AS, a name counts as an alias only in bounded mode and only before the token at
      // `bound`. With the bound on FROM, `a b FROM` gives the alias b, while in `a FROM` the word
      // FROM is left alone.
      alias = ZV_TRY(gql_name("an output column name"));
    } else if (bounded && pos != bound && peek().is_name()) {
      alias = ZV_TRY(gql_name("an output column name"));
    }
    list.items.push_back(OutputItem{std::move(expr), std::move(alias)});
  } while (eat(TokenKind::Comma));
  return list;
}

// No value means the clause is absent; when it is present the vector holds at least one key.
QlResult<std::optional<std::vector<AstExpr>>> Parser::group_by() {
  if (!eat_keyword_pair("GROUP", "BY")) return std::optional<std::vector<AstExpr>>();
  std::vector<AstExpr> keys;
  do keys.push_back(ZV_TRY(or_expr()));
  while (eat(TokenKind::Comma));
  return std::optional<std::vector<AstExpr>>(std::move(keys));
}

QlResult<std::vector<OrderItem>> Parser::order_by() {
  std::vector<OrderItem> items;
  if (!eat_keyword_pair("ORDER", "BY")) return items;
  do {
    AstExpr expr = ZV_TRY(or_expr());
    // The expression is complete by now, so order_descending() looks at what follows it.
    items.push_back(OrderItem{std::move(expr), order_descending()});
  } while (eat(TokenKind::Comma));
  return items;
}

QlResult<RowCount> Parser::limit_value(std::string_view what) {
  // The token is consumed before it is judged, so the errors below use token.offset and not the
  // parser's current position.
  const Token& token = next_token();
  if (token.kind == TokenKind::Param) return RowCount{RowCount::Param{token.index}};
  if (token.is_whole_number()) {
    // A whole number with no exact value fails this test too and gets the same message as one that
    // is too large.
    if (token.number.exact && *token.number.exact < kGqlExactCountBound)
      return RowCount{RowCount::Literal{*token.number.exact}};
    return std::unexpected(QlError::syntax(
        str_cat(what, " ", token.to_text(),
                " is not below 2^53, where a literal count is read exactly; bind it as a "
                "parameter (`",
                what, " $1`), which reaches 9223372036854775807"),
        token.offset));
  }
  return std::unexpected(QlError::syntax(
      str_cat(what, " is a whole number from 0 or a parameter `$n`, found `", token.to_text(), "`"),
      token.offset));
}

QlResult<std::string> Parser::gql_name(std::string_view what) {
  if (!peek().is_name()) return std::unexpected(fail_expected(what));
  if (peek().text.find('\0') != std::string::npos)
    return std::unexpected(syntax_here("a name cannot contain NUL"));
  const Token& token = next_token();
  std::string name(token.text.view());
  // Only an Ident token is folded, and only its ASCII letters: `MyCol` becomes `mycol`. Other name
  // tokens keep their spelling, and bytes outside A to Z pass through unchanged.
  if (token.kind == TokenKind::Ident)
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

QlError Parser::fail_expected(std::string_view what) const {
  // A specific refusal for the current token, when there is one, takes precedence over the generic
  // expected-and-found message.
  if (std::optional<QlError> refusal = refuse_here()) return std::move(*refusal);
  return syntax_here(str_cat("expected ", what, ", found `", peek().to_text(), "`"));
}

// Both words are checked before either is consumed, so GROUP without BY returns false with the
// position unchanged.
bool Parser::eat_keyword_pair(std::string_view first, std::string_view second) {
  if (!at_keyword(first) || !keyword_at(1, second)) return false;
  advance();
  advance();
  return true;
}

// The comparison is exact, so the caller must pass the word in upper case: "LEFT" gives false, but
// "left" would give true.
bool is_relation_alias_word(std::string_view upper) {
  static constexpr std::string_view kClauseWords[] = {
      "JOIN",  "LEFT",  "FULL",   "WHERE",  "GROUP",  "ORDER",  "LIMIT",   "UNION",    "INNER",
      "RIGHT", "CROSS", "HAVING", "OFFSET", "EXCEPT", "WINDOW", "NATURAL", "INTERSECT"};
  for (std::string_view word : kClauseWords)
    if (word == upper) return false;
  return true;
}

}  // namespace zorvial::lang
