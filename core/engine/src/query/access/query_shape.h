// The shape tests of a prepared query: how its driver's walk relates to its order and what
// each page must read. Query driving computes them before ranking; ranking, the plan
// explanation and the planner of grouped aggregation read them. They read the prepared query
// only and never change it; all but resume_score are answered the same on every page.
//
// The walk direction itself is order_walk_direction (walk_order.h).
#pragma once

#include <cstdint>
#include <variant>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// The four flags of work_shape, one byte each.
inline constexpr uint32_t kShapeRowsRead = 1u << 0;          // every winner's row is read
inline constexpr uint32_t kShapeOrderRidesScalar = 1u << 8;  // a Scalar walk delivers the order
inline constexpr uint32_t kShapeDriverKeyOrder = 1u << 16;   // the driver's external key order
inline constexpr uint32_t kShapeCrossedEdgeRead = 1u << 24;  // a crossed edge's property is read

// Whether one ranking walk is the final answer for the rest of the query's row limit, so the
// winners beyond a page may be kept for the next pages: nothing projected, the order neither
// by a crossed edge nor approximate, no @edge. column, and a walk that does not deliver the
// order (order_walk_direction kNotDelivered).
bool walk_is_final(const PreparedQuery& query);

// Whether the query orders by, or projects, a property of the edge a traversal crossed.
bool reads_crossed_edge(const PreparedQuery& query);

// Whether a text filter verifies its match against the row's own text.
bool text_filter_checks_row(const QueryFilter::Text& text);

// The four flags above (byte 0 rows read, 1 order rides the scalar walk, 2 driver key order,
// 3 crossed edge read), each byte 0 or 1.
uint32_t work_shape(const PreparedQuery& query);

// Whether a Scalar driver must walk its range backwards: the order is Scalar over the
// driver's index, descending (exactly when order_walk_direction is kKeyOrderBackwards).
bool order_rides_scalar_driver(const PreparedQuery& query);

// Where an exact-vector ordered query's next page resumes.
struct ResumeScore {
  struct FirstPage {};
  struct Score {
    double score = 0;
    uint64_t sequence = 0;
    CollectionId collection;
  };
  struct NoScore {
    uint64_t sequence = 0;
    CollectionId collection;
  };
  std::variant<FirstPage, Score, NoScore> data;
};

// From the page state's resume key: FirstPage before any page was returned; Score {the
// distance, the row} after a page that ended on a Distance rank key; NoScore {the row} after
// one that ended on a Missing key.
// Errors: Corrupt "vector page cursor is not a score" for a resume key of any other kind.
[[nodiscard]] Result<ResumeScore> resume_score(const PreparedQuery& query);

}  // namespace zorvial::engine
