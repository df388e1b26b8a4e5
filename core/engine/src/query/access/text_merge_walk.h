// The text merge walk: the Text alternative of the cursor loop. It merges the posting streams
// of a resolved text query, one stream per term, into entity sequences in strictly ascending
// order, and yields each qualifying sequence once, however many of its terms it holds.
//
// Modes (which merged sequences become candidates):
//   Any     a sequence held by at least one term (a union);
//   All     a sequence held by every term (an intersection);
//   Phrase  as All; the terms' adjacency is the residual text filter's test on the row, so
//           Phrase candidates carry no satisfied filter;
//   Search  a sequence that, for every token group, holds at least one of the group's terms
//           (every sequence some term holds when there are no groups).
//
// Invariants:
// (1) Each posting of each term is read once: a term's current posting (its head) waits in the
//     term until the merge consumes it. An exhausted term holds no head; once the walk is
//     initialized, every term that is not exhausted holds one.
// (2) Before the walk answers its end, every term stream has been read to its own end (All and
//     Phrase drain the other terms once one runs out), so every posting is charged once and
//     every stream's count check against its term statistics runs.
// (3) Candidates come out strictly ascending; a merged sequence not above the last one yielded
//     is Corrupt "text merge did not advance", in every mode.
// (4) With at most 8 terms a candidate carries each term's frequency in the row (slot i: term
//     i, 0 when the row does not hold it), so the ranking need not read the postings again.
//
// Budget: the streams charge every posting they examine and each end (one meter step and one
// text_postings unit each); the walk itself charges only a Search rejection, one
// text_postings unit through BudgetMeter::charge.
//
// States: opened (not initialized), running (every stream has been read once), over (`done`,
// after which a step answers the end without touching the meter). After an error the walk is
// not marked over and is not stepped again.
#pragma once

#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/access/driver_walk.h"
#include "core/engine/src/query/model/candidate.h"

namespace zorvial::engine {

// One step of a Text walk: the next candidate, or none at the end. A candidate names
// (collection, sequence); carries `filter` as its satisfied filter except in Phrase mode; and,
// with at most 8 terms, the frequencies of its terms with the walk's evidence source and the
// term count. Errors: the streams' (their Corrupt texts, BudgetExceeded TextPostings, the
// meter's Cancelled and deadline), passed unchanged; Corrupt "initialized text stream has no
// head" (All, Phrase: a term that is not exhausted lost its head), "text merge did not
// advance"; a Search rejection's BudgetExceeded TextPostings. A group member that is not a
// term index is a broken invariant and panics.
[[nodiscard]] QResult<std::optional<Candidate>> text_merge_step(TextWalk& walk, BudgetMeter& meter);

// Gives an Any walk the bound of each term's part of a score (in term order) and sets its
// score floor to 0; the ranker then raises walk.score_floor to the worst score it keeps. From
// then on a sequence held only by terms whose bounds, summed from the smallest, stay below the
// floor is no candidate: those terms' postings are passed over (charged as ever) up to the
// next sequence of another term, which carries their frequencies as before, and once no other
// term holds a posting they are read to their ends and the walk ends. Other modes, bounds that
// are not one per term or more than 8 terms leave the walk without bounds.
void bound_text_walk(TextWalk& walk, std::vector<double> term_bounds);

}  // namespace zorvial::engine
