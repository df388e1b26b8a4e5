#include "core/engine/src/query/access/text_merge_walk.h"

#include <algorithm>
#include <array>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

using Step = QResult<std::optional<Candidate>>;
using Slots = std::array<uint32_t, TextEvidence::kSlots>;

// Reads the term's next posting into its head; the end marks the term exhausted. An exhausted
// term is left alone, so its stream is never asked again after its end.
QResult<void> advance(TextTermCursor& term, BudgetMeter& meter) {
  if (term.exhausted) return {};
  term.head = ZV_TRY(term.stream.next(meter));
  if (!term.head) term.exhausted = true;
  return {};
}

// Reads every term that is not exhausted to its end, in term order.
QResult<void> drain_all(std::vector<TextTermCursor>& terms, BudgetMeter& meter) {
  for (TextTermCursor& term : terms)
    while (!term.exhausted) ZV_TRY(advance(term, meter));
  return {};
}

// Gives each term its first head. A term that already holds one (read before an error
// interrupted an earlier initialization) keeps it.
QResult<void> initialize(TextWalk& walk, BudgetMeter& meter) {
  for (TextTermCursor& term : walk.terms)
    if (!term.head) ZV_TRY(advance(term, meter));
  walk.initialized = true;
  return {};
}

bool any_exhausted(const std::vector<TextTermCursor>& terms) {
  return std::ranges::any_of(terms, [](const TextTermCursor& term) { return term.exhausted; });
}

// The smallest head sequence, none when no term holds a head.
std::optional<uint64_t> smallest_head(const std::vector<TextTermCursor>& terms) {
  std::optional<uint64_t> smallest;
  for (const TextTermCursor& term : terms)
    if (term.head && (!smallest || term.head->sequence < *smallest)) smallest = term.head->sequence;
  return smallest;
}

// Moves every term whose head is at `sequence` past it, noting its frequency in its slot (the
// first 8 terms) and, when `present` is given, its presence flag.
QResult<void> consume_heads_at(std::vector<TextTermCursor>& terms, uint64_t sequence, Slots& slots,
                               std::vector<uint8_t>* present, BudgetMeter& meter) {
  for (size_t term_index = 0; term_index < terms.size(); ++term_index) {
    TextTermCursor& term = terms[term_index];
    if (!term.head || term.head->sequence != sequence) continue;
    if (term_index < slots.size()) slots[term_index] = term.head->frequency;
    if (present != nullptr) (*present)[term_index] = 1;
    ZV_TRY(advance(term, meter));
  }
  return {};
}

// The answer of a step that yields a sequence. Built in place and returned by one statement,
// so that it is not moved on the way out: a candidate is large, and a move copies it whole.
Step text_candidate(const TextWalk& walk, uint64_t sequence, const Slots& slots) {
  Step out(std::in_place, std::in_place);
  Candidate& candidate = **out;
  candidate.entity = EntityId{walk.collection, sequence};
  if (walk.mode != TextMode::Phrase) candidate.satisfied_filter = walk.filter;
  if (walk.carries_frequencies)
    candidate.text_evidence.emplace(
        TextEvidence{walk.evidence_source, slots, static_cast<uint8_t>(walk.terms.size())});
  return out;
}

Step emit(TextWalk& walk, uint64_t sequence, const Slots& slots) {
  if (walk.last_emitted && sequence <= *walk.last_emitted)
    return std::unexpected(QueryError(Error::corrupt("text merge did not advance")));
  walk.last_emitted = sequence;
  return text_candidate(walk, sequence, slots);
}

Step end(TextWalk& walk) {
  walk.done = true;
  return std::optional<Candidate>();
}

// Moves the term's head to the first posting at or above `target`, passing over the postings
// below it through skip_below.
QResult<void> raise_head(TextTermCursor& term, uint64_t target, BudgetMeter& meter) {
  while (term.head && term.head->sequence < target) {
    ZV_TRY(term.stream.skip_below(target, meter));
    ZV_TRY(advance(term, meter));
  }
  return {};
}

// How many of the terms, taken by ascending bound, cannot together reach the score floor: a
// sequence held by none but them scores below it. All of them: no sequence can reach it.
size_t hopeless_terms(const TextWalk& walk) {
  double sum = 0.0;
  size_t count = 0;
  for (uint8_t term : walk.bound_order) {
    sum += walk.score_bounds[term];
    if (!(sum * (1.0 + 0x1p-20) < walk.score_floor)) break;
    ++count;
  }
  return count;
}

