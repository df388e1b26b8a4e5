// The parsed SELECT over GRAPH_TABLE: the graph's name, the GQL body (a NEXT chain of UNION
// chains), the relation's alias and the outer select over the relation the body returns.
//
// A bare `SELECT * FROM GRAPH_TABLE (...)` has no outer select: the body alone is the answer.
// The outer select's expressions are the GQL expression tree; a reference `alias.column` was
// read as the bare column, so nothing here names the alias again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/gql_ast.h"

namespace zorvial::lang {

struct OuterSelect {
  bool distinct = false;
  bool star = false;                             // the list is `*` alone; then `items` is empty
  std::vector<OutputItem> items;                 // each an expression with an optional output name
  std::optional<AstExpr> filter;                 // WHERE
  std::optional<std::vector<AstExpr>> group_by;  // absent without GROUP BY
  std::optional<AstExpr> having;                 // HAVING
  std::vector<OrderItem> order_by;               // empty without ORDER BY
  std::optional<CountValue> offset;
  std::optional<CountValue> limit;

  void debug(DebugFmt& f) const;
  bool operator==(const OuterSelect&) const = default;
};

struct GraphTableSelect {
  std::string graph;                 // the last part of the name as written, letter case kept
  GqlQuery body;                     // UNION chains joined by NEXT; never empty once parsed
  std::optional<std::string> alias;  // folded unless written quoted
  std::optional<OuterSelect> outer;  // absent for a bare SELECT *

  void debug(DebugFmt& f) const;
  bool operator==(const GraphTableSelect&) const = default;
};

}  // namespace zorvial::lang
