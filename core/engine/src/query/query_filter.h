// The prepared filters of a query, as far as query preparation's posting probes read them.
//
// QueryFilter kinds keep their fixed order: Scalar, Alias, JsonEq, Traversal, Point, Geometry,
// Text, Key, Boolean. Scalar, Alias and Point carry their data here; the other kinds are
// known only by their kind until the filters that build them exist.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "engine/index/scalar/key/scalar_key.h"
#include "engine/lib/geometry.h"
#include "engine/lib/ids.h"
#include "engine/query/key_range.h"
#include "kernel/base/panic.h"

namespace zorvial::engine {

// What a scalar filter knows of its index.
struct ScalarIndexRef {
  IndexId index;
  ScalarKind kind = ScalarKind::Text;
  CollectionId collection;
};

// A point filter in degrees and metres: a box (west > east crosses the antimeridian) or a
// circle around a centre.
struct PointFilter {
  enum class Kind : uint8_t { Bbox, Radius };
  Kind kind = Kind::Bbox;
  double west = 0, east = 0, south = 0, north = 0;  // Bbox
  double metres = 0, lon = 0, lat = 0;              // Radius

  static PointFilter bbox(double west, double east, double south, double north) {
    return {Kind::Bbox, west, east, south, north, 0, 0, 0};
  }
  static PointFilter radius(double metres, double lon, double lat) {
    return {Kind::Radius, 0, 0, 0, 0, metres, lon, lat};
  }
};

// A geometry filter's test of a row geometry g against the query geometry q: Intersects
// (g meets q), Within (g within q), Contains (q within g), DWithin (g within `metres` of q),
// Overlaps (the f32 boxes of g and q overlap).
struct GeometryPredicate {
  enum class Kind : uint8_t { Intersects, Within, Contains, DWithin, Overlaps };
  Kind kind = Kind::Intersects;
  Geometry geometry;
  double metres = 0;  // DWithin only

  static GeometryPredicate of(Kind kind, Geometry geometry) {
    return {kind, std::move(geometry), 0};
  }
  static GeometryPredicate dwithin(Geometry geometry, double metres) {
    return {Kind::DWithin, std::move(geometry), metres};
  }
};

class QueryFilter {
 public:
  enum class Kind : uint8_t {
    Scalar,
    Alias,
    JsonEq,
    Traversal,
    Point,
    Geometry,
    Text,
    Key,
    Boolean
  };

  struct Scalar {
    ScalarIndexRef index;
    ScalarKeyPredicate predicate;
    bool probe = false;
  };
  struct Alias {
    uint64_t position = 0;  // the filter this one was folded into
  };
  struct Point {
    PointFilter filter;
    IndexId index;
  };

  static QueryFilter scalar(ScalarIndexRef index, ScalarKeyPredicate predicate) {
    return QueryFilter(Kind::Scalar, Scalar{index, std::move(predicate), false});
  }
  static QueryFilter alias(uint64_t position) { return QueryFilter(Kind::Alias, Alias{position}); }
  static QueryFilter point(PointFilter filter, IndexId index) {
    return QueryFilter(Kind::Point, Point{filter, index});
  }
  // A filter of a kind whose data this layer does not read.
  static QueryFilter of_kind(Kind kind) { return QueryFilter(kind, std::monostate{}); }

  Kind kind() const { return kind_; }
  // REQUIRES: the matching kind.
  const Scalar& as_scalar() const { return get<Scalar>("Scalar"); }
  const Alias& as_alias() const { return get<Alias>("Alias"); }
  const Point& as_point() const { return get<Point>("Point"); }

 private:
  using Data = std::variant<std::monostate, Scalar, Alias, Point>;
  QueryFilter(Kind kind, Data data) : kind_(kind), data_(std::move(data)) {}
  template <class T>
  const T& get(const char* name) const {
    const T* p = std::get_if<T>(&data_);
    ZV_ASSERT(p != nullptr, "query filter is of kind ", name);
    return *p;
  }
  Kind kind_;
  Data data_;
};

}  // namespace zorvial::engine
