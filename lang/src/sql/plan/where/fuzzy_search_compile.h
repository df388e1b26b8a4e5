// This folder: the WHERE clause compiled into index atomics, with the range atomics that fold
// the date, time and text functions at prepare: date/time predicates (time_ranges.h) and
// text-key predicates (text_key_ranges.h), each one FoldedAtom (folded_atom.h).
//
// The SQL compiler's run of the typo-tolerant expansion for a `search()` call: it reports a
// truncated expansion as a notice of the statement and an explain note (the expansion is then
// an approximation the host must be told of) and records the statement's search text.
// The terms are not kept; query resolution expands again when the query runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "lang/src/sql/bind/compile_context.h"

namespace zorvial::lang {

// The notice of a truncated expansion with its four counts.
std::string search_bound_notice(uint64_t visited, uint64_t visit_budget, uint64_t terms,
                                uint64_t max_terms);

// Checks the index (read_index_descriptor's errors; check_text_descriptor's; InvalidInput
// "index is not ready"), analyzes `text` as a phrase (InvalidInput with the analyzer's limit
// message), expands its tokens (expand_search_terms' errors), adds the bound's text to the
// notices and the explain notes when the expansion is truncated, and updates the search
// binding. Nothing changes on failure.
[[nodiscard]] engine::Result<void> compile_search_expansion(CompileContext& context,
                                                            engine::IndexId index,
                                                            std::string_view text);

}  // namespace zorvial::lang
