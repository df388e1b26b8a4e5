// These files: GQL expressions resolved against a stage's scope and the catalog.
//
// Resolution replaces every variable by its slot, refuses elements (nodes, edges, paths) where
// only values mean something, refuses aggregates and EXISTS subqueries in the wrong place,
// checks the text forms against the catalog's text indexes, and counts the statement's
// parameters. The first failure of any operand ends the whole expression. Resolution changes
// nothing outside the context but the scope's highest parameter number, which keeps the
// numbers met before a failure. Catalog failures are engine errors converted by
// sql_error_from_engine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/bind/param_types.h"
#include "lang/src/gql/bind/scope.h"
#include "lang/src/syntax/sql/gql_ast.h"

namespace zorvial::lang {

enum class ElementKind : uint8_t { Node, Edge, Path };

// Where an expression stands: a condition, a plain place, or a result column (which refuses
// a bare node, edge or path slot).
enum class ExprPlace : uint8_t { Condition, Plain, ResultColumn };

// One expression in its place: resolved, then its types checked and its parameters' types
// unified into the statement's table.
[[nodiscard]] QlResult<GqlExpr> resolve_expr(StageTypes& stage, const AstExpr& expr,
                                             ResolveCtx::Mode mode,
                                             std::optional<std::span<const GroupingKey>> keys,
                                             ExprPlace place, std::string_view column);

// The recursive resolver.
[[nodiscard]] QlResult<GqlExpr> resolve(ResolveCtx& ctx, const AstExpr& expr);
// Resolve, then refuse an element: 42804 "{} is {}, not a value; ...".
[[nodiscard]] QlResult<GqlExpr> expect_value(ResolveCtx& ctx, const AstExpr& expr);
// The same worded for a condition.
[[nodiscard]] QlResult<GqlExpr> expect_condition(ResolveCtx& ctx, const AstExpr& expr);
[[nodiscard]] QlResult<void> expect_not_element(const ResolveCtx& ctx, const GqlExpr& expr,
                                                const char* noun);
// The element an expression is, with its text for messages ("`n`", "an anonymous element",
// "PATH_FIRST(p)"); none for a value.
std::optional<std::pair<std::string, ElementKind>> describe_element(const ResolveCtx& ctx,
                                                                    const GqlExpr& expr);
// Elements compare only with elements of their kind, by `=` or `<>`.
[[nodiscard]] QlResult<void> check_comparison(const ResolveCtx& ctx, uint8_t op,
                                              const GqlExpr& left, const GqlExpr& right);
[[nodiscard]] QlResult<std::vector<GqlExpr>> resolve_args(ResolveCtx& ctx,
                                                          const std::vector<AstExpr>& args);
[[nodiscard]] QlResult<GqlExpr> resolve_index_form(ResolveCtx& ctx, const SearchCall& call);

// 42804 "`{}` {} {}, which SQL cannot represent; return {}".
QlError element_kind_error(ElementKind kind, std::string_view name, std::string_view verb);

}  // namespace zorvial::lang
