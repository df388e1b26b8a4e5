// CREATE TABLE of a row table: the first layout of the new collection, its column rules and
// declared types, and the indexes created with it (the WITH clause's index sugar, the automatic
// indexes, and the unique indexes of UNIQUE), each decision explained by a notice.
//
// A row table's primary key is `_key`, the external key every row has: `_key TEXT PRIMARY KEY`
// only names it (the key sugar, left out of the fields), and one declared TEXT PRIMARY KEY
// column supplies the external key besides being stored.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/syntax/sql/create_table.h"

namespace zorvial::lang {

// The most indexes the WITH clause and the automatic indexes may plan together.
inline constexpr size_t kMaxPlannedTableIndexes = 64;

// WritePlan::CreateTable, or WritePlan::Notice for IF NOT EXISTS over a table that exists.
// Notices are appended to the context's list as the decisions are taken, and stay there when
// a later check refuses the statement. Reads the catalog only for IF NOT EXISTS and for the
// index names the database already holds; messages name the table by its display name.
[[nodiscard]] QlResult<WritePlan> create_table(CompileContext& context,
                                               CreateTableStatement statement);

}  // namespace zorvial::lang
