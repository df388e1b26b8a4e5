// A declared column as CREATE TABLE and ALTER TABLE ... ADD COLUMN write it: the column type
// (a PostgreSQL type word mapped onto a stored `Kind`, with the canonical display text of what
// was written), and the per-column rules the catalog keeps (a DEFAULT generator from the closed
// set and a NOT NULL flag), with PRIMARY KEY, UNIQUE and REFERENCES as written.
//
// The parser only records: the compiler tests the definitions against each other and the
// catalog, and uses the display text in its notices (a DATE column is stored as an int).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/syntax/sql/debug_form.h"

namespace zorvial::lang {

struct ColumnType {
  engine::Kind kind;    // a vector carries its dimension
  std::string display;  // "INT", "BIGINT", "VECTOR(3)", "GEOMETRY(Point,4326)", ...

  void debug(DebugFmt& f) const;
  bool operator==(const ColumnType&) const = default;
};

// REFERENCES table [(column)]: an end of an edge table, which the compiler binds.
struct ColumnReference {
  std::string table;                  // as `Parser::table_name` returns it
  std::optional<std::string> column;  // as `Parser::name` returns it

  void debug(DebugFmt& f) const;
  bool operator==(const ColumnReference&) const = default;
};

// The closed set of DEFAULT generators, tags 0 to 3 in this order.
struct DefaultGenerator {
  struct Now {
    bool operator==(const Now&) const = default;
  };
  struct Uuid4 {
    bool operator==(const Uuid4&) const = default;
  };
  struct Uuid5 {
    std::array<uint8_t, 16> namespace_bytes{};
    std::string name;
    bool operator==(const Uuid5&) const = default;
  };
  struct Ulid {
    bool operator==(const Ulid&) const = default;
  };

  std::variant<Now, Uuid4, Uuid5, Ulid> value;

  // Now, Uuid4, Ulid, or Uuid5 { namespace: "6ba7b810-...", name: "x" }.
  void debug(DebugFmt& f) const;
  bool operator==(const DefaultGenerator&) const = default;
};

// Present on a column exactly when NOT NULL or DEFAULT was written.
struct ColumnRule {
  std::optional<DefaultGenerator> default_generator;  // the last DEFAULT written
  bool not_null = false;

  void debug(DebugFmt& f) const;
  bool operator==(const ColumnRule&) const = default;
};

struct ColumnDef {
  std::string name;  // as `Parser::name` returns it
  ColumnType column_type;
  std::optional<ColumnReference> references;  // the last REFERENCES written
  std::optional<ColumnRule> rule;
  bool primary_key = false;
  bool unique = false;

  void debug(DebugFmt& f) const;
  bool operator==(const ColumnDef&) const = default;
};

// The engine's error for an unreadable uuid5 namespace as the Unsupported "uuid5 namespace: {}",
// the placeholder being the engine error's display text.
QlError uuid5_namespace_error(const engine::Error& error);

}  // namespace zorvial::lang
