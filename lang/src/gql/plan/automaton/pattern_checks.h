// The profile checks of path patterns: what a pattern may ask of the path search, refused while
// the statement is prepared with a message that says what to write instead. The checks read
// only the pattern as compiled so far, never data or parameter values. Each answers the first
// refusal it finds; they run in the order compile_path_pattern calls them: a repeat's checks
// when it closes, the keyword checks after a pattern's last element, the COST check when the
// COST is compiled.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/scope.h"
#include "lang/src/gql/plan/automaton/compiled_pattern.h"
#include "lang/src/syntax/sql/gql_ast.h"

namespace zorvial::lang {

// The repeat over positions start..end of `links`: refused when no link inside it crosses an
// edge (a group holding a single node), then when start or end lies past position 65535.
// REQUIRES: start <= end <= links.size().
[[nodiscard]] QlResult<void> check_repeat(std::span<const PatternLink> links, uint64_t start,
                                          uint64_t end);

// The checks of the keyword written before a pattern (none is WALK), after its last element:
// an unbounded repeat under WALK; under ANY CHEAPEST a count of edge steps other than one,
// then a COST count other than one; under any other keyword a COST.
[[nodiscard]] QlResult<void> check_pattern_keyword(std::optional<SelectorOrMode> keyword,
                                                   std::span<const Repeat> repeats,
                                                   std::span<const PatternLink> links,
                                                   size_t cost_count);

// A COST reads only its own edge's slot (none when the edge has no variable); constants and
// parameters read no slot. Refuses the first other slot in `reads`.
[[nodiscard]] QlResult<void> check_cost_reads(const Scope& scope, std::optional<uint16_t> own,
                                              std::span<const uint16_t> reads);

// A slot as the checks' messages name it: its name between backticks, or "an anonymous
// element".
std::string pattern_slot_text(const Scope& scope, uint16_t slot);

}  // namespace zorvial::lang
