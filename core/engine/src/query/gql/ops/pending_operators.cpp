// Placeholders until the graph operators land; replaced file by file.
#include "core/engine/src/query/gql/ops/aggregate.h"
#include "core/engine/src/query/gql/ops/expand.h"
#include "core/engine/src/query/gql/ops/seed.h"
#include "core/engine/src/query/gql/ops/unnest.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

// The panic comes while the plan is being built, before any row is pulled. No return follows it,
// so kernel::panic must not come back.
OperatorPtr make_seed(OperatorPtr, const SeedSource&, uint16_t) { kernel::panic("Seed pending"); }
OperatorPtr make_expand(OperatorPtr, const ExpandNode&, bool) { kernel::panic("Expand pending"); }
OperatorPtr make_aggregate(OperatorPtr, const AggregateNode&) {
  kernel::panic("Aggregate pending");
}
// A second definition with this signature elsewhere would clash at link time, so the two cannot
// coexist.
OperatorPtr make_unnest(OperatorPtr, uint32_t, uint16_t) { kernel::panic("Unnest pending"); }

}  // namespace zorvial::engine
