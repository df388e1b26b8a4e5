// ExistsApply (EXISTS { ... }): for each outer row, whether its inner side gives a row. The inner
// side is opened with the row, pulled once (never twice: the first row answers TRUE, the end
// FALSE) and closed, so each outer row runs a fresh inner tree. KeepWhen b keeps the rows whose
// answer is b; ExistsSlot s writes Bool(answer) into slot s and keeps every row. It makes no
// step check and charges nothing itself.
#pragma once

#include "core/engine/src/query/gql/ops/apply_inner_side.h"
#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"

namespace zorvial::engine {

// REQUIRES: an ExistsSlot slot lies inside the outer rows.
OperatorPtr make_exists_apply(OperatorPtr outer, ApplyInnerSide inner, ExistsMode mode);

}  // namespace zorvial::engine
