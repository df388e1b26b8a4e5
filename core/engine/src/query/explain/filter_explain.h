// The texts with which a plan explanation describes filters: one line of plain text per
// boolean filter tree, the words of a scalar or key predicate and the name of a text match
// mode. The keys and bounds of predicates never appear, only placeholders; a radius and the
// terms of a text query do.
//
// A boolean filter's line is "{label}: {tree text} -> {membership words}"
// (explain_membership_state gives the words).
#pragma once

#include <string>
#include <vector>

#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/query/model/query_filter.h"

namespace zorvial::engine {

// The tree's text: "{index}.{field} {predicate words}" for a scalar leaf, "{index}.{field}
// bbox" and "{index}.{field} within {metres} m" for a point leaf, "_key {predicate words}",
// "{index} text {mode} [\"term\", ...]", "semi-join set, {n} ids", and "union(...)",
// "intersect(...)", "complement(...)" around the children's texts joined by ", ".
std::string explain_filter_text(const BooleanSet& node);

// The texts of the children of a Union or Intersection, in order.
std::vector<std::string> explain_children(const std::vector<BooleanSet>& children);

// A leaf's predicate with placeholders for its keys: "empty range", "= <value>",
// "range {lower}..{upper}" (each end "[value]", "(value)" or "*"), "IS NULL" or "IS MISSING".
// The plan lines name predicates by their bounds' lengths instead (explain_key_predicate).
std::string key_predicate_text(const ScalarKeyPredicate& predicate);

// "Any", "All", "Phrase" or "Search".
const char* text_mode_name(TextMode mode);

}  // namespace zorvial::engine
