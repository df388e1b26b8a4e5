// The prepared filters of a query: what preparation made of each filter of the caller's query,
// with every index reference resolved to its descriptor and every scalar predicate encoded
// into index key bytes.
//
// QueryFilter kinds keep their fixed order: Scalar, Alias, JsonEq, Traversal, Point, Geometry,
// Text, Key, Boolean. A filter's position in the prepared query's list is the position of the
// caller's filter it came from.
//
// Invariants: (1) an Alias names a Scalar filter over the same index, never another Alias;
// (2) a Key filter's predicate is Range or Empty; (3) a BooleanSet::Complement's child is a
// Point, Text or Ids leaf; (4) a BooleanSet::Ids list is strictly ascending, of the query's
// collection, without sequence 0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/query/model/key_range.h"
#include "core/engine/src/query/sets/membership_set.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

// How strongly a predicate asks to drive a walk, lower first: 0 Empty and Eq, 1 Range,
// 2 IsNull and IsMissing.
uint8_t driving_preference(const ScalarKeyPredicate& predicate);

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

// Where a text filter, a BM25 order or a text score leaf takes its term merge from: the
// driver's merge when the driver walks the same text query (built from the filter at
// `position`, or from the BM25 order), else a merge of its own.
struct MergeSource {
  enum class Kind : uint8_t { Own, DriverFilter, DriverOrder };
  Kind kind = Kind::Own;
  uint64_t position = 0;  // DriverFilter only
  bool operator==(const MergeSource&) const = default;
};

// The walk settings of a traversal filter, copied unchanged from the caller's filter; the
// graph traversal driver checks and reads them. direction: 0 outgoing, 1 incoming, 2 both.
struct TraversalSettings {
  std::optional<EdgeTypeId> edge_type;  // absent: every edge type
  EntityId start;
  GraphContextId context;
  uint64_t min_hops = 0;
  uint64_t max_hops = 0;
  uint64_t max_visited = 0;
  uint64_t max_edge_work = 0;
  uint64_t max_results = 0;
  uint8_t include_start = 0;
  uint8_t direction = 0;
};

// A literal of an edge condition, kinds in their fixed order.
struct EdgeLiteral {
  enum class Kind : uint8_t { None, Bool, Int, Real, Text };
  Kind kind = Kind::None;
  bool boolean = false;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};

// A condition on a crossed edge's property; `comparison` is the graph driver's code.
struct EdgeCondition {
  std::string property;
  EdgeLiteral literal;
  uint8_t comparison = 0;
};

// A prepared traversal node predicate: a scalar Eq or Range over any collection's scalar
// index, or a point filter over a point index. An Eq is answered by probing its posting per
// reached node; every other predicate is set-backed: its membership set is built before the
// search (`state`, Unbuilt at preparation) and the search answers from it. An Eq's state stays
// Ineligible.
struct NodePredicate {
  struct Scalar {
    IndexDescriptor index;
    ScalarKeyPredicate predicate;
  };
  struct Point {
    IndexDescriptor index;
    PointFilter filter;
  };
  std::variant<Scalar, Point> data;
  MembershipState state = MembershipState::ineligible();

  // The set-backed predicate of `data`, its state Unbuilt, or the probed Eq, Ineligible.
  static NodePredicate of(std::variant<Scalar, Point> data);
  bool set_backed() const;
  // The index the predicate reads; the collection it applies to is the index's.
  const IndexDescriptor& index() const;
};

// The compiled tree of a boolean filter. Children are owned; a Complement's child and an Ids
// list are shared immutable values, so copying a tree is cheap.
struct BooleanSet {
  struct Text {
    TextQuery query;  // never a phrase
  };
  struct Scalar {
    IndexDescriptor index;
    ScalarKeyPredicate predicate;  // Range, Empty or Eq
  };
  struct Point {
    PointFilter filter;
    IndexDescriptor index;
  };
  struct Key {
    ScalarKeyPredicate range;  // over the external key's bytes: Range or Empty
    CollectionId collection;
  };
  struct Ids {
    std::shared_ptr<const std::vector<uint64_t>> sequences;
  };
  struct Union {
    std::vector<BooleanSet> children;
  };
  struct Intersection {
    std::vector<BooleanSet> children;
  };
  struct Complement {
    std::shared_ptr<const BooleanSet> child;
  };
  enum class Kind : uint8_t { Text, Scalar, Point, Key, Ids, Union, Intersection, Complement };

