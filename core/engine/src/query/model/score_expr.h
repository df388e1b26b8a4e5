// ScoreExpr: the ranking expression of a ranked query (the tree a score order ranks by), and
// the three walks over it that the planner, the work-shape summary, the ranking executors, the
// page assembly and the plan explanation use. Evaluating the expression is the rankers' job.
//
// Node kinds (their numbers are the expression's fixed kind codes):
//   0 Constant          a number
//   1 Scalar            a numeric scalar column, read through its scalar index `index`
//   2 TextMatchScore    the text score of a text match
//   3 TextQueryScore    the text score of a bounded text query
//   4 VectorDistance    a vector distance
//   5 Distance          geodesic metres from one centre, through its point index `index`
//   6..9 Add, Subtract, Multiply, Divide   two children, left then right
//   10 Negate           one child
// Text-score leaves carry their match (its index and its mode in the flag byte), the caller's
// query text and a sharing mode and reference, which bind_score_text_leaves sets so that a
// leaf may share the statement's text filter's work. A VectorDistance leaf carries its metric
// and query lanes, and may ask for the square root of its distance (the Euclidean distance of
// SquaredL2); a Distance leaf carries its centre. Nothing is checked here: plan_score_expr
// (rank/score_plan.h) resolves and checks the whole tree.
//
// The walks visit depth first, left child before right, over an explicit stack; the two
// predicates stop at the first leaf that answers true.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/index/text/kept_search_expansion.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/query/model/driver_plan.h"

namespace zorvial::engine {

// The match of a text-score leaf, or of the statement's text filter.
struct ScoreTextMatch {
  IndexId index;
  uint8_t flags = 0;               // the match flag byte
  std::vector<std::string> terms;  // in the match's order
  // The row column that holds the authoritative text, when the score is verified against it.
  std::optional<std::string> row_column;
};

struct ScoreExpr {
  enum class Kind : uint8_t {
    Constant = 0,
    Scalar = 1,
    TextMatchScore = 2,
    TextQueryScore = 3,
    VectorDistance = 4,
    Distance = 5,
    Add = 6,
    Subtract = 7,
    Multiply = 8,
    Divide = 9,
    Negate = 10,
  };

  Kind kind = Kind::Constant;
  double constant = 0.0;  // Constant
  // Scalar: the column's scalar index; VectorDistance: its exact vector index; Distance: its
  // point index.
  IndexId index;
  ScoreTextMatch text;        // TextMatchScore, TextQueryScore
  std::string query_text;     // TextMatchScore, TextQueryScore: analysed when planned
  uint64_t sharing_mode = 0;  // TextMatchScore, TextQueryScore
  uint64_t sharing_reference = 0;
  VectorMetric metric = VectorMetric::Cosine;  // VectorDistance
  std::vector<float> vector;                   // VectorDistance: the query lanes
  bool square_root = false;                    // VectorDistance: the distance's square root
  double lon = 0.0;                            // Distance: the centre, in degrees
  double lat = 0.0;
  std::vector<ScoreExpr> children;  // Add..Divide: left, right; Negate: its operand
  // TextMatchScore in Search mode and TextQueryScore: the expansion the statement's prepare
  // made (FilterSpec::Text's).
  std::shared_ptr<const KeptSearchExpansion> kept = nullptr;
};

// True when some Scalar leaf reads through `index`.
bool score_expr_uses_scalar_index(const ScoreExpr& expression, IndexId index);

// True when ranking needs some candidate's row record under `driver`: a Scalar leaf unless the
// driver is a Scalar walk of the leaf's own index (the walk carries the value); a
// TextMatchScore leaf whose match names a row column; a Distance leaf unless the driver is a
// Spatial or Nearest walk of the leaf's own point index (the walk carries the distance).
// Constants, TextQueryScore and VectorDistance leaves never read rows.
bool score_expr_reads_rows(const ScoreExpr& expression, const CandidateDriver& driver);

// Sets every text-score leaf's sharing: (mode, reference) when `allow` holds and the leaf's
// match has the filter's index, flag byte and terms (equal in number and byte for byte, in
// order), otherwise (2, reference). Other leaves are left unchanged.
void bind_score_text_leaves(ScoreExpr& expression, const ScoreTextMatch& filter, uint64_t mode,
                            uint64_t reference, bool allow);

}  // namespace zorvial::engine
