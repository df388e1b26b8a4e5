/*
 * Prepares a compiled plan, lets the engine run it, and only then assembles the text from the
 * section writers. One ExplainRun per call links the two halves: the engine's run fills it and the
 * driver section prints it. Preparation and run errors return before any text exists.
 * explain_driver_notes stands apart, describing a prepared query without running it.
 */
#include "lang/src/explain/explain_statement.h"

#include <optional>
#include <utility>
#include <vector>

#include "lang/src/explain/explain_aggregate_section.h"
#include "lang/src/explain/explain_driver_section.h"
#include "lang/src/explain/explain_rebind_line.h"
#include "lang/src/explain/explain_run.h"
#include "lang/src/run/run_aggregate_plan.h"
#include "lang/src/run/run_select_plan.h"

namespace zorvial::lang {

namespace {

// "{header}none" for an empty list, else the header (its trailing blank kept) on a line of its
// own and one indented line per entry.
std::string explain_listing(const char* header, const std::vector<std::string>& entries) {
  std::string text = header;
  if (entries.empty()) return text + "none\n";
  text += "\n";
  for (const std::string& entry : entries) text += "  " + entry + "\n";
  return text;
}

}  // namespace

QlResult<std::string> explain_rows(engine::Database& db, const SelectPlan& plan,
                                   const ReadSettings& settings,
                                   std::span<const std::string> notices,
                                   std::span<const std::string> rebind_reasons,
                                   const engine::StatementStop& stop) {
  engine::PreparedQuery prepared = ZV_TRY(prepare_select_plan(db, plan, settings));
  ExplainRun run;
  // Has to come before the driver section, which reads both the totals in run and the plan held in
  // the report.
  auto report = engine::explain_run_rows(run, prepared, stop);
  if (!report) return std::unexpected(QlError::from_engine_error(report.error()));
  std::string text = explain_driver_section(db, report->plan, run, report->approximation, notices);
  // These two lists come from the compiled SelectPlan and not from the run, and they are printed
  // even when empty, as "none".
  text += explain_listing("range rewrites: ", plan.range_rewrites);
  text += explain_listing("row functions: ", plan.row_functions);
  text += explain_rebind_line(rebind_reasons);
  return text;
}

QlResult<std::string> explain_aggregate(engine::Database& db, const AggregatePlan& plan,
                                        std::span<const std::string> notices,
                                        std::span<const std::string> rebind_reasons,
                                        const engine::StatementStop& stop) {
  engine::AggregatePlan planned = ZV_TRY(prepare_aggregate_plan(db, plan));
  ExplainRun run;
  // Takes just the interrupt and the deadline from stop, so a cancelled or late aggregate ends as
  // an error here.
  auto report = engine::explain_execute_aggregate(
      run, planned, engine::AggregateRunLimits{stop.interrupt, stop.deadline});
  if (!report) return std::unexpected(QlError::from_engine_error(report.error()));
  // The aggregate's own lines go first, then the shared section, with no approximation report to
  // pass on.
  std::string text = explain_aggregate_section(*report);
  text += explain_driver_section(db, report->plan_text, run, std::nullopt, notices);
  text += explain_rebind_line(rebind_reasons);
  return text;
}

// explain_write_text uses this for the candidate query of an UPDATE or DELETE, which must not run.
std::string explain_driver_notes(const engine::PreparedQuery& prepared) {
  return engine::compact_explanation_text(engine::explain_prepared_query(prepared));
}

}  // namespace zorvial::lang
