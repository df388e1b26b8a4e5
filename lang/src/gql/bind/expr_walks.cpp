/*
 * Walks, splits and rewrites resolved expressions, with gql_expr_children as the one place that
 * says what lies below a node. expr_collect and expr_any recurse through it, and the lineage
 * translation relies on expr_collect to tell a constant from an expression that reads slots. A
 * child left out there would thus be missed by all of them. label_names stands apart: it reads the
 * catalog and can fail.
 */
#include "lang/src/gql/bind/expr_walks.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "lang/src/catalog/relation_names.h"

namespace zorvial::lang {
namespace {

void walks_push_all(const std::vector<GqlExpr>& items, std::vector<const GqlExpr*>& out) {
  // Stores addresses of the vector's own items, so the results hold only while that vector is
  // neither changed nor destroyed.
  for (const GqlExpr& item : items) out.push_back(&item);
}

}  // namespace

// The pointers borrow from `expr` and must not outlive it. Variants without a branch count as
// leaves and give an empty list; as there is no final else, a new variant with operands would
// compile and silently be treated as a leaf.
std::vector<const GqlExpr*> gql_expr_children(const GqlExpr& expr) {
  using E = GqlExpr;
  std::vector<const GqlExpr*> out;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, E::Compare> || std::is_same_v<V, E::And> ||
                      std::is_same_v<V, E::Or> || std::is_same_v<V, E::Arith> ||
                      std::is_same_v<V, E::Concat> || std::is_same_v<V, E::NullIf>) {
          out = {v.left.get(), v.right.get()};
        } else if constexpr (std::is_same_v<V, E::InExpr>) {
          out = {v.subject.get(), v.list.get()};
        } else if constexpr (std::is_same_v<V, E::Not> || std::is_same_v<V, E::Neg> ||
                             std::is_same_v<V, E::IsNull> || std::is_same_v<V, E::Cast>) {
          out = {v.operand.get()};
        } else if constexpr (std::is_same_v<V, E::GraphFn> ||
                             std::is_same_v<V, E::HorizontalAggregate>) {
          out = {v.arg.get()};
        } else if constexpr (std::is_same_v<V, E::InList>) {
          out.push_back(v.subject.get());
          walks_push_all(v.items, out);
        } else if constexpr (std::is_same_v<V, E::Case>) {
          // The operand and the ELSE are optional and are skipped when absent, so positions in the
          // result are not fixed: with one arm, the WHEN comes first or second.
          if (v.operand) out.push_back(v.operand->get());
          for (const auto& arm : v.arms) {
            out.push_back(&arm.first);
            out.push_back(&arm.second);
          }
          if (v.otherwise) out.push_back(v.otherwise->get());
        } else if constexpr (std::is_same_v<V, E::Coalesce> || std::is_same_v<V, E::ScalarFn>) {
          walks_push_all(v.args, out);
        } else if constexpr (std::is_same_v<V, E::ListLiteral>) {
          walks_push_all(v.items, out);
        } else if constexpr (std::is_same_v<V, E::Index>) {
          std::visit(
              [&](const auto& f) {
                using F = std::decay_t<decltype(f)>;
                // A text form has no child expressions although it reads a node slot, which is why
                // expr_collect handles it separately.
                if constexpr (std::is_same_v<F, SpatialForm> || std::is_same_v<F, DistanceForm>) {
                  out = {f.operand.get()};
                } else if constexpr (std::is_same_v<F, VectorForm>) {
                  out = {f.left.get(), f.right.get()};
                }
              },
              *v.form);
        }
      },
      expr.node);
  return out;
}

std::vector<const GqlExpr*> GqlExpr::children() const { return gql_expr_children(*this); }

// `slots` may already hold entries from earlier calls, and these are not repeated. Reading slots
// 0, 2 and 0 again into an empty list gives 0, 2.
void expr_collect(const GqlExpr& expr, std::vector<uint16_t>& slots) {
  auto note = [&](uint16_t slot) {
    if (std::find(slots.begin(), slots.end(), slot) == slots.end()) slots.push_back(slot);
  };
  if (const auto* s = expr.as<GqlExpr::Slot>()) return note(s->slot);
  if (const auto* f = expr.as<GqlExpr::FoldedElement>()) return note(f->slot);
  if (const auto* p = expr.as<GqlExpr::Property>()) return note(p->slot);
  if (const auto* e = expr.as<GqlExpr::EdgeProperty>()) return note(e->slot);
  if (const auto* index = expr.as<GqlExpr::Index>()) {
    // Without this branch the node slot of a text form would go unnoticed, and
    // lineage_translate_expr would take the form for a constant. Other index forms go on to their
    // children.
    if (const auto* text = std::get_if<TextForm>(index->form.get())) return note(text->node_slot);
  }
  for (const GqlExpr* child : gql_expr_children(expr)) expr_collect(*child, slots);
}

