/*
 * Compiles a DELETE over one table into its plan. The collection is resolved first because each
 * WHERE conjunct is bound against it, and the first conjunct that fails ends the compile with its
 * error.
 */
#include "lang/src/sql/plan/write/compile_delete.h"

#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/plan/select/from_all_reason.h"
#include "lang/src/sql/plan/where/bind_predicate.h"

namespace zorvial::lang {

QlResult<WritePlan::DeleteWhere> compile_delete_where(CompileContext& context,
                                                      const std::optional<std::string>& table,
                                                      const std::vector<BooleanFilter>& where,
                                                      bool cascade) {
  // Tested before anything else, since the code below dereferences `table`.
  if (!table) return std::unexpected(QlError::refused("DELETE FROM ALL", kFromAllReason, 0));
  WritePlan::DeleteWhere plan;
  plan.collection = ZV_TRY(require_table(context, *table));
  plan.cascade = cascade;
  for (const BooleanFilter& conjunct : where)
    plan.filters.push_back(ZV_TRY(bind_predicate(context, plan.collection, conjunct)));
  // An empty WHERE is accepted with an empty filter list; the notice only informs and does not
  // change the plan.
  if (where.empty())
    context.notices.push_back(kernel::str_cat(
        "DELETE FROM ", display_qualified_name(*table),
        " names no predicate, so every row of the collection matches and the candidate walk is "
        "the entity cursor -- a SCAN by definition (QL_CONTRACT §6). `DROP TABLE` removes the "
        "collection itself in bounded, resumable steps."));
  return plan;
}

}  // namespace zorvial::lang
