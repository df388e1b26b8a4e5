// The parsed WHERE predicate: a tree of AND, OR and NOT over leaf predicates, each one
// comparison or membership test that an index atomic answers exactly.
//
// Invariants: (1) And and Or hold at least two members, in written order (a level that finds
// one operand returns the operand itself, and parentheses add no node); (2) a leaf's `column` is
// the last part of the name as written and `_key` (exactly those bytes) is the external key,
// whose tests are the Key* variants; (3) `table` is in Parser::table_name's qualified form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lang/src/syntax/sql/box.h"
#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/geo_arg.h"
#include "lang/src/syntax/sql/node_pool.h"
#include "lang/src/syntax/sql/row_expr.h"
#include "lang/src/syntax/sql/text_spatial.h"
#include "lang/src/syntax/sql/value_expr.h"
#include "lang/src/syntax/sql/variant_alternative.h"

namespace zorvial::lang {

// The code is the comparison token's kind minus 17.
enum class CompareOp : uint8_t { Eq = 0, Ne = 1, Lt = 2, Le = 3, Gt = 4, Ge = 5 };

void debug_compare_op(DebugFmt& f, CompareOp op);
// =, <>, <, <=, >, >=.
const char* compare_op_text(CompareOp op);

// One side of a clock comparison: a literal or a time anchor.
struct TimeOperand {
  struct Lit {
    ValueExpr value;
    bool operator==(const Lit&) const = default;
  };
  struct Clock {
    bool date_only;
    int64_t offset;  // microseconds
    bool operator==(const Clock&) const = default;
  };
  std::variant<Lit, Clock> value;

  void debug(DebugFmt& f) const;
  bool operator==(const TimeOperand&) const = default;
};

struct TimeShape {
  struct Extract {
    DatePart unit;
    CompareOp op;
    ValueExpr value;
    bool operator==(const Extract&) const = default;
  };
  struct ExtractBetween {
    DatePart unit;
    ValueExpr lower;
    ValueExpr upper;
    bool operator==(const ExtractBetween&) const = default;
  };
  struct Trunc {
    DatePart unit;
    CompareOp op;
    ValueExpr value;
    bool operator==(const Trunc&) const = default;
  };
  struct TruncBetween {
    DatePart unit;
    ValueExpr lower;
    ValueExpr upper;
    bool operator==(const TruncBetween&) const = default;
  };
  struct CastDate {
    CompareOp op;
    ValueExpr value;
    bool operator==(const CastDate&) const = default;
  };
  struct Clock {
    CompareOp op;
    TimeOperand value;
    bool operator==(const Clock&) const = default;
  };
  struct ClockBetween {
    TimeOperand lower;
    TimeOperand upper;
    bool operator==(const ClockBetween&) const = default;
  };
  // Tags 0 to 6 in this order.
  std::variant<Extract, ExtractBetween, Trunc, TruncBetween, CastDate, Clock, ClockBetween> value;

  void debug(DebugFmt& f) const;
  bool operator==(const TimeShape&) const = default;
};

struct TextFnShape {
  struct LowerEq {
    ValueExpr value;
    bool operator==(const LowerEq&) const = default;
  };
  struct JsonEq {
    std::string member;
    ValueExpr value;
    bool operator==(const JsonEq&) const = default;
  };
  // `written` is the spelling that made the prefix test: "LIKE" or "starts_with".
  struct LowerPrefix {
    ValueExpr value;
    std::string_view written;
    bool operator==(const LowerPrefix&) const = default;
  };
  struct Prefix {
    ValueExpr value;
    std::string_view written;
    bool operator==(const Prefix&) const = default;
  };
  std::variant<LowerEq, JsonEq, LowerPrefix, Prefix> value;

