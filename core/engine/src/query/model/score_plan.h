// PreparedScore: a query's ranking expression planned once, when the query is prepared, so that
// ranking a candidate touches only that candidate's postings, row and vector.
//
// plan_score_expr turns a ScoreExpr into a PreparedScore of exactly its shape, node for node
// and kind for kind (no folding, no reordering): every leaf's index is resolved against the
// query's collection, text queries are analysed and their statistics read, query vectors are
// checked. Leaves are planned depth first, left before right; the first failure met in that
// order is the one answered, and a right operand is never planned after its left one failed.
//
// Invariants of every PreparedScore that planning answers:
// (1) depth at most 32 (the root is depth 1) and at most 8 leaves;
// (2) every leaf's index belongs to the query's collection and is ready;
// (3) a Scalar leaf's index is a scalar index over an int, real or bool column;
// (4) a VectorDistance leaf's lanes are exactly the index's dimension, all finite, with a
//     nonzero squared norm under cosine;
// (5) a Distance leaf's index is a point index that check_point_descriptor accepts; its
//     centre is copied unchecked;
// (6) operators have their operands (two, or one for Negate) and leaves have none.
// After planning only the text leaves' merge sources change (mark_score_text_merges, once the
// driver is chosen); the tree is read-only for evaluation.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/score_expr.h"
#include "core/engine/src/query/reads/index_resolution.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

inline constexpr uint64_t kMaxScoreDepth = 32;
inline constexpr uint64_t kMaxScoreLeaves = 8;

struct PreparedScore {
  using Kind = ScoreExpr::Kind;

  Kind kind = Kind::Constant;
  double constant = 0.0;  // Constant, copied unchanged (NaN and infinities included)
  // Scalar: the scalar index; Distance: the point index. The whole descriptor, so that a row
  // value can be encoded the way the index encodes it.
  IndexDescriptor index;
  TextQuery text;           // TextMatchScore (the leaf's mode), TextQueryScore (Search)
  MergeSource merge;        // TextMatchScore, TextQueryScore
  ExactVectorQuery vector;  // VectorDistance
  // VectorDistance: whether the leaf answers the square root of the metric's distance.
  bool square_root = false;
  double lon = 0.0;  // Distance: the centre, in degrees
  double lat = 0.0;
  std::vector<PreparedScore> children;  // Add..Divide: left, right; Negate: its operand
};

// Plans `expression`, found at `depth` of the whole tree (1 for the root); `leaves` counts the
// leaves planned so far in the whole tree (0 for the root). Errors, in the order above:
// InvalidInput "score expression depth exceeds 32" (tested first at every node), "score
// expression has more than 8 leaves" (before the ninth leaf's index is looked at), "score
// expression operator needs its operands" (a malformed tree: an operator without exactly its
// operands, or a leaf with any), "unknown score expression kind", "unknown vector metric";
// Scalar: resolve_scalar_index's, then "score scalar requires an Int, Real or Bool scalar
// index"; TextMatchScore: "unknown text mode", then resolve_text_query's with the leaf's mode;
// TextQueryScore: resolve_text_query's in Search mode; VectorDistance: prepare_exact_vector's;
// Distance: resolve_point_index's. Catalog errors come back as their query errors.
[[nodiscard]] QResult<PreparedScore> plan_score_expr(Database& db, CollectionId collection,
                                                     const ScoreExpr& expression, uint64_t depth,
                                                     uint64_t& leaves);

// Sets every text leaf's merge source to what `mark` answers for its text query.
void mark_score_text_merges(PreparedScore& score,
                            const std::function<MergeSource(const TextQuery&)>& mark);

}  // namespace zorvial::engine
