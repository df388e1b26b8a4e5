// Geometry arguments (GeoArg, PointArg, EncodedFormat) are defined with the value operands in
// value_expr.h, since a GeoArg holds values and a value may hold a GeoArg; the grammar that reads
// them, Parser::geometry_arg and Parser::cast_suffix, is geo_arg.cpp.
#pragma once

#include "lang/src/syntax/sql/value_expr.h"
