/*
 * Compiles a filter tree into a BooleanSet tree, refusing the filters that cannot be stated as a
 * set. build_boolean_set dispatches on the filter kind and carries a negation flag downwards, so a
 * NOT is settled at the leaves. Negated scalar and key leaves become the ranges around the
 * original one, while negated point, text and id leaves are wrapped in a Complement. Junctions
 * call back into build_boolean_set through collect_boolean_children, one level deeper each time.
 */
#include "core/engine/src/query/plan/boolean_filter.h"

#include <cmath>
#include <memory>
#include <utility>

#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/query/model/scalar_predicate.h"
#include "core/engine/src/query/reads/index_resolution.h"
#include "core/engine/src/query/reads/sequence_span.h"

namespace zorvial::engine {

namespace {

// The leaf is held through a pointer because a BooleanSet cannot contain another one by value.
BooleanSet complement_of(BooleanSet leaf) {
  return BooleanSet{BooleanSet::Complement{std::make_shared<const BooleanSet>(std::move(leaf))}};
}

BooleanSet scalar_set(const IndexDescriptor& index, ScalarKeyPredicate predicate) {
  return BooleanSet{BooleanSet::Scalar{index, std::move(predicate)}};
}

// The ranges outside `range` (a Range predicate), lower piece first: below a bounded lower end
// and above a bounded upper end; none when both ends are open.
std::vector<ScalarKeyPredicate> outside_of(const ScalarKeyPredicate& range) {
  // For the range from 10 included to 20 excluded, the pieces are everything below 10 and
  // everything from 20 on, 20 included. An open end flips to nothing and adds no piece.
  std::vector<ScalarKeyPredicate> pieces;
  if (auto below = flip_key_bound(range.lower))
    pieces.push_back(ScalarKeyPredicate::range(KeyBound::unbounded(), std::move(*below)));
  if (auto above = flip_key_bound(range.upper))
    pieces.push_back(ScalarKeyPredicate::range(std::move(*above), KeyBound::unbounded()));
  return pieces;
}

// A union of one leaf per piece, made by `leaf`; `whole` when there is no piece.
template <class Leaf>
BooleanSet union_of(std::vector<ScalarKeyPredicate> pieces, Leaf leaf, BooleanSet whole) {
  // No piece means that the negated range was open at both ends; the caller passes in what its
  // negation is. A single piece still becomes a Union, with one child.
  if (pieces.empty()) return whole;
  BooleanSet::Union node;
  for (ScalarKeyPredicate& piece : pieces) node.children.push_back(leaf(std::move(piece)));
  return BooleanSet{std::move(node)};
}

QResult<BooleanSet> scalar_set(Database& db, CollectionId collection,
                               const FilterSpec::Scalar& spec, bool negated) {
  IndexDescriptor index = ZV_TRY(resolve_scalar_index(db, collection, spec.index));
  // Needs the resolved index, whose kind decides which literals are accepted.
  ScalarKeyPredicate predicate = ZV_TRY(encode_scalar_filter(index.kind, spec.filter));
  using K = ScalarKeyPredicate::Kind;
  // IS NULL is refused only in its plain form: negated, it has a set and is handled in the switch
  // below. IS MISSING is refused both ways.
  if (!negated) {
    if (predicate.kind == K::IsNull || predicate.kind == K::IsMissing)
      return std::unexpected(Error::invalid_input(
          "IS NULL and IS MISSING cannot be a boolean leaf: NULL and MISSING share one "
          "nullish index key and only the row tells them apart, so there is no set an "
          "index can prove"));
    return scalar_set(index, std::move(predicate));
  }
  // Holds the index by reference, which is fine because union_of calls it before this function
  // returns.
  auto leaf = [&index](ScalarKeyPredicate piece) { return scalar_set(index, std::move(piece)); };
  switch (predicate.kind) {
    // Negating a predicate that matches nothing still leaves out rows on the nullish key, so a
    // NULL row is in neither the predicate nor its negation.
    case K::Empty:
    case K::IsNull:
      // The walk of a range skips the nullish key: every non-null value, IS NOT NULL.
      return scalar_set(index, ScalarKeyPredicate::unbounded_range());
    case K::IsMissing:
      return std::unexpected(Error::invalid_input(
          "IS NOT MISSING has no set: a row whose field is present and NULL is on the "
          "same nullish index key as a missing one, so the complement of MISSING cannot "
          "be proved from postings"));
    // NOT = 5 becomes two ranges, below 5 and above 5, both excluding 5 itself. There are two
    // pieces in every case, so the empty BooleanSet passed as the fallback is not used.
    case K::Eq: {
      std::vector<ScalarKeyPredicate> pieces;
      // The key is needed again for the second range, so it must not be moved into this one.
      pieces.push_back(
          ScalarKeyPredicate::range(KeyBound::unbounded(), KeyBound::excluded(predicate.key)));
      pieces.push_back(
          ScalarKeyPredicate::range(KeyBound::excluded(predicate.key), KeyBound::unbounded()));
      return union_of(std::move(pieces), leaf, BooleanSet{});
    }
    case K::Range:
      break;
  }
  // A range open at both ends already takes in each non-null value, so its negation is the empty
  // predicate.
  return union_of(outside_of(predicate), leaf, scalar_set(index, ScalarKeyPredicate::empty()));
}

// Unlike a scalar leaf, a key leaf has no index to resolve: it carries the collection, and this
// function cannot answer an error.
BooleanSet key_set(CollectionId collection, const FilterSpec::Key& spec, bool negated) {
  ScalarKeyPredicate range = key_range_from_bounds(spec.lower, spec.upper);
  auto leaf = [collection](ScalarKeyPredicate piece) {
    return BooleanSet{BooleanSet::Key{std::move(piece), collection}};
  };
  if (!negated) return leaf(std::move(range));
  // Needs its own case because outside_of expects a Range; the negation of no key is every key.
  if (range.kind == ScalarKeyPredicate::Kind::Empty)
    return leaf(ScalarKeyPredicate::unbounded_range());
  return union_of(outside_of(range), leaf, leaf(ScalarKeyPredicate::empty()));
}

QResult<BooleanSet> semi_join_set(Database& db, CollectionId collection,
                                  const FilterSpec::Set& spec) {
  // The span is the next sequence the collection hands out: the highest assigned one is below.
  const uint64_t highest = ZV_TRY(read_sequence_span(db, collection)) - 1;
  auto kept = std::make_shared<std::vector<uint64_t>>();
  kept->reserve(spec.ids.size());
  // Each id is checked, also those dropped at the end of the loop, so a malformed list fails
  // whatever sequences the collection has assigned.
  for (size_t i = 0; i < spec.ids.size(); ++i) {
    const EntityId& id = spec.ids[i];
    // Comes first so that the order test below compares sequences of one collection only.
    if (id.collection != collection)
      return std::unexpected(
          Error::invalid_input("a semi-join set names an id of another collection"));
    if (id.sequence == 0)
      return std::unexpected(Error::invalid_input("a semi-join set names entity sequence zero"));
    // Compares with the previous id of the input, not the last one kept. Equal sequences are
    // refused as well, so 3, 5, 5 fails at the third id.
    if (i > 0 && id.sequence <= spec.ids[i - 1].sequence)
      return std::unexpected(
          Error::invalid_input("a semi-join set must be ascending and without duplicates"));
    // An id past the highest assigned sequence names no row, so it is dropped without an error:
    // with 7 as the highest, 3, 7, 9 keeps 3 and 7. The kept list may end up empty.
    if (id.sequence <= highest) kept->push_back(id.sequence);
  }
  return BooleanSet{BooleanSet::Ids{std::move(kept)}};
}

// A Union (`is_union`) or an Intersection of `children`; negated, the other of the two.
QResult<BooleanSet> junction(Database& db, CollectionId collection,
                             const std::vector<FilterSpec>& children, bool negated, uint64_t depth,
                             bool is_union) {
  // Tested before any child is built, so a junction never yields a node without children.
  if (children.empty())
    return std::unexpected(Error::invalid_input(is_union
                                                    ? "a disjunction needs at least one leaf"
                                                    : "a conjunction needs at least one leaf"));
  // The children come back already negated, so only the node itself is left to swap.
  std::vector<BooleanSet> sets =
      ZV_TRY(collect_boolean_children(db, collection, children, negated, depth));
  // De Morgan's law: NOT (a OR b) has is_union and negated both true and gives the Intersection of
  // NOT a and NOT b; NOT (a AND b) gives a Union.
  if (is_union != negated) return BooleanSet{BooleanSet::Union{std::move(sets)}};
  return BooleanSet{BooleanSet::Intersection{std::move(sets)}};
}

}  // namespace

Result<void> check_point_radius(const PointFilter& filter) {
  // Only a radius filter has its metres checked; the other kinds pass whatever that field holds.
  if (filter.kind != PointFilter::Kind::Radius) return {};
  // Negative zero passes: it is not below zero.
  if (!std::isfinite(filter.metres) || filter.metres < 0)
    return std::unexpected(Error::invalid_input("point radius must be finite and non-negative"));
  return {};
}

// Takes the parent's depth and adds the level itself, so callers must not add one. Sets keep the
// order of the children, and the first child that fails ends the work.
QResult<std::vector<BooleanSet>> collect_boolean_children(Database& db, CollectionId collection,
                                                          std::span<const FilterSpec> children,
                                                          bool negated, uint64_t depth) {
  std::vector<BooleanSet> sets;
  sets.reserve(children.size());
  for (const FilterSpec& child : children)
    sets.push_back(ZV_TRY(build_boolean_set(db, collection, child, negated, depth + 1)));
  return sets;
}

QResult<BooleanSet> build_boolean_set(Database& db, CollectionId collection, const FilterSpec& spec,
                                      bool negated, uint64_t depth) {
  // Junctions and complements each add a level, and a depth equal to the limit still passes. This
  // also bounds the recursion.
  if (depth > kMaxBooleanDepth)
    return std::unexpected(Error::invalid_input("a boolean filter nests deeper than 8 levels"));
  switch (spec.kind()) {
    case FilterSpec::Kind::JsonEq:
      return std::unexpected(Error::invalid_input(
          "a JSON equality cannot be a boolean leaf: it has no index and is answered from the "
          "row"));
    case FilterSpec::Kind::Traversal:
      return std::unexpected(Error::invalid_input(
          "a traversal cannot be a boolean leaf: a traversal is a bounded frontier, not a "
          "membership set over an index"));
    case FilterSpec::Kind::Geometry:
      return std::unexpected(Error::invalid_input(
          "a geometry predicate cannot be a boolean leaf: a geometry posting's box is a "
          "candidate test and the refine reads the row, so there is no set to union or "
          "complement"));
    case FilterSpec::Kind::Scalar:
      return scalar_set(db, collection, std::get<FilterSpec::Scalar>(spec.data), negated);
    case FilterSpec::Kind::Point: {
      const auto& point = std::get<FilterSpec::Point>(spec.data);
      IndexDescriptor index = ZV_TRY(resolve_point_index(db, collection, point.index));
      // The index is resolved first, so a filter with both a bad index and a bad radius answers
      // the index's error.
      ZV_TRY(check_point_radius(point.filter));
      BooleanSet leaf{BooleanSet::Point{point.filter, std::move(index)}};
      // The explicit move matters: a conditional expression does not move a local by itself and
      // would copy the leaf.
      return negated ? complement_of(std::move(leaf)) : std::move(leaf);
    }
    case FilterSpec::Kind::Text: {
      const auto& text = std::get<FilterSpec::Text>(spec.data);
      TextQuery query = ZV_TRY(
          resolve_text_query(db, collection, text.index, text.text, text.mode, text.kept.get()));
      // Whether the text is a phrase is read from the resolved query, so the refusal can only come
      // after resolving.
      if (query.phrase)
        return std::unexpected(Error::invalid_input(
            "a phrase cannot be a boolean leaf: its postings establish all-term candidacy and "
            "the ordered adjacency is settled against the authoritative primary text, which is a "
            "row read"));
      BooleanSet leaf{BooleanSet::Text{std::move(query)}};
      return negated ? complement_of(std::move(leaf)) : std::move(leaf);
    }
    case FilterSpec::Kind::Key:
      return key_set(collection, std::get<FilterSpec::Key>(spec.data), negated);
    case FilterSpec::Kind::Set: {
      BooleanSet leaf = ZV_TRY(semi_join_set(db, collection, std::get<FilterSpec::Set>(spec.data)));
      return negated ? complement_of(std::move(leaf)) : std::move(leaf);
    }
    case FilterSpec::Kind::Intersection:
      return junction(db, collection, std::get<FilterSpec::Intersection>(spec.data).children,
                      negated, depth, false);
    case FilterSpec::Kind::Union:
      return junction(db, collection, std::get<FilterSpec::Union>(spec.data).children, negated,
                      depth, true);
    case FilterSpec::Kind::Complement: {
      const auto& child = std::get<FilterSpec::Complement>(spec.data).child;
      // Has to precede child.front(), which is undefined on an empty vector.
      if (child.size() != 1)
        return std::unexpected(Error::invalid_input("a complement has exactly one child"));
      // No node is made for the complement; the flag flips instead. NOT NOT x thus builds the same
      // set as x, though it uses up two levels of depth, and IS NULL is accepted under one NOT but
      // refused under two.
      return build_boolean_set(db, collection, child.front(), !negated, depth + 1);
    }
  }
  return std::unexpected(Error::invalid_input("unknown filter kind"));
}

}  // namespace zorvial::engine
