/*
 * Turns a parsed WHERE tree into a tree of index atomics, and can later put new values into those
 * atomics without building the tree again. Binding walks the And, Or and Not nodes down to the
 * leaves; a leaf has its casts checked and then becomes one atomic, or an Or of several for a
 * list. Where a value reads a parameter, a subquery or a call, the atomic also keeps a typed slot:
 * the expression and the position it fills. Rebinding walks the bound tree, evaluates the slots'
 * expressions again and writes the results into those positions. Both halves share the side
 * numbers, so a slot's side must name a position its atomic has.
 */
#include "lang/src/sql/plan/where/bind_predicate.h"

#include <utility>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/identity_cast.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/sql/plan/where/semi_join.h"
#include "lang/src/sql/plan/where/spatial_atomics.h"
#include "lang/src/sql/plan/where/text_atomics.h"
#include "lang/src/sql/plan/where/text_key_ranges.h"
#include "lang/src/sql/plan/where/time_ranges.h"

namespace zorvial::lang {

namespace {

using Scalar = BoundPredicate::Scalar;
using Key = BoundPredicate::Key;

constexpr std::string_view kScalarWords = "a scalar index";
// Positions a slot can fill in a scalar atomic: the value of an Eq, or one end of a Range. The key
// numbers below overlap these (0 is Eq here and the lower end there), so a side has a meaning only
// together with the atomic that holds the slot.
constexpr uint8_t kScalarEq = 0, kScalarLower = 1, kScalarUpper = 2;
constexpr uint8_t kKeyLower = 0, kKeyUpper = 1;

// The column a leaf names, for the shapes that name one.
const std::string* bound_leaf_column(const Predicate& predicate) {
  // The choice is made at compile time for each shape, so a new shape with a `column` member takes
  // part without a change here, but that member must be a std::string. The pointer leads into
  // `predicate` and is valid only as long as it.
  return std::visit(
      [](const auto& shape) -> const std::string* {
        if constexpr (requires { shape.column; }) {
          return &shape.column;
        } else {
          return nullptr;
        }
      },
      predicate.value);
}

// The cast words of a leaf are accepted only as identities of the column's declared type.
QlResult<void> check_casts(CompileContext& context, engine::CollectionId collection,
                           const Predicate& predicate) {
  const std::string* column = bound_leaf_column(predicate);
  // A leaf without cast words leaves here before the catalog is read. Time leaves are passed over
  // too, so their cast words are not compared with the declared type at this point.
  if (predicate.column_casts.empty() || column == nullptr ||
      predicate.get_if<Predicate::Time>() != nullptr)
    return {};
  const engine::Kind kind = ZV_TRY(column_kind(context, collection, *column));
  const engine::CollectionLayout* layout = ZV_TRY(layout_of(context, collection));
  const std::string* declared = declared_type_of(*layout, *column);
  for (const std::string& type : predicate.column_casts)
    if (!identity_cast(kind, declared, type)) return std::unexpected(cast_refused(type));
  return {};
}

// Gives a slot only to a value that can differ between runs; a plain constant gets none, and a
// rebind then has nothing to do for it. The slot owns copies of the expression and the column
// name, so it does not depend on the parsed statement staying alive.
std::optional<TypedSlot> slot_for(const ValueExpr& value, std::string_view column, uint8_t side) {
  if (!reads_parameter(value)) return std::nullopt;
  return TypedSlot{value, std::string(column), side};
}

struct BoundScalar {
  SlotValue value;
  std::optional<TypedSlot> slot;
};

// Pairs the value bound now with the slot that can bind it again. `side` has to be the position
// the caller will put the value in, because rebind_scalar relies on it to find that position.
QlResult<BoundScalar> bind_scalar_value(CompileContext& context, std::string_view column,
                                        engine::Kind kind, const ValueExpr& value, uint8_t side) {
  SlotValue bound = ZV_TRY(bind_int_field(context.bind, column, kind, value));
  return BoundScalar{std::move(bound), slot_for(value, column, side)};
}

struct BoundKey {
  std::string key;
  std::optional<TypedSlot> slot;
};

// The key counterpart of bind_scalar_value: the value is bound as text and needs no index lookup.
// The slot's column is the fixed name `_key`, which rebind_key does not read; it goes by the side
// alone.
QlResult<BoundKey> bind_key_value(CompileContext& context, const ValueExpr& value, uint8_t side) {
  std::string key = ZV_TRY(bind_text(context.bind, value));
  return BoundKey{std::move(key), slot_for(value, "_key", side)};
}

// The child moves into the Not together with its slots, and rebind_slots descends through the Not
// to reach them.
BoundPredicate negated(BoundPredicate child) {
  return BoundPredicate{BoundPredicate::Not{Box<BoundPredicate>(std::move(child))}};
}

// Empty optionals are dropped here, so callers can pass the slot of each value without testing it.
// For `x BETWEEN 3 AND $1` the list arrives as {none, slot} and the atomic keeps one slot, with
// side kScalarUpper.
BoundPredicate scalar_atomic(engine::IndexId index, decltype(Scalar::shape) shape,
                             std::vector<std::optional<TypedSlot>> slots) {
  Scalar scalar{index, std::move(shape), {}};
  for (auto& slot : slots)
    if (slot) scalar.slots.push_back(std::move(*slot));
  return BoundPredicate{std::move(scalar)};
}

BoundPredicate key_atomic(KeyBound lower, KeyBound upper,
                          std::vector<std::optional<TypedSlot>> slots) {
  Key key{std::move(lower), std::move(upper), {}};
  for (auto& slot : slots)
    if (slot) key.slots.push_back(std::move(*slot));
  return BoundPredicate{std::move(key)};
}

// One atomic as it stands, several as an Or in order, none as an empty Or.
BoundPredicate any_of(std::vector<BoundPredicate> atomics) {
  if (atomics.size() == 1) return std::move(atomics.front());
  return BoundPredicate{BoundPredicate::Or{std::move(atomics)}};
}

// The value of `x < 5` is the upper end of a range and that of `x > 5` the lower end. Ne falls
// under the default with Eq, because scalar_compare builds it as a Not over an Eq atomic. This
// mapping and the shapes built there must change together, or a rebind fails with the
// no-such-position error.
uint8_t scalar_side(CompareOp op) {
  switch (op) {
    case CompareOp::Lt:
    case CompareOp::Le:
      return kScalarUpper;
    case CompareOp::Gt:
    case CompareOp::Ge:
      return kScalarLower;
    default:
      return kScalarEq;
  }
}

// Builds the atomic for one comparison; the open side of a range is unbounded. `v` refers into
// `bound` and is moved from in the one branch that runs.
BoundPredicate scalar_compare(engine::IndexId index, CompareOp op, BoundScalar bound) {
  std::vector<std::optional<TypedSlot>> slots;
  slots.push_back(std::move(bound.slot));
  SlotValue& v = bound.value;
  switch (op) {
    case CompareOp::Eq:
      return scalar_atomic(index, Scalar::Eq{std::move(v)}, std::move(slots));
    case CompareOp::Ne:
      // `x <> 5` becomes Not(Eq 5), one atomic, rather than two ranges around 5. The slot stays on
      // the inner Eq with side kScalarEq.
      return negated(scalar_atomic(index, Scalar::Eq{std::move(v)}, std::move(slots)));
    case CompareOp::Lt:
      return scalar_atomic(
          index, Scalar::Range{ScalarBound::unbounded(), ScalarBound::excluded(std::move(v))},
          std::move(slots));
    case CompareOp::Le:
      return scalar_atomic(
          index, Scalar::Range{ScalarBound::unbounded(), ScalarBound::included(std::move(v))},
          std::move(slots));
    case CompareOp::Gt:
      return scalar_atomic(
          index, Scalar::Range{ScalarBound::excluded(std::move(v)), ScalarBound::unbounded()},
          std::move(slots));
    case CompareOp::Ge:
      // Ge leaves the switch and is built below it, so that the function ends in a return whatever
      // the operator is.
      break;
  }
  return scalar_atomic(index,
                       Scalar::Range{ScalarBound::included(std::move(v)), ScalarBound::unbounded()},
                       std::move(slots));
}

// A key atomic has no equality shape, so `_key = 'a'` is the closed range from 'a' to 'a', and Ne
// is a Not over that range.
BoundPredicate key_compare(CompareOp op, BoundKey bound) {
  std::string& k = bound.key;
  switch (op) {
    case CompareOp::Eq:
    case CompareOp::Ne: {
      std::vector<std::optional<TypedSlot>> slots;
      if (bound.slot) {
        // One value fills both ends, so it needs two slots. With `_key = $1` bound to 'a' and then
        // to 'b', both ends move to 'b'; with a single slot the upper end would stay at 'a'. The
        // copy has to be taken before bound.slot is moved from.
        TypedSlot upper = *bound.slot;
        upper.side = kKeyUpper;
        slots.push_back(std::move(bound.slot));
        slots.push_back(std::move(upper));
      }
      BoundPredicate equal =
          key_atomic(KeyBound::included(k), KeyBound::included(k), std::move(slots));
      return op == CompareOp::Eq ? std::move(equal) : negated(std::move(equal));
    }
    case CompareOp::Lt:
    case CompareOp::Le: {
      // Set here again whatever the caller passed, since the value becomes the upper end in this
      // branch. A slot left with the lower side would make a rebind fill the unbounded end
      // instead.
      if (bound.slot) bound.slot->side = kKeyUpper;
      KeyBound upper =
          op == CompareOp::Lt ? KeyBound::excluded(std::move(k)) : KeyBound::included(std::move(k));
      std::vector<std::optional<TypedSlot>> slots;
      slots.push_back(std::move(bound.slot));
      return key_atomic(KeyBound::unbounded(), std::move(upper), std::move(slots));
    }
    case CompareOp::Gt:
    case CompareOp::Ge:
      break;
  }
  KeyBound lower =
      op == CompareOp::Gt ? KeyBound::excluded(std::move(k)) : KeyBound::included(std::move(k));
  std::vector<std::optional<TypedSlot>> slots;
  slots.push_back(std::move(bound.slot));
  return key_atomic(std::move(lower), KeyBound::unbounded(), std::move(slots));
}

// The error for a leaf that is a bare constant. It is returned wherever the leaf stands in the
// tree, so such a leaf below an OR fails the whole bind as well.
QlError constant_refusal(bool value) {
  return QlError::unsupported(kernel::str_cat(
      "`", value ? "true" : "false",
      "` as a whole predicate over a stored collection: a constant admits or rejects every row "
      "and there is no driver that answers that without walking the collection. The shape is "
      "accepted over the catalog views (`pg_catalog.*`, `information_schema.*`, `db_*`), whose "
      "rows are a bounded list built at prepare -- which is where a driver's `WHERE 1<>1` "
      "column probe is aimed"));
}

// A date/time column compared with text goes to the date/time range atomics.
QlResult<bool> compares_as_datetime(CompileContext& context, engine::CollectionId collection,
                                    std::string_view column, const ValueExpr& value) {
  std::optional<std::string> temporal = ZV_TRY(temporal_column_type(context, collection, column));
  // Columns without a temporal type leave before the value is resolved, so for them it is
  // evaluated only by the binder that follows.
  if (!temporal) return false;
  // The value is resolved just to learn whether it is text and the result is then dropped; the
  // path chosen receives the expression itself. A number compared with a temporal column gives
  // false and takes the ordinary scalar path.
  engine::JsonValue resolved = ZV_TRY(resolve_value(context.bind, value));
  return resolved.is_string();
}

// The scalar atomic of a folded date/time or text-key predicate; it holds no slot.
BoundPredicate folded_atomic(FoldedAtom atom) {
  return std::visit([&](auto& shape) { return scalar_atomic(atom.index, std::move(shape), {}); },
                    atom.shape);
}

// A date/time column itself compared with text: the range atomics' forms 5 and 6.
QlResult<BoundPredicate> datetime_compare(CompileContext& context, engine::CollectionId collection,
                                          const std::string& column, CompareOp op,
                                          const ValueExpr& value) {
  // Wraps the operator and value in the same kind of shape a Time leaf carries, so both go through
  // compile_datetime_range.
  const TimeShape shape{TimeShape::Clock{op, TimeOperand{TimeOperand::Lit{value}}}};
  return folded_atomic(ZV_TRY(compile_datetime_range(context, collection, column, shape)));
}

QlResult<BoundPredicate> datetime_between(CompileContext& context, engine::CollectionId collection,
                                          const std::string& column, const ValueExpr& lower,
                                          const ValueExpr& upper) {
  const TimeShape shape{TimeShape::ClockBetween{TimeOperand{TimeOperand::Lit{lower}},
                                                TimeOperand{TimeOperand::Lit{upper}}}};
  return folded_atomic(ZV_TRY(compile_datetime_range(context, collection, column, shape)));
}

// Maps one leaf to its atomic. The case numbers have to follow the tags of Predicate's
// alternatives, because each case dereferences its get_if without a test; a new alternative needs
// a case of its own, since the default reads the leaf as a TextFn.
QlResult<BoundPredicate> bind_shape(CompileContext& context, engine::CollectionId collection,
                                    const Predicate& predicate) {
  switch (predicate.tag()) {
    case 0: {
      const auto& compare = *predicate.get_if<Predicate::Compare>();
      // Tested before anything is bound, because text over a temporal column needs the range
      // atomics and not a stored scalar value.
      if (ZV_TRY(compares_as_datetime(context, collection, compare.column, compare.value)))
        return datetime_compare(context, collection, compare.column, compare.op, compare.value);
      const engine::Kind kind = ZV_TRY(column_kind(context, collection, compare.column));
      const engine::IndexId index = ZV_TRY(find_index(
          context, collection, compare.column, engine::IndexFamily::Scalar, {}, kScalarWords));
      // scalar_side gives the slot its position and scalar_compare the matching shape, both from
      // the same operator.
      BoundScalar bound = ZV_TRY(
          bind_scalar_value(context, compare.column, kind, compare.value, scalar_side(compare.op)));
      return scalar_compare(index, compare.op, std::move(bound));
    }
    case 1: {
      const auto& between = *predicate.get_if<Predicate::Between>();
      if (ZV_TRY(compares_as_datetime(context, collection, between.column, between.lower)))
        return datetime_between(context, collection, between.column, between.lower, between.upper);
      const engine::Kind kind = ZV_TRY(column_kind(context, collection, between.column));
      const engine::IndexId index = ZV_TRY(find_index(
          context, collection, between.column, engine::IndexFamily::Scalar, {}, kScalarWords));
      BoundScalar lower =
          ZV_TRY(bind_scalar_value(context, between.column, kind, between.lower, kScalarLower));
      BoundScalar upper =
          ZV_TRY(bind_scalar_value(context, between.column, kind, between.upper, kScalarUpper));
      // Both ends are included: `x BETWEEN 3 AND 7` is the range from 3 to 7 with both values in
      // it. The ends are not compared or swapped, so `BETWEEN 7 AND 3` keeps 7 as its lower end.
      std::vector<std::optional<TypedSlot>> slots;
      slots.push_back(std::move(lower.slot));
      slots.push_back(std::move(upper.slot));
      return scalar_atomic(index,
                           Scalar::Range{ScalarBound::included(std::move(lower.value)),
                                         ScalarBound::included(std::move(upper.value))},
                           std::move(slots));
    }
    case 2: {
      const auto& is_null = *predicate.get_if<Predicate::IsNull>();
      const engine::IndexId index = ZV_TRY(find_index(
          context, collection, is_null.column, engine::IndexFamily::Scalar, {}, kScalarWords));
      BoundPredicate atomic = scalar_atomic(index, Scalar::IsNull{}, {});
      // IS NOT NULL is a Not over the same IsNull atomic. Neither form holds a value, so there is
      // no slot.
      return is_null.negated ? negated(std::move(atomic)) : std::move(atomic);
    }
    case 3: {
      const auto& missing = *predicate.get_if<Predicate::IsMissing>();
      const engine::IndexId index = ZV_TRY(find_index(
          context, collection, missing.column, engine::IndexFamily::Scalar, {}, kScalarWords));
      return scalar_atomic(index, Scalar::IsMissing{}, {});
    }
    case 4: {
      const auto& compare = *predicate.get_if<Predicate::KeyCompare>();
      // Eq and Ne start with the lower side; key_compare adds the second slot for the upper end.
      const uint8_t side =
          compare.op == CompareOp::Lt || compare.op == CompareOp::Le ? kKeyUpper : kKeyLower;
      BoundKey bound = ZV_TRY(bind_key_value(context, compare.value, side));
      return key_compare(compare.op, std::move(bound));
    }
    case 5: {
      const auto& between = *predicate.get_if<Predicate::KeyBetween>();
      BoundKey lower = ZV_TRY(bind_key_value(context, between.lower, kKeyLower));
      BoundKey upper = ZV_TRY(bind_key_value(context, between.upper, kKeyUpper));
      std::vector<std::optional<TypedSlot>> slots;
      slots.push_back(std::move(lower.slot));
      slots.push_back(std::move(upper.slot));
      return key_atomic(KeyBound::included(std::move(lower.key)),
                        KeyBound::included(std::move(upper.key)), std::move(slots));
    }
    case 6:
      return bind_text_leaf(context, collection, *predicate.get_if<Predicate::Text>());
    case 7:
      return bind_spatial(context, collection, *predicate.get_if<Predicate::Spatial>());
    case 8: {
      const auto& in = *predicate.get_if<Predicate::InList>();
      const engine::Kind kind = ZV_TRY(column_kind(context, collection, in.column));
      const engine::IndexId index = ZV_TRY(find_index(
          context, collection, in.column, engine::IndexFamily::Scalar, {}, kScalarWords));
      // One atomic per member, in list order: `x IN (3, 5)` becomes Or(Eq 3, Eq 5), and `x IN (3)`
      // just Eq 3. Duplicates are kept. Each member has its own slot, so a parameter in the list
      // is bound again without touching its neighbours. The index is looked up before the loop, so
      // a column without one is refused even for an empty list.
      std::vector<BoundPredicate> atomics;
      for (const ValueExpr& value : in.values) {
        // Each member binds as `column = member` would: text over a date/time column names a
        // day or an instant.
        if (ZV_TRY(compares_as_datetime(context, collection, in.column, value))) {
          atomics.push_back(
              ZV_TRY(datetime_compare(context, collection, in.column, CompareOp::Eq, value)));
          continue;
        }
        BoundScalar bound = ZV_TRY(bind_scalar_value(context, in.column, kind, value, kScalarEq));
        atomics.push_back(scalar_compare(index, CompareOp::Eq, std::move(bound)));
      }
      return any_of(std::move(atomics));
    }
    case 9: {
      const auto& in = *predicate.get_if<Predicate::KeyInList>();
      std::vector<BoundPredicate> atomics;
      for (const ValueExpr& value : in.values) {
        BoundKey bound = ZV_TRY(bind_key_value(context, value, kKeyLower));
        // Each member is a closed range from the key to itself, and a member that reads a
        // parameter carries two slots.
        atomics.push_back(key_compare(CompareOp::Eq, std::move(bound)));
      }
      return any_of(std::move(atomics));
    }
    case 10: {
      const auto& semi = *predicate.get_if<Predicate::Semi>();
      return bind_semi_join(context, collection, semi.table, semi.column);
    }
    case 11:
      return std::unexpected(constant_refusal(predicate.get_if<Predicate::Constant>()->value));
    case 12: {
      const auto& time = *predicate.get_if<Predicate::Time>();
      return folded_atomic(
          ZV_TRY(compile_datetime_range(context, collection, time.column, time.shape)));
    }
    default: {
      const auto& text = *predicate.get_if<Predicate::TextFn>();
      return folded_atomic(
          ZV_TRY(compile_text_key_atom(context, collection, text.column, text.shape)));
    }
  }
}

// ---- Rebinding: every slot bound again in place, in tree order.

template <class V>
void fill_bound(Bound<V>& bound, V value) {
  // Only the value changes, never the strictness of the bound. `_key < $1` keeps its Excluded end
  // when 'm' is replaced by 'q'; setting Included for all would turn it into `<=`. An end that was
  // unbounded becomes Included, since it now has a value.
  if (bound.kind != Bound<V>::Kind::Excluded) bound.kind = Bound<V>::Kind::Included;
  bound.value = std::move(value);
}

// Writes each new value as soon as it is bound, so an error at the second slot leaves the first
// already changed. rebind_predicate works on a copy for this reason.
QlResult<void> rebind_scalar(CompileContext& context, engine::CollectionId collection,
                             Scalar& scalar) {
  for (const TypedSlot& slot : scalar.slots) {
    if (!slot.expr) continue;  // a constant: it binds to the value it holds
    // The slot names its column but the kind is looked up again, so that the new value goes
    // through the same bind_int_field conversion as the first one.
    const engine::Kind kind = ZV_TRY(column_kind(context, collection, slot.column));
    SlotValue value = ZV_TRY(bind_int_field(context.bind, slot.column, kind, *slot.expr));
    auto* eq = std::get_if<Scalar::Eq>(&scalar.shape);
    auto* range = std::get_if<Scalar::Range>(&scalar.shape);
    if (eq != nullptr && slot.side == kScalarEq) {
      eq->value = std::move(value);
    } else if (range != nullptr && slot.side == kScalarLower) {
      fill_bound(range->lower, std::move(value));
    } else if (range != nullptr && slot.side == kScalarUpper) {
      fill_bound(range->upper, std::move(value));
    } else {
      // Reached when a slot's side does not fit the shape, such as a lower side on an Eq.
      // Returning an error keeps the old value from being used as if it had been replaced.
      return std::unexpected(QlError::unsupported(
          "a rebind found a scalar slot whose compiled predicate has no such position"));
    }
  }
  return {};
}

QlResult<void> rebind_key(BindContext& bind, Key& key) {
  for (const TypedSlot& slot : key.slots) {
    if (!slot.expr) continue;
    std::string value = ZV_TRY(bind_text(bind, *slot.expr));
    // Any side other than kKeyUpper fills the lower end, so there is no mismatch error here as
    // there is for scalars. The two slots of an equality are bound one after the other from the
    // same expression.
    fill_bound(slot.side == kKeyUpper ? key.upper : key.lower, std::move(value));
  }
  return {};
}

template <class Children>
QlResult<void> rebind_children(CompileContext& context, engine::CollectionId collection,
                               Children& children) {
  // Children are rebound in place and in order; the first error ends the loop with the earlier
  // children already changed.
  for (BoundPredicate& child : children) ZV_TRY(rebind_slots(context, collection, child));
  return {};
}

}  // namespace

// Recurses over the boolean tree and keeps its form: nested And and Or nodes are not flattened, a
// double NOT stays double, and members keep their order. The first member that fails ends the bind
// with its error.
QlResult<BoundPredicate> bind_predicate(CompileContext& context, engine::CollectionId collection,
                                        const BooleanFilter& tree) {
  if (const auto* leaf = tree.get_if<BooleanFilter::Leaf>())
    return bind_leaf(context, collection, leaf->predicate);
  if (const auto* negation = tree.get_if<BooleanFilter::Not>())
    return negated(ZV_TRY(bind_predicate(context, collection, *negation->operand)));
  // Leaf and Not have returned by now, so a node that is not an And is read as an Or without a
  // further test.
  const bool conjunction = tree.get_if<BooleanFilter::And>() != nullptr;
  const std::vector<BooleanFilter>& members = conjunction
                                                  ? tree.get_if<BooleanFilter::And>()->members
                                                  : tree.get_if<BooleanFilter::Or>()->members;
  std::vector<BoundPredicate> children;
  children.reserve(members.size());
  for (const BooleanFilter& member : members)
    children.push_back(ZV_TRY(bind_predicate(context, collection, member)));
  if (conjunction) return BoundPredicate{BoundPredicate::And{std::move(children)}};
  return BoundPredicate{BoundPredicate::Or{std::move(children)}};
}

QlResult<BoundPredicate> bind_leaf(CompileContext& context, engine::CollectionId collection,
                                   const Predicate& predicate) {
  // Casts come first, so a leaf with a refused cast reports that error and not a missing index
  // found later.
  ZV_TRY(check_casts(context, collection, predicate));
  return bind_shape(context, collection, predicate);
}

// Rebinds in place and gives no rollback on an error; callers that need the old predicate intact
// go through rebind_predicate. An atomic without a slot keeps the value from its first binding.
QlResult<void> rebind_slots(CompileContext& context, engine::CollectionId collection,
                            BoundPredicate& filter) {
  if (auto* scalar = std::get_if<Scalar>(&filter.value))
    return rebind_scalar(context, collection, *scalar);
  if (auto* key = std::get_if<Key>(&filter.value)) return rebind_key(context.bind, *key);
  if (auto* point = std::get_if<BoundPredicate::Point>(&filter.value)) {
    if (point->slot) point->filter = ZV_TRY(rebind_point_filter(context.bind, *point->slot));
    return {};
  }
  if (auto* geometry = std::get_if<BoundPredicate::Geometry>(&filter.value)) {
    if (!geometry->slot) return {};
    // Both arguments are computed before either field is written, so the geometry and its metres
    // change together. The operator is not rebound; it is passed along with the slot's
    // expressions.
    BoundGeometryArgs args =
        ZV_TRY(rebind_geometry_args(context.bind, geometry->op, *geometry->slot));
    geometry->argument = std::move(args.geometry);
    geometry->metres = args.metres;
    return {};
  }
  if (auto* text = std::get_if<BoundPredicate::Text>(&filter.value)) {
    if (!text->slot) return {};
    TextMatch match = ZV_TRY(bind_tsquery_text(context.bind, *text->slot));
    // Terms and mode come from the same parse of the new text, so both are replaced; the new text
    // can call for another mode than the old one.
    text->terms = std::move(match.terms);
    text->mode = match.mode;
    return {};
  }
  if (auto* any = std::get_if<BoundPredicate::Or>(&filter.value))
    return rebind_children(context, collection, any->children);
  if (auto* all = std::get_if<BoundPredicate::And>(&filter.value))
    return rebind_children(context, collection, all->children);
  if (auto* negation = std::get_if<BoundPredicate::Not>(&filter.value))
    return rebind_slots(context, collection, *negation->child);
  return {};  // a semi-join's ids: no slot
}

QlResult<void> rebind_predicate(CompileContext& context, engine::CollectionId collection,
                                BoundPredicate& predicate) {
  // All or nothing: the work is done on a copy that replaces the original only when every slot has
  // bound. If `x BETWEEN $1 AND $2` binds $1 but fails on $2, the copy with the new lower end is
  // dropped and `predicate` keeps both old ends. The price is a copy of the whole tree for each
  // rebind.
  BoundPredicate rebound = predicate;
  ZV_TRY(rebind_slots(context, collection, rebound));
  predicate = std::move(rebound);
  return {};
}

}  // namespace zorvial::lang
