// This folder: the words compiled statements name things back with: the SQL text of parsed
// values, clock operands and row expressions (this file), the printed names of column kinds and
// spatial operators (names.h), and the text of parsed GQL (gql_print.h). Every renderer is total
// and gives the same text for the same input.
//
// render_value:       NULL, TRUE, FALSE; a whole number as its exact integer (one the parser
//                     holds only as a float converted to i64, saturating, NaN 0); any other
//                     number in its shortest positional form; 'text' unescaped; $n;
//                     (SELECT ...); <geometry>; name(a, b).
// render_clock_value: a value as render_value; now() or current_date, alone for offset 0,
//                     else "{} + interval {}us" or "{} - interval {}us" (the magnitude).
// render_row_expr:    the expression as SQL: lower(name), (a || 'x'), EXTRACT(dow FROM t),
//                     date_trunc('day', t), to_char(t, 'YYYY'), t::date, t::text, n::INT ...
#pragma once

#include <string>

#include "lang/src/syntax/sql/boolean_filter.h"
#include "lang/src/syntax/sql/row_expr.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

std::string render_value(const ValueExpr& value);
std::string render_clock_value(const TimeOperand& operand);
std::string render_row_expr(const RowExpr& expr);

// st_asbinary, st_asewkb, st_astext, st_asewkt, st_asgeojson, st_x, st_y, st_srid.
const char* geometry_accessor_word(GeoFunc::Kind kind);

}  // namespace zorvial::lang
