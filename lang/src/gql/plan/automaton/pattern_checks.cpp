/*
 * Judges a pattern by its links, the bounds of its repeats and the slots its COST reads, giving an
 * empty result to accept it and an error with the message to refuse it. The checks change nothing
 * and keep no state between calls, so the order of the tests inside each one decides which message
 * a pattern with several faults gets.
 */
#include "lang/src/gql/plan/automaton/pattern_checks.h"

#include <algorithm>

#include "core/kernel/src/base/str.h"
#include "lang/src/refuse/refuse.h"

namespace zorvial::lang {

namespace {

// The largest value the 16-bit start and end of a Repeat can hold; 65536 would wrap to 0 there.
constexpr uint64_t kLastPatternPosition = 65535;

}  // namespace

std::string pattern_slot_text(const Scope& scope, uint16_t slot) {
  const Slot& entry = scope.slot(slot);
  if (!entry.name) return "an anonymous element";
  return kernel::str_cat("`", *entry.name, "`");
}

// The links tested are start..end-1. When start equals end that range is empty, none_of is true,
// and the group is refused as crossing no edge.
QlResult<void> check_repeat(std::span<const PatternLink> links, uint64_t start, uint64_t end) {
  const auto first = links.begin() + static_cast<ptrdiff_t>(start);
  const auto last = links.begin() + static_cast<ptrdiff_t>(end);
  if (std::none_of(first, last, [](const PatternLink& link) { return link.is_edge(); })) {
    return std::unexpected(QlError::unsupported(
        "a parenthesized path pattern repeats a subpath that crosses no edge: write at least one "
        "edge inside it"));
  }
  // Both arrive as 64-bit values, so the test sees them before any narrowing could hide an
  // overflow.
  if (start > kLastPatternPosition || end > kLastPatternPosition) {
    return std::unexpected(
        QlError::unsupported("a path pattern of more than 65,535 node positions"));
  }
  return {};
}

QlResult<void> check_pattern_keyword(std::optional<SelectorOrMode> keyword,
                                     std::span<const Repeat> repeats,
                                     std::span<const PatternLink> links, size_t cost_count) {
  // From here on, a pattern without a keyword is treated exactly like one that says WALK.
  const SelectorOrMode written = keyword.value_or(SelectorOrMode::Walk);
  // A missing upper bound is what counts as unbounded: `{2,}` is refused here, `{2,5}` is not. Any
  // other keyword lets both through.
  if (written == SelectorOrMode::Walk &&
      std::any_of(repeats.begin(), repeats.end(),
                  [](const Repeat& repeat) { return !repeat.quantifier.upper; })) {
    return std::unexpected(QlError::unsupported(
        "an unbounded quantifier (`*`, `+`, `{m,}`) under WALK, with no selector, enumerates "
        "walks without end: give it an upper bound, or write TRAIL or ACYCLIC (which end on a "
        "finite graph), or a selector (ANY, ANY SHORTEST, ANY CHEAPEST) (GQL profile §4.2)"));
  }
  // Counts links in the pattern, not crossings at run time: one edge under `{1,8}` is one edge
  // step, and joins count for nothing.
  const auto edge_steps = std::count_if(links.begin(), links.end(),
                                        [](const PatternLink& link) { return link.is_edge(); });
  if (written == SelectorOrMode::AnyCheapest) {
    if (edge_steps != 1)
      return std::unexpected(refuse::gql("ANY CHEAPEST over several edge steps"));
    if (cost_count != 1) {
      return std::unexpected(QlError::unsupported(
          "ANY CHEAPEST minimises a COST, and its edge has none: write it on the edge, `-[e IS t "
          "COST e.weight]->{1,8}` (GQL profile §8.2)"));
    }
    return {};
  }
  // ANY CHEAPEST has returned by now, so a single COST is enough to refuse the pattern.
  if (cost_count != 0) {
    return std::unexpected(QlError::unsupported(
        "an edge COST is the weight ANY CHEAPEST minimises, and this path pattern has no ANY "
        "CHEAPEST selector: remove the COST, or write `ANY CHEAPEST` before the pattern"));
  }
  return {};
}

QlResult<void> check_cost_reads(const Scope& scope, std::optional<uint16_t> own,
                                std::span<const uint16_t> reads) {
  for (uint16_t slot : reads) {
    // When the edge has no variable, `own` is empty and the first slot read is refused; a COST
    // that reads no slot passes either way.
    if (own && slot == *own) continue;
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "a COST reads only its own edge, constants and parameters (GQL profile §8.2), "
        "and this one names ",
        pattern_slot_text(scope, slot))));
  }
  return {};
}

}  // namespace zorvial::lang
