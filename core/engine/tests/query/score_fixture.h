// The verbs the score planning and evaluation tests share: ScoreExpr builders, and the query
// fixture's collection with a second one ("flags": a bool and an int column, both indexed)
// and an index of "places" that was never built.
#pragma once

#include <string>
#include <vector>

#include "core/engine/src/query/model/score_plan.h"
#include "core/engine/tests/query/query_fixture.h"

namespace zorvial::engine::testing {

inline ScoreExpr score_num(double value) {
  ScoreExpr e;
  e.kind = ScoreExpr::Kind::Constant;
  e.constant = value;
  return e;
}
inline ScoreExpr score_scalar(IndexId index) {
  ScoreExpr e;
  e.kind = ScoreExpr::Kind::Scalar;
  e.index = index;
  return e;
}
// The index goes into e.text.index here, not into e.index as in the scalar, vector and distance
// builders, and the mode is stored as the raw flags byte.
inline ScoreExpr score_bm25(IndexId index, std::string text, TextMode mode = TextMode::Any) {
  ScoreExpr e;
  e.kind = ScoreExpr::Kind::TextMatchScore;
  e.text.index = index;
  e.text.flags = static_cast<uint8_t>(mode);
  e.query_text = std::move(text);
  return e;
}
// Reuses the BM25 builder for the text fields with the mode fixed to Search, then overwrites the
// kind, which score_bm25 has set to TextMatchScore.
inline ScoreExpr score_search(IndexId index, std::string text) {
  ScoreExpr e = score_bm25(index, std::move(text), TextMode::Search);
  e.kind = ScoreExpr::Kind::TextQueryScore;
  return e;
}
inline ScoreExpr score_vector(IndexId index, std::vector<float> lanes,
                              VectorMetric metric = VectorMetric::SquaredL2) {
  ScoreExpr e;
  e.kind = ScoreExpr::Kind::VectorDistance;
  e.index = index;
  e.metric = metric;
  e.vector = std::move(lanes);
  return e;
}
inline ScoreExpr score_distance(IndexId index, double lon, double lat) {
  ScoreExpr e;
  e.kind = ScoreExpr::Kind::Distance;
  e.index = index;
  e.lon = lon;
  e.lat = lat;
  return e;
}
// Operands keep their order as children; their number is not checked against the kind.
inline ScoreExpr score_op(ScoreExpr::Kind kind, std::vector<ScoreExpr> operands) {
  ScoreExpr e;
  e.kind = kind;
  e.children = std::move(operands);
  return e;
}

class ScoreFixture : public QueryFixture {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the unready index below is created on its places_
    // collection.
    QueryFixture::SetUp();
    flags_ =
        create("flags", {LayoutField{"on", Kind{Kind::Bool}}, LayoutField{"n", Kind{Kind::Int}},
                         LayoutField{"r", Kind{Kind::Real}}});
    on_ = built(scalar_request(flags_, "on_idx", "on", Kind{Kind::Bool}));
    n_ = built(scalar_request(flags_, "n_idx", "n", Kind{Kind::Int}));
    // The real column r is indexed too, beside the bool and the int.
    r_ = built(scalar_request(flags_, "r_idx", "r", Kind{Kind::Real}));
    // Calls create_index directly instead of going through built(), which leaves this index
    // declared but not ready.
    auto unready = create_index(db(), scalar_request(places_, "b_unready", "b", Kind{Kind::Int}));
    EXPECT_TRUE(unready) << unready.error().display();
    commit();
    // A refused creation is reported by the EXPECT above and leaves a default id here, so set-up
    // still runs to its end.
    unready_ = unready ? *unready : IndexId{};
  }

  QResult<PreparedScore> plan(const ScoreExpr& e, CollectionId collection) {
    // A fresh counter for each call, so one plan's leaves do not count towards the next.
    uint64_t leaves = 0;
    return plan_score_expr(db(), collection, e, 1, leaves);
  }
  QResult<PreparedScore> plan(const ScoreExpr& e) { return plan(e, places_); }

  CollectionId flags_;
  IndexId on_, n_, r_, unready_;
};

}  // namespace zorvial::engine::testing
