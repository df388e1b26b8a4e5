// UPDATE and DELETE over one table, each in two forms the parser chooses between: a write at one
// key, when the whole WHERE clause is exactly `_key = value` (one point read and one put or
// delete), and a predicated write over the WHERE conjuncts (a candidate query, which EXPLAIN can
// show).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lang/src/syntax/sql/boolean_filter.h"
#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/row_expr.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// The value of `SET column = ...`: a plain value, or a row expression over the row's columns.
struct AssignValue {
  struct Value {
    ValueExpr value;
    bool operator==(const Value&) const = default;
  };
  struct Row {
    RowExpr expression;
    bool operator==(const Row&) const = default;
  };

  // Tags in this order: Value 0, Row 1.
  std::variant<Value, Row> value;

  void debug(DebugFmt& f) const;
  bool operator==(const AssignValue&) const = default;
};

struct Assignment {
  std::string column;  // the last part of the name as written
  AssignValue value;

  void debug(DebugFmt& f) const;
  bool operator==(const Assignment&) const = default;
};

struct UpdateAtKeyStatement {
  std::string table;                                           // internal qualified name
  std::vector<std::pair<std::string, ValueExpr>> assignments;  // never empty
  ValueExpr key;                                               // the value `_key` equals

  void debug(DebugFmt& f) const;
  bool operator==(const UpdateAtKeyStatement&) const = default;
};

struct UpdateWhereStatement {
  std::string table;
  std::vector<Assignment> assignments;  // never empty
  std::vector<BooleanFilter> filters;   // the WHERE conjuncts in written order

  void debug(DebugFmt& f) const;
  bool operator==(const UpdateWhereStatement&) const = default;
};

struct DeleteAtKeyStatement {
  std::string table;
  ValueExpr key;

  void debug(DebugFmt& f) const;
  bool operator==(const DeleteAtKeyStatement&) const = default;
};

struct DeleteWhereStatement {
  std::vector<BooleanFilter> filters;  // empty without WHERE
  std::optional<std::string> table;    // absent for DELETE FROM ALL
  bool cascade = false;                // CASCADE written; RESTRICT or nothing give false

  void debug(DebugFmt& f) const;
  bool operator==(const DeleteWhereStatement&) const = default;
};

}  // namespace zorvial::lang
