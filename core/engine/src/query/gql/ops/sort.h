// Sort: ORDER BY. On its first call it reads its whole input, evaluating the keys once per row,
// orders the rows by compare_sort_rows (ties in arrival order) and then hands out one row per
// call, releasing each row's held bytes as it leaves; it drops its input when collecting ends.
//
// Each kept row is held as sort_bytes: 64, plus 72 + value_bytes per key value (one seen set
// for the keys), plus value_total_bytes per row slot.
//
// Bounded (a Page with a LIMIT above it): only the `bound` best rows are kept, in a max-heap
// with the worst on top; a row that cannot enter is never held, and one that enters replaces
// the worst, whose bytes are released before the newcomer's are held, so no more than `bound`
// rows are held at any time. With an ordered-input test that the first row evaluates to TRUE
// the input arrives ordered by the first key, and collecting stops at the first row whose
// first key comes strictly after the worst kept row's.
//
// A failure while collecting drops the input and everything kept; later calls answer the end.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/value/sort_rows.h"

namespace zorvial::engine {

// `keys` must outlive the operator. `ordered_input_test` only with a bound.
OperatorPtr make_sort(OperatorPtr input, const std::vector<SortKey>& keys,
                      std::optional<uint64_t> bound = std::nullopt,
                      std::optional<uint32_t> ordered_input_test = std::nullopt);

}  // namespace zorvial::engine
