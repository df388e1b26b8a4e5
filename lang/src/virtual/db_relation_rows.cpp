/*
 * Turns a catalog snapshot into the rows of three relations that describe tables, columns and
 * indexes. Each builder walks the snapshot's tables in order and writes values by position; the
 * rows carry no column names, so the order of values must follow the relation's column list. The
 * builders only read the snapshot and return no errors.
 */
#include "lang/src/virtual/db_relation_rows.h"

#include <string>

#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/print/ddl_text.h"
#include "lang/src/syntax/print/names.h"

namespace zorvial::lang {

namespace {

using V = RowValue;

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new family. A value outside the listed ones falls through to "btree".
std::string index_family_name(engine::IndexFamily family) {
  switch (family) {
    case engine::IndexFamily::Scalar:
      return "btree";
    case engine::IndexFamily::ExactVector:
      return "exact";
    case engine::IndexFamily::SpatialPoint:
      return "gist";
    case engine::IndexFamily::Text:
      return "gin";
    case engine::IndexFamily::QuantizedVector:
      return "quantized";
    case engine::IndexFamily::SpatialGeometry:
      return "geometry";
    case engine::IndexFamily::VamanaGraph:
      return "vamana";
  }
  return "btree";
}

// Only the building state carries a number: a build_position of 120 prints "building (after 120)".
// A value outside the three states prints "ready".
std::string index_state_text(const CatalogIndex& index) {
  switch (index.state) {
    case CatalogIndex::State::Building:
      return kernel::str_cat("building (after ", index.build_position, ")");
    case CatalogIndex::State::Ready:
      return "ready";
    case CatalogIndex::State::Dropping:
      return "dropping";
  }
  return "ready";
}

}  // namespace

CatalogRowList db_tables_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  rows.reserve(snapshot.tables.size());
  for (const CatalogTable& table : snapshot.tables) {
    // A row count absent from the snapshot becomes NULL, which stays distinct from a known count
    // of 0.
    rows.push_back({V::text(table_display_name(table)), V::integer(table.id.value),
                    table.rows ? V::integer(static_cast<int64_t>(*table.rows)) : V::null(),
                    V::integer(static_cast<int64_t>(table.columns.size()))});
  }
  return rows;
}

CatalogRowList db_columns_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  for (const CatalogTable& table : snapshot.tables) {
    const std::string display = table_display_name(table);
    // Restarts for each table. The increment comes before the value is used, so a table's first
    // column is 1.
    int64_t position = 0;
    for (const CatalogTableColumn& column : table.columns) {
      // The declared type recorded for the column wins; without one, the text is derived from its
      // kind. The last value tells only whether a default exists, not what it is.
      rows.push_back(
          {V::text(display), V::text(column.name), V::text(kind_name(column.kind)),
           V::text(column.declared_type ? *column.declared_type : declared_type_text(column.kind)),
           V::integer(++position), V::boolean(column.not_null),
           V::boolean(column.default_text.has_value())});
    }
  }
  return rows;
}

CatalogRowList db_indexes_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  for (const CatalogTable& table : snapshot.tables) {
    const std::string display = table_display_name(table);
    // A table without indexes adds no row, so it does not appear in this relation at all.
    for (const CatalogIndex& index : table.indexes) {
      // The expression is NULL for an index that has none.
      rows.push_back({V::text(display), V::text(index.name),
                      V::text(index_family_name(index.family)), V::text(index.field),
                      index.expression ? V::text(*index.expression) : V::null(),
                      V::text(index_state_text(index))});
    }
  }
  return rows;
}

}  // namespace zorvial::lang
