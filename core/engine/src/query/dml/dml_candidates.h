// The candidate walk of the UPDATE and DELETE passes: a prepared query driven in bounded
// batches, each resuming strictly after the last candidate of the one before.
//
// Two drivers walk candidates here:
//   Entities: the rows of the collection, '@' ord(collection) ord(sequence), in entity-id
//     order; each row charges one `candidates` and one `primary_reads`.
//   Scalar: one scalar index's postings, 'p' ord(index) value-key ord(sequence), in the index's
//     own tree when it has one, for an Eq or Range predicate; a Range built from a filter
//     never admits the NULL key, the walk of an order (no filter position) admits every key,
//     NULL among them, so that no row goes missing for a NULL or missing order value; each
//     posting read charges one `scalar_postings`, each candidate one `candidates`.
// Every filter must be answered by the driver itself: a query with a filter that the driver
// does not walk (a residual filter, or an Alias folded into the driving filter's predicate
// is fine) is refused, since residual filters are not evaluated here.
//
// Resume: a CandidateResume names the last candidate handed out (the row's EntityId, or the
// posting's key); the next walk starts strictly after it, so the rows or postings written or
// removed behind it do not move it.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// Where the walk stands: its start, or just after the last candidate handed out.
struct CandidateResume {
  struct Start {};
  struct Entity {
    EntityId last;
  };
  struct Scalar {
    IndexId index;
    std::vector<uint8_t> last_posting;  // the whole posting key
  };
  std::variant<Start, Entity, Scalar> at;
};

// One call of drive_write_candidates: the candidates in driver order, the call's work, and whether
// the walk has no further candidates.
struct CandidateBatch {
  std::vector<EntityId> candidates;
  QueryWork work;
  bool done = false;
};

// Up to `max` candidates after `resume`, under a meter of its own built from `budget` and the
// statement's `interrupt` (null: none) and stepped once before any read, so a raised interrupt
// or a passed deadline stops the walk before its first read; moves `resume` past the last
// candidate returned.
// done: the walk found no candidate beyond those returned.
// Errors: Unsupported for a driver other than Entities and Scalar or a residual filter, saying
// which; BudgetExceeded, Cancelled, Failed (poisoned handle), Kernel, and Corrupt of a
// malformed row key or posting.
[[nodiscard]] QResult<CandidateBatch> drive_write_candidates(const PreparedQuery& prepared,
                                                             CandidateResume& resume, uint64_t max,
                                                             const QueryBudget& budget,
                                                             const Interrupt* interrupt = nullptr);

// drive_write_candidates without the residual-filter refusal: the driver's own candidates, which a
// caller that tests the other filters itself filters further.
[[nodiscard]] QResult<CandidateBatch> walk_driver_candidates(const PreparedQuery& prepared,
                                                             CandidateResume& resume, uint64_t max,
                                                             const QueryBudget& budget,
                                                             const Interrupt* interrupt = nullptr);

}  // namespace zorvial::engine
