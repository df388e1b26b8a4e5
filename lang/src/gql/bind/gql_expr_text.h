// The text of a resolved expression, as messages and EXPLAIN quote it: the canonical GQL forms
// (every operator application parenthesized, keywords upper case), with each slot named
// through the stage's slot table ("#{}" with its number for an unnamed slot). Appends to one
// buffer and never fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/bind/scope.h"

namespace zorvial::lang {

void gql_expr_to_text(const GqlExpr& expr, std::span<const Slot> slots, std::string& out);
std::string gql_expr_text(const GqlExpr& expr, std::span<const Slot> slots);

}  // namespace zorvial::lang
