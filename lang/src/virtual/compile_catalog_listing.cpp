/*
 * Reads a catalog relation through the seams of the compile context and turns its rows into a
 * finished listing. read_catalog_rows checks the two facts later steps rely on: each row has one
 * value per column, and the rows are complete. The listing then filters whole rows before
 * projecting them, so the filter column need not be among the output columns. Broken internal
 * promises panic, while refusals come back as errors.
 */
#include "lang/src/virtual/compile_catalog_listing.h"

#include <utility>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/virtual/catalog_columns.h"

namespace zorvial::lang {

QlResult<std::vector<std::vector<RowValue>>> read_catalog_rows(CompileContext& context,
                                                               const CatalogRelation& relation) {
  CatalogRows built = ZV_TRY(
      call_seam(context.bind.seams.catalog_view_rows, "catalog_view_rows", context.db(), relation));
  // Later steps index a row by column position with no bounds check, so a row of the wrong width
  // has to stop here.
  for (const std::vector<RowValue>& row : built.rows)
    if (row.size() != relation.columns.size())
      kernel::panic("catalog_view_rows gives one value per column of the relation");
  // The one notice a row builder gives says that its walk stopped at a cap: the rows are not
  // all there, and a listing is never answered short.
  if (built.notice)
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "`", catalog_view_name(relation), "` answered only part of its rows: ", *built.notice,
        ". Refused rather than answered short")));
  // The explicit move is needed because a member of a local is returned, which would otherwise be
  // copied.
  return std::move(built.rows);
}

std::string catalog_driver_note(const CatalogRelation& relation, size_t built) {
  return kernel::str_cat("rows(", catalog_view_name(relation), "): ", built,
                         " row(s) built from the catalog at prepare");
}

QlResult<CatalogListing> compile_catalog_listing(CompileContext& context,
                                                 std::string_view relation_name, std::string label,
                                                 std::optional<CatalogTextFilter> filter,
                                                 const std::vector<std::string>& columns) {
  if (!context.bind.seams.catalog_view) return std::unexpected(not_built("catalog_view"));
  const std::optional<CatalogRelation> relation = context.bind.seams.catalog_view(relation_name);
  if (!relation) kernel::panic("a SHOW listing names a db_* relation, and catalog_view has it");
  std::vector<std::vector<RowValue>> rows = ZV_TRY(read_catalog_rows(context, *relation));
  CatalogListing listing;
  // Counted before the filter erases rows: with 12 built and 3 kept, the note says 12.
  listing.driver_note = catalog_driver_note(*relation, rows.size());
  listing.statement = std::move(label);

  if (filter) {
    // Resolved outside the row loop, so an unknown column is an error even when the relation has
    // no rows.
    const size_t column = ZV_TRY(resolve_catalog_column(*relation, filter->column));
    listing.filters.push_back(kernel::str_cat(filter->column, " = '", filter->text, "'"));
    std::erase_if(rows, [&](const std::vector<RowValue>& row) {
      // The kind is tested first so that as_text is reached only for Text; a NULL or an integer
      // drops the row.
      return row[column].kind() != RowValue::Kind::Text || row[column].as_text() != filter->text;
    });
  }

  std::vector<size_t> positions;
  if (columns.empty()) {
    for (size_t position = 0; position < relation->columns.size(); ++position)
      positions.push_back(position);
  } else {
    for (const std::string& name : columns)
      positions.push_back(ZV_TRY(resolve_catalog_column(*relation, name)));
  }
  for (size_t position : positions) listing.columns.push_back(relation->columns[position].name);
  for (std::vector<RowValue>& row : rows) {
    std::vector<RowValue> projected;
    projected.reserve(positions.size());
    // Copied rather than moved, since a column named twice in the list is read twice from the same
    // row.
    for (size_t position : positions) projected.push_back(row[position]);
    listing.rows.push_back(std::move(projected));
  }
  return listing;
}

}  // namespace zorvial::lang
