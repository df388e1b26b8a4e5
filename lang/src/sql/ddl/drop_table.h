// DROP TABLE and its EXPLAIN. drop_table resolves the table and builds the DropTable plan; the
// edges, the dependent objects and the drop itself are statement execution's, which removes the
// collection in bounded, resumable steps. EXPLAIN DROP TABLE cannot run its statement (running it
// would be the drop), so its whole text is composed here from the catalog: the mode, the DROPPING
// mark, the five phases with the key prefixes each one empties, and the step bound.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/write_plan.h"

namespace zorvial::lang {

// The DropTable plan {the name in its internal form, the collection, the CASCADE flag}; none for
// IF EXISTS on a table that does not exist. A table whose drop is in flight (a crash stopped
// it) is found too, so that the statement resumes the drop. Without IF EXISTS a missing table is
// the Engine error "no collection named `{}`" (the name as written); the lookup's errors come back
// as they are.
[[nodiscard]] QlResult<std::optional<WritePlan::DropTable>> drop_table(engine::Database& db,
                                                                       std::string_view name,
                                                                       bool if_exists,
                                                                       bool cascade);

// The answer of DROP TABLE: the DropTable plan, or the Notice "DROP TABLE IF EXISTS {}: no such
// collection" when there is nothing to drop.
[[nodiscard]] QlResult<WritePlan> compile_drop_table(CompileContext& context, std::string_view name,
                                                     bool if_exists, bool cascade);

// The text of EXPLAIN DROP TABLE. IF EXISTS on a missing table is the one line "drop: nothing --
// IF EXISTS and no collection named `{}`\n"; drop_table's errors and those of reading the
// collection's indexes are returned. Nothing is written.
[[nodiscard]] QlResult<std::string> explain_drop_table_text(CompileContext& context,
                                                            std::string_view name, bool if_exists,
                                                            bool cascade);

// The names of `indexes`, in their order.
std::vector<std::string> index_names(const std::vector<engine::IndexDescriptor>& indexes);

}  // namespace zorvial::lang
