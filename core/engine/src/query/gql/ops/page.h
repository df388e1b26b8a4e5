// Page: OFFSET and LIMIT. It skips `offset` input rows once (across calls), then passes at most
// `limit` rows (every row without a limit). At the input's end, or at the call after the last
// allowed row, it drops the input without pulling it again and only answers the end; a LIMIT 0
// never pulls. Dropping the input early also gives back what the dropped operators still held
// on the page's budget (a Sort under a Filter keeps rows the limit never asked for). An input
// error is returned with the counts reached so far kept.
#pragma once

#include <cstdint>
#include <optional>

#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

OperatorPtr make_page(OperatorPtr input, uint64_t offset, std::optional<uint64_t> limit);

}  // namespace zorvial::engine
