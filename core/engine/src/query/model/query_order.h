// QueryOrder: the prepared order of a query, every index reference resolved and every query
// vector checked. Kinds keep their fixed order: EntityId, Scalar, ExactVector,
// ApproximateVector, Bm25, Driver, Distance, Score, Edge.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/query/model/driver_plan.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/score_expr.h"
#include "core/engine/src/query/model/score_plan.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

struct QueryOrder {
  struct EntityId {};
  struct Scalar {
    IndexDescriptor index;
    bool descending = false;
  };
  struct ExactVector {
    IndexDescriptor index;
    std::vector<float> query;
    double norm_sq = 0;  // the sum of the squared lanes, widened to f64
    VectorMetric metric = VectorMetric::Cosine;
  };
  struct ApproximateVector {
    IndexDescriptor index;
    uint64_t ef = 0;
    std::vector<float> query;
    double norm_sq = 0;
    VectorMetric metric = VectorMetric::Cosine;
  };
  struct Bm25 {
    TextQuery query;
    MergeSource merge;
  };
  struct Driver {
    DriverLocator locator;
  };
  struct Distance {
    IndexDescriptor index;  // the point index; ascending only
    double lon = 0;
    double lat = 0;
  };
  struct Score {
    ScoreExpr expression;
    bool descending = false;
    // The index of the expression's one exact vector distance leaf, when that leaf is the
    // whole expression: the walk an unfiltered query may be driven by.
    std::optional<IndexDescriptor> exact_vector;
    PreparedScore prepared;  // the expression as plan_score_expr planned it
  };
  struct Edge {
    std::string property;
    bool descending = false;
  };
  enum class Kind : uint8_t {
    EntityId,
    Scalar,
    ExactVector,
    ApproximateVector,
    Bm25,
    Driver,
    Distance,
    Score,
    Edge
  };

  std::variant<EntityId, Scalar, ExactVector, ApproximateVector, Bm25, Driver, Distance, Score,
               Edge>
      data;

  Kind kind() const { return static_cast<Kind>(data.index()); }
};

}  // namespace zorvial::engine
