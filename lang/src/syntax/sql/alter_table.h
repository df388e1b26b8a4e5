// ALTER TABLE: exactly one action per statement, or a table-level UNIQUE constraint. Each
// action is one catalog rewrite the compiler carries out as a whole; a form the catalog cannot
// carry out as one bounded, resumable change (a conditional rewrite, several actions at once, a
// cascade, a USING rewrite) is refused while parsing.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lang/src/syntax/sql/column_type.h"
#include "lang/src/syntax/sql/debug_form.h"

namespace zorvial::lang {

// The one action of an ALTER TABLE.
struct AlterAction {
  // ADD [COLUMN] definition
  struct AddColumn {
    ColumnDef column;
    bool operator==(const AddColumn&) const = default;
  };
  // DROP [COLUMN] [IF EXISTS] name [RESTRICT]
  struct DropColumn {
    std::string name;
    bool if_exists = false;
    bool operator==(const DropColumn&) const = default;
  };
  // RENAME [COLUMN] from TO to
  struct RenameColumn {
    std::string from;
    std::string to;
    bool operator==(const RenameColumn&) const = default;
  };
  // RENAME TO name: the table's new name.
  struct RenameTo {
    std::string name;
    bool operator==(const RenameTo&) const = default;
  };
  // ALTER [COLUMN] column [SET DATA] TYPE type
  struct AlterColumnType {
    std::string column;
    ColumnType column_type;
    bool operator==(const AlterColumnType&) const = default;
  };

  // Tags 0 to 4 in this order.
  std::variant<AddColumn, DropColumn, RenameColumn, RenameTo, AlterColumnType> value;

  void debug(DebugFmt& f) const;
  bool operator==(const AlterAction&) const = default;
};

// ALTER TABLE table action; also the payload of EXPLAIN ALTER TABLE.
struct AlterTableStatement {
  std::string table;  // the internal qualified table name
  AlterAction action;

  void debug(DebugFmt& f) const;
  bool operator==(const AlterTableStatement&) const = default;
};

// ALTER TABLE table ADD [CONSTRAINT name] UNIQUE (columns).
struct AddUniqueStatement {
  std::string table;                      // the internal qualified table name
  std::vector<std::string> columns;       // never empty
  std::optional<std::string> constraint;  // the name after CONSTRAINT

  void debug(DebugFmt& f) const;
  bool operator==(const AddUniqueStatement&) const = default;
};

}  // namespace zorvial::lang
