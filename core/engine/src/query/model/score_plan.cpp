/*
 * Plans a score tree by recursion: plan_score_expr checks a node's depth, kind and operand count,
 * then either has plan_leaf resolve the leaf's data or plans the operands in order. One leaf
 * counter is passed by reference through the recursion, so its limit holds for the tree and not
 * per branch. mark_score_text_merges is a later pass over the finished plan.
 */
#include "core/engine/src/query/model/score_plan.h"

#include <utility>

namespace zorvial::engine {

namespace {

using K = ScoreExpr::Kind;

// Relies on the numbering of the kinds: leaves are 0 to 5 and operators start at 6. A leaf kind
// numbered after Distance would be taken for an operator.
bool is_leaf(K kind) { return kind <= K::Distance; }

// The number of operands a node of `kind` has.
size_t operand_count(K kind) {
  if (is_leaf(kind)) return 0;
  return kind == K::Negate ? 1 : 2;
}

// The leaf's own data, resolved; `out.kind` is set.
QResult<void> plan_leaf(Database& db, CollectionId collection, const ScoreExpr& leaf,
                        PreparedScore& out) {
  switch (leaf.kind) {
    case K::Constant:
      out.constant = leaf.constant;
      return {};
    case K::Scalar: {
      out.index = ZV_TRY(resolve_scalar_index(db, collection, leaf.index));
      // The column's kind is known only from the resolved descriptor, so this test has to follow
      // the lookup.
      const Kind::Code code = out.index.kind.code;
      if (code != Kind::Int && code != Kind::Real && code != Kind::Bool)
        return std::unexpected(
            Error::invalid_input("score scalar requires an Int, Real or Bool scalar index"));
      return {};
    }
    case K::TextMatchScore: {
      // Must precede the cast to TextMode below, which would otherwise carry an unknown flag byte
      // into the query.
      if (leaf.text.flags > static_cast<uint8_t>(TextMode::Search))
        return std::unexpected(Error::invalid_input("unknown text mode"));
      out.text =
          ZV_TRY(resolve_text_query(db, collection, leaf.text.index, leaf.query_text,
                                    static_cast<TextMode>(leaf.text.flags), leaf.kept.get()));
      return {};
    }
    case K::TextQueryScore:
      // The leaf's flag byte is not read here; the mode is fixed to Search.
      out.text = ZV_TRY(resolve_text_query(db, collection, leaf.text.index, leaf.query_text,
                                           TextMode::Search, leaf.kept.get()));
      return {};
    case K::VectorDistance:
      if (leaf.metric > VectorMetric::NegativeDot)
        return std::unexpected(Error::invalid_input("unknown vector metric"));
      out.vector =
          ZV_TRY(prepare_exact_vector(db, collection, leaf.index, leaf.vector, leaf.metric));
      out.square_root = leaf.square_root;
      return {};
    case K::Distance:
      out.index = ZV_TRY(resolve_point_index(db, collection, leaf.index));
      out.lon = leaf.lon;
      out.lat = leaf.lat;
      return {};
    default:
      return std::unexpected(Error::invalid_input("unknown score expression kind"));
  }
}

}  // namespace

QResult<PreparedScore> plan_score_expr(Database& db, CollectionId collection,
                                       const ScoreExpr& expression, uint64_t depth,
                                       uint64_t& leaves) {
  // Tested before anything else, so a too deep tree ends the recursion at depth 33 whatever it
  // holds there.
  if (depth > kMaxScoreDepth)
    return std::unexpected(Error::invalid_input("score expression depth exceeds 32"));
  // Has to come before operand_count, which answers 2 for a kind past Negate.
  if (expression.kind > K::Negate)
    return std::unexpected(Error::invalid_input("unknown score expression kind"));
  if (expression.children.size() != operand_count(expression.kind))
    return std::unexpected(Error::invalid_input("score expression operator needs its operands"));
  PreparedScore out;
  out.kind = expression.kind;
  if (is_leaf(expression.kind)) {
    // The leaf is counted before the comparison: with 8 already planned, the next one makes 9 and
    // is refused before its index is resolved.
    if (++leaves > kMaxScoreLeaves)
      return std::unexpected(Error::invalid_input("score expression has more than 8 leaves"));
    ZV_TRY(plan_leaf(db, collection, expression, out));
    return out;
  }
  out.children.reserve(expression.children.size());
  for (const ScoreExpr& operand : expression.children)
    out.children.push_back(ZV_TRY(plan_score_expr(db, collection, operand, depth + 1, leaves)));
  return out;
}

// Recurses without a depth test of its own; a planned tree is at most 32 deep.
void mark_score_text_merges(PreparedScore& score,
                            const std::function<MergeSource(const TextQuery&)>& mark) {
  if (score.kind == K::TextMatchScore || score.kind == K::TextQueryScore)
    score.merge = mark(score.text);
  for (PreparedScore& operand : score.children) mark_score_text_merges(operand, mark);
}

}  // namespace zorvial::engine
