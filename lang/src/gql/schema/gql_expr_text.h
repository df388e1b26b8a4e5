// The text of a resolved expression, as messages and EXPLAIN quote it: the canonical GQL forms
// (every operator application parenthesized, keywords upper case), with each slot named
// through the stage's slot table. Appends to one buffer and never fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lang/src/gql/schema/gql_expr.h"
#include "lang/src/gql/schema/scope.h"

namespace zorvial::lang {

// The slot's name, or "#{}" with its number for an unnamed slot. Panics for a number past the
// table.
std::string display_to_string(uint16_t slot, std::span<const Slot> slots);

void gql_expr_to_text(const GqlExpr& expr, std::span<const Slot> slots, std::string& out);
std::string gql_expr_text(const GqlExpr& expr, std::span<const Slot> slots);

// A float as GQL text: the shortest digits that read back to the value, in exponent notation
// ("1e16", "2.5e-7") when the magnitude is at least 1e16 or below 1e-4 and not zero, else in
// plain decimals with at least one digit after the point ("2.5", "3.0").
void append_gql_float(double value, std::string& out);

}  // namespace zorvial::lang
