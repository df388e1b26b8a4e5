// The pieces of GQL expressions that reuse the SQL grammar: the index-backed calls (bm25, the
// ST_ predicates, to_tsvector ... @@ to_tsquery ..., ST_Distance), the target of a cast, and
// CASE.
#include <string>
#include <utility>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/sql/column_type.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

using kernel::str_cat;

// Recognizes the index-backed calls by their upper-cased name, with the cursor still on that name.
// gql_call tries this after its own function lookups have failed. A recognized name is consumed
// with all its arguments, and a syntax error inside them is returned as the error of the whole
// call.
QlResult<std::optional<SearchCall>> Parser::gql_st_call(std::string_view upper) {
  using Found = std::optional<SearchCall>;
  if (upper == "BM25") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    AstExpr property = ZV_TRY(parse_property_ref());
    ZV_TRY(expect(TokenKind::Comma));
    ValueExpr query = ZV_TRY(value_operand());
    ZV_TRY(expect(TokenKind::RParen));
    return Found(SearchCall{SearchCall::Bm25{std::move(property), std::move(query)}});
  }
  if (upper == "ST_INTERSECTS" || upper == "ST_WITHIN" || upper == "ST_CONTAINS" ||
      upper == "ST_DWITHIN" || upper == "ST_COVERS" || upper == "ST_CROSSES") {
    // The name is not skipped with advance() as in the other branches, because spatial_op() reads
    // the operator from the token under the cursor. This branch expects no `)` either, so the
    // closing parenthesis belongs to spatial_args().
    SpatialOp op = ZV_TRY(spatial_op());
    ZV_TRY(expect(TokenKind::LParen));
    AstExpr property = ZV_TRY(parse_property_ref());
    ZV_TRY(cast_suffix());
    SpatialArgs args = ZV_TRY(spatial_args(op));
    return Found(SearchCall{SearchCall::Spatial{op, std::move(property), std::move(args)}});
  }
  if (upper == "TO_TSVECTOR") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    ZV_TRY(text_search_config());
    ZV_TRY(expect(TokenKind::Comma));
    AstExpr property = ZV_TRY(parse_property_ref());
    // A concatenation such as `to_tsvector('english', n.a || n.b)` gets its own refusal here.
    // Without this test it would end in the plain complaint about a missing `)`.
    if (at(TokenKind::Concat)) return std::unexpected(refuse::sql("||"));
    ZV_TRY(expect(TokenKind::RParen));
    if (!eat(TokenKind::AtAt))
      return std::unexpected(
          syntax_here(str_cat("expected `@@` after to_tsvector, found `", peek().to_text(),
                              "`: a text vector is read only by a match")));
    TsQuery query = ZV_TRY(tsquery_arg());
    return Found(SearchCall{SearchCall::TsMatch{std::move(property), std::move(query)}});
  }
  if (upper == "ST_DISTANCE") {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    AstExpr property = ZV_TRY(parse_property_ref());
    ZV_TRY(cast_suffix());
    GeoArg point = ZV_TRY(st_distance_point());
    ZV_TRY(expect(TokenKind::RParen));
    return Found(SearchCall{SearchCall::StDistance{std::move(property), std::move(point)}});
  }
  // An empty result means "not one of these names", not a failure. No token has been consumed on
  // this path, so gql_call can go on testing the same name and build its own error.
  return Found();
}

QlResult<GqlCastType> Parser::gql_cast_type() {
  // gql_postfix_casts eats `::vector` before calling here, so from that side the VECTOR case does
  // not arise; `CAST(x AS vector)` does reach it. GEOMETRY and GEOGRAPHY arrive from both forms.
  if (at_keyword("VECTOR") || at_keyword("GEOMETRY") || at_keyword("GEOGRAPHY")) {
    std::string word = peek().text.str();
    for (char& c : word)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::unexpected(QlError::unsupported(
        str_cat("a ", word,
                " is not a value of its own in a GQL expression: write `x::vector` as an operand "
                "of `<=>`, `<->` or `<#>`, and a shape inside ST_DWithin, ST_Intersects, "
                "ST_Within, ST_Contains or ST_Distance")));
  }
  // A type name SQL does not know is still a cast target GQL lacks: say so in GQL's words.
  std::string written = peek().text.str();
  for (char& c : written)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The type's spelling is copied into `written` first because column_type() moves the cursor past
  // it. A failure of any kind but Syntax is reworded as an unsupported cast, while a syntax error
  // passes unchanged through the ZV_TRY below.
  auto parsed = column_type();
  if (!parsed && parsed.error().kind() != QlError::Kind::Syntax) {
    return std::unexpected(
        QlError::unsupported(str_cat("a cast to ", written, " is not in the GQL expression pack")));
  }
  ColumnType type = ZV_TRY(std::move(parsed));
  switch (type.kind.code) {
    case engine::Kind::Text:
      return GqlCastType::Text;
    case engine::Kind::Int:
      // Dates and timestamps share the Int kind with the integers, so the display name tells them
      // apart. Whatever else has this kind becomes BigInt, so a new type stored as Int needs its
      // own test above that return.
      if (type.display == "DATE") return GqlCastType::Date;
      if (type.display == "TIMESTAMPTZ") return GqlCastType::Timestamptz;
      return GqlCastType::BigInt;
    case engine::Kind::Real:
      return GqlCastType::Double;
    case engine::Kind::Bool:
      return GqlCastType::Boolean;
    case engine::Kind::Json:
      return GqlCastType::Jsonb;
    default:
      // Only VECTOR, GEOMETRY and GEOGRAPHY make the other kinds, and they are refused above.
      return std::unexpected(QlError::unsupported(
          str_cat("a cast to ", type.display, " is not in the GQL expression pack")));
  }
}

QlResult<AstExpr> Parser::case_expr() {
  AstExpr::Case node;
  // The caller has already consumed CASE. In `CASE x WHEN 1 THEN 'a' END` the operand is `x`; in
  // `CASE WHEN x THEN 'a' END` it stays empty, and that absence is what marks the second form.
  if (!at_keyword("WHEN")) node.operand = Box<AstExpr>(ZV_TRY(or_expr()));
  while (eat_keyword("WHEN")) {
    AstExpr when = ZV_TRY(or_expr());
    ZV_TRY(expect_keyword("THEN"));
    AstExpr then = ZV_TRY(or_expr());
    node.branches.push_back(AstExpr::CaseBranch{std::move(when), std::move(then)});
  }
  // The loop accepts zero branches, so `CASE x END` and `CASE x ELSE 1 END` are stopped here. A
  // finished node therefore has at least one branch, while `otherwise` stays empty when there is
  // no ELSE.
  if (node.branches.empty()) return std::unexpected(fail_expected("`WHEN`"));
  if (eat_keyword("ELSE")) node.otherwise = Box<AstExpr>(ZV_TRY(or_expr()));
  ZV_TRY(expect_keyword("END"));
  return AstExpr(std::move(node));
}

}  // namespace zorvial::lang
