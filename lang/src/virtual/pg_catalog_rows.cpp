/*
 * Builds the pg_catalog listings that PostgreSQL clients query, mostly from a catalog snapshot.
 * Stored OIDs are not used: they are computed from names on each call, so listings agree only
 * because they pass the same inputs to the same OID functions. That is what lets a client join
 * pg_class to pg_attribute, pg_index, pg_constraint and pg_namespace. Rows are positional, and
 * columns with no counterpart in the snapshot get fixed values.
 */
#include "lang/src/virtual/pg_catalog_rows.h"

#include <string>
#include <utility>

#include "lang/src/syntax/print/ddl_text.h"
#include "lang/src/virtual/catalog_relations.h"
#include "lang/src/virtual/pg_type_rows.h"
#include "lang/src/virtual/pg_types.h"

namespace zorvial::lang {

namespace {

using V = RowValue;

// The owner OID given to schemas and tables; collect_catalog_rows writes the same number for
// types.
constexpr int64_t kPgOwnerOid = 10;

// Computed OIDs lie in 16,385 ..= 2,000,016,384 and fixed ones below: every one fits an Int.
V pg_oid_value(uint64_t oid) { return V::integer(static_cast<int64_t>(oid)); }

// The one place where a table's OID is formed. The class, attribute, index and constraint rows all
// go through it, so a change here keeps their joins intact, while a second formula elsewhere would
// break them.
V pg_table_oid(const CatalogTable& table) {
  return pg_oid_value(relation_oid(table.schema, table.name));
}

// RowValue integers are signed 64-bit, so the size is cast explicitly.
int64_t pg_column_count(const CatalogTable& table) {
  return static_cast<int64_t>(table.columns.size());
}

// The type of a column and the length its base type has.
struct PgAttributeType {
  // The oid and typname the column reports.
  PgColumnType type;
  // -1 marks a variable length, and also stands when the type has no entry in the base table.
  int32_t typlen = -1;
};

// Resolves the type as columns_rows does, then looks up its length by OID: an int8 column gives 20
// and 8, a text column 25 and -1.
PgAttributeType pg_attribute_type(const CatalogTableColumn& column) {
  PgAttributeType out{pg_type_name(column.kind, column.declared_type), -1};
  if (auto info = pg_type_info(out.type.oid)) out.typlen = info->typlen;
  return out;
}

// The 1-based position of the column named `field` exactly, `_key` being 1; "0" for none.
std::string pg_index_key_position(const CatalogTable& table, const std::string& field) {
  // With columns _key, name, age, the field "age" is found at offset 2 and gives "3". The
  // comparison is case-sensitive and covers whole names, so a field that is not itself a column
  // falls through to "0", which PostgreSQL uses for an indexed expression.
  for (size_t position = 0; position < table.columns.size(); ++position)
    if (table.columns[position].name == field) return std::to_string(position + 1);
  return "0";
}

}  // namespace

CatalogRowList pg_namespace_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  // Shared by the built-in and user schemas so that both get their OID from namespace_oid, as the
  // table rows do.
  auto add = [&](const std::string& schema) {
    rows.push_back(
        {pg_oid_value(namespace_oid(schema)), V::text(schema), V::integer(kPgOwnerOid), V::null()});
  };
  // Same built-in schemas and order as schemata_rows.
  for (const char* schema : {"public", "pg_catalog", "information_schema"}) add(schema);
  for (const std::string& schema : snapshot.schemas) add(schema);
  return rows;
}

CatalogRowList pg_class_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  for (const CatalogTable& table : snapshot.tables) {
    // An unknown row count is reported as 0, so 0 here does not prove that the table is empty.
    const double tuples = table.rows ? static_cast<double>(*table.rows) : 0.0;
    // Twenty-five values in pg_class column order. The index flag reflects the snapshot's index
    // list alone, and the column count must equal the number of pg_attribute rows the table gets.
    rows.push_back({pg_table_oid(table),
                    V::text(table.name),
                    pg_oid_value(namespace_oid(table.schema)),
                    V::integer(0),
                    V::integer(kPgOwnerOid),
                    V::integer(0),
                    V::integer(0),
                    V::real(tuples),
                    V::integer(0),
                    V::boolean(!table.indexes.empty()),
                    V::boolean(false),
                    V::text("p"),
                    V::text("r"),
                    V::integer(pg_column_count(table)),
                    V::integer(0),
                    V::boolean(false),
                    V::boolean(false),
                    V::boolean(false),
                    V::boolean(false),
                    V::boolean(true),
                    V::text("d"),
                    V::boolean(false),
                    V::integer(0),
                    V::null(),
                    V::null()});
  }
  return rows;
}

