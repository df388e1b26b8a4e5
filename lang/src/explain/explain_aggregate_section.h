// The lines an aggregate EXPLAIN writes before the driver section: the shape that ran with its
// note, the passes of a posting join, the fall-back, where a whole-collection count came from,
// the group key, the accumulators, HAVING, the groups seen against the cap and the group limit.
// Every line ends with a line feed; notes start with "  note:  ".
#pragma once

#include <string>

#include "core/engine/src/query/api.h"

namespace zorvial::lang {

std::string explain_aggregate_section(const engine::AggregateExplainReport& report);

}  // namespace zorvial::lang
