// A bound WHERE tree run through the query engine, for the compiler's tests: the tree becomes
// the engine's filters by a translation of the tests' own (the plan's belongs to statement
// execution), and the answer is the sequences of the rows the engine admits.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/sql/plan/where/bound_predicate.h"

namespace zorvial::lang::testing {

// Translates a bound WHERE tree node by node into the engine's filter specs, prepares a query from
// the result and gathers the sequences of the admitted rows in a set. The recursion sits in
// filter_spec_of, which leans on the small converters for values, bounds and geometry operators,
// and engine_rows hands its single result on as a list of one filter. A value with no scalar form
// or a query that cannot be prepared is recorded as a test failure and then answered with a
// default value or an empty set, so the calling test runs on.
inline engine::ScalarValue engine_scalar_value(const SlotValue& value) {
  switch (value.value.index()) {
    case 1:
      return engine::ScalarValue::of_text(std::get<1>(value.value));
    case 2:
      return engine::ScalarValue::of_int(std::get<2>(value.value));
    case 3:
      return engine::ScalarValue::of_real(std::get<3>(value.value));
    case 4:
      return engine::ScalarValue::of_bool(std::get<4>(value.value));
    default:
      ADD_FAILURE() << "a Nullish slot value reached a scalar atomic";
      return {};
  }
}

inline engine::ScalarValueBound engine_scalar_bound(const ScalarBound& bound) {
  switch (bound.kind) {
    case ScalarBound::Kind::Included:
      return engine::ScalarValueBound::included(engine_scalar_value(bound.value));
    case ScalarBound::Kind::Excluded:
      return engine::ScalarValueBound::excluded(engine_scalar_value(bound.value));
    case ScalarBound::Kind::Unbounded:
      break;
  }
  // Unbounded leaves the switch and ends here, so its value is not converted; converting it could
  // hit the failure branch of engine_scalar_value.
  return engine::ScalarValueBound::unbounded();
}

inline engine::KeyBound engine_key_bound(const KeyBound& bound) {
  // The bound is const, so its bytes are copied into a vector that the chosen factory can take by
  // move; an unbounded side drops the copy.
  std::vector<uint8_t> bytes(bound.value.begin(), bound.value.end());
  switch (bound.kind) {
    case KeyBound::Kind::Included:
      return engine::KeyBound::included(std::move(bytes));
    case KeyBound::Kind::Excluded:
      return engine::KeyBound::excluded(std::move(bytes));
    case KeyBound::Kind::Unbounded:
      break;
  }
  return engine::KeyBound::unbounded();
}

inline engine::GeometryPredicate::Kind engine_geometry_kind(SpatialOp op) {
  switch (op) {
    case SpatialOp::DWithin:
      return engine::GeometryPredicate::Kind::DWithin;
    case SpatialOp::Intersects:
      return engine::GeometryPredicate::Kind::Intersects;
    case SpatialOp::Within:
      return engine::GeometryPredicate::Kind::Within;
    case SpatialOp::Contains:
      return engine::GeometryPredicate::Kind::Contains;
    case SpatialOp::Overlaps:
      return engine::GeometryPredicate::Kind::Overlaps;
  }
  // Each of the five operators returns inside the switch, so only a value outside them gets here;
  // the line gives every path a return.
  return engine::GeometryPredicate::Kind::Intersects;
}

// The engine's filter item of one bound atomic or boolean node.
inline engine::FilterSpec filter_spec_of(const BoundPredicate& node) {
  using engine::FilterSpec;
  if (const auto* scalar = node.get_if<BoundPredicate::Scalar>()) {
    // IS NULL is the starting value because it is the one shape the chain below does not test: a
    // shape that is neither Eq, Range nor IsMissing stays IS NULL.
    engine::ScalarFilter filter = engine::ScalarFilter::is_null();
    if (const auto* eq = std::get_if<BoundPredicate::Scalar::Eq>(&scalar->shape)) {
      filter = engine::ScalarFilter::eq(engine_scalar_value(eq->value));
    } else if (const auto* range = std::get_if<BoundPredicate::Scalar::Range>(&scalar->shape)) {
      filter = engine::ScalarFilter::range(engine_scalar_bound(range->lower),
                                           engine_scalar_bound(range->upper));
    } else if (std::holds_alternative<BoundPredicate::Scalar::IsMissing>(scalar->shape)) {
      filter = engine::ScalarFilter::is_missing();
    }
    return FilterSpec::scalar(scalar->index, std::move(filter));
  }
  if (const auto* point = node.get_if<BoundPredicate::Point>())
    return FilterSpec::point(point->index, point->filter);
  if (const auto* geometry = node.get_if<BoundPredicate::Geometry>())
    return FilterSpec::geometry(geometry->index,
                                engine::GeometryPredicate{engine_geometry_kind(geometry->op),
                                                          geometry->argument, geometry->metres});
  if (const auto* text = node.get_if<BoundPredicate::Text>())
    return FilterSpec::text(text->index, text->terms, text->mode);
  if (const auto* key = node.get_if<BoundPredicate::Key>())
    return FilterSpec::key(engine_key_bound(key->lower), engine_key_bound(key->upper));
  if (const auto* set = node.get_if<BoundPredicate::KeySet>()) return FilterSpec::set(set->ids);
  // NOT wraps the translation of its one child, so a whole Or or And below it is complemented as a
  // unit.
  if (const auto* negation = node.get_if<BoundPredicate::Not>())
    return FilterSpec::complement(filter_spec_of(*negation->child));
  std::vector<FilterSpec> children;
  if (const auto* any = node.get_if<BoundPredicate::Or>()) {
    for (const BoundPredicate& child : any->children) children.push_back(filter_spec_of(child));
    return FilterSpec{FilterSpec::Union{std::move(children)}};
  }
  // And is the last alternative. std::get throws std::bad_variant_access for any other node, so a
  // new node kind needs its own branch above this line.
  const auto& all = std::get<BoundPredicate::And>(node.value);
  for (const BoundPredicate& child : all.children) children.push_back(filter_spec_of(child));
  return FilterSpec{FilterSpec::Intersection{std::move(children)}};
}

// The sequences of the rows of `collection` that `predicate` admits.
inline std::set<uint64_t> engine_rows(engine::Database& db, engine::CollectionId collection,
                                      const BoundPredicate& predicate) {
  // The whole tree is one filter even when its root is an And, whose parts stay nested inside the
  // Intersection.
  std::vector<engine::FilterSpec> filters{filter_spec_of(predicate)};
  engine::QuerySpec spec;
  spec.collection = collection;
  spec.filters = filters;
  auto prepared = engine::prepare_query(db, spec);
  if (!prepared) {
    ADD_FAILURE() << prepared.error().to_error().display();
    return {};
  }
  // A set compares by content alone: the order in which pages deliver rows, and a row delivered
  // twice, leave no trace in the answer.
  std::set<uint64_t> found;
  auto ran = engine::select_pages(*prepared, {}, [&](const engine::QueryPage& page) {
    for (const engine::PageRow& row : page.rows) found.insert(row.sequence);
    return engine::PageStep::Continue;
  });
  // The message is evaluated only when the check fails, so error() is not read after a success.
  // Rows gathered before a failure are still returned.
  EXPECT_TRUE(ran) << ran.error().display();
  return found;
}

}  // namespace zorvial::lang::testing
