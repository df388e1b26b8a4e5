/*
 * Translates bound predicates into the engine's filter items. plan_filter_specs walks the
 * top-level list, and bound_filter_spec converts one predicate, calling itself through
 * children_specs for Or and And and directly for Not until it reaches leaves. leaf_spec then picks
 * the engine item by the leaf's type, with small helpers converting its values, bounds and
 * operators. A predicate that fits no case ends in a panic rather than in a filter that would
 * select the wrong rows.
 */
#include "lang/src/run/plan_filters.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/kernel/src/base/panic.h"

namespace zorvial::lang {

namespace {

// Tests the variant's alternatives one by one. std::get_if matches the exact type, so a bool is
// not taken for an integer nor an integer for a real.
engine::ScalarValue scalar_value_of(const SlotValue& value) {
  if (const auto* text = std::get_if<std::string>(&value.value))
    return engine::ScalarValue::of_text(*text);
  if (const auto* integer = std::get_if<int64_t>(&value.value))
    return engine::ScalarValue::of_int(*integer);
  if (const auto* real = std::get_if<double>(&value.value))
    return engine::ScalarValue::of_real(*real);
  if (const auto* boolean = std::get_if<bool>(&value.value))
    return engine::ScalarValue::of_bool(*boolean);
  // The binders refuse a null predicate value; only IsNull and IsMissing test for one.
  kernel::panic("a scalar atomic holds a Nullish value: binding never produces one");
}

// Converts the value only for a bound that has one. An unbounded side must not reach
// scalar_value_of, which panics when the value holds none of its four types.
engine::ScalarValueBound scalar_bound_of(const ScalarBound& bound) {
  switch (bound.kind) {
    case ScalarBound::Kind::Included:
      return engine::ScalarValueBound::included(scalar_value_of(bound.value));
    case ScalarBound::Kind::Excluded:
      return engine::ScalarValueBound::excluded(scalar_value_of(bound.value));
    case ScalarBound::Kind::Unbounded:
      break;
  }
  return engine::ScalarValueBound::unbounded();
}

// The bytes are copied before the kind is known; for an unbounded side the copy is simply dropped.
engine::KeyBound key_bound_of(const KeyBound& bound) {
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

// The switch has no default, so a compiler that checks enum switches can report an operator added
// without a case; at run time such a value reaches the panic.
engine::GeometryPredicate::Kind geometry_kind_of(SpatialOp op) {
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
  kernel::panic("a geometry atomic holds no spatial operator");
}

// Maps the predicate's shape to an engine filter. A range converts its sides independently: lower
// Included 5 with upper Unbounded becomes range(included(5), unbounded()).
engine::ScalarFilter scalar_filter_of(const BoundPredicate::Scalar& scalar) {
  if (const auto* eq = std::get_if<BoundPredicate::Scalar::Eq>(&scalar.shape))
    return engine::ScalarFilter::eq(scalar_value_of(eq->value));
  if (const auto* range = std::get_if<BoundPredicate::Scalar::Range>(&scalar.shape))
    return engine::ScalarFilter::range(scalar_bound_of(range->lower),
                                       scalar_bound_of(range->upper));
  if (std::holds_alternative<BoundPredicate::Scalar::IsMissing>(scalar.shape))
    return engine::ScalarFilter::is_missing();
  // Everything that is not Eq, Range or IsMissing lands here, so a new shape needs its own test
  // above or it would be read as IsNull.
  return engine::ScalarFilter::is_null();
}

// A leaf's item. REQUIRES: `leaf` is no boolean filter.
engine::FilterSpec leaf_spec(const BoundPredicate& leaf) {
  using engine::FilterSpec;
  // The tests return at the first match, and a predicate holds one kind, so their order does not
  // change the result.
  if (const auto* scalar = leaf.get_if<BoundPredicate::Scalar>())
    return FilterSpec::scalar(scalar->index, scalar_filter_of(*scalar));
  if (const auto* point = leaf.get_if<BoundPredicate::Point>())
    return FilterSpec::point(point->index, point->filter);
  if (const auto* geometry = leaf.get_if<BoundPredicate::Geometry>())
    return FilterSpec::geometry(geometry->index,
                                engine::GeometryPredicate{geometry_kind_of(geometry->op),
                                                          geometry->argument, geometry->metres});
  if (const auto* text = leaf.get_if<BoundPredicate::Text>())
    return FilterSpec::text(text->index, text->terms, text->mode, text->expansion.kept);
  if (const auto* key = leaf.get_if<BoundPredicate::Key>())
    return FilterSpec::key(key_bound_of(key->lower), key_bound_of(key->upper));
  if (const auto* set = leaf.get_if<BoundPredicate::KeySet>()) return FilterSpec::set(set->ids);
  // Callers must rule out Or, And and Not first, by is_boolean or by the tests in
  // bound_filter_spec.
  kernel::panic(
      "internal error: entered unreachable code: a boolean filter is borrowed through "
      "`with_boolean`");
}

// Must name the same kinds that bound_filter_spec handles itself; a boolean kind missing here
// would go to leaf_spec and panic.
bool is_boolean(const BoundPredicate& filter) {
  return filter.get_if<BoundPredicate::Or>() != nullptr ||
         filter.get_if<BoundPredicate::And>() != nullptr ||
         filter.get_if<BoundPredicate::Not>() != nullptr;
}

// Recurses through bound_filter_spec, so stack use grows with the nesting depth of the filter. No
// children give an empty list.
std::vector<engine::FilterSpec> children_specs(const std::vector<BoundPredicate>& children) {
  std::vector<engine::FilterSpec> specs;
  specs.reserve(children.size());
  for (const BoundPredicate& child : children) specs.push_back(bound_filter_spec(child));
  return specs;
}

}  // namespace

engine::FilterSpec bound_filter_spec(const BoundPredicate& filter) {
  if (const auto* any = filter.get_if<BoundPredicate::Or>())
    return engine::FilterSpec{engine::FilterSpec::Union{children_specs(any->children)}};
  if (const auto* all = filter.get_if<BoundPredicate::And>())
    return engine::FilterSpec{engine::FilterSpec::Intersection{children_specs(all->children)}};
  if (const auto* negation = filter.get_if<BoundPredicate::Not>())
    return engine::FilterSpec::complement(bound_filter_spec(*negation->child));
  return leaf_spec(filter);
}

std::vector<engine::FilterSpec> plan_filter_specs(std::span<const BoundPredicate> filters) {
  // The boolean trees first, ascending by position, then every position in plan order.
  std::vector<std::optional<engine::FilterSpec>> built(filters.size());
  // Fills only the boolean positions. For the filters [scalar, Or, key] this pass builds position
  // 1 and leaves 0 and 2 empty.
  for (size_t position = 0; position < filters.size(); ++position)
    if (is_boolean(filters[position])) built[position] = bound_filter_spec(filters[position]);
  std::vector<engine::FilterSpec> specs;
  specs.reserve(filters.size());
  // Takes each prebuilt tree by move and converts the remaining leaves now, so specs[i] always
  // belongs to filters[i]. In the example, 0 is converted, 1 moved and 2 converted.
  for (size_t position = 0; position < filters.size(); ++position)
    specs.push_back(built[position] ? std::move(*built[position]) : leaf_spec(filters[position]));
  return specs;
}

}  // namespace zorvial::lang
