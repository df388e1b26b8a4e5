// EXPLAIN ALTER TABLE: the catalog rewrite an ALTER TABLE would perform, printed without
// performing it. The ALTER is compiled exactly as the plain statement is, so an action ALTER
// TABLE refuses cannot be explained; the plan is then printed as lines of text and released.
// The notices compiling it produced become lines of the text instead of notices, except when
// the ALTER changes nothing, where they stay notices.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/compiled/compiled_statement.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/syntax/sql/alter_table.h"

namespace zorvial::lang {

// CompiledStatement::Text holding the explanation, each line ended by a line break.
[[nodiscard]] QlResult<CompiledStatement> compile_explain_alter_table(
    CompileContext& context, AlterTableStatement statement);

}  // namespace zorvial::lang
