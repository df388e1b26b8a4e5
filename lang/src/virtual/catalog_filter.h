// The WHERE of a SELECT over a catalog relation. The relation's rows are a short list built at
// prepare, so each conjunct is compiled into a CatalogFilter and tested against every row once,
// at prepare, rather than bound to index atomics. Only predicates with a meaning on a plain row
// value are accepted: comparisons, IN, BETWEEN, IS [NOT] NULL, TRUE and FALSE, under AND, OR
// and NOT. A text search, a geometry, a key predicate, a date/time shape, a text-function shape,
// a cast of the column or a semi-join is refused rather than answered by a scan with another
// meaning.
//
// Evaluation is three-valued, as SQL's: a comparison whose values are incomparable
// (compare_catalog_values: NULL, MISSING, or kinds that do not meet) is unknown; NOT unknown is
// unknown; AND is false when a member is false, else unknown when one is unknown; OR is true
// when a member is true, else unknown when one is unknown. IN is true when a listed value is
// equal, else unknown when one was incomparable; BETWEEN is the AND of its two bounds. A row is
// kept only when its filter is true, so `NOT (position = 'two')` keeps nothing, as
// `position <> 'two'` does. IS NULL is never unknown: it holds for MISSING and NULL (a JSON
// null is a value here).
//
// Texts (render_catalog_filter), with the relation's own spelling of the column and values by
// render_catalog_value: "a = 1", "a IN (1, 2)", "a BETWEEN 1 AND 3", "a IS NULL", "true",
// "NOT (a IS NULL)", "a = 1 AND b = 2" (no parentheses), "(a = 1 OR b = 2)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/bind/compile_seams.h"
#include "lang/src/syntax/sql/boolean_filter.h"
#include "lang/src/syntax/sql/box.h"

namespace zorvial::lang {

enum class Truth : uint8_t { False, True, Unknown };

struct CatalogFilter {
  struct Compare {
    size_t column = 0;
    CompareOp op = CompareOp::Eq;
    RowValue value;
    bool operator==(const Compare&) const = default;
  };
  struct InList {
    size_t column = 0;
    std::vector<RowValue> values;  // in written order
    bool operator==(const InList&) const = default;
  };
  struct Between {
    size_t column = 0;
    RowValue lower;
    RowValue upper;
    bool operator==(const Between&) const = default;
  };
  struct IsNull {
    size_t column = 0;
    bool operator==(const IsNull&) const = default;
  };
  struct Constant {
    bool value = false;
    bool operator==(const Constant&) const = default;
  };
  struct Not {
    Box<CatalogFilter> operand;
    bool operator==(const Not&) const = default;
  };
  struct And {
    std::vector<CatalogFilter> members;  // in written order
    bool operator==(const And&) const = default;
  };
  struct Or {
    std::vector<CatalogFilter> members;  // in written order
    bool operator==(const Or&) const = default;
  };

  // Tags 0 to 7 in this order.
  using Variant = std::variant<Compare, InList, Between, IsNull, Constant, Not, And, Or>;
  Variant value;

  // The filter's truth over `row`. REQUIRES: every column position is one of the row's.
  Truth truth(const std::vector<RowValue>& row) const;
  // Whether the row is kept: its truth is True.
  bool matches(const std::vector<RowValue>& row) const { return truth(row) == Truth::True; }

  bool operator==(const CatalogFilter&) const = default;
};

// One WHERE conjunct over `relation`, children in written order; the first failure is returned:
//   the column errors of resolve_catalog_column; the errors of read_catalog_value;
//   "a predicate over `{relation}` is a comparison, IN, BETWEEN or IS NULL on one of its own
//   columns: ... Refused rather than answered by a scan with a different meaning: {node}"
//   (unsupported), {node} the refused tree node's debug form, beginning with Leaf.
// Rebind reasons recorded before a failure stay in the context.
[[nodiscard]] QlResult<CatalogFilter> compile_catalog_filter(CompileContext& context,
                                                             const CatalogRelation& relation,
                                                             const BooleanFilter& tree);

// A value of a filter or of a session SELECT, read at prepare: records "{} is folded at prepare
// by a filter over a catalog view, which is applied at prepare" and "{} is folded at prepare by
// a value read into the plan" for a value that reads a parameter, then resolves it
// (resolve_value, whose error is returned) and converts it with row_value_of_json.
[[nodiscard]] QlResult<RowValue> read_catalog_value(CompileContext& context,
                                                    const ValueExpr& value);

// The filter's text, as the listing's EXPLAIN prints it.
std::string render_catalog_filter(const CatalogFilter& filter, const CatalogRelation& relation);

}  // namespace zorvial::lang