// Goes depth first and stops at the first accepted form, so `accept` may not see every form. An
// empty span gives false.
bool expr_any(std::span<const GqlExpr* const> exprs,
              const std::function<bool(const IndexForm&)>& accept) {
  for (const GqlExpr* expr : exprs) {
    if (const auto* index = expr->as<GqlExpr::Index>()) {
      if (accept(*index->form)) return true;
    }
    std::vector<const GqlExpr*> children = gql_expr_children(*expr);
    if (expr_any(children, accept)) return true;
  }
  return false;
}

void split_conjuncts(GqlExpr expr, std::vector<GqlExpr>& out) {
  // Only And nodes reached through other And nodes are opened: (a AND b) AND (c OR d) gives a, b,
  // c OR d. An And beneath an Or or a Not stays inside its conjunct.
  if (auto* conj = std::get_if<GqlExpr::And>(&expr.node)) {
    split_conjuncts(std::move(*conj->left), out);
    split_conjuncts(std::move(*conj->right), out);
    return;
  }
  out.push_back(std::move(expr));
}

std::optional<GqlExpr> conjoin(std::vector<GqlExpr> exprs) {
  if (exprs.empty()) return std::nullopt;
  GqlExpr acc = std::move(exprs.front());
  for (size_t index = 1; index < exprs.size(); ++index) {
    // Builds on the left: a, b, c becomes (a AND b) AND c. Splitting that again gives the same
    // sequence, provided no item was itself an And.
    acc = gql_and(std::move(acc), std::move(exprs[index]));
  }
  return acc;
}

std::optional<std::pair<GqlExpr, uint32_t>> lineage_translate_operand(
    std::span<const LineageRecord> records, const GqlExpr& expr) {
  // Finds the first record for the slot; a later one with the same slot is ignored.
  auto record_of = [&](uint16_t slot) -> const LineageRecord* {
    for (const LineageRecord& record : records) {
      if (record.slot == slot) return &record;
    }
    return nullptr;
  };
  if (const auto* s = expr.as<GqlExpr::Slot>()) {
    const LineageRecord* record = record_of(s->slot);
    if (!record) return std::nullopt;
    return std::pair{record->expr, record->lineage};
  }
  if (const auto* p = expr.as<GqlExpr::Property>()) {
    const LineageRecord* record = record_of(p->slot);
    if (!record) return std::nullopt;
    // A property can only be read from a slot, so the record must map to a plain Slot. If slot 4
    // is recorded as Slot 1, a property of slot 4 becomes the same property of slot 1; a record
    // holding a computed expression gives none.
    const auto* base = record->expr.as<GqlExpr::Slot>();
    if (!base) return std::nullopt;
    return std::pair{GqlExpr{GqlExpr::Property{p->name, base->slot}}, record->lineage};
  }
  return std::nullopt;
}

std::optional<GqlExpr> lineage_translate_expr(std::span<const LineageRecord> records,
                                              const GqlExpr& expr,
                                              std::optional<uint32_t>& shared) {
  if (expr.is<GqlExpr::Slot>() || expr.is<GqlExpr::Property>()) {
    auto translated = lineage_translate_operand(records, expr);
    if (!translated) return std::nullopt;
    // A caller can pass the same `shared` through several calls to demand one lineage: if the
    // first operand sets it to 3, an operand of lineage 5 is refused and `shared` stays 3.
    if (shared && *shared != translated->second) return std::nullopt;
    shared = translated->second;
    return std::move(translated->first);
  }
  std::vector<uint16_t> read;
  expr_collect(expr, read);
  // A compound expression that reads any slot is refused, even when each of its slots has a
  // record; only bare slots and properties are rewritten.
  if (read.empty()) return expr;
  return std::nullopt;
}

QlResult<std::vector<std::string>> label_names(std::span<const engine::CollectionId> labels,
                                               engine::Database& db) {
  std::vector<std::string> names;
  for (engine::CollectionId label : labels) {
    auto layout = engine::collection_layout(db, label);
    // One label that cannot be read discards the names gathered so far.
    if (!layout) return std::unexpected(sql_error_from_engine(std::move(layout.error())));
    names.push_back(std::move(layout->name));
  }
  return names;
}

}  // namespace zorvial::lang
