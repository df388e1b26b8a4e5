/*
 * Fills the membership sets that a prepared query's plan left Unbuilt, and drops them again
 * between executions. Node predicates carry their state inside their traversal filter, whereas the
 * other filters use the slot of query.membership at the filter's own position.
 * build_membership_sets runs three passes over that one filter list. The boolean pass has to come
 * before the residual pass, which takes every slot still Unbuilt and panics unless its filter is a
 * scalar range or a point. Since each pass skips states that are not Unbuilt,
 * reset_membership_sets must run before a built set can be built anew.
 */
#include "core/engine/src/query/membership/membership_build.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/src/query/membership/membership_walk.h"
#include "core/engine/src/query/membership/scalar_range_membership.h"
#include "core/engine/src/query/membership/spatial_point_membership.h"
#include "core/engine/src/query/reads/sequence_span.h"
#include "core/engine/src/query/sets/membership_account.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

// The most postings a node predicate's set may gather, as its refusal reports them.
constexpr uint64_t kNodePredicatePostings = 1048576;

QResult<MembershipSet> build_node_predicate(Database& db, const NodePredicate& predicate,
                                            BudgetMeter& meter) {
  if (const auto* scalar = std::get_if<NodePredicate::Scalar>(&predicate.data))
    return scalar_range_membership(db, scalar->index, scalar->predicate, meter);
  // Whatever is not Scalar is taken to be Point here; std::get throws std::bad_variant_access for
  // another alternative, so a new kind of predicate needs its own branch above and in postings_of.
  const auto& point = std::get<NodePredicate::Point>(predicate.data);
  return spatial_point_membership(db, point.index, point.filter, meter);
}

// Has to name the resource of the leaf that build_node_predicate picks for the same alternative,
// because the refusal reports it as the budget that ran out.
BudgetResource postings_of(const NodePredicate& predicate) {
  return std::holds_alternative<NodePredicate::Scalar>(predicate.data)
             ? BudgetResource::ScalarPostings
             : BudgetResource::SpatialPostings;
}

// Pass 1: a node predicate is tested for every node the search reaches, so its set has no
// per-candidate fallback and must be whole.
QResult<void> build_node_predicate_sets(PreparedQuery& query, BudgetMeter& meter) {
  for (QueryFilter& filter : query.filters) {
    if (filter.kind() != QueryFilter::Kind::Traversal) continue;
    for (NodePredicate& predicate : filter.as_traversal().node_predicates) {
      if (predicate.state.tag() != MembershipState::Tag::Unbuilt) continue;
      MembershipSet set = ZV_TRY(build_node_predicate(*query.context, predicate, meter));
      // The form is read before the next line moves the set into the state; afterwards `set` is
      // moved-from and its form can no longer be relied on.
      const bool overflow = set.form() == MembershipSet::Form::Overflow;
      predicate.state = MembershipState::built(std::move(set));
      // The last figure is the smallest count over the limit, 1,048,576 + 1 = 1,048,577, and not a
      // measured total.
      if (overflow)
        return std::unexpected(QueryError::budget_exceeded(
            postings_of(predicate), kNodePredicatePostings, kNodePredicatePostings + 1));
    }
  }
  return {};
}

// Must run before query.membership[position] is touched: the loops are bounded by the filter
// count, so a shorter slot list would be indexed past its end. With three filters and two slots,
// positions 0 and 1 pass and position 2 panics. A longer slot list passes.
void check_slot_count(const PreparedQuery& query, size_t position) {
  ZV_ASSERT(position < query.membership.size(),
            "internal error: entered unreachable code: a prepared query has ",
            query.membership.size(), " membership slots for ", query.filters.size(), " filters");
}

// Pass 2: the boolean filters, sharing one byte account.
QResult<void> build_boolean_sets(PreparedQuery& query, BudgetMeter& meter) {
  Database& db = *query.context;
  // Declared outside the loop because a finished set stays charged while later filters are walked.
  // If the first boolean filter leaves 6 MiB charged, the second has 2 MiB of the 8 MiB cap left.
  MembershipAccount account;
  const NestedWalkOpener open_text = text_leaf_walk_opener();
  for (size_t position = 0; position < query.filters.size(); ++position) {
    check_slot_count(query, position);
    const QueryFilter& filter = query.filters[position];
    // Passes over slots that are already settled, and leaves Unbuilt slots of other kinds for
    // build_residual_sets.
    if (query.membership[position].tag() != MembershipState::Tag::Unbuilt ||
        filter.kind() != QueryFilter::Kind::Boolean)
      continue;
    // Read only after the skip test, so a query with no Unbuilt boolean filter does not pay for
    // reading the sequence span.
    const MembershipSpan span =
        MembershipSpan::of(ZV_TRY(read_sequence_span(db, query.collection)));
    MembershipSet set = ZV_TRY(walk_membership_tree(db, query.collection, filter.as_boolean().set,
                                                    span, account, meter, open_text));
    // A reference into the meter's counters, so the assignment below changes the statement's own
    // figure. Taking the maximum keeps an earlier, higher peak: a counter at 5,000 stays there
    // when this account peaked at 3,000. It is raised before the Overflow test so that a refused
    // build still reports its peak.
    uint64_t& peak = meter.work().membership_bytes;
    peak = std::max(peak, account.peak);
    if (set.form() == MembershipSet::Form::Overflow)
      return std::unexpected(QueryError::budget_exceeded(
          BudgetResource::MembershipBytes, kMembershipBytesCap, kMembershipBytesCap + 1));
    query.membership[position] = MembershipState::built(std::move(set));
  }
  return {};
}

