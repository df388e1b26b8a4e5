// Distinct: passes each input row whose whole slot list differs (under GqlValue::cmp) from every
// earlier row's, in input order; the first of equal rows passes. It stores a copy of each row it
// passes in a hash set with its own fresh hash keys and holds the row's row_bytes as
// sort_bytes. At the input's end it drops the set, draws fresh keys, releases what it held and
// answers the end, so a later pull starts afresh over a re-run input.
#pragma once

#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

OperatorPtr make_distinct(OperatorPtr input);

}  // namespace zorvial::engine
