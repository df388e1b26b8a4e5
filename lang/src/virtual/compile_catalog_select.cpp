/*
 * Answers a SELECT over a catalog relation in memory, turning the parsed statement into filters,
 * output sources and finished rows. Each output is a position in the relation's row or a compiled
 * expression, and both read the full row, so filtering and sorting come before projection.
 * DISTINCT and LIMIT come after it because they work on output rows. An error at any step ends the
 * compilation with no partial listing. The explain flag is only recorded, so the rows are built
 * either way.
 */
#include "lang/src/virtual/compile_catalog_select.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/sql/bind/eval_row_expr.h"
#include "lang/src/syntax/print/sql_text.h"
#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/virtual/catalog_columns.h"
#include "lang/src/virtual/catalog_filter.h"
#include "lang/src/virtual/catalog_row_sort.h"
#include "lang/src/virtual/compile_catalog_listing.h"
#include "lang/src/virtual/distinct_rows.h"

namespace zorvial::lang {

namespace {

// Quotes the expression it is given. As compile_catalog_row_expr recurses, that is the innermost
// refused part and not the whole select item.
QlError refused_row_function(const RowExpr& expr) {
  return QlError::unsupported(kernel::str_cat(
      "`", render_row_expr(expr),
      "` over a catalog view: its columns are text, names and small integers, so the row "
      "functions over them are the QL_CONTRACT §4.1 STRING set, `||` and `::text`. A §4.2 "
      "date/time "
      "function, a cast to date and arithmetic have nothing here to act on"));
}

// A whole-number literal as an Int: its exact value, else the float saturated at the signed
// 64-bit bounds (NaN as 0).
int64_t whole_number_value(const ValueExpr::Num& num) {
  // When the exact number does not fit, its sign alone picks the bound and the float is not
  // consulted: 9223372036854775808 becomes 9223372036854775807.
  if (num.exact) {
    if (std::optional<int64_t> exact = num.exact->as_i64()) return *exact;
    return num.exact->negative ? std::numeric_limits<int64_t>::min()
                               : std::numeric_limits<int64_t>::max();
  }
  // NaN and out-of-range values must be caught before the cast below, because converting them to
  // int64_t is undefined behavior.
  if (std::isnan(num.value)) return 0;
  // The bound is 2^63, which a double holds exactly, while 2^63 - 1 would round up to it. The next
  // double below is 9223372036854774784, which fits, so >= excludes just the values that do not.
  if (num.value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (num.value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(num.value);
}

// Here expr serves only the refusal message; the result depends on value alone.
QlResult<CompiledRowExpr> literal_of(const RowExpr& expr, const ValueExpr& value) {
  if (value.get_if<ValueExpr::Null>()) return CompiledRowExpr::Lit{RowValue::null()};
  if (const auto* flag = value.get_if<ValueExpr::Bool>())
    return CompiledRowExpr::Lit{RowValue::boolean(flag->value)};
  if (const auto* num = value.get_if<ValueExpr::Num>()) {
    // The literal's integer flag, not its value, decides the kind: a number without the flag stays
    // a float even when it has no fraction.
    if (num->integer) return CompiledRowExpr::Lit{RowValue::integer(whole_number_value(*num))};
    return CompiledRowExpr::Lit{RowValue::real(num->value)};
  }
  if (const auto* str = value.get_if<ValueExpr::Str>())
    return CompiledRowExpr::Lit{RowValue::text(str->text)};
  return std::unexpected(refused_row_function(expr));
}

// A compiled expression can contain others of its own type, so operands are held through Box. This
// function and compile_catalog_row_expr call each other, one level per nested operand.
QlResult<Box<CompiledRowExpr>> boxed(const CatalogRelation& relation, const RowExpr& expr) {
  return Box<CompiledRowExpr>(ZV_TRY(compile_catalog_row_expr(relation, expr)));
}

QlError refused_item(const CatalogRelation& relation, const SelectItem& item) {
  return QlError::unsupported(
      kernel::str_cat("`", catalog_view_name(relation),
                      "` answers columns of the catalog, so its select list is `*`, its own "
                      "column names, or a QL_CONTRACT §4.1 string function over one of them; ",
                      debug_text(item), " is none of those"));
}

bool has_aggregate(const SelectStatement& select) {
  return std::any_of(select.columns.begin(), select.columns.end(), [](const SelectColumn& column) {
    return std::holds_alternative<SelectItem::Aggregate>(column.item.value);
  });
}

// The value of one output column over a kept catalog row.
QlResult<RowValue> output_value(const CatalogOutput& output, const std::vector<RowValue>& row) {
  // A plain position cannot fail; only an expression can return an error. The value is copied, so
  // several outputs may read the same column.
  if (const auto* position = std::get_if<size_t>(&output.source)) return row[*position];
  return eval_row_expr(std::get<CompiledRowExpr>(output.source), row);
}

}  // namespace

QlResult<CompiledRowExpr> compile_catalog_row_expr(const CatalogRelation& relation,
                                                   const RowExpr& expr) {
  if (const auto* column = expr.get_if<RowExpr::Column>()) {
    const std::optional<size_t> position = find_catalog_column(relation, column->name);
    if (!position)
      return std::unexpected(QlError::engine(kernel::str_cat(
          "`", catalog_view_name(relation), "` has no column `", column->name, "`")));
    // The position counts columns of the relation, not of the select list, so the compiled
    // expression has to be evaluated over an unprojected row.
    return CompiledRowExpr::Column{static_cast<uint32_t>(*position), std::nullopt};
  }
  if (const auto* lit = expr.get_if<RowExpr::Lit>()) return literal_of(expr, lit->value);
  if (const auto* cast = expr.get_if<RowExpr::CastText>())
    return CompiledRowExpr::CastText{ZV_TRY(boxed(relation, *cast->arg))};
  if (const auto* str = expr.get_if<RowExpr::Str>()) {
    CompiledRowExpr::Str compiled{str->func, {}};
    // Arguments are compiled left to right, and the first one refused decides the error.
    for (const RowExpr& arg : str->args)
      compiled.args.push_back(ZV_TRY(compile_catalog_row_expr(relation, arg)));
    return compiled;
  }
  if (const auto* concat = expr.get_if<RowExpr::Concat>()) {
    // The left operand is compiled first, so its error is the one reported when both sides are
    // refused.
    Box<CompiledRowExpr> left = ZV_TRY(boxed(relation, concat->left()));
    Box<CompiledRowExpr> right = ZV_TRY(boxed(relation, concat->right()));
    return CompiledRowExpr::Concat{std::move(left), std::move(right)};
  }
  return std::unexpected(refused_row_function(expr));
}

QlResult<std::vector<CatalogOutput>> compile_catalog_outputs(const CatalogRelation& relation,
                                                             const SelectStatement& select) {
  std::vector<CatalogOutput> outputs;
  for (const SelectColumn& column : select.columns) {
    if (std::holds_alternative<SelectItem::Star>(column.item.value)) {
      // The star expands where it stands and removes no duplicates: over columns a and b, `SELECT
      // b, *` gives the outputs b, a, b.
      for (size_t position = 0; position < relation.columns.size(); ++position)
        outputs.push_back(CatalogOutput{relation.columns[position].name, position});
    } else if (const auto* named = std::get_if<SelectItem::Column>(&column.item.value)) {
      const size_t position = ZV_TRY(resolve_catalog_column(relation, named->name));
      outputs.push_back(CatalogOutput{column.alias.value_or(named->name), position});
    } else if (const auto* function = std::get_if<SelectItem::Function>(&column.item.value)) {
      CompiledRowExpr compiled = ZV_TRY(compile_catalog_row_expr(relation, function->expression));
      outputs.push_back(
          CatalogOutput{column.alias ? *column.alias : render_row_expr(function->expression),
                        std::move(compiled)});
    } else {
      return std::unexpected(refused_item(relation, column.item));
    }
  }
  return outputs;
}

std::string render_catalog_statement(const CatalogRelation& relation,
                                     const SelectStatement& select) {
  // For example, `SELECT name AS n, lower(name) ... LIMIT 5` renders as `SELECT name AS n, ? ...
  // LIMIT 5`; the text describes the statement and is not meant to be parsed again.
  std::string text = select.distinct ? "SELECT DISTINCT " : "SELECT ";
  bool first = true;
  for (const SelectColumn& column : select.columns) {
    if (!first) text.append(", ");
    first = false;
    if (std::holds_alternative<SelectItem::Star>(column.item.value)) {
      text.append("*");
    } else if (const auto* named = std::get_if<SelectItem::Column>(&column.item.value)) {
      text.append(named->name);
      if (column.alias) text.append(kernel::str_cat(" AS ", *column.alias));
    } else {
      text.append("?");
    }
  }
  text.append(kernel::str_cat(" FROM ", catalog_view_name(relation)));
  if (!select.filters.empty()) text.append(" WHERE ...");
  if (select.limit) text.append(kernel::str_cat(" LIMIT ", *select.limit));
  return text;
}

QlResult<CatalogListing> compile_catalog_select(CompileContext& context,
                                                const CatalogRelation& relation,
                                                const SelectStatement& select, bool explain) {
  const std::string name = catalog_view_name(relation);
  // Both refusals come before the row read, so such a statement costs no catalog snapshot.
  if (select.group_by || !select.having.empty())
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "GROUP BY / HAVING over `", name,
        "`: the catalog views are a bounded in-memory row list with no aggregate driver, so a "
        "folded answer over them has no atomic. Read the rows and fold them in the caller")));
  // Without this test an aggregate would still be refused by compile_catalog_outputs, but with the
  // general select-list message instead of the advice to fold the rows.
  if (has_aggregate(select))
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "an aggregate over `", name,
        "`: the catalog views are a bounded in-memory row list with no aggregate driver. Read "
        "the rows and fold them in the caller")));

  std::vector<std::vector<RowValue>> rows = ZV_TRY(read_catalog_rows(context, relation));
  // Saved now because the filters shrink the list, and the driver note reports the rows built, not
  // the rows returned.
  const size_t built = rows.size();
  // Compiled even when there are no rows, so a bad select list is an error whatever the catalog
  // holds.
  const std::vector<CatalogOutput> outputs = ZV_TRY(compile_catalog_outputs(relation, select));

  CatalogListing listing;
  std::vector<CatalogFilter> filters;
  // Every conjunct is compiled before a row is tested, so a bad one is reported even when an
  // earlier one would reject all rows.
  for (const BooleanFilter& conjunct : select.filters)
    filters.push_back(ZV_TRY(compile_catalog_filter(context, relation, conjunct)));
  for (const CatalogFilter& filter : filters)
    listing.filters.push_back(render_catalog_filter(filter, relation));
  // With no WHERE the filter list is empty, all_of is true and each row stays. Otherwise a row is
  // dropped at its first filter that does not match.
  std::erase_if(rows, [&](const std::vector<RowValue>& row) {
    return !std::all_of(filters.begin(), filters.end(),
                        [&](const CatalogFilter& filter) { return filter.matches(row); });
  });

  if (select.order_by) {
    const auto* by_column = std::get_if<OrderKey::Column>(&select.order_by->value);
    if (!by_column)
      return std::unexpected(QlError::unsupported(kernel::str_cat(
          "`", name,
          "` is ordered by one of its own columns: a distance, a vector or a ranking key names "
          "an index, and a catalog view has none")));
    // Looked up in the relation, not in outputs, so the position fits the still unprojected rows.
    const size_t column = ZV_TRY(resolve_catalog_column(relation, by_column->column));
    sort_catalog_rows(rows, column);
    // Built rows (b,1), (a,2), (a,3) sort by the first value to (a,2), (a,3), (b,1), and reversing
    // gives (b,1), (a,3), (a,2). Sorting with a reversed comparison would keep (a,2) before (a,3)
    // instead.
    if (by_column->descending) std::reverse(rows.begin(), rows.end());
    listing.order = kernel::str_cat(by_column->column, by_column->descending ? " DESC" : " ASC");
  }

  for (const CatalogOutput& output : outputs) listing.columns.push_back(output.name);
  listing.rows.reserve(rows.size());
  for (const std::vector<RowValue>& row : rows) {
    std::vector<RowValue> projected;
    projected.reserve(outputs.size());
    // Runs for every kept row before LIMIT is applied, so an expression that fails on the 50th row
    // ends the statement even under LIMIT 10.
    for (const CatalogOutput& output : outputs)
      projected.push_back(ZV_TRY(output_value(output, row)));
    listing.rows.push_back(std::move(projected));
  }
  // Has to precede LIMIT: output rows x, x, y with LIMIT 2 give x, y, whereas cutting first would
  // leave only x.
  if (select.distinct) retain_distinct_rows(listing.rows);
  // The comparison keeps resize from growing the list: LIMIT 100 over 3 rows would otherwise add
  // 97 empty rows. It also means the cast value is below the current size and so fits size_t.
  // LIMIT 0 leaves the columns with no rows.
  if (select.limit && *select.limit < listing.rows.size())
    listing.rows.resize(static_cast<size_t>(*select.limit));

  listing.limit = select.limit;
  listing.driver_note = catalog_driver_note(relation, built);
  listing.statement = render_catalog_statement(relation, select);
  listing.distinct = select.distinct;
  listing.explain = explain;
  return listing;
}

}  // namespace zorvial::lang
