/*
 * Writes a resolved expression tree as text by walking it depth first and appending to the
 * caller's string. The central visitor picks a form by node type and calls itself for resolved
 * children, directly or through the helpers for lists, binary operators and index forms. The slot
 * table is handed down unchanged, since slot numbers get their names from it. Arguments that an
 * index form kept as written go to the syntax printers instead, which need no slots.
 */
#include "lang/src/gql/bind/gql_expr_text.h"

#include <string>
#include <string_view>
#include <type_traits>

#include "core/kernel/src/base/debug_fmt.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/print/gql_print.h"

namespace zorvial::lang {
namespace {

// These tables are indexed by the operator codes stored in the nodes, so the order of entries must
// follow the code order: Compare op 3 prints `<=`.
constexpr const char* kExprTextCompareOps[] = {"=", "<>", "<", "<=", ">", ">="};
constexpr const char* kExprTextArithOps[] = {"+", "-", "*", "/", "%", "^"};
constexpr const char* kExprTextVectorOps[] = {"<=>", "<->", "<#>"};

// A code past the end of its table prints as "?" instead of reading out of bounds: the comparison
// table has six entries, so code 6 gives "?".
template <class Table>
const char* expr_text_name(const Table& table, uint8_t code) {
  return code < std::size(table) ? table[code] : "?";
}

// A quote inside the text is doubled, so the literal's end stays unambiguous: it's becomes
// 'it''s'.
void expr_text_quoted(std::string_view text, std::string& out) {
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

// An empty list appends nothing, which leaves the caller's own brackets: `[]` for a list literal.
void expr_text_list(const std::vector<GqlExpr>& items, std::span<const Slot> slots,
                    std::string& out) {
  for (size_t index = 0; index < items.size(); ++index) {
    if (index > 0) out.append(", ");
    gql_expr_to_text(items[index], slots, out);
  }
}

// The parentheses are unconditional, so the text shows the tree's shape without precedence rules:
// a product under a sum prints as `(a + (b * c))`.
void expr_text_binary(const char* op, const GqlExpr& left, const GqlExpr& right,
                      std::span<const Slot> slots, std::string& out) {
  out.push_back('(');
  gql_expr_to_text(left, slots, out);
  out.push_back(' ');
  out.append(op);
  out.push_back(' ');
  gql_expr_to_text(right, slots, out);
  out.push_back(')');
}

void expr_text_literal(const engine::GqlValue& value, std::string& out) {
  using K = engine::GqlValue::Kind;
  switch (value.kind()) {
    case K::Null:
      out.append("NULL");
      return;
    case K::Bool:
      out.append(value.as_bool() ? "TRUE" : "FALSE");
      return;
    case K::Int:
      kernel::str_append(out, value.as_int());
      return;
    case K::Float:
      // A float is wrapped as a parsed number literal, marked as not an integer and without an
      // exact value, so that the syntax printer decides its spelling.
      write_literal(ValueExpr(ValueExpr::Num{value.as_float(), false, std::nullopt}), out);
      return;
    case K::Text:
      expr_text_quoted(value.as_text(), out);
      return;
    default:
      // Kinds without a literal form above are written in their debug form.
      out.append(kernel::debug_string(value));
      return;
  }
}

// Resolved operands are printed with the slot table, while the geometry, the distance and the text
// query are still parsed expressions and go through the printers for those.
void expr_text_index(const IndexForm& form, std::span<const Slot> slots, std::string& out) {
  std::visit(
      [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, TextForm>) {
          // The opening and the separator depend on the same flag and must stay paired. With bm25
          // set the result is `bm25(n.body, $1)`; otherwise it is `to_tsvector('simple', n.body)
          // @@ to_tsquery('simple', $1)`, where the single closing parenthesis below ends the
          // to_tsquery call.
          out.append(f.bm25 ? "bm25(" : "to_tsvector('simple', ");
          out.append(display_to_string(f.node_slot, slots));
          out.push_back('.');
          out.append(f.field);
          out.append(f.bm25 ? ", " : ") @@ to_tsquery('simple', ");
          operand_text(f.query.source, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<F, SpatialForm>) {
          out.append(expr_text_name(kSpatialOpNames, f.function));
          out.push_back('(');
          gql_expr_to_text(*f.operand, slots, out);
          out.append(", ");
          geo_arg_text(f.geometry, out);
          if (f.distance) {
            out.append(", ");
            operand_text(*f.distance, out);
          }
          out.push_back(')');
        } else if constexpr (std::is_same_v<F, DistanceForm>) {
          out.append("ST_DISTANCE(");
          gql_expr_to_text(*f.operand, slots, out);
          out.append(", ");
          geo_arg_text(f.geometry, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<F, VectorForm>) {
          expr_text_binary(expr_text_name(kExprTextVectorOps, f.op), *f.left, *f.right, slots, out);
        } else {
          // EfSearchSet holds no data, so a fixed phrase stands for it.
          out.append("SET LOCAL ef_search is set");
        }
      },
      form);
}

}  // namespace

// The branches end without a final else, so a node type added to GqlExpr::Node needs its own
// branch here; without one it would print as nothing.
void gql_expr_to_text(const GqlExpr& expr, std::span<const Slot> slots, std::string& out) {
  using E = GqlExpr;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, E::Literal>) {
          expr_text_literal(v.value, out);
        } else if constexpr (std::is_same_v<V, E::Param>) {
          out.push_back('$');
          // The node holds a zero-based index and the text counts from one, so index 0 prints as
          // `$1`.
          kernel::str_append(out, v.index + 1);
        } else if constexpr (std::is_same_v<V, E::Slot> || std::is_same_v<V, E::FoldedElement>) {
          // The element being folded prints under its list's name, just as the user wrote it
          // inside the aggregate.
          out.append(display_to_string(v.slot, slots));
        } else if constexpr (std::is_same_v<V, E::Property> || std::is_same_v<V, E::EdgeProperty>) {
          out.append(display_to_string(v.slot, slots));
          out.push_back('.');
          out.append(v.name);
        } else if constexpr (std::is_same_v<V, E::Compare>) {
          expr_text_binary(expr_text_name(kExprTextCompareOps, v.op), *v.left, *v.right, slots,
                           out);
        } else if constexpr (std::is_same_v<V, E::Not>) {
          out.append("(NOT ");
          gql_expr_to_text(*v.operand, slots, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, E::And>) {
          expr_text_binary("AND", *v.left, *v.right, slots, out);
        } else if constexpr (std::is_same_v<V, E::Or>) {
          expr_text_binary("OR", *v.left, *v.right, slots, out);
        } else if constexpr (std::is_same_v<V, E::Neg>) {
          out.append("(-");
          gql_expr_to_text(*v.operand, slots, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, E::Arith>) {
          expr_text_binary(expr_text_name(kExprTextArithOps, v.op), *v.left, *v.right, slots, out);
        } else if constexpr (std::is_same_v<V, E::Concat>) {
          expr_text_binary("||", *v.left, *v.right, slots, out);
        } else if constexpr (std::is_same_v<V, E::IsNull>) {
          out.push_back('(');
          gql_expr_to_text(*v.operand, slots, out);
          out.append(" IS NULL)");
        } else if constexpr (std::is_same_v<V, E::InList>) {
          // Two pairs of parentheses are opened, one for the whole test and one for the items, and
          // both are closed together after the list: `(x IN (1, 2))`.
          out.push_back('(');
          gql_expr_to_text(*v.subject, slots, out);
          out.append(" IN (");
          expr_text_list(v.items, slots, out);
          out.append("))");
        } else if constexpr (std::is_same_v<V, E::InExpr>) {
          // The right side is one expression that yields a list, so it gets no item parentheses of
          // its own: `(x IN $1)`.
          expr_text_binary("IN", *v.subject, *v.list, slots, out);
        } else if constexpr (std::is_same_v<V, E::Case>) {
          // CASE gets no outer parentheses because END already closes it. An absent operand gives
          // the form `CASE WHEN ... THEN ... END`, and an absent ELSE is left out of the text.
          out.append("CASE");
          if (v.operand) {
            out.push_back(' ');
            gql_expr_to_text(**v.operand, slots, out);
          }
          for (const auto& [when, then] : v.arms) {
            out.append(" WHEN ");
            gql_expr_to_text(when, slots, out);
            out.append(" THEN ");
            gql_expr_to_text(then, slots, out);
          }
          if (v.otherwise) {
            out.append(" ELSE ");
            // The first `*` opens the optional and the second the box, as for the CASE operand
            // above.
            gql_expr_to_text(**v.otherwise, slots, out);
          }
          out.append(" END");
        } else if constexpr (std::is_same_v<V, E::Cast>) {
          out.append("CAST(");
          gql_expr_to_text(*v.operand, slots, out);
          out.append(" AS ");
          out.append(expr_text_name(kGqlCastNames, v.target));
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, E::Coalesce>) {
          out.append("COALESCE(");
          expr_text_list(v.args, slots, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, E::NullIf>) {
          out.append("NULLIF(");
          gql_expr_to_text(*v.left, slots, out);
          out.append(", ");
          gql_expr_to_text(*v.right, slots, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, E::ScalarFn>) {
          out.append(expr_text_name(kGqlScalarNames, v.function));
          out.push_back('(');
          expr_text_list(v.args, slots, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, E::GraphFn>) {
          out.append(expr_text_name(kGqlPathNames, v.function));
          out.push_back('(');
          gql_expr_to_text(*v.arg, slots, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, E::ListLiteral>) {
          out.push_back('[');
          expr_text_list(v.items, slots, out);
          out.push_back(']');
        } else if constexpr (std::is_same_v<V, E::Index>) {
          expr_text_index(*v.form, slots, out);
        } else if constexpr (std::is_same_v<V, E::HorizontalAggregate>) {
          out.append(expr_text_name(kGqlAggregateNames, v.function));
          out.push_back('(');
          // DISTINCT is kept in the text because it changes what the aggregate folds.
          if (v.distinct) out.append("DISTINCT ");
          gql_expr_to_text(*v.arg, slots, out);
          out.push_back(')');
        }
      },
      expr.node);
}

void GqlExpr::to_text(std::span<const lang::Slot> slots, std::string& out) const {
  gql_expr_to_text(*this, slots, out);
}

std::string gql_expr_text(const GqlExpr& expr, std::span<const Slot> slots) {
  std::string out;
  gql_expr_to_text(expr, slots, out);
  return out;
}

}  // namespace zorvial::lang
