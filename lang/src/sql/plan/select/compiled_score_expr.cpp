/*
 * Compares score trees and finds a node by its depth-first position, the number by which a
 * ScoreSlot names the node a rebind overwrites.
 */
#include "lang/src/sql/plan/select/compiled_score_expr.h"

namespace zorvial::lang {

bool same_score_expr(const engine::ScoreExpr& a, const engine::ScoreExpr& b) {
  if (a.kind != b.kind || a.constant != b.constant || a.index != b.index ||
      a.text.index != b.text.index || a.text.flags != b.text.flags ||
      a.text.terms != b.text.terms || a.text.row_column != b.text.row_column ||
      a.query_text != b.query_text || a.sharing_mode != b.sharing_mode ||
      a.sharing_reference != b.sharing_reference || a.metric != b.metric || a.vector != b.vector ||
      a.square_root != b.square_root || a.lon != b.lon || a.lat != b.lat ||
      a.children.size() != b.children.size())
    return false;
  // The child counts are equal by now, so one index serves both lists; operand order counts, so `a
  // + b` differs from `b + a`.
  for (size_t child = 0; child < a.children.size(); ++child)
    if (!same_score_expr(a.children[child], b.children[child])) return false;
  return true;
}

uint32_t CompiledScoreExpr::node_count(const engine::ScoreExpr& expression) {
  uint32_t count = 1;
  for (const engine::ScoreExpr& child : expression.children) count += node_count(child);
  return count;
}

engine::ScoreExpr* CompiledScoreExpr::node_at(uint32_t position) {
  engine::ScoreExpr* node = &expression;
  // Descend: at each node, position 0 is the node itself; otherwise skip whole subtrees.
  while (position > 0) {
    // In Add(Multiply(x, y), z), position 4 becomes 3, skipping Multiply's three nodes leaves 0,
    // and that is z.
    --position;
    engine::ScoreExpr* next = nullptr;
    for (engine::ScoreExpr& child : node->children) {
      const uint32_t size = node_count(child);
      if (position < size) {
        next = &child;
        break;
      }
      position -= size;
    }
    // The position lies beyond this subtree's last node.
    if (next == nullptr) return nullptr;
    node = next;
  }
  return node;
}

bool CompiledScoreExpr::operator==(const CompiledScoreExpr& other) const {
  return slots == other.slots && same_score_expr(expression, other.expression);
}

}  // namespace zorvial::lang
