/*
 * Writes a bound WHERE tree as debug text and compares two point atomics. debug picks a branch by
 * the variant's index and recurses through Or, Not and And into their children, so the text
 * follows the tree's written shape. Leaves print values but leave out index ids and rebind slots,
 * so two trees with the same text can still be unequal under operator==.
 */
#include "lang/src/sql/plan/where/bound_predicate.h"

namespace zorvial::lang {

namespace {

// The bound's kind is written around the value and `write` supplies the value's own form, which
// lets scalar and key ranges share this code. An unbounded side never reads bound.value. A range
// `> 5` with no upper end gives Excluded(I64(5)), Unbounded.
template <class V, class W>
void debug_bound(DebugFmt& f, const Bound<V>& bound, W&& write) {
  switch (bound.kind) {
    case Bound<V>::Kind::Included:
      f.tuple("Included", [&](DebugFmt& g) { write(g, bound.value); });
      return;
    case Bound<V>::Kind::Excluded:
      f.tuple("Excluded", [&](DebugFmt& g) { write(g, bound.value); });
      return;
    case Bound<V>::Kind::Unbounded:
      f.text("Unbounded");
      return;
  }
}

void debug_slot_value(DebugFmt& f, const SlotValue& value) { value.debug(f); }
void debug_key_text(DebugFmt& f, const std::string& key) { f.quoted(key); }

// Indexed by the geometry's tag(), so the names must stand in the order of those tags. The mode
// names below depend on the order of engine::TextMode in the same way.
constexpr const char* kGeometryShapeNames[] = {"Point",      "LineString",      "Polygon",
                                               "MultiPoint", "MultiLineString", "MultiPolygon"};
constexpr const char* kTextModeNames[] = {"Any", "All", "Phrase", "Search"};

void debug_floats(DebugFmt& f, std::initializer_list<double> values) {
  bool first = true;
  for (double v : values) {
    if (!first) f.text(", ");
    first = false;
    debug_float(f, v);
  }
}

void debug_children(DebugFmt& f, std::string_view name,
                    const std::vector<BoundPredicate>& children) {
  f.text(name);
  debug_list(f, children, [](DebugFmt& g, const BoundPredicate& child) { child.debug(g); });
}

}  // namespace

// Doubles are compared exactly, so a NaN coordinate makes a filter unequal even to itself. The
// fields of both kinds take part whatever a.kind is, including those debug leaves out for that
// kind.
bool BoundPredicate::Point::operator==(const Point& other) const {
  const engine::PointFilter& a = filter;
  const engine::PointFilter& b = other.filter;
  return index == other.index && a.kind == b.kind && a.west == b.west && a.east == b.east &&
         a.south == b.south && a.north == b.north && a.metres == b.metres && a.lon == b.lon &&
         a.lat == b.lat && slot == other.slot;
}

void BoundPredicate::debug(DebugFmt& f) const {
  // The case numbers are positions in BoundPredicate::Variant. Moving an alternative there means
  // renumbering here, since std::get throws when the index and the type disagree.
  switch (value.index()) {
    case 0: {
      const Scalar& scalar = std::get<Scalar>(value);
      f.tuple("Scalar", [&](DebugFmt& g) {
        switch (scalar.shape.index()) {
          case 0:
            g.tuple("Eq", [&](DebugFmt& h) { std::get<0>(scalar.shape).value.debug(h); });
            break;
          case 1: {
            const auto& range = std::get<1>(scalar.shape);
            g.tuple("Range", [&](DebugFmt& h) {
              debug_bound(h, range.lower, debug_slot_value);
              h.text(", ");
              debug_bound(h, range.upper, debug_slot_value);
            });
            break;
          }
          case 2:
            g.text("IsNull");
            break;
          default:
            g.text("IsMissing");
            break;
        }
      });
      return;
    }
    case 1: {
      const engine::PointFilter& filter = std::get<Point>(value).filter;
      f.tuple("Point", [&](DebugFmt& g) {
        if (filter.kind == engine::PointFilter::Kind::Radius) {
          g.tuple("Radius", [&](DebugFmt& h) {
            debug_floats(h, {filter.metres, filter.lon, filter.lat});
          });
        } else {
          g.tuple("Bbox", [&](DebugFmt& h) {
            debug_floats(h, {filter.west, filter.east, filter.south, filter.north});
          });
        }
      });
      return;
    }
    case 2: {
      const Geometry& geometry = std::get<Geometry>(value);
      f.tuple("Geometry", [&](DebugFmt& g) {
        debug_spatial_op(g, geometry.op);
        g.text(", ");
        // Only the shape's name is written, not its coordinates, so two different polygons under
        // the same operator print alike.
        g.text(kGeometryShapeNames[geometry.argument.tag()]);
        if (geometry.op == SpatialOp::DWithin) {
          g.text(", ");
          debug_float(g, geometry.metres);
        }
      });
      return;
    }
    case 3: {
      const Text& text = std::get<Text>(value);
      f.tuple("Text", [&](DebugFmt& g) {
        g.text(kTextModeNames[static_cast<size_t>(text.mode)]);
        g.text(", ");
        g.quoted(text.terms);
      });
      return;
    }
    case 4: {
      const Key& key = std::get<Key>(value);
      f.tuple("Key", [&](DebugFmt& g) {
        debug_bound(g, key.lower, debug_key_text);
        g.text(", ");
        debug_bound(g, key.upper, debug_key_text);
      });
      return;
    }
    case 5:
      debug_children(f, "Or", std::get<Or>(value).children);
      return;
    case 6:
      f.tuple("Not", [&](DebugFmt& g) { std::get<Not>(value).child->debug(g); });
      return;
    case 7:
      debug_children(f, "And", std::get<And>(value).children);
      return;
    default:
      // Only the count is written: a set of three rows prints KeySet(3) whichever rows it holds.
      f.tuple("KeySet",
              [&](DebugFmt& g) { g.number(uint64_t{std::get<KeySet>(value).ids.size()}); });
      return;
  }
}

}  // namespace zorvial::lang
