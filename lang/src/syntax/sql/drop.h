// The DROP statements: a table, an index, a schema or a property graph, each removed by the
// compiler as one catalog change. A cascade that would hide a partial removal (a schema's
// tables) or one that names nothing to remove (a property graph's) is refused while parsing.
#pragma once

#include <string>

#include "lang/src/syntax/sql/debug_form.h"

namespace zorvial::lang {

// DROP TABLE [IF EXISTS] name [CASCADE | RESTRICT]; also the payload of EXPLAIN DROP TABLE.
struct DropTableStatement {
  std::string name;  // the internal qualified table name
  bool if_exists = false;
  bool cascade = false;

  void debug(DebugFmt& f) const;
  bool operator==(const DropTableStatement&) const = default;
};

// DROP INDEX [IF EXISTS] name.
struct DropIndexStatement {
  std::string name;  // the last part of the name as written
  bool if_exists = false;

  void debug(DebugFmt& f) const;
  bool operator==(const DropIndexStatement&) const = default;
};

// DROP SCHEMA [IF EXISTS] name [RESTRICT].
struct DropSchemaStatement {
  std::string name;  // the last part of the name as written
  bool if_exists = false;

  void debug(DebugFmt& f) const;
  bool operator==(const DropSchemaStatement&) const = default;
};

// DROP PROPERTY GRAPH [IF EXISTS] name [RESTRICT].
struct DropPropertyGraphStatement {
  std::string name;  // the last part of the name as written
  bool if_exists = false;

  void debug(DebugFmt& f) const;
  bool operator==(const DropPropertyGraphStatement&) const = default;
};

}  // namespace zorvial::lang
