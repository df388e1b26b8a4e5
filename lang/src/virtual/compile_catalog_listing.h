// The listings SHOW asks for (SHOW TABLES, SHOW EDGES, SHOW INDEXES [ON t], SHOW t) over the
// db_* relations, and the row read every catalog listing starts with.
//
// compile_catalog_listing, in order (the first failure is returned):
//   1. the relation is found with catalog_view: the names passed are db_* relations, which
//      always exist;
//   2. its rows are read with read_catalog_rows; n is their count;
//   3. with a filter (column, text): the column is resolved (resolve_catalog_column) and a row
//      is kept only when its value there is Text byte-for-byte equal to the text; the filter
//      text is "{column as given} = '{text}'";
//   4. the output columns: every column in relation order for an empty list, else each name
//      resolved in the given order; the output names are the relation's own spellings;
//   5. the kept rows, in built order, projected onto those columns.
// The listing has no limit, the driver note "rows({relation}): {n} row(s) built from the
// catalog at prepare", the label as its statement text, no order, and distinct and explain
// false.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/bind/compile_seams.h"
#include "lang/src/virtual/catalog_listing.h"

namespace zorvial::lang {

// A SHOW listing's filter: the rows whose `column` holds exactly the text `text`.
struct CatalogTextFilter {
  std::string column;
  std::string text;
};

[[nodiscard]] QlResult<CatalogListing> compile_catalog_listing(
    CompileContext& context, std::string_view relation_name, std::string label,
    std::optional<CatalogTextFilter> filter, const std::vector<std::string>& columns);

// The rows of `relation` from catalog_view_rows: its error returned unchanged ("unsupported:
// catalog_view_rows is not built yet" while it is missing). A builder gives a notice only when
// its walk stopped at a cap (db_edges), so rows with a notice are refused with "`{relation}`
// answered only part of its rows: {notice}. Refused rather than answered short" (unsupported).
[[nodiscard]] QlResult<std::vector<std::vector<RowValue>>> read_catalog_rows(
    CompileContext& context, const CatalogRelation& relation);

// "rows({relation display name}): {built} row(s) built from the catalog at prepare".
std::string catalog_driver_note(const CatalogRelation& relation, size_t built);

}  // namespace zorvial::lang