Step any_step(TextWalk& walk, BudgetMeter& meter) {
  const size_t hopeless = walk.score_bounds.empty() ? 0 : hopeless_terms(walk);
  if (hopeless == 0) {
    std::optional<uint64_t> sequence = smallest_head(walk.terms);
    if (!sequence) return end(walk);
    Slots slots{};
    ZV_TRY(consume_heads_at(walk.terms, *sequence, slots, nullptr, meter));
    return emit(walk, *sequence, slots);
  }
  // The candidates are the sequences of the other terms; the hopeless terms follow them, so
  // that a candidate still carries their frequencies, and are read to their ends at the end.
  std::optional<uint64_t> sequence;
  for (size_t at = hopeless; at < walk.bound_order.size(); ++at) {
    const TextTermCursor& term = walk.terms[walk.bound_order[at]];
    if (term.head && (!sequence || term.head->sequence < *sequence)) sequence = term.head->sequence;
  }
  if (!sequence) {
    for (TextTermCursor& term : walk.terms) ZV_TRY(raise_head(term, UINT64_MAX, meter));
    ZV_TRY(drain_all(walk.terms, meter));
    return end(walk);
  }
  for (size_t at = 0; at < hopeless; ++at)
    ZV_TRY(raise_head(walk.terms[walk.bound_order[at]], *sequence, meter));
  Slots slots{};
  ZV_TRY(consume_heads_at(walk.terms, *sequence, slots, nullptr, meter));
  return emit(walk, *sequence, slots);
}

// All and Phrase: raise the lagging heads to the largest one until every head meets it.
Step all_step(TextWalk& walk, BudgetMeter& meter) {
  while (true) {
    if (any_exhausted(walk.terms)) {
      ZV_TRY(drain_all(walk.terms, meter));
      return end(walk);
    }
    // None is exhausted, so each must hold a head; a missing one would stall the merge.
    if (std::ranges::any_of(walk.terms, [](const TextTermCursor& term) { return !term.head; }))
      return std::unexpected(QueryError(Error::corrupt("initialized text stream has no head")));
    uint64_t target = 0;
    for (const TextTermCursor& term : walk.terms) target = std::max(target, term.head->sequence);
    for (TextTermCursor& term : walk.terms) ZV_TRY(raise_head(term, target, meter));
    const bool met = std::ranges::all_of(walk.terms, [&](const TextTermCursor& term) {
      return term.head && term.head->sequence == target;
    });
    if (!met) continue;
    Slots slots{};
    ZV_TRY(consume_heads_at(walk.terms, target, slots, nullptr, meter));
    return emit(walk, target, slots);
  }
}

bool every_group_present(const TextWalk& walk) {
  return std::ranges::all_of(walk.groups, [&](const std::vector<uint64_t>& group) {
    return std::ranges::any_of(group, [&](uint64_t member) {
      ZV_ASSERT(member < walk.present.size(), "a text walk's group member ", member,
                " lies beyond its ", walk.present.size(), " terms");
      return walk.present[member] != 0;
    });
  });
}

Step search_step(TextWalk& walk, BudgetMeter& meter) {
  while (true) {
    std::optional<uint64_t> sequence = smallest_head(walk.terms);
    if (!sequence) return end(walk);
    walk.present.assign(walk.terms.size(), 0);
    Slots slots{};
    ZV_TRY(consume_heads_at(walk.terms, *sequence, slots, &walk.present, meter));
    if (every_group_present(walk)) return emit(walk, *sequence, slots);
    // A rejected sequence costs one unit, so a long run of rejections stays metered.
    ZV_TRY(meter.charge(BudgetResource::TextPostings, 1));
  }
}

}  // namespace

void bound_text_walk(TextWalk& walk, std::vector<double> term_bounds) {
  walk.score_floor = 0.0;
  walk.bound_order.clear();
  walk.score_bounds.clear();
  if (walk.mode != TextMode::Any || term_bounds.size() != walk.terms.size() ||
      term_bounds.size() > TextEvidence::kSlots)
    return;
  walk.score_bounds = std::move(term_bounds);
  for (size_t term = 0; term < walk.score_bounds.size(); ++term)
    walk.bound_order.push_back(static_cast<uint8_t>(term));
  std::ranges::stable_sort(walk.bound_order, {},
                           [&](uint8_t term) { return walk.score_bounds[term]; });
}

QResult<std::optional<Candidate>> text_merge_step(TextWalk& walk, BudgetMeter& meter) {
  if (walk.done) return std::optional<Candidate>();
  if (!walk.initialized) ZV_TRY(initialize(walk, meter));
  if (walk.terms.empty()) return end(walk);
  switch (walk.mode) {
    case TextMode::Any:
      return any_step(walk, meter);
    case TextMode::All:
    case TextMode::Phrase:
      return all_step(walk, meter);
    case TextMode::Search:
      return search_step(walk, meter);
  }
  kernel::panic("a text walk has one of four match modes");
}

}  // namespace zorvial::engine