// Tells a posting limit, which costs only the set, from every other failure, which must end the
// build. BudgetExceeded alone is not enough: one for MembershipBytes gives false here.
bool refused_postings(const QueryError& error) {
  return error.kind() == QueryError::Kind::BudgetExceeded &&
         (error.resource() == BudgetResource::ScalarPostings ||
          error.resource() == BudgetResource::SpatialPostings);
}

// Pass 3: scalar range and point filters, which a candidate can still be tested against
// without their set.
QResult<void> build_residual_sets(PreparedQuery& query, BudgetMeter& meter) {
  Database& db = *query.context;
  for (size_t position = 0; position < query.filters.size(); ++position) {
    check_slot_count(query, position);
    // Boolean slots were settled by the previous pass, so a slot that is still Unbuilt belongs to
    // a scalar or point filter, or the plan is broken and the switch below panics.
    if (query.membership[position].tag() != MembershipState::Tag::Unbuilt) continue;
    const QueryFilter& filter = query.filters[position];
    // The lambda keeps the leaf's result whole, error included, so that it can be inspected below;
    // ZV_TRY here would return a posting refusal to the caller.
    QResult<MembershipSet> set = [&]() -> QResult<MembershipSet> {
      switch (filter.kind()) {
        case QueryFilter::Kind::Scalar:
          return scalar_range_membership(db, filter.as_scalar().index, filter.as_scalar().predicate,
                                         meter);
        case QueryFilter::Kind::Point:
          return spatial_point_membership(db, filter.as_point().index, filter.as_point().filter,
                                          meter);
        default:
          kernel::panic(
              "internal error: entered unreachable code: only a scalar range or a point filter "
              "is marked Unbuilt");
      }
    }();
    // Overflow reaches the slot in two ways: as the form of a set that the leaf returned, or put
    // here in place of a refused posting budget. The assignment also gives `set` a value, which
    // the dereference after this block needs.
    if (!set) {
      if (!refused_postings(set.error())) return std::unexpected(std::move(set).error());
      set = MembershipSet::overflow();
    }
    query.membership[position] = MembershipState::built(std::move(*set));
  }
  return {};
}

// Testing for a held set covers each built form at once and leaves a state without one as it was,
// so Ineligible is not turned into Unbuilt, which would make the next build try it.
void reset_state(MembershipState& state) {
  if (state.set() != nullptr) state = MembershipState::unbuilt();
}

}  // namespace

NestedWalkOpener text_leaf_walk_opener() {
  // Captures nothing, so the opener can outlive this call and be used for any number of text
  // leaves; each use opens a cursor of its own.
  return [](Database& db, CollectionId collection, const TextQuery& query) -> QResult<NestedWalk> {
    const DriverPlan plan{DriverPlan::Text{std::nullopt, query}};
    // Shared ownership keeps the cursor alive after the opener returns, for as long as a copy of
    // the walk exists, and keeps the lambda copyable. Copies share one cursor and therefore one
    // position.
    auto cursor = std::make_shared<DriverCursor>(
        ZV_TRY(open_candidate_driver(db, collection, plan, {}, DriverOpenOptions{})));
    return NestedWalk([cursor](BudgetMeter& meter) -> QResult<std::optional<uint64_t>> {
      std::optional<Candidate> candidate = ZV_TRY(cursor->next_candidate(meter));
      // The empty optional is the end signal that nested_driver_membership stops on; it is
      // distinct from an error, which ZV_TRY has already returned.
      if (!candidate) return std::nullopt;
      return candidate->entity.sequence;
    });
  };
}

// An error in one pass keeps the later ones from running, so a refused node predicate costs no
// boolean walk.
QResult<void> build_membership_sets(PreparedQuery& query, BudgetMeter& meter) {
  ZV_TRY(build_node_predicate_sets(query, meter));
  ZV_TRY(build_boolean_sets(query, meter));
  ZV_TRY(build_residual_sets(query, meter));
  return {};
}

// Both homes of a state have to be visited. Resetting the slots alone would leave the node
// predicates inside traversal filters answering from the previous execution's snapshot.
void reset_membership_sets(PreparedQuery& query) {
  for (MembershipState& state : query.membership) reset_state(state);
  for (QueryFilter& filter : query.filters) {
    if (filter.kind() != QueryFilter::Kind::Traversal) continue;
    for (NodePredicate& predicate : filter.as_traversal().node_predicates)
      reset_state(predicate.state);
  }
}

}  // namespace zorvial::engine