  std::variant<Text, Scalar, Point, Key, Ids, Union, Intersection, Complement> node;

  Kind kind() const { return static_cast<Kind>(node.index()); }
  // The leaves under the node: a Complement chain counts the node below it, a Union or an
  // Intersection the sum of its children's, any other node 1.
  uint64_t leaf_count() const;
  // Whether the set comes from index postings: false for Ids, for a Union when some child is
  // not, for an Intersection when no child is; true for every other node.
  bool is_posting_backed() const;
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
    IndexDescriptor index;
    ScalarKeyPredicate predicate;
    // Set for an equality that execution tests by probing the posting (index, key, sequence).
    bool probe = false;
  };
  struct Alias {
    uint64_t position = 0;  // the filter this one was folded into
  };
  struct JsonEq {
    std::string field;
    JsonValue value;
  };
  struct Traversal {
    TraversalSettings settings;
    std::vector<EdgeCondition> edge_conditions;
    std::vector<NodePredicate> node_predicates;
    uint64_t position = 0;  // its own position in the filter list
  };
  struct Point {
    PointFilter filter;
    IndexDescriptor index;
  };
  struct Geometry {
    IndexDescriptor index;
    GeometryPredicate predicate;
  };
  struct Text {
    TextQuery query;
    MergeSource merge;
  };
  struct Key {
    ScalarKeyPredicate range;  // over external keys: Range or Empty
  };
  struct Boolean {
    BooleanSet set;
    const char* label = "set";  // "set", "union", "intersection" or "complement"
  };

  static QueryFilter scalar(IndexDescriptor index, ScalarKeyPredicate predicate) {
    return QueryFilter(Scalar{std::move(index), std::move(predicate), false});
  }
  static QueryFilter alias(uint64_t position) { return QueryFilter(Alias{position}); }
  static QueryFilter point(PointFilter filter, IndexDescriptor index) {
    return QueryFilter(Point{filter, std::move(index)});
  }
  template <class T>
  explicit QueryFilter(T data) : data_(std::move(data)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  // REQUIRES: the matching kind.
  const Scalar& as_scalar() const { return get<Scalar>("Scalar"); }
  Scalar& as_scalar() { return get<Scalar>("Scalar"); }
  const Alias& as_alias() const { return get<Alias>("Alias"); }
  const JsonEq& as_json_eq() const { return get<JsonEq>("JsonEq"); }
  const Traversal& as_traversal() const { return get<Traversal>("Traversal"); }
  Traversal& as_traversal() { return get<Traversal>("Traversal"); }
  const Point& as_point() const { return get<Point>("Point"); }
  const Geometry& as_geometry() const { return get<Geometry>("Geometry"); }
  const Text& as_text() const { return get<Text>("Text"); }
  Text& as_text() { return get<Text>("Text"); }
  const Key& as_key() const { return get<Key>("Key"); }
  const Boolean& as_boolean() const { return get<Boolean>("Boolean"); }
  Boolean& as_boolean() { return get<Boolean>("Boolean"); }

 private:
  using Data = std::variant<Scalar, Alias, JsonEq, Traversal, Point, Geometry, Text, Key, Boolean>;
  template <class T>
  const T& get(const char* name) const {
    const T* p = std::get_if<T>(&data_);
    ZV_ASSERT(p != nullptr, "query filter is of kind ", name);
    return *p;
  }
  template <class T>
  T& get(const char* name) {
    T* p = std::get_if<T>(&data_);
    ZV_ASSERT(p != nullptr, "query filter is of kind ", name);
    return *p;
  }
  Data data_;
};

}  // namespace zorvial::engine
