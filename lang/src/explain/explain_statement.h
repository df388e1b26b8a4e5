// This folder: the EXPLAIN text of row and aggregate SELECTs. The statement runs to its end
// first, page after page with its rows dropped, so the text states the plan and the work the run
// really did. The text's pieces: explain_driver_section.h (the plan, rows, work, pool and notice
// lines both texts share), explain_aggregate_section.h (an aggregate's own lines),
// explain_work_line.h, explain_pool_line.h, explain_rebind_line.h, explain_filter_answer.h,
// vector_index_format.h; explain_run.h names what a run measured.
//
// explain_rows / explain_aggregate: run `plan` under lifted work limits, keeping the memory caps
// and the statement's stop (its interrupt and deadline: a cancelled or late EXPLAIN fails with
// no text), then write the plan's text, the measured work, the notices and the rebind line.
// Errors: the walk's, the preparation's or any page's, as SQL errors; no partial text.
#pragma once

#include <span>
#include <string>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/run/read_settings.h"
#include "lang/src/sql/plan/select/aggregate_plan.h"
#include "lang/src/sql/plan/select/select_plan.h"

namespace zorvial::lang {

[[nodiscard]] QlResult<std::string> explain_rows(engine::Database& db, const SelectPlan& plan,
                                                 const ReadSettings& settings,
                                                 std::span<const std::string> notices,
                                                 std::span<const std::string> rebind_reasons,
                                                 const engine::StatementStop& stop = {});

[[nodiscard]] QlResult<std::string> explain_aggregate(engine::Database& db,
                                                      const AggregatePlan& plan,
                                                      std::span<const std::string> notices,
                                                      std::span<const std::string> rebind_reasons,
                                                      const engine::StatementStop& stop = {});

// The compact lines a compiler prints of the query it prepared and did not run: the driver, its
// walk, the scan note, then "filters: none" or "filters:" and one line per filter.
std::string explain_driver_notes(const engine::PreparedQuery& prepared);

}  // namespace zorvial::lang
