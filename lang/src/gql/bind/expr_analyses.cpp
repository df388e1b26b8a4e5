/*
 * Walks expression trees and statement lists to find what they mention, and takes WHERE conditions
 * apart. The expression walks rest on expr_children, which lists the direct subexpressions of a
 * node and treats an EXISTS as a leaf, so a walk that wants the names in a subquery has to enter
 * its body itself. Collectors append to a vector the caller owns. The expression pointers they
 * hand out lead into the tree they were given, which must stay in place while they are used.
 */
#include "lang/src/gql/bind/expr_analyses.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace zorvial::lang {
namespace {

void analyses_push_all(const std::vector<AstExpr>& items, std::vector<const AstExpr*>& out) {
  for (const AstExpr& item : items) out.push_back(&item);
}

void analyses_optional_names(const std::optional<AstExpr>& expr, std::vector<std::string>& out);

// Every Name and Property variable in walk order; an EXISTS contributes its body's names.
void analyses_expr_names(const AstExpr& expr, std::vector<std::string>& out) {
  if (const auto* name = expr.get_if<AstExpr::Name>()) {
    out.push_back(name->name);
    return;
  }
  if (const auto* property = expr.get_if<AstExpr::Property>()) {
    out.push_back(property->variable);
    return;
  }
  if (const auto* exists = expr.get_if<AstExpr::Exists>()) {
    // expr_children has nothing for an EXISTS, so without this branch the names in its body would
    // be lost. names_mentioned leads back here for the expressions inside, so nested subqueries
    // are followed too.
    names_mentioned(exists->statements, out);
    return;
  }
  for (const AstExpr* child : expr_children(expr)) analyses_expr_names(*child, out);
}

void analyses_optional_names(const std::optional<AstExpr>& expr, std::vector<std::string>& out) {
  if (expr) analyses_expr_names(*expr, out);
}

void analyses_element_names(const PatternElement& element, std::vector<std::string>& out) {
  if (const auto* node = std::get_if<NodePattern>(&element.value)) {
    if (node->variable) out.push_back(*node->variable);
    analyses_optional_names(node->where_, out);
  } else if (const auto* edge = std::get_if<EdgePattern>(&element.value)) {
    if (edge->variable) out.push_back(*edge->variable);
    analyses_optional_names(edge->where_, out);
    analyses_optional_names(edge->cost, out);
  } else {
    for (const PatternElement& inner : std::get<PatternElement::Group>(element.value).elements) {
      analyses_element_names(inner, out);
    }
  }
}

void analyses_collect_distinct(const AstExpr& expr, std::vector<const AstExpr*>& out,
                               bool want_aggregates) {
  const bool hit = want_aggregates ? expr.get_if<AstExpr::Aggregate>() != nullptr
                                   : expr.get_if<AstExpr::Exists>() != nullptr;
  // The walk stops at a hit, so a call nested inside a collected one is not reported separately.
  // Equal expressions are kept once, as the first one met: SUM(x) + SUM(x) yields one pointer.
  // Entries already in `out` on entry take part in the test, so one vector can gather over several
  // expressions.
  if (hit) {
    for (const AstExpr* seen : out) {
      if (ast_expr_eq(*seen, expr)) return;
    }
    out.push_back(&expr);
    return;
  }
  for (const AstExpr* child : expr_children(expr)) {
    analyses_collect_distinct(*child, out, want_aggregates);
  }
}

}  // namespace

