// CatalogSnapshot: what every catalog relation's rows are built from, taken afresh for each
// relation read at prepare and dropped after it: the user schemas and one record per table with
// its columns (the key column `_key` first), its indexes and its live row count. A table
// whose drop is in flight (DROPPING) is in it as well, with no row count and every index in
// the dropping state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

struct CatalogTableColumn {
  engine::Kind kind;
  std::string name;
  std::optional<std::string> declared_type;
  std::optional<std::string>
      default_text;  // "now()", "uuid4()", "uuid5(namespace, name)", "ulid()"
  bool not_null = false;
};

struct CatalogIndex {
  enum class State : uint8_t { Building, Ready, Dropping };
  State state = State::Ready;
  uint64_t build_position = 0;  // Building only
  std::string name;
  std::string field;
  std::string key_text;                   // the key as SQL: email, lower(email), (doc->>'name')
  std::optional<std::string> expression;  // none, "lower" or "->>'member'"
  bool unique = false;
  engine::IndexFamily family = engine::IndexFamily::Scalar;
  engine::IndexDescriptor descriptor;  // as stored, for the index definition text
};

struct CatalogTable {
  std::optional<uint64_t> rows;
  std::string name;
  std::string schema;  // "public" for an unqualified collection
  std::vector<CatalogTableColumn> columns;
  std::vector<CatalogIndex> indexes;
  engine::CollectionId id;
};

struct CatalogSnapshot {
  std::vector<std::string> schemas;  // user schemas but public, in byte order
  std::vector<CatalogTable> tables;  // in collection-name key order
};

// The snapshot of `db`'s catalog. Errors: the reads', as SQL errors; nothing partial.
[[nodiscard]] QlResult<CatalogSnapshot> take_catalog_snapshot(engine::Database& db);

// The bare name for a public table, else schema + "." + name.
std::string table_display_name(const CatalogTable& table);

}  // namespace zorvial::lang
