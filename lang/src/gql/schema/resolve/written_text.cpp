/*
 * Renders an unresolved expression tree as GQL text by walking it depth first and appending to one
 * string. written_text owns that string and written_append dispatches on the node type, calling
 * back into itself through written_list and written_binary for children. Operators are
 * parenthesized from the tree's shape, so the text shows the grouping without relying on
 * precedence. Index calls, EXISTS and unusual literals print as a debug form or a placeholder, so
 * the result is for reading and not in general for parsing again.
 */
#include "lang/src/gql/schema/resolve/written_text.h"

#include <charconv>
#include <type_traits>

#include "core/kernel/src/base/debug_fmt.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/gql/schema/gql_expr_text.h"

namespace zorvial::lang {
namespace {

// Declared ahead because the list and binary helpers recurse into it, and it calls them.
void written_append(const AstExpr& expr, std::string& out);

// Writes no brackets of its own, since callers differ in theirs; an empty list adds nothing.
void written_list(const std::vector<AstExpr>& items, std::string& out) {
  for (size_t index = 0; index < items.size(); ++index) {
    if (index > 0) out.append(", ");
    written_append(items[index], out);
  }
}

// The parentheses go around the application, not the operands, and nesting supplies the rest: a
// sum inside a comparison comes out as `((a + 1) < 3)`.
void written_binary(std::string_view op, const AstExpr& left, const AstExpr& right,
                    std::string& out) {
  out.push_back('(');
  written_append(left, out);
  out.push_back(' ');
  out.append(op);
  out.push_back(' ');
  written_append(right, out);
  out.push_back(')');
}

void written_literal(const ValueExpr& value, std::string& out) {
  if (std::holds_alternative<ValueExpr::Null>(value.value)) {
    out.append("NULL");
  } else if (const auto* b = std::get_if<ValueExpr::Bool>(&value.value)) {
    out.append(b->value ? "TRUE" : "FALSE");
  } else if (const auto* s = std::get_if<ValueExpr::Str>(&value.value)) {
    out.push_back('\'');
    for (char c : s->text) {
      // A quote inside the string is doubled, so the text it's is written 'it''s'.
      if (c == '\'') out.push_back('\'');
      out.push_back(c);
    }
    out.push_back('\'');
  } else if (const auto* num = std::get_if<ValueExpr::Num>(&value.value)) {
    // The exact form is preferred because a double cannot hold every large integer:
    // 9007199254740993 would come out as 9007199254740992.
    if (num->integer && num->exact) {
      if (num->exact->negative) out.push_back('-');
      kernel::str_append(out, num->exact->magnitude);
    } else if (num->integer) {
      // Fixed notation keeps a whole number free of an exponent. The largest finite double has 309
      // digits before the point, so 400 characters hold it with its sign.
      char buf[400];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, num->value, std::chars_format::fixed);
      out.append(buf, end);
    } else {
      // This form keeps a decimal point or an exponent, so the Float 3.0 is not mistaken for the
      // Int 3.
      append_gql_float(num->value, out);
    }
  } else {
    // Value kinds without a GQL spelling here fall back to their debug form.
    out.append(kernel::debug_string(value));
  }
}

void written_append(const AstExpr& expr, std::string& out) {
  using A = AstExpr;
  // The types are told apart at compile time, and the final else takes whatever is not listed. A
  // new AstExpr alternative would therefore compile and print as EXISTS until it is given a
  // branch.
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, A::Literal>) {
          written_literal(v.value, out);
        } else if constexpr (std::is_same_v<V, A::Param>) {
          out.push_back('$');
          kernel::str_append(out, v.index);
        } else if constexpr (std::is_same_v<V, A::Name>) {
          out.append(v.name);
        } else if constexpr (std::is_same_v<V, A::Property>) {
          out.append(v.variable);
          out.push_back('.');
          out.append(v.property);
        } else if constexpr (std::is_same_v<V, A::Compare>) {
          written_binary(compare_op_text(v.op), *v.left, *v.right, out);
        } else if constexpr (std::is_same_v<V, A::Not>) {
          out.append("(NOT ");
          written_append(*v.operand, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, A::And>) {
          written_binary("AND", *v.left, *v.right, out);
        } else if constexpr (std::is_same_v<V, A::Or>) {
          written_binary("OR", *v.left, *v.right, out);
        } else if constexpr (std::is_same_v<V, A::Neg>) {
          out.append("(-");
          written_append(*v.operand, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, A::Arith>) {
          written_binary(arith_op_text(v.op), *v.left, *v.right, out);
        } else if constexpr (std::is_same_v<V, A::Concat>) {
          written_binary("||", *v.left, *v.right, out);
        } else if constexpr (std::is_same_v<V, A::IsNull>) {
          out.push_back('(');
          written_append(*v.operand, out);
          out.append(v.negated ? " IS NOT NULL)" : " IS NULL)");
        } else if constexpr (std::is_same_v<V, A::InList>) {
          // The items get their own parentheses inside the outer pair, as in `(x IN (1, 2))`. The
          // In node below has a single right operand instead and prints as `(x IN y)`.
          out.push_back('(');
          written_append(*v.operand, out);
          out.append(v.negated ? " NOT IN (" : " IN (");
          written_list(v.items, out);
          out.append("))");
        } else if constexpr (std::is_same_v<V, A::In>) {
          written_binary(v.negated ? "NOT IN" : "IN", *v.operand, *v.right, out);
        } else if constexpr (std::is_same_v<V, A::Case>) {
          out.append("CASE");
          // The operand is present only in the simple form, `CASE x WHEN 1 THEN 'a' END`; the
          // searched form goes straight to WHEN. No outer parentheses are needed, as CASE and END
          // delimit the expression.
          if (v.operand) {
            out.push_back(' ');
            written_append(**v.operand, out);
          }
          for (const A::CaseBranch& branch : v.branches) {
            out.append(" WHEN ");
            written_append(*branch.when, out);
            out.append(" THEN ");
            written_append(*branch.then, out);
          }
          // A missing ELSE is left out rather than written as ELSE NULL, so the text keeps to what
          // the tree holds.
          if (v.otherwise) {
            out.append(" ELSE ");
            written_append(**v.otherwise, out);
          }
          out.append(" END");
        } else if constexpr (std::is_same_v<V, A::Cast>) {
          out.append("CAST(");
          written_append(*v.operand, out);
          out.append(" AS ");
          out.append(gql_cast_type_name(v.target));
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, A::Coalesce>) {
          out.append("COALESCE(");
          written_list(v.args, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, A::NullIf>) {
          out.append("NULLIF(");
          written_append(*v.first, out);
          out.append(", ");
          written_append(*v.second, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, A::ScalarCall>) {
          out.append(GqlScalarFn::name(v.fn));
          out.push_back('(');
          written_list(v.args, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, A::Aggregate>) {
          out.append(GqlAggregateFn::name(v.fn));
          out.push_back('(');
          if (v.distinct) out.append("DISTINCT ");
          // No argument stands for the star form, as in COUNT(*). Each branch writes its own
          // closing parenthesis.
          if (v.argument) {
            written_append(**v.argument, out);
            out.push_back(')');
          } else {
            out.append("*)");
          }
        } else if constexpr (std::is_same_v<V, A::PathCall>) {
          out.append(PathFn::name(v.fn));
          out.push_back('(');
          written_append(*v.argument, out);
          out.push_back(')');
        } else if constexpr (std::is_same_v<V, A::List>) {
          out.push_back('[');
          written_list(v.items, out);
          out.push_back(']');
        } else if constexpr (std::is_same_v<V, A::IndexCall>) {
          out.append(kernel::debug_string(*v.call));
        } else {
          // The body of the subquery is not rendered, so two different EXISTS expressions give the
          // same text.
          out.append("EXISTS { ... }");
        }
      },
      expr.value);
}

}  // namespace

// Starts from an empty buffer on each call, so the result depends on the expression alone.
std::string written_text(const AstExpr& expr) {
  std::string out;
  written_append(expr, out);
  return out;
}

}  // namespace zorvial::lang