std::vector<const AstExpr*> expr_children(const AstExpr& expr) {
  using A = AstExpr;
  std::vector<const AstExpr*> out;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // A kind without a branch here still compiles and counts as a leaf, so a new kind with
        // subexpressions needs its own branch, or the walks built on this function silently pass
        // over what is below it.
        if constexpr (std::is_same_v<V, A::Compare> || std::is_same_v<V, A::And> ||
                      std::is_same_v<V, A::Or> || std::is_same_v<V, A::Arith> ||
                      std::is_same_v<V, A::Concat>) {
          out = {v.left.get(), v.right.get()};
        } else if constexpr (std::is_same_v<V, A::In>) {
          out = {v.operand.get(), v.right.get()};
        } else if constexpr (std::is_same_v<V, A::NullIf>) {
          out = {v.first.get(), v.second.get()};
        } else if constexpr (std::is_same_v<V, A::Not> || std::is_same_v<V, A::Neg> ||
                             std::is_same_v<V, A::IsNull> || std::is_same_v<V, A::Cast>) {
          out = {v.operand.get()};
        } else if constexpr (std::is_same_v<V, A::PathCall>) {
          out = {v.argument.get()};
        } else if constexpr (std::is_same_v<V, A::InList>) {
          out.push_back(v.operand.get());
          analyses_push_all(v.items, out);
        } else if constexpr (std::is_same_v<V, A::Case>) {
          if (v.operand) out.push_back(v.operand->get());
          for (const A::CaseBranch& branch : v.branches) {
            out.push_back(branch.when.get());
            out.push_back(branch.then.get());
          }
          if (v.otherwise) out.push_back(v.otherwise->get());
        } else if constexpr (std::is_same_v<V, A::Coalesce> || std::is_same_v<V, A::ScalarCall>) {
          analyses_push_all(v.args, out);
        } else if constexpr (std::is_same_v<V, A::List>) {
          analyses_push_all(v.items, out);
        } else if constexpr (std::is_same_v<V, A::Aggregate>) {
          if (v.argument) out.push_back(v.argument->get());
        } else if constexpr (std::is_same_v<V, A::IndexCall>) {
          std::visit(
              [&](const auto& call) {
                using C = std::decay_t<decltype(call)>;
                if constexpr (std::is_same_v<C, SearchCall::VectorDistance>) {
                  out = {call.left.get(), call.right.get()};
                } else {
                  out = {call.property.get()};
                }
              },
              v.call->value);
        }
      },
      expr.value);
  return out;
}

// An aggregate inside an EXISTS body does not count, because expr_children stops at the EXISTS.
bool expr_contains_aggregate(const AstExpr& expr) {
  if (expr.get_if<AstExpr::Aggregate>()) return true;
  for (const AstExpr* child : expr_children(expr)) {
    if (expr_contains_aggregate(*child)) return true;
  }
  return false;
}

// An EXISTS deeper down counts as well, such as one under NOT or in a CASE branch.
bool expr_contains_exists(const AstExpr& expr) {
  if (expr.get_if<AstExpr::Exists>()) return true;
  for (const AstExpr* child : expr_children(expr)) {
    if (expr_contains_exists(*child)) return true;
  }
  return false;
}

