// Ranking expressions and the ORDER BY key.
//
// A SELECT orders its rows by ONE key: a column, a nearest walk from a point, a vector distance,
// a BM25 text score, or arithmetic over such leaves and numbers (`OrderExpr`, the form the
// compiler plans). `RankingExpr` is the expression as parsed, before ORDER BY classifies it; the
// select list parses one for a computed ranking value and keeps only its position.
//
// Invariant (1): every node knows its operator height, the number of operator nodes (+, -, *, /,
// unary minus and the distance operators) on its deepest path; the parser refuses an operator
// that would make it more than kMaxOperatorChain, so copying, printing and releasing a tree
// recurse a bounded depth however long the text is.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "lang/src/base/ql_error.h"
#include "lang/src/syntax/sql/box.h"
#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/geo_arg.h"
#include "lang/src/syntax/sql/row_expr.h"
#include "lang/src/syntax/sql/text_spatial.h"

namespace zorvial::lang {

// 0 Cosine `<=>`, 1 L2 `<->`, 2 NegativeDot `<#>`.
enum class DistanceOp : uint8_t { Cosine, L2, NegativeDot };

void debug_distance_op(DebugFmt& f, DistanceOp op);

struct OrderExpr;

// Whether T (without cv and reference) is one of the alternatives of the variant V.
template <class T, class V>
inline constexpr bool kIsAlternativeOf = false;
template <class T, class... Alternatives>
inline constexpr bool kIsAlternativeOf<T, std::variant<Alternatives...>> =
    (std::is_same_v<std::remove_cvref_t<T>, Alternatives> || ...);

struct RankingExpr {
  struct Num {
    double value;
    bool operator==(const Num&) const = default;
  };
  struct Str {
    std::string text;
    bool operator==(const Str&) const = default;
  };
  struct Param {
    uint64_t index;
    bool operator==(const Param&) const = default;
  };
  struct Column {
    std::string name;
    bool operator==(const Column&) const = default;
  };
  struct Geo {
    GeoArg arg;
    bool operator==(const Geo&) const = default;
  };
  struct Bm25 {
    std::string column;
    TsQuery query;
    bool operator==(const Bm25&) const = default;
  };
  struct SearchScore {
    bool operator==(const SearchScore&) const = default;
  };
  struct StDistance {
    std::string column;
    PointArg point;
    bool operator==(const StDistance&) const = default;
  };
  struct Distance {
    DistanceOp op;
    std::string column;
    Box<RankingExpr> right;
    bool operator==(const Distance&) const = default;
  };
  struct Add {
    Box<RankingExpr> left;
    Box<RankingExpr> right;
    bool operator==(const Add&) const = default;
  };
  struct Sub {
    Box<RankingExpr> left;
    Box<RankingExpr> right;
    bool operator==(const Sub&) const = default;
  };
  struct Mul {
    Box<RankingExpr> left;
    Box<RankingExpr> right;
    bool operator==(const Mul&) const = default;
  };
  struct Div {
    Box<RankingExpr> left;
    Box<RankingExpr> right;
    bool operator==(const Div&) const = default;
  };
  struct Neg {
    Box<RankingExpr> operand;
    bool operator==(const Neg&) const = default;
  };

  // Tags 0 to 13 in this order.
  using Variant = std::variant<Num, Str, Param, Column, Geo, Bm25, SearchScore, StDistance,
                               Distance, Add, Sub, Mul, Div, Neg>;
  Variant value;
  uint32_t height = 0;  // invariant (1)

  template <class T>
  requires kIsAlternativeOf<T, Variant> RankingExpr(T&& alternative)  // NOLINT: implicit by design
      : value(std::forward<T>(alternative)) {
    height = computed_height();
  }

  // The height of this node from its children's: leaves 0, operators one more than their
  // deepest operand.
  uint32_t computed_height() const;

