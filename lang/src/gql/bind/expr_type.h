// These files: the static types of resolved GQL expressions (this file) and the statement-wide
// types of parameters (param_types.h).
//
// The type of every GqlExpr variant over a stage's slot table, the types of node properties as
// the catalog declares them, the join of two types, the typing of graph functions, and the
// nullability of an expression. Runs at prepare time; nothing is cached: every property type
// reads the catalog again. Types are named in messages by their SQL names ("BIGINT", "TEXT[]").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/bind/scope.h"

namespace zorvial::lang {

using engine::GqlType;

// The type of a resolved expression over the scope's slots. Errors (42804): IN over a right
// side that is not a list; a list literal of two kinds; a graph function over the wrong kind;
// SUM, AVG, MIN or MAX of an element; a catalog failure converted.
[[nodiscard]] QlResult<GqlType> type_of(const Scope& scope, const GqlExpr& expr);

// The declared type of property `name` of the slot's node type: "_key" is TEXT; every label's
// collection must declare the column with one type; none for anything else (a free member).
[[nodiscard]] QlResult<std::optional<GqlType>> property_type(const Scope& scope, uint16_t slot,
                                                             std::string_view name);

// The type a parameter compared with `expr` takes: a BOOLEAN, BIGINT or DOUBLE PRECISION slot,
// or a Property declared BOOLEAN, BIGINT, DOUBLE PRECISION or TEXT; none otherwise.
[[nodiscard]] QlResult<std::optional<GqlType>> comparable_type(const Scope& scope,
                                                               const GqlExpr& expr);

// BIGINT when every operand is BIGINT, else DOUBLE PRECISION (the operands after the first
// that is not BIGINT are not typed).
[[nodiscard]] QlResult<GqlType> arithmetic_type(const Scope& scope,
                                                std::span<const GqlExpr* const> operands);

// The join of two types: Unknown gives the other, equal types themselves, BIGINT with DOUBLE
// PRECISION DOUBLE PRECISION, two Nodes (Edges) the union of their labels (types) in order, or
// any node (edge) when either is any. Two types that do not join come back as the error.
std::expected<GqlType, std::pair<GqlType, GqlType>> join_types(GqlType a, GqlType b);

// The result type of a graph function over an argument type; an Unknown argument always
// passes. Error: 42804 "{} takes {}, not {}".
[[nodiscard]] QlResult<GqlType> graph_function_type(uint8_t function, const GqlType& argument);

// 42804 "list literal {} mixes {} and {}: a list holds values of one kind (integers among
// floats are floats); cast one side".
QlError list_literal_mix_error(const Scope& scope, const GqlExpr& literal, const GqlType& joined,
                               const GqlType& item);

// "a node", "an edge", "a path", "a list", or "a value of type {}" with the SQL name.
std::string type_noun(const GqlType& type);

// Whether the expression, of type `type`, may be NULL.
bool is_nullable(const Scope& scope, const GqlExpr& expr, const GqlType& type);

}  // namespace zorvial::lang
