// CREATE TABLE and CREATE SCHEMA as the parser records them: the typed columns with their
// rules, the table-level primary key and unique constraints, and the WITH clause of index keys
// that says which columns get an index when the table is created. The compiler checks the
// columns against each other and the catalog and creates the collection and its indexes.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lang/src/syntax/sql/column_type.h"
#include "lang/src/syntax/sql/debug_form.h"

namespace zorvial::lang {

// The keys of a WITH clause, in their fixed order: `index` and the seven family keys.
inline constexpr std::string_view TABLE_WITH_KEYS[] = {"index", "hash",    "range",  "fulltext",
                                                       "bm25",  "spatial", "vector", "quantized"};

// One column named under a family key of the WITH clause.
struct FamilyIndex {
  std::string key;     // one of the seven family keys, lower case
  std::string column;  // as `Parser::name` returns it

  void debug(DebugFmt& f) const;
  bool operator==(const FamilyIndex&) const = default;
};

// The value of the `index` key: which columns get their automatic index. Tags 0 to 2.
struct AutomaticIndexes {
  struct All {
    bool operator==(const All&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Columns {
    std::vector<std::string> names;  // possibly empty
    bool operator==(const Columns&) const = default;
  };

  std::variant<All, None, Columns> value;

  void debug(DebugFmt& f) const;
  bool operator==(const AutomaticIndexes&) const = default;
};

// What the WITH clause said.
struct TableWith {
  std::vector<FamilyIndex> family_indexes;  // in written order
  AutomaticIndexes automatic_indexes;       // All when no `index` key was written
};

struct CreateTableStatement {
  std::string name;                              // as `Parser::table_name` returns it
  std::vector<ColumnDef> columns;                // in written order
  std::vector<std::string> primary_key;          // the table-level PRIMARY KEY (...), or empty
  std::vector<std::vector<std::string>> unique;  // one list per table-level UNIQUE (...)
  std::vector<FamilyIndex> family_indexes;
  AutomaticIndexes automatic_indexes;  // All when the WITH clause or its `index` key is absent
  bool if_not_exists = false;

  void debug(DebugFmt& f) const;
  bool operator==(const CreateTableStatement&) const = default;
};

struct CreateSchemaStatement {
  std::string name;  // as `Parser::name` returns it
  bool if_not_exists = false;

  void debug(DebugFmt& f) const;
  bool operator==(const CreateSchemaStatement&) const = default;
};

}  // namespace zorvial::lang
