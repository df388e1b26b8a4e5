// The text of coordinates in the WKT and GeoJSON that the SQL geometry functions return, and
// of the numbers in spatial messages.
#pragma once

#include <string>

namespace zorvial::engine {

// Appends the shortest decimal digits that read back as the same f64, in positional notation
// without an exponent (1e21 is a 1 and 21 zeros, 1e-7 is 0.0000001); -0 keeps its sign. A
// NaN or an infinity, which no reader lets into a Geometry, is written as nan, inf or -inf.
void append_shortest_positional(double value, std::string& out);

// The coordinate text: the shortest positional text of `value`, cut to at most
// `max_fraction_digits` fraction digits by rounding the decimal text half away from zero on
// its first dropped digit, without trailing fraction zeros, and never a negative zero (-0.0
// and -1e-20 write 0).
std::string format_coordinate(unsigned max_fraction_digits, double value);

// Appends format_coordinate(15, x), one space, format_coordinate(15, y).
void write_wkt_coordinates(std::string& out, double x, double y);

}  // namespace zorvial::engine
