// NodePredicateSet: one traversal's test of the nodes its search reaches against the
// traversal's node predicates, with a memo of the nodes already rejected.
//
// A node passes when every predicate holds, tested in list order: a predicate over another
// collection's index fails every node of this one; a set-backed predicate answers from its
// built set; an equality predicate probes its posting (one step and one unit of
// scalar_postings). The first failing predicate puts the node into the memo, which answers for
// it afterwards without a probe.
//
// The set borrows the database, the predicates (whose sets the membership build made) and the
// statement's meter for one search, on the statement's thread.
#pragma once

#include <set>
#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/model/query_filter.h"

namespace zorvial::engine {

class NodePredicateSet {
 public:
  NodePredicateSet(Database& db, std::span<const NodePredicate> predicates, BudgetMeter& meter)
      : db_(&db), predicates_(predicates), meter_(&meter) {}

  // Whether `node` satisfies every predicate (true without predicates). Errors: Corrupt "a
  // traversal node predicate was tested before its set was built" for a set-backed predicate
  // whose state is not a Sorted or Bitmap set; scalar_posting_exists'.
  [[nodiscard]] QResult<bool> contains(EntityId node);

  BudgetMeter& meter() { return *meter_; }
  Database& database() { return *db_; }

 private:
  Database* db_;
  std::span<const NodePredicate> predicates_;
  BudgetMeter* meter_;
  std::set<EntityId> rejected_;
};

}  // namespace zorvial::engine
