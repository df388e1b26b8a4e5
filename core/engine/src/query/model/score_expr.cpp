/*
 * Answers questions about a score tree's leaves and sets the sharing fields of its text leaves,
 * all through one walk, any_leaf. Each caller passes a callback that looks at one leaf; operators
 * only lead the walk to their children.
 */
#include "core/engine/src/query/model/score_expr.h"

namespace zorvial::engine {

namespace {

using K = ScoreExpr::Kind;
using DK = CandidateDriverKind;

// Visits the nodes depth first, left child first, until `leaf` answers true for a leaf;
// answers whether it did. Works for const and mutable trees alike.
template <class Expr, class Leaf>
bool any_leaf(Expr& root, Leaf&& leaf) {
  std::vector<Expr*> pending{&root};
  while (!pending.empty()) {
    Expr* node = pending.back();
    pending.pop_back();
    // A leaf is told by having no children, not by its kind, so the callbacks test the kind
    // themselves.
    if (node->children.empty()) {
      if (leaf(*node)) return true;
      continue;
    }
    // Children go on in reverse because the stack pops the last one first: for Subtract(a, b), b
    // is pushed, then a, and a is visited first.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
      pending.push_back(&*child);
  }
  return false;
}

// Kind and index must both match; a walk of the right kind over another index does not count.
bool drives_by(const CandidateDriver& driver, std::initializer_list<DK> kinds, IndexId index) {
  for (DK kind : kinds)
    if (driver.kind == kind && driver.value == index.value) return true;
  return false;
}

}  // namespace

bool score_expr_uses_scalar_index(const ScoreExpr& expression, IndexId index) {
  return any_leaf(expression, [&](const ScoreExpr& leaf) {
    return leaf.kind == K::Scalar && leaf.index == index;
  });
}

bool score_expr_reads_rows(const ScoreExpr& expression, const CandidateDriver& driver) {
  return any_leaf(expression, [&](const ScoreExpr& leaf) {
    switch (leaf.kind) {
      case K::Scalar:
        return !drives_by(driver, {DK::Scalar}, leaf.index);
      case K::TextMatchScore:
        return leaf.text.row_column.has_value();
      case K::Distance:
        return !drives_by(driver, {DK::Spatial, DK::Nearest}, leaf.index);
      default:
        return false;
    }
  });
}

void bind_score_text_leaves(ScoreExpr& expression, const ScoreTextMatch& filter, uint64_t mode,
                            uint64_t reference, bool allow) {
  // The callback answers false on each path so that the walk reaches every leaf; true would stop
  // it at the first text leaf. The walk's own answer is not used.
  any_leaf(expression, [&](ScoreExpr& leaf) {
    if (leaf.kind != K::TextMatchScore && leaf.kind != K::TextQueryScore) return false;
    const bool same_match = leaf.text.index == filter.index && leaf.text.flags == filter.flags &&
                            leaf.text.terms == filter.terms;
    leaf.sharing_mode = allow && same_match ? mode : 2;
    leaf.sharing_reference = reference;
    return false;
  });
}

}  // namespace zorvial::engine
