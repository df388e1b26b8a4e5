/*
 * Evaluates a boolean filter's tree by recursion: Walk::node meters a node and dispatches on its
 * alternative, and the inner nodes call node again for their children. Leaf sets and universes
 * enter the byte account through charge_set, and the set algebra receives that same account
 * together with the operands moved into it. Overflow travels upwards as an ordinary set value,
 * while errors leave at once through ZV_TRY.
 */
#include "core/engine/src/query/membership/membership_walk.h"

#include <type_traits>
#include <variant>

#include "core/engine/src/query/membership/external_key_membership.h"
#include "core/engine/src/query/membership/membership_universes.h"
#include "core/engine/src/query/membership/scalar_range_membership.h"
#include "core/engine/src/query/membership/spatial_point_membership.h"
#include "core/engine/src/query/sets/membership_algebra.h"

namespace zorvial::engine {

namespace {

// Holds references and the collection id but owns no set, so it must not outlive the arguments of
// walk_membership_tree, which creates it on the stack for one call.
struct Walk {
  Database& db;
  CollectionId collection;
  const MembershipSpan& span;
  MembershipAccount& account;
  BudgetMeter& meter;
  const NestedWalkOpener& open_nested;

  QResult<MembershipSet> node(const BooleanSet& set) {
    ZV_TRY(meter.step());
    // The overload is chosen at compile time for each alternative, so a node type without a
    // matching visit does not compile.
    return std::visit([&](const auto& n) { return visit(n); }, set.node);
  }

  QResult<MembershipSet> visit(const BooleanSet::Scalar& leaf) {
    return account.charge_set(scalar_range_membership(db, leaf.index, leaf.predicate, meter));
  }
  QResult<MembershipSet> visit(const BooleanSet::Point& leaf) {
    return account.charge_set(spatial_point_membership(db, leaf.index, leaf.filter, meter));
  }
  // A key leaf is read in the collection it names itself, while a text leaf runs over the
  // collection of the walk.
  QResult<MembershipSet> visit(const BooleanSet::Key& leaf) {
    return account.charge_set(
        external_key_membership(db, leaf.collection, leaf.range, span, meter));
  }
  QResult<MembershipSet> visit(const BooleanSet::Text& leaf) {
    return account.charge_set(
        nested_driver_membership(db, collection, leaf.query, span, meter, open_nested));
  }
  QResult<MembershipSet> visit(const BooleanSet::Ids& leaf) {
    return account.charge_set(MembershipSet::sorted(leaf.sequences));
  }

  QResult<MembershipSet> visit(const BooleanSet::Union& junction) {
    // The empty set changes nothing in a union, so a junction without children yields an empty set
    // and the first child needs no special case.
    MembershipSet accumulated = MembershipSet::sorted(std::vector<uint64_t>{});
    for (const BooleanSet& child : junction.children) {
      MembershipSet set = ZV_TRY(node(child));
      accumulated = ZV_TRY(membership_union(std::move(accumulated), std::move(set), span, account));
      // Uniting more children cannot make an Overflow fit again, so walking them would only spend
      // budget.
      if (accumulated.form() == MembershipSet::Form::Overflow) break;
    }
    return accumulated;
  }

  QResult<MembershipSet> visit(const BooleanSet::Intersection& junction) {
    // Needs at least one child, because front() on an empty list is undefined. An intersection has
    // no neutral set to start from as the union does.
    MembershipSet accumulated = ZV_TRY(node(junction.children.front()));
    for (size_t i = 1; i < junction.children.size(); ++i) {
      // Tested at the top of the loop so that an Overflow from the first child also stops it.
      if (accumulated.form() == MembershipSet::Form::Overflow) break;
      MembershipSet set = ZV_TRY(node(junction.children[i]));
      accumulated =
          ZV_TRY(membership_intersection(std::move(accumulated), std::move(set), span, account));
    }
    return accumulated;
  }

  QResult<MembershipSet> visit(const BooleanSet::Complement& complement) {
    const BooleanSet& child = *complement.child;
    // The universe stays charged while the child is walked, so the account must have room for both
    // at once. With a universe of 1, 2, 5 and a child set of 2, the result is 1, 5.
    MembershipSet universe = ZV_TRY(account.charge_set(universe_of(child)));
    MembershipSet excluded = ZV_TRY(node(child));
    return membership_complement(std::move(universe), std::move(excluded), span, account);
  }

  // The universe of the family a complemented child belongs to.
  QResult<MembershipSet> universe_of(const BooleanSet& child) {
    switch (child.kind()) {
      case BooleanSet::Kind::Point:
        return point_posting_universe(db, std::get<BooleanSet::Point>(child.node).index,
                                      span.bitmap_bytes, span.fits, meter);
      case BooleanSet::Kind::Text:
        return text_norm_universe(db, std::get<BooleanSet::Text>(child.node).query.descriptor.id,
                                  span, meter);
      case BooleanSet::Kind::Ids:
        return collection_row_universe(db, collection, span.bitmap_bytes, span.fits, meter);
      // Reached by a complement over a scalar range, a key range, a junction or another
      // complement.
      default:
        return std::unexpected(
            Error::corrupt("a boolean complement reached the walk with no leaf universe"));
    }
  }
};

}  // namespace

QResult<MembershipSet> walk_membership_tree(Database& db, CollectionId collection,
                                            const BooleanSet& node, const MembershipSpan& span,
                                            MembershipAccount& account, BudgetMeter& meter,
                                            const NestedWalkOpener& open_nested) {
  Walk walk{db, collection, span, account, meter, open_nested};
  return walk.node(node);
}

}  // namespace zorvial::engine
