// BoundPredicate: a WHERE clause compiled into a tree of index atomics. Each leaf names the one
// index (or the external-key mapping, or a set of row ids found at prepare) that answers it, and
// the boolean shape of the clause is kept as And, Or and Not nodes in written order, never
// flattened, reordered or simplified.
//
// An atomic keeps the slots of the values that read a parameter, a scalar subquery or a call
// (a geometry argument holding one at any depth), so a new parameter list can be bound into it
// again; a literal records no slot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/query/api.h"
#include "lang/src/sql/bind/bind_context.h"
#include "lang/src/sql/bind/range_bound.h"
#include "lang/src/syntax/sql/box.h"
#include "lang/src/syntax/sql/text_spatial.h"

namespace zorvial::lang {

// The `search()` expansion a compile made, carried by the plan to its run. It is what the
// index, the text and the view it was read on decide, so it takes no part in a plan's equality.
struct KeptExpansion {
  std::shared_ptr<const engine::KeptSearchExpansion> kept = nullptr;
  bool operator==(const KeptExpansion&) const { return true; }
};

struct BoundPredicate {
  struct Scalar {
    using Eq = ScalarEq;
    using Range = ScalarRange;
    struct IsNull {
      bool operator==(const IsNull&) const = default;
    };
    struct IsMissing {
      bool operator==(const IsMissing&) const = default;
    };
    engine::IndexId index;
    std::variant<Eq, Range, IsNull, IsMissing> shape;
    std::vector<TypedSlot> slots;  // zero, one or two
    bool operator==(const Scalar&) const = default;
  };
  struct Point {
    // How the filter was bound, so a rebind binds the same expressions the same way: a centre
    // and a radius (ST_DWithin), ST_MakeEnvelope's four numbers (ST_Within), or the box of a
    // geometry argument (`&&`).
    struct Slot {
      enum class Form : uint8_t { Radius, Envelope, OverlapBox };
      Form form = Form::Radius;
      GeoArg argument;
      std::optional<ValueExpr> metres;  // Radius only
      bool operator==(const Slot&) const = default;
    };
    engine::IndexId index;
    engine::PointFilter filter;
    std::optional<Slot> slot;  // kept when the argument or the radius reads a parameter
    bool operator==(const Point& other) const;
  };
  struct Geometry {
    struct Slot {
      GeoArg argument;
      std::optional<ValueExpr> metres;  // DWithin only
      bool operator==(const Slot&) const = default;
    };
    engine::IndexId index;
    SpatialOp op;
    engine::Geometry argument;
    double metres = 0;         // DWithin only
    std::optional<Slot> slot;  // kept when the argument or the distance reads a parameter
    bool operator==(const Geometry&) const = default;
  };
  struct Text {
    engine::IndexId index;
    std::string terms;
    engine::TextMode mode = engine::TextMode::Any;
    // The query's expression with its two flags, kept when it reads a parameter (never for the
    // typo-tolerant form, whose expansion is taken at prepare).
    std::optional<TsQuery> slot;
    KeptExpansion expansion = {};  // the typo-tolerant form's
    bool operator==(const Text&) const = default;
  };
  // A range over the external key; equality is [k, k].
  struct Key {
    KeyBound lower;
    KeyBound upper;
    std::vector<TypedSlot> slots;
    bool operator==(const Key&) const = default;
  };
  struct Or {
    std::vector<BoundPredicate> children;
    bool operator==(const Or&) const = default;
  };
  struct Not {
    Box<BoundPredicate> child;
    bool operator==(const Not&) const = default;
  };
  struct And {
    std::vector<BoundPredicate> children;
    bool operator==(const And&) const = default;
  };
  // Row ids computed while the statement is prepared (a semi-join).
  struct KeySet {
    std::vector<engine::EntityId> ids;
    bool operator==(const KeySet&) const = default;
  };

  // Tags in this order: Scalar 0, Point 1, Geometry 2, Text 3, Key 4, Or 5, Not 6, And 7,
  // KeySet 8.
  using Variant = std::variant<Scalar, Point, Geometry, Text, Key, Or, Not, And, KeySet>;
  Variant value;

  size_t tag() const { return value.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  // The tree's shape and values, for tests and EXPLAIN notes: Scalar(Eq(I64(5))),
  // Not(Key[...]), And[...].
  void debug(DebugFmt& f) const;
  bool operator==(const BoundPredicate&) const = default;
};

}  // namespace zorvial::lang