// Unlike names_mentioned, this adds a name only if the vector does not hold it yet, and it does
// not look into an EXISTS body.
void collect_variable_names(const AstExpr& expr, std::vector<std::string>& names) {
  auto note = [&](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  if (const auto* name = expr.get_if<AstExpr::Name>()) return note(name->name);
  if (const auto* property = expr.get_if<AstExpr::Property>()) return note(property->variable);
  for (const AstExpr* child : expr_children(expr)) collect_variable_names(*child, names);
}

void collect_aggregates(const AstExpr& expr, std::vector<const AstExpr*>& calls) {
  analyses_collect_distinct(expr, calls, true);
}

void collect_exists(const AstExpr& expr, std::vector<const AstExpr*>& subqueries) {
  analyses_collect_distinct(expr, subqueries, false);
}

// Names are appended with repeats, in walk order. A MATCH gives both the variables its patterns
// declare and those its conditions use; LET and FOR give what their expressions read, not the
// names they bind; a CALL gives its import list alone. Other statement kinds add nothing.
void names_mentioned(const std::vector<GqlStatement>& statements, std::vector<std::string>& names) {
  for (const GqlStatement& statement : statements) {
    if (const auto* match = statement.get_if<GqlStatement::Match>()) {
      for (const PathPattern& pattern : match->patterns) {
        if (pattern.variable) names.push_back(*pattern.variable);
        for (const PatternElement& element : pattern.elements) {
          analyses_element_names(element, names);
        }
      }
      analyses_optional_names(match->where_, names);
    } else if (const auto* let = statement.get_if<GqlStatement::Let>()) {
      for (const LetBinding& binding : let->bindings) analyses_expr_names(binding.value, names);
    } else if (const auto* filter = statement.get_if<GqlStatement::Filter>()) {
      analyses_expr_names(filter->condition, names);
    } else if (const auto* each = statement.get_if<GqlStatement::For>()) {
      analyses_expr_names(each->list, names);
    } else if (const auto* call = statement.get_if<GqlStatement::Call>()) {
      names.insert(names.end(), call->imports.begin(), call->imports.end());
    }
  }
}

bool element_has_exists(const PatternElement& element) {
  auto holds = [](const std::optional<AstExpr>& expr) {
    return expr && expr_contains_exists(*expr);
  };
  if (const auto* node = std::get_if<NodePattern>(&element.value)) return holds(node->where_);
  if (const auto* edge = std::get_if<EdgePattern>(&element.value)) {
    return holds(edge->where_) || holds(edge->cost);
  }
  const auto& group = std::get<PatternElement::Group>(element.value);
  return std::any_of(group.elements.begin(), group.elements.end(),
                     [](const PatternElement& inner) { return element_has_exists(inner); });
}

// Only AND nodes reached from the root through other ANDs are opened: a AND (b AND c) gives a, b,
// c, while an OR stays whole even with ANDs inside it. The order of the conditions is kept.
void split_ast_conjuncts(AstExpr expr, std::vector<AstExpr>& out) {
  if (auto* conj = expr.get_if<AstExpr::And>()) {
    split_ast_conjuncts(std::move(*conj->left), out);
    split_ast_conjuncts(std::move(*conj->right), out);
    return;
  }
  out.push_back(std::move(expr));
}

std::optional<AstExpr> join_conjuncts(std::vector<AstExpr> conjuncts) {
  if (conjuncts.empty()) return std::nullopt;
  AstExpr acc = std::move(conjuncts.front());
  for (size_t index = 1; index < conjuncts.size(); ++index) {
    // Builds from the left: a, b, c become (a AND b) AND c, which split_ast_conjuncts takes apart
    // in the same order.
    acc = AstExpr(
        AstExpr::And{Box<AstExpr>(std::move(acc)), Box<AstExpr>(std::move(conjuncts[index]))});
  }
  return acc;
}

// Conjuncts holding an EXISTS are appended to `lifted` and the rest stay in `where`: x AND EXISTS
// { ... } AND y leaves x AND y. When all of them are lifted, `where` ends up empty.
QlResult<void> lift_exists_conjuncts(std::optional<AstExpr>& where, bool restricted,
                                     std::vector<AstExpr>& lifted) {
  if (!where) return {};
  // Without an EXISTS the condition stays exactly as it was, its AND nesting included, even when
  // `restricted` is set.
  if (!expr_contains_exists(*where)) return {};
  // Moving out of an optional leaves it engaged, so the reset is what empties it. On the error
  // below, `where` stays empty and `lifted` is untouched.
  AstExpr taken = std::move(*where);
  where.reset();
  if (restricted) {
    return std::unexpected(QlError::unsupported(
        "EXISTS { ... } in the WHERE of an element inside a quantifier, of a quantified edge, "
        "or of a selective (ANY, ANY SHORTEST, ANY CHEAPEST) path pattern, or in a COST: that "
        "predicate runs during the path search, once per search state, where a subquery per "
        "state is bounded by no budget line; write the test in the MATCH's WHERE or in a "
        "FILTER after the MATCH"));
  }
  std::vector<AstExpr> conjuncts;
  split_ast_conjuncts(std::move(taken), conjuncts);
  std::vector<AstExpr> kept;
  for (AstExpr& conjunct : conjuncts) {
    // The test covers the whole conjunct, so p OR EXISTS { ... } is lifted in one piece;
    // separating the sides of an OR would change its meaning.
    if (expr_contains_exists(conjunct)) {
      lifted.push_back(std::move(conjunct));
    } else {
      kept.push_back(std::move(conjunct));
    }
  }
  where = join_conjuncts(std::move(kept));
  return {};
}

}  // namespace zorvial::lang
