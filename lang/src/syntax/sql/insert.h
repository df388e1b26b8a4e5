// INSERT: rows of values into one table (a collection or an edge table), with an optional
// column list and an optional ON CONFLICT action. The compiler takes a row's external key from
// its `_key` column and applies the conflict action on that key.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

struct OnConflict {
  struct DoNothing {
    bool operator==(const DoNothing&) const = default;
  };
  // Each column takes the proposed row's own value (`SET a = EXCLUDED.a`).
  struct DoUpdate {
    std::vector<std::string> columns;  // never empty
    bool operator==(const DoUpdate&) const = default;
  };

  std::vector<std::string> target;  // the written conflict columns; empty when none were written
  std::variant<DoNothing, DoUpdate> action;

  void debug(DebugFmt& f) const;
  bool operator==(const OnConflict&) const = default;
};

struct InsertStatement {
  std::string table;                         // the internal qualified name
  std::vector<std::string> columns;          // as written; empty without a column list
  std::vector<std::vector<ValueExpr>> rows;  // never empty; no row is empty
  std::optional<OnConflict> on_conflict;

  void debug(DebugFmt& f) const;
  bool operator==(const InsertStatement&) const = default;
};

// ["a", "b"]: the debug form of a list of names.
void debug_names(DebugFmt& f, const std::vector<std::string>& names);

}  // namespace zorvial::lang