  size_t tag() const { return value.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  // The consumed expression in the compiler's form, or the unsupported error of its first leaf
  // (left before right) that is no ranking leaf.
  static QlResult<OrderExpr> to_order_expr(RankingExpr expr);

  void debug(DebugFmt& f) const;
  bool operator==(const RankingExpr& other) const { return value == other.value; }
};

// The right operand of a vector distance the compiler plans: a vector literal's text or a
// parameter number.
struct VectorOperand {
  struct Literal {
    std::string text;
    bool operator==(const Literal&) const = default;
  };
  struct Param {
    uint64_t index;
    bool operator==(const Param&) const = default;
  };
  std::variant<Literal, Param> value;

  void debug(DebugFmt& f) const;
  bool operator==(const VectorOperand&) const = default;
};

// A general ranking expression in the form the compiler plans: RankingExpr without strings,
// bare parameters and geometries, and with a distance only to a vector.
struct OrderExpr {
  using Num = RankingExpr::Num;
  using Column = RankingExpr::Column;
  using Bm25 = RankingExpr::Bm25;
  using SearchScore = RankingExpr::SearchScore;
  using StDistance = RankingExpr::StDistance;  // geodesic metres
  struct Distance {
    DistanceOp op;
    std::string column;
    VectorOperand right;
    bool operator==(const Distance&) const = default;
  };
  struct Add {
    Box<OrderExpr> left;
    Box<OrderExpr> right;
    bool operator==(const Add&) const = default;
  };
  struct Sub {
    Box<OrderExpr> left;
    Box<OrderExpr> right;
    bool operator==(const Sub&) const = default;
  };
  struct Mul {
    Box<OrderExpr> left;
    Box<OrderExpr> right;
    bool operator==(const Mul&) const = default;
  };
  struct Div {
    Box<OrderExpr> left;
    Box<OrderExpr> right;
    bool operator==(const Div&) const = default;
  };
  struct Neg {
    Box<OrderExpr> operand;
    bool operator==(const Neg&) const = default;
  };

  using Variant =
      std::variant<Num, Column, Bm25, SearchScore, Distance, StDistance, Add, Sub, Mul, Div, Neg>;
  Variant value;

  template <class T>
  requires kIsAlternativeOf<T, Variant> OrderExpr(T&& alternative)  // NOLINT: implicit by design
      : value(std::forward<T>(alternative)) {}

  size_t tag() const { return value.index(); }
  void debug(DebugFmt& f) const;
  bool operator==(const OrderExpr&) const = default;
};

// The one ORDER BY key.
struct OrderKey {
  struct Column {
    bool descending;
    std::string column;
    bool operator==(const Column&) const = default;
  };
  // ORDER BY col <-> point: the nearest walk from one centre.
  struct Nearest {
    DistanceOp op;  // always L2
    bool descending;
    PointArg point;
    std::string column;
    bool operator==(const Nearest&) const = default;
  };
  struct Vector {
    DistanceOp op;
    bool descending;
    std::string column;
    VectorOperand vector;
    bool operator==(const Vector&) const = default;
  };
  struct Bm25 {
    bool descending;
    std::string column;
    TsQuery query;
    bool operator==(const Bm25&) const = default;
  };
  struct Expression {
    bool descending;
    OrderExpr expression;
    bool operator==(const Expression&) const = default;
  };
  std::variant<Column, Nearest, Vector, Bm25, Expression> value;

  void debug(DebugFmt& f) const;
  bool operator==(const OrderKey&) const = default;
};

// The ORDER BY key of a parsed ranking expression in `direction`: a bare column, a BM25
// score, a distance to a vector or to a point, or any other expression in the compiler's form.
// Errors: a distance whose right side is neither a vector, a parameter nor a point; a point
// distance written with a pgvector operator; the first leaf no ranking expression takes.
[[nodiscard]] QlResult<OrderKey> order_key_of(RankingExpr expr, bool descending);

}  // namespace zorvial::lang