CatalogRowList pg_attribute_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  for (const CatalogTable& table : snapshot.tables) {
    // The offset is zero-based while attnum starts at 1, so 1 is added below; the numbers match
    // those pg_index_key_position returns.
    for (size_t position = 0; position < table.columns.size(); ++position) {
      const CatalogTableColumn& column = table.columns[position];
      const PgAttributeType type = pg_attribute_type(column);
      // By-value and storage follow from the length: 8 gives true and "p" (plain), -1 gives false
      // and "x" (extended). The default flag tells only that a default exists; its text is in
      // columns_rows.
      rows.push_back({pg_table_oid(table), V::text(column.name), V::integer(type.type.oid),
                      V::integer(-1), V::integer(type.typlen),
                      V::integer(static_cast<int64_t>(position + 1)), V::integer(0), V::integer(-1),
                      V::boolean(type.typlen > 0), V::text(type.typlen >= 1 ? "p" : "x"),
                      V::text("i"), V::boolean(column.not_null),
                      V::boolean(column.default_text.has_value()), V::text(""), V::text(""),
                      V::boolean(false), V::boolean(true), V::integer(0), V::integer(0)});
    }
  }
  return rows;
}

// Needs no snapshot, because the type list is fixed; rows keep the OID order pg_type_rows sorts
// them into.
CatalogRowList pg_type_relation_rows() { return collect_catalog_rows(pg_type_rows()); }

CatalogRowList pg_index_rows(const CatalogSnapshot& snapshot) {
  using State = CatalogIndex::State;
  CatalogRowList rows;
  for (const CatalogTable& table : snapshot.tables) {
    for (const CatalogIndex& index : table.indexes) {
      // Feeds two flags of the row. A Ready index has them and the live flag true, a Dropping one
      // has all three false, and an index in another state has only the live flag true.
      const bool ready = index.state == State::Ready;
      // The index OID is computed from the index name alone. Both attribute counts are 1 because
      // an index here has a single field, whose position ends the row as text.
      rows.push_back({pg_oid_value(catalog_oid(index.name)), pg_table_oid(table), V::integer(1),
                      V::integer(1), V::boolean(index.unique), V::boolean(false), V::boolean(false),
                      V::boolean(true), V::boolean(false), V::boolean(ready), V::boolean(ready),
                      V::boolean(index.state != State::Dropping),
                      V::text(pg_index_key_position(table, index.field))});
    }
  }
  return rows;
}

// Gives the same indexes as pg_index_rows in readable form, whatever their state, with the
// definition printed from the stored descriptor.
CatalogRowList pg_indexes_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  for (const CatalogTable& table : snapshot.tables) {
    // Always schema-qualified, public included: the internal form with its NUL separator, which
    // the printer writes as schema.table with each part quoted as it needs.
    const std::string qualified = table.schema + '\0' + table.name;
    for (const CatalogIndex& index : table.indexes)
      rows.push_back({V::text(table.schema), V::text(table.name), V::text(index.name), V::null(),
                      V::text(index_definition_text(qualified, index.descriptor))});
  }
  return rows;
}

// The relation exists so that joins against it work, but no descriptions are kept, so it is empty.
CatalogRowList pg_description_rows() { return {}; }

CatalogRowList pg_constraint_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  for (const CatalogTable& table : snapshot.tables) {
    // One primary key per table. The OID is computed from the display name plus "_pkey", while the
    // visible name uses the bare table name and so can repeat across schemas. The closing "1" is
    // the key's column position, that of _key.
    rows.push_back({pg_oid_value(catalog_oid(table_display_name(table) + "_pkey")),
                    V::text(table.name + "_pkey"), pg_oid_value(namespace_oid(table.schema)),
                    V::text("p"), V::boolean(false), V::boolean(false), V::boolean(true),
                    pg_table_oid(table), V::integer(0), V::integer(0), V::text("1")});
  }
  return rows;
}

CatalogRowList pg_tables_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  for (const CatalogTable& table : snapshot.tables) {
    // The index flag uses the same test as pg_class_rows, so the two listings agree.
    rows.push_back({V::text(table.schema), V::text(table.name), V::text("postgres"), V::null(),
                    V::boolean(!table.indexes.empty()), V::boolean(false), V::boolean(false),
                    V::boolean(false)});
  }
  return rows;
}

}  // namespace zorvial::lang
