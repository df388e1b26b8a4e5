// The SELECT statement over one table, as the parser hands it to the compiler: what each output
// column is (a plain column, the row identity, an aggregate, a divided group key, a row
// expression or a ranking value), which single table is read, and the clauses that follow.
// Everything the engine has no answer for (joins, DISTINCT ON, windows, a second ORDER BY key,
// an aggregate over DISTINCT values) is refused while parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lang/src/syntax/sql/aggregate.h"
#include "lang/src/syntax/sql/boolean_filter.h"
#include "lang/src/syntax/sql/box.h"
#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/ranking.h"
#include "lang/src/syntax/sql/row_expr.h"

namespace zorvial::lang {

// The 34 upper-case names that make a select item a row expression when `(` follows them.
inline constexpr const std::string_view ROW_FUNCTION_NAMES[34] = {
    "EXTRACT",      "DATE_TRUNC",  "NOW",       "CURRENT_DATE", "CURRENT_TIMESTAMP",
    "INTERVAL",     "AGE",         "TO_CHAR",   "TO_TIMESTAMP", "TO_DATE",
    "LOWER",        "UPPER",       "LENGTH",    "CHAR_LENGTH",  "CONCAT",
    "SUBSTRING",    "SUBSTR",      "LEFT",      "RIGHT",        "TRIM",
    "BTRIM",        "SPLIT_PART",  "REPLACE",   "POSITION",     "STRPOS",
    "STARTS_WITH",  "ST_ASBINARY", "ST_ASEWKB", "ST_ASTEXT",    "ST_ASEWKT",
    "ST_ASGEOJSON", "ST_X",        "ST_Y",      "ST_SRID"};

// The reason DISTINCT ON is refused (Tier 3), in a SELECT over a table and over GRAPH_TABLE.
inline constexpr const char* kDistinctOnReason =
    "QL_CONTRACT §4.7: DISTINCT is a group with no accumulators; DISTINCT ON picks a "
    "representative ROW per group, which needs a per-group ranking the aggregate atomic does not "
    "have.";

// The expression of one output column.
struct SelectItem {
  struct Star {  // *
    bool operator==(const Star&) const = default;
  };
  struct Id {  // a column reference named exactly _id
    bool operator==(const Id&) const = default;
  };
  struct Key {  // a column reference named exactly _key
    bool operator==(const Key&) const = default;
  };
  struct Column {
    std::string name;
    bool operator==(const Column&) const = default;
  };
  // A ranking expression: the label "expression at byte {}" with its first offset names it in
  // messages, and the expression is kept so the compiler can tell whether it is the
  // statement's own ranking value.
  struct OrderValue {
    std::string label;
    Box<RankingExpr> expression;
    bool operator==(const OrderValue&) const = default;
  };
  struct Aggregate {
    AggregateFn function;
    AggregateArg argument;
    bool operator==(const Aggregate&) const = default;
  };
  // Held in the item itself: the common select list of row functions costs no box per item.
  struct Function {
    RowExpr expression;
    bool operator==(const Function&) const = default;
  };
  // A column, `/` and a whole-number literal.
  struct Divided {
    std::string column;
    int64_t divisor;  // at least 1
    bool operator==(const Divided&) const = default;
  };

  // Tags 0 to 7 in this order.
  std::variant<Star, Id, Key, Column, OrderValue, Aggregate, Function, Divided> value;

  void debug(DebugFmt& f) const;
  bool operator==(const SelectItem&) const = default;
};

struct SelectColumn {
  // User-provided, so that a value-initialised column (`columns.emplace_back()`) is built member
  // by member rather than zero-filled first.
  SelectColumn() noexcept {}

  SelectItem item;
  std::optional<std::string> alias;  // the output name, written with or without AS

  void debug(DebugFmt& f) const;
  bool operator==(const SelectColumn&) const = default;
};

struct SelectStatement {
  bool distinct = false;
  std::vector<SelectColumn> columns;  // in written order; never empty
  // The FROM target: a bare name, an internal qualified name, or `information_schema.x` /
  // `pg_catalog.x`; absent for FROM ALL.
  std::optional<std::string> table;
  std::vector<BooleanFilter> filters;  // the WHERE conjuncts in written order
  std::optional<GroupByKey> group_by;
  std::vector<HavingComparison> having;  // joined by AND
  std::optional<OrderKey> order_by;
  std::optional<uint64_t> limit;

  void debug(DebugFmt& f) const;
  bool operator==(const SelectStatement&) const = default;

  // A statement's box is a block of the node pool, so parsing and releasing in turn reaches the
  // general allocator for none.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size) noexcept;
};

}  // namespace zorvial::lang
