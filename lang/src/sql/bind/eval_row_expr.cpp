#include "lang/src/sql/bind/eval_row_expr.h"

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lang/src/base/row_arg.h"
#include "lang/src/functions/geometry_accessors.h"
#include "lang/src/functions/text_func_eval.h"
#include "lang/src/sql/bind/date_time_eval.h"

namespace zorvial::lang {

namespace {

using Node = CompiledRowExpr;

// Evaluates one node: children left to right, depth first, the first error returned at once.
// A null child (Missing or Null) makes the node Null; a two-child node evaluates both children
// before it looks, and a Str node stops at its first null argument unless it is concat, which
// is handed its nulls. The tree's depth is the parser's bound, so the recursion is bounded.
class RowEvaluator {
 public:
  explicit RowEvaluator(std::span<const RowValue> columns) : columns_(columns) {}

  QlResult<RowValue> eval(const Node& node) {
    return std::visit([&](const auto& kind) { return eval_node(kind); }, node.value);
  }

 private:
  // The node's value from its one argument, or Null when the argument is null.
  template <typename Apply>
  QlResult<RowValue> unary(const Node& arg, Apply&& apply) {
    const RowValue value = ZV_TRY(eval(arg));
    if (value.is_null()) return RowValue::null();
    return apply(value);
  }

  // Both children evaluated, then Null when either is null.
  template <typename Apply>
  QlResult<RowValue> binary(const Node& left, const Node& right, Apply&& apply) {
    const RowValue a = ZV_TRY(eval(left));
    const RowValue b = ZV_TRY(eval(right));
    if (a.is_null() || b.is_null()) return RowValue::null();
    return apply(a, b);
  }

  QlResult<RowValue> eval_node(const Node::Column& node) {
    if (node.position >= columns_.size()) return RowValue::missing();
    return columns_[node.position];
  }
  QlResult<RowValue> eval_node(const Node::Lit& node) { return node.value; }
  QlResult<RowValue> eval_node(const Node::Micros& node) { return RowValue::integer(node.micros); }
  QlResult<RowValue> eval_node(const Node::Extract& node) {
    return unary(*node.arg, [&](const RowValue& t) { return eval_extract(node.unit, t); });
  }
  QlResult<RowValue> eval_node(const Node::Trunc& node) {
    return unary(*node.arg, [&](const RowValue& t) { return eval_trunc(node.unit, t); });
  }
  QlResult<RowValue> eval_node(const Node::Age& node) {
    return binary(*node.left, *node.right, eval_age);
  }
  QlResult<RowValue> eval_node(const Node::ToChar& node) {
    return unary(*node.arg, [&](const RowValue& t) { return eval_to_char(t, node.format); });
  }
  QlResult<RowValue> eval_node(const Node::ToTimestamp& node) {
    return unary(*node.arg, eval_to_timestamp);
  }
  QlResult<RowValue> eval_node(const Node::ToDate& node) { return unary(*node.arg, eval_to_date); }
  QlResult<RowValue> eval_node(const Node::CastDate& node) {
    return unary(*node.arg, eval_to_date);
  }
  QlResult<RowValue> eval_node(const Node::CastText& node) {
    return unary(*node.arg, [](const RowValue& value) -> QlResult<RowValue> {
      return RowValue::text(ZV_TRY(row_text_arg(value, "::text")));
    });
  }
  QlResult<RowValue> eval_node(const Node::IsoText& node) {
    // The column's own answer: a row without the member leaves it out, as for every kind.
    const RowValue value = ZV_TRY(eval(*node.arg));
    if (value.kind() == RowValue::Kind::Missing) return value;
    if (value.is_null()) return RowValue::null();
    return eval_timestamp_text(node.date_only, value);
  }
  QlResult<RowValue> eval_node(const Node::Str& node) {
    std::vector<RowValue> arguments;
    arguments.reserve(node.args.size());
    for (const Node& arg : node.args) {
      RowValue value = ZV_TRY(eval(arg));
      if (value.is_null() && node.func != StrFunc::Concat) return RowValue::null();
      arguments.push_back(std::move(value));
    }
    return eval_text_func(node.func, arguments);
  }
  QlResult<RowValue> eval_node(const Node::Add& node) {
    return binary(*node.left, *node.right, eval_row_add);
  }
  QlResult<RowValue> eval_node(const Node::Sub& node) {
    return binary(*node.left, *node.right, eval_row_sub);
  }
  QlResult<RowValue> eval_node(const Node::Days& node) { return unary(*node.arg, eval_days); }
  QlResult<RowValue> eval_node(const Node::Whole& node) {
    return unary(*node.arg, [&](const RowValue& value) { return eval_whole(value, node.subject); });
  }
  QlResult<RowValue> eval_node(const Node::Concat& node) {
    return binary(*node.left, *node.right,
                  [](const RowValue& a, const RowValue& b) -> QlResult<RowValue> {
                    std::string joined = ZV_TRY(row_text_arg(a, "||"));
                    joined.append(ZV_TRY(row_text_arg(b, "||")));
                    return RowValue::text(std::move(joined));
                  });
  }
  QlResult<RowValue> eval_node(const Node::Geo& node) {
    return unary(*node.arg, [&](const RowValue& value) -> QlResult<RowValue> {
      const engine::Geometry geometry = ZV_TRY(row_geometry_arg(value, node.func));
      return eval_geo_func(node.func, geometry);
    });
  }

  std::span<const RowValue> columns_;
};

}  // namespace

QlResult<RowValue> eval_row_expr(const CompiledRowExpr& expr, std::span<const RowValue> columns) {
  return RowEvaluator(columns).eval(expr);
}

}  // namespace zorvial::lang