  void debug(DebugFmt& f) const;
  bool operator==(const TextFnShape&) const = default;
};

// The values of an IN list, held in the node pool.
using ValueList = std::vector<ValueExpr, NodeAllocator<ValueExpr>>;

struct Predicate {
  struct Compare {
    std::string column;
    CompareOp op;
    ValueExpr value;
    bool operator==(const Compare&) const = default;
  };
  struct Between {
    std::string column;
    ValueExpr lower;
    ValueExpr upper;
    bool operator==(const Between&) const = default;
  };
  struct IsNull {
    std::string column;
    bool negated;
    bool operator==(const IsNull&) const = default;
  };
  struct IsMissing {
    std::string column;
    bool operator==(const IsMissing&) const = default;
  };
  struct KeyCompare {
    CompareOp op;
    ValueExpr value;
    bool operator==(const KeyCompare&) const = default;
  };
  struct KeyBetween {
    ValueExpr lower;
    ValueExpr upper;
    bool operator==(const KeyBetween&) const = default;
  };
  struct Text {
    std::string column;
    TsQuery query;
    bool operator==(const Text&) const = default;
  };
  struct Spatial {
    SpatialOp predicate;
    std::string column;
    Box<GeoArg> argument;  // boxed: a geometry is large and rare, a leaf common
    std::optional<ValueExpr> metres;
    bool operator==(const Spatial&) const = default;
  };
  struct InList {
    std::string column;
    ValueList values;
    bool operator==(const InList&) const = default;
  };
  struct KeyInList {
    ValueList values;
    bool operator==(const KeyInList&) const = default;
  };
  // The outer rows whose external key occurs among the values of `column` in `table`.
  struct Semi {
    std::string table;
    std::string column;
    bool operator==(const Semi&) const = default;
  };
  struct Constant {
    bool value;
    bool operator==(const Constant&) const = default;
  };
  struct Time {
    std::string column;
    TimeShape shape;
    bool operator==(const Time&) const = default;
  };
  struct TextFn {
    std::string column;
    TextFnShape shape;
    bool operator==(const TextFn&) const = default;
  };

  // Tags 0 to 13 in this order.
  using Variant = std::variant<Compare, Between, IsNull, IsMissing, KeyCompare, KeyBetween, Text,
                               Spatial, InList, KeyInList, Semi, Constant, Time, TextFn>;
  Variant value;
  // The `::type` words written after the column, upper-cased, in written order ("INT",
  // "DOUBLE PRECISION", "DATE" ...): the compiler accepts only the identities of the column's
  // declared kind. Empty when no cast was written.
  std::vector<std::string> column_casts;

  size_t tag() const { return value.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  // The variant's form; with casts, `Cast { types: [...], leaf: <form> }`.
  void debug(DebugFmt& f) const;
  bool operator==(const Predicate&) const = default;
};

struct BooleanFilter {
  struct Leaf {
    Predicate predicate;
    bool operator==(const Leaf&) const = default;
  };
  struct Not {
    Box<BooleanFilter> operand;
    bool operator==(const Not&) const = default;
  };
  struct And {
    std::vector<BooleanFilter> members;  // at least two
    bool operator==(const And&) const = default;
  };
  struct Or {
    std::vector<BooleanFilter> members;  // at least two
    bool operator==(const Or&) const = default;
  };
  using Variant = std::variant<Leaf, Not, And, Or>;
  Variant value;

  // Any alternative converts to a BooleanFilter.
  template <class T>
  requires is_alternative_v<T, Variant> BooleanFilter(
      T&& alternative)  // NOLINT: implicit by design
      : value(std::forward<T>(alternative)) {}
  BooleanFilter(const BooleanFilter&);
  BooleanFilter(BooleanFilter&&) noexcept;
  BooleanFilter& operator=(const BooleanFilter&);
  BooleanFilter& operator=(BooleanFilter&&) noexcept;
  ~BooleanFilter();

  size_t tag() const { return value.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  // Moves the conjuncts of `filter` into `out`: an And is replaced by its members, each
  // flattened in turn, depth first and left to right; any other node is appended unchanged.
  static void flatten_into(BooleanFilter filter, std::vector<BooleanFilter>& out);

  void debug(DebugFmt& f) const;
  bool operator==(const BooleanFilter& other) const;
};

}  // namespace zorvial::lang
