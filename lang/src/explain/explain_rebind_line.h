// The last line of a row or aggregate EXPLAIN: whether new parameters can be written into the
// same plan, and when not, why.
#pragma once

#include <span>
#include <string>

namespace zorvial::lang {

// No reason: "rebind: yes -- every $n is a typed slot, so new parameters are written into this
// same plan"; otherwise "rebind: no -- {reasons joined by "; "}; a new parameter list is
// COMPILED again from the parsed statement (never re-parsed)". With its line feed.
std::string explain_rebind_line(std::span<const std::string> rebind_reasons);

}  // namespace zorvial::lang
