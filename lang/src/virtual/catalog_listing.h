// CatalogListing: the finished answer of a SELECT over a catalog relation, of a SHOW listing or
// of a session-function SELECT, computed while the statement is prepared. The rows are final
// (filtered, sorted, projected, de-duplicated and cut to the LIMIT) and refer to nothing in the
// catalog, so they show the catalog as it was at prepare; execution returns them as they stand
// and EXPLAIN prints the other fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lang/src/base/row_value.h"

namespace zorvial::lang {

struct CatalogListing {
  std::optional<uint64_t> limit;            // the SELECT's LIMIT as written; none for SHOW
  std::vector<std::string> columns;         // output column names, in output order
  std::vector<std::vector<RowValue>> rows;  // one value per output column
  // "rows({relation}): {n} row(s) built from the catalog at prepare", n counting every row
  // built before any filter.
  std::string driver_note;
  std::string statement;  // the SELECT's text (render_catalog_statement), or the SHOW label
  std::vector<std::string> filters;  // one text per WHERE conjunct, or the SHOW filter's
  std::optional<std::string> order;  // "{column as written} ASC|DESC"; none without ORDER BY
  bool distinct = false;
  bool explain = false;  // compiled from EXPLAIN SELECT
  bool operator==(const CatalogListing&) const = default;
};

}  // namespace zorvial::lang
