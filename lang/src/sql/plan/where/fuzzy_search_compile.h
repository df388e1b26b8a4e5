// This folder: the WHERE clause compiled into index atomics, with the range atomics that fold
// the date, time and text functions at prepare: date/time predicates (time_ranges.h) and
// text-key predicates (text_key_ranges.h), each one FoldedAtom (folded_atom.h).
//
// The SQL compiler's run of the typo-tolerant expansion for a `search()` call: it reports a
// truncated expansion as a notice of the statement and an explain note (the expansion is then
// an approximation the host must be told of) and records the statement's search text. The
// expansion is kept with the plan, and the run takes it in place of expanding again (the
// engine expands afresh when the store has moved since).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/api.h"
#include "lang/src/sql/bind/compile_context.h"

namespace zorvial::lang {

// The notice of a truncated expansion with its four counts.
std::string search_bound_notice(uint64_t visited, uint64_t visit_budget, uint64_t terms,
                                uint64_t max_terms);

// Expands `text` over `index` (keep_search_expansion's errors), adds the bound's text to the
// notices and the explain notes when the expansion is truncated, updates the search binding
// and answers the expansion for the plan. Nothing changes on failure.
[[nodiscard]] engine::Result<std::shared_ptr<const engine::KeptSearchExpansion>>
compile_search_expansion(CompileContext& context, engine::IndexId index, std::string_view text);

}  // namespace zorvial::lang
