// The words of how one filter is answered, as a filter line of an EXPLAIN text ends: "index
// posting: the driving walk certifies it", "membership set built from postings", ..., "nothing:
// folded into position {}, which answers both", "traversal frontier, materialised once".
#pragma once

#include <string>

#include "core/engine/src/query/api.h"

namespace zorvial::lang {

// The answer words of `filter` (a FoldedInto answer names the position it is folded into).
std::string explain_filter_answer(const engine::FilterExplanation& filter);

}  // namespace zorvial::lang
