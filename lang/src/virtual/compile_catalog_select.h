// A SELECT (or EXPLAIN SELECT) whose FROM names an emulated catalog relation, answered whole at
// prepare. compile_catalog_select, in this order (the first failure ends it):
//   1. GROUP BY or HAVING is refused, then an aggregate anywhere in the select list: the views
//      have no aggregate driver, so the caller folds the rows;
//   2. the relation's rows are read (read_catalog_rows); n is their count;
//   3. the output columns, in written order (compile_catalog_outputs);
//   4. each WHERE conjunct is compiled (compile_catalog_filter) and rendered;
//   5. the rows for which every filter is true are kept, in built order;
//   6. ORDER BY a column of the relation (selected or not; aliases are not names here) sorts
//      the kept rows ascending with sort_catalog_rows, and DESC reverses the sorted list
//      whole, so rows with equal keys come out in the reverse of their built order; ORDER BY
//      a distance, a vector, a rank or a score is refused;
//   7. every kept row is projected; an expression column is evaluated over the whole row
//      (eval_row_expr), and its first error ends the compilation;
//   8. DISTINCT keeps the first of each group of rows that render alike (retain_distinct_rows);
//   9. LIMIT n keeps the first n rows.
// The listing keeps the LIMIT as written, the driver note counting the n rows built, the
// statement text, the filter texts, "{column as written} ASC|DESC", DISTINCT and `explain`.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/bind/compile_seams.h"
#include "lang/src/sql/bind/compiled_row_expr.h"
#include "lang/src/syntax/sql/select.h"
#include "lang/src/virtual/catalog_listing.h"

namespace zorvial::lang {

[[nodiscard]] QlResult<CatalogListing> compile_catalog_select(CompileContext& context,
                                                              const CatalogRelation& relation,
                                                              const SelectStatement& select,
                                                              bool explain);

// One output column: its name and where its value comes from, a position of the relation's row
// or an expression over the whole row.
struct CatalogOutput {
  std::string name;
  std::variant<size_t, CompiledRowExpr> source;
  bool operator==(const CatalogOutput&) const = default;
};

// The output columns of the select list, in written order:
//   `*`        every column in relation order, under the relation's names;
//   a column   resolve_catalog_column; named by the alias, else as the statement spells it;
//   a function compile_catalog_row_expr; named by the alias, else render_row_expr of it;
//   anything else (`_id`, `_key`, a ranking value, `col / n`): "`{relation}` answers columns
//   of the catalog, so its select list is `*`, its own column names, or a QL_CONTRACT §4.1 string
//   function over one of them; {item} is none of those" (unsupported), {item} the item's debug
//   form.
[[nodiscard]] QlResult<std::vector<CatalogOutput>> compile_catalog_outputs(
    const CatalogRelation& relation, const SelectStatement& select);

// A row function over a catalog row, its columns replaced by positions of the relation's row:
// column references, literals (NULL, booleans, numbers, strings), `::text`, the §4.1 string
// functions and `||`. An unknown column is "`{relation}` has no column `{}`" (engine); every
// other form (a parameter, a subquery or call as a literal, the clock, date/time functions,
// casts to other types, arithmetic, geometry accessors) is refused with "`{}` over a catalog
// view: its columns are text, names and small integers, so the row functions over them are the
// QL_CONTRACT §4.1 STRING set, `||` and `::text`. A §4.2 date/time function, a cast to date and
// arithmetic have nothing here to act on" (unsupported), {} render_row_expr of the refused
// expression.
[[nodiscard]] QlResult<CompiledRowExpr> compile_catalog_row_expr(const CatalogRelation& relation,
                                                                 const RowExpr& expr);

// "SELECT [DISTINCT ]{items} FROM {relation}[ WHERE ...][ LIMIT {n}]": `*`, a column as
// written or "{name} AS {alias}", and "?" for any other item; ORDER BY is not part of it.
std::string render_catalog_statement(const CatalogRelation& relation,
                                     const SelectStatement& select);

}  // namespace zorvial::lang
