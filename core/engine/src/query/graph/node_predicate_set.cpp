/*
 * Tests a reached node against the traversal's predicates, stopping at the first that fails and
 * remembering the node as rejected. predicate_holds picks the index probe or the built set for one
 * predicate.
 */
#include "core/engine/src/query/graph/node_predicate_set.h"

#include "core/engine/src/query/filter/scalar_posting_exists.h"

namespace zorvial::engine {

namespace {

QResult<bool> predicate_holds(Database& db, const NodePredicate& predicate, EntityId node,
                              BudgetMeter& meter) {
  // Sequences are matched without their collection below, so a node of another collection must be
  // turned away first or an equal sequence number could match.
  if (predicate.index().collection != node.collection) return false;
  if (!predicate.set_backed()) {
    const auto& scalar = std::get<NodePredicate::Scalar>(predicate.data);
    return scalar_posting_exists(db, scalar.index, kernel::Bytes(scalar.predicate.key),
                                 node.sequence, meter);
  }
  const MembershipState::Tag tag = predicate.state.tag();
  if (tag != MembershipState::Tag::Sorted && tag != MembershipState::Tag::Bitmap)
    return std::unexpected(
        Error::corrupt("a traversal node predicate was tested before its set was built"));
  return ZV_TRY(predicate.state.contains(node.sequence));
}

}  // namespace

QResult<bool> NodePredicateSet::contains(EntityId node) {
  if (predicates_.empty()) return true;
  // Only rejections are remembered: a node that passed is tested, and its probes charged, again on
  // its next arrival.
  if (rejected_.contains(node)) return false;
  for (const NodePredicate& predicate : predicates_) {
    if (!ZV_TRY(predicate_holds(*db_, predicate, node, *meter_))) {
      rejected_.insert(node);
      return false;
    }
  }
  return true;
}

}  // namespace zorvial::engine
