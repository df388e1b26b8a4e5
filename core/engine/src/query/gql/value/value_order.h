// The one total order of GQL values and the comparisons it is made of.
//
// Numbers compare by their exact mathematical value across Int and Float (1 equals 1.0,
// 2^53 + 1 is above the float 2^53), with every NaN equal to every NaN and above every other
// number, and -0.0 equal to 0.0. JSON documents compare by type rank (null < boolean < number
// < string < array < object), numbers by the same exact rule, objects member by member in the
// byte order of their names. Paths compare start node first, then step by step (edge, then a
// backward crossing before a forward one); a prefix sorts first.
//
// Nothing here allocates except a path comparison of two distinct chains (one list of steps
// per path); nothing recurses along a path chain; recursion into lists and JSON is bounded by
// their nesting.
#pragma once

#include <compare>
#include <cstdint>

#include "core/engine/src/json/json.h"
#include "core/engine/src/query/gql/value/gql_value.h"

namespace zorvial::engine {

// The exact numeric order; NaN equals NaN and lies above everything else.
std::weak_ordering compare_int_float(int64_t i, double f);
std::weak_ordering compare_floats(double a, double b);
std::weak_ordering compare_json(const JsonValue& a, const JsonValue& b);
std::weak_ordering compare_paths(const PathRef& a, const PathRef& b);
std::weak_ordering compare_edges(const EdgeRef& a, const EdgeRef& b);

}  // namespace zorvial::engine
