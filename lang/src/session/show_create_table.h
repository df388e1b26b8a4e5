// The DDL text of one collection, as SHOW CREATE TABLE answers it: a CREATE TABLE statement and
// one CREATE INDEX statement per registered index, which pasted into an empty database give back
// the same catalog entry (fields, declared types, column rules, indexes with their names).
//
// A row table prints its `_key` line first (left out when a TEXT PRIMARY KEY column holds the
// key), then one line per declared field in layout order
// ("  {name} {type}[ DEFAULT {generator}][ NOT NULL][ PRIMARY KEY]"), and ends with WITH (index:
// none), so that the CREATE INDEX lines alone recreate exactly the indexes it has (an automatic
// index that was dropped stays dropped, a unique one is not made twice). An edge table has no
// `_key`: its ends print as "{column} TEXT REFERENCES {table}", its key as a PRIMARY KEY (...)
// line, and it takes no WITH clause. Names are written by sql_identifier; the managed timestamp
// fields are not columns a statement declares and are left out. A declared type prints as recorded
// only when it reads back as that same type of the same kind; otherwise the kind's own type text is
// printed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"

namespace zorvial::lang {

struct CreateTableText {
  std::string text;
  size_t columns = 0;  // the column lines of the CREATE TABLE, `_key` included
};

// The DDL of the table `qualified` (internal qualified form). Errors: require_collection's
// ("no collection named `{}`"), the catalog reads' converted by sql_error_from_engine.
[[nodiscard]] QlResult<CreateTableText> show_create_table_text(CompileContext& context,
                                                               std::string_view qualified);

}  // namespace zorvial::lang
