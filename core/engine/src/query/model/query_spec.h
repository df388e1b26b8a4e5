// This folder: the query model that every later stage of the query engine reads.
//   query_spec.h (this file): the caller's query; prepared_query.h: its prepared form, with the
//     execution state it carries; query_filter.h, query_order.h: the prepared filters and orders;
//     driver_plan.h: the driver plans with their summaries;
//   candidate.h: what a walk yields; page_state.h: what a query carries between pages;
//     traversal_nodes.h: the rows a traversal reached;
//   key_range.h: key ranges and scalar key predicates; scalar_predicate.h: the scalar predicates a
//     query states, with their encoding into scalar index keys;
//   rank_key.h: the rank keys with the one order of winners; score_expr.h: the ranking expression
//     with its walks (row reads, scalar index use, text-leaf sharing); score_plan.h: its planning;
//   spatial filter preparation: geometry_cover.h, geometry filter covers and the cell ranges of a
//     box; point_cover.h, point covers; ring_ranges.h and ring_search.h, the Hilbert range
//     arithmetic and the state of the nearest ring walk; spatial_residual.h, the residual spatial
//     tests of rows.
//
// QuerySpec: the caller's description of one engine query over one collection (filters, an
// order, a projection, a limit and a driver request), as the SQL plan builders, the UPDATE and
// DELETE passes, the GQL seed step and the C interface's cursors hand it to prepare_query.
//
// The spec borrows its filter list and projection from the caller for the length of the
// prepare_query call; the prepared query keeps copies of whatever it needs. Index references
// are IndexId values, checked by preparation; nothing here is checked on construction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/index/text/kept_search_expansion.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/scalar_predicate.h"
#include "core/engine/src/query/model/score_expr.h"

namespace zorvial::engine {

// One filter of a query, kinds in their fixed order. Key bounds hold the external key's bytes.
struct FilterSpec {
  struct Scalar {
    IndexId index;
    ScalarFilter filter;
  };
  struct JsonEq {
    std::string field;
    JsonValue value;
  };
  struct Traversal {
    TraversalSettings settings;
    std::vector<EdgeCondition> edge_conditions;
    std::vector<FilterSpec> node_predicates;  // at most 64
  };
  struct Point {
    IndexId index;
    PointFilter filter;
  };
  struct Geometry {
    IndexId index;
    GeometryPredicate predicate;
  };
  struct Text {
    IndexId index;
    std::string text;
    TextMode mode = TextMode::Any;
    // Search: the expansion the statement's prepare made, taken when it serves the run.
    std::shared_ptr<const KeptSearchExpansion> kept = nullptr;
  };
  struct Key {
    KeyBound lower;
    KeyBound upper;
  };
  struct Set {
    std::vector<EntityId> ids;  // a semi-join list
  };
  struct Union {
    std::vector<FilterSpec> children;
  };
  struct Intersection {
    std::vector<FilterSpec> children;
  };
  struct Complement {
    std::vector<FilterSpec> child;  // exactly one
  };
  enum class Kind : uint8_t {
    Scalar,
    JsonEq,
    Traversal,
    Point,
    Geometry,
    Text,
    Key,
    Set,
    Union,
    Intersection,
    Complement
  };

  std::variant<Scalar, JsonEq, Traversal, Point, Geometry, Text, Key, Set, Union, Intersection,
               Complement>
      data;

  Kind kind() const { return static_cast<Kind>(data.index()); }

  static FilterSpec scalar(IndexId index, ScalarFilter filter) {
    return {Scalar{index, std::move(filter)}};
  }
  static FilterSpec json_eq(std::string field, JsonValue value) {
    return {JsonEq{std::move(field), std::move(value)}};
  }
  static FilterSpec point(IndexId index, PointFilter filter) { return {Point{index, filter}}; }
  static FilterSpec geometry(IndexId index, GeometryPredicate predicate) {
    return {Geometry{index, std::move(predicate)}};
  }
  static FilterSpec text(IndexId index, std::string text, TextMode mode,
                         std::shared_ptr<const KeptSearchExpansion> kept = nullptr) {
    return {Text{index, std::move(text), mode, std::move(kept)}};
  }
  static FilterSpec key(KeyBound lower, KeyBound upper) {
    return {Key{std::move(lower), std::move(upper)}};
  }
  static FilterSpec set(std::vector<EntityId> ids) { return {Set{std::move(ids)}}; }
  static FilterSpec complement(FilterSpec child) {
    return {Complement{std::vector<FilterSpec>{std::move(child)}}};
  }
};

// The order of a query, kinds in their fixed order. `descending` is the kind's one-byte option
// where it has one; metric is the VectorMetric code, 0 cosine, 1 squared L2, 2 negative dot,
// turned into the VectorMetric when the query is prepared.
struct OrderSpec {
  struct EntityId {};
  struct Scalar {
    IndexId index;
    uint8_t descending = 0;
  };
  struct ExactVector {
    IndexId index;
    std::vector<float> query;
    uint8_t metric = 0;
  };
  struct ApproximateVector {
    IndexId index;
    uint64_t ef = 0;
    std::vector<float> query;
    uint8_t metric = 0;
  };
  struct Bm25 {
    IndexId index;
    std::string text;
    TextMode mode = TextMode::Any;
    std::shared_ptr<const KeptSearchExpansion> kept = nullptr;  // as FilterSpec::Text's
  };
  struct Driver {};
  struct Distance {
    IndexId index;
    double lon = 0;
    double lat = 0;
    uint8_t descending = 0;
  };
  struct Edge {
    std::string property;
    uint8_t descending = 0;
  };
  struct Score {
    ScoreExpr expression;
    uint8_t descending = 0;
  };
  enum class Kind : uint8_t {
    EntityId,
    Scalar,
    ExactVector,
    ApproximateVector,
    Bm25,
    Driver,
    Distance,
    Edge,
    Score
  };

  std::variant<EntityId, Scalar, ExactVector, ApproximateVector, Bm25, Driver, Distance, Edge,
               Score>
      data;

  Kind kind() const { return static_cast<Kind>(data.index()); }
};

// Which driver the caller asks for: Auto lets driver choice decide; Entities scans the
// collection in entity-id order; Filter drives by the filter at `position`; Order by the
// order; Keys by the key filter (or every external key).
struct DriverRequest {
  enum class Kind : uint8_t { Auto, Entities, Filter, Order, Keys };
  Kind kind = Kind::Auto;
  uint64_t position = 0;  // Filter only

  static DriverRequest automatic() { return {}; }
  static DriverRequest entities() { return {Kind::Entities, 0}; }
  static DriverRequest filter(uint64_t position) { return {Kind::Filter, position}; }
  static DriverRequest order() { return {Kind::Order, 0}; }
  static DriverRequest keys() { return {Kind::Keys, 0}; }
};

struct QuerySpec {
  std::optional<uint64_t> limit;  // the rows the caller will take; absent: no limit
  DriverRequest driver;
  OrderSpec order{OrderSpec::EntityId{}};
  std::span<const FilterSpec> filters;                     // at most 64
  std::optional<std::span<const std::string>> projection;  // field names
  CollectionId collection;
};

}  // namespace zorvial::engine
