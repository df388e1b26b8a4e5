// The property graph statements: CREATE PROPERTY GRAPH and ALTER PROPERTY GRAPH ... ADD, one
// payload for both. A graph is declared over existing tables: vertex tables whose rows are its
// nodes, and edge tables whose rows are its edges, each end naming a row of another table by
// that table's key. A table is its own element (no alias, no KEY clause), an edge table carries
// at most one LABEL, and the properties are the table's columns; every other element clause is
// refused while parsing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lang/src/syntax/sql/debug_form.h"

namespace zorvial::lang {

// One end of an edge table: `SOURCE KEY (key_column) REFERENCES table`.
struct EdgeEnd {
  std::string key_column;  // the one column of KEY (...), the last part as written
  std::string table;       // the referenced table, internal qualified name

  void debug(DebugFmt& f) const;
  bool operator==(const EdgeEnd&) const = default;
};

struct EdgeTableDef {
  std::string table;  // internal qualified name
  EdgeEnd source;
  EdgeEnd destination;
  std::optional<std::string> label;  // the one LABEL name

  void debug(DebugFmt& f) const;
  bool operator==(const EdgeTableDef&) const = default;
};

struct CreatePropertyGraphStatement {
  std::string name;                        // the last part of the graph name as written
  std::vector<std::string> vertex_tables;  // internal qualified names, in written order
  std::vector<EdgeTableDef> edge_tables;   // in written order
  bool alter = false;                      // ALTER PROPERTY GRAPH ... ADD

  void debug(DebugFmt& f) const;
  bool operator==(const CreatePropertyGraphStatement&) const = default;
};

}  // namespace zorvial::lang
