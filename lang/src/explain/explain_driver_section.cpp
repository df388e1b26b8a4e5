/*
 * Starts from the engine's own plan text and appends what the run measured. The run must be
 * finished before the call, because its totals are only read here.
 */
#include "lang/src/explain/explain_driver_section.h"

#include "lang/src/explain/explain_pool_line.h"
#include "lang/src/explain/explain_work_line.h"
#include "lang/src/explain/vector_index_format.h"

namespace zorvial::lang {

std::string explain_driver_section(engine::Database& db, const engine::QueryExplanation& plan,
                                   const ExplainRun& run,
                                   const std::optional<engine::ApproximationReport>& approximation,
                                   std::span<const std::string> notices) {
  std::string text = engine::explanation_text(plan);
  // explain_aggregate passes no report, so this line can appear only in the text of a row SELECT.
  if (approximation) {
    text += "approximation: ";
    text += vector_index_format_name(approximation->algorithm);
    text += ", ef=" + std::to_string(approximation->ef) +
            ", examined=" + std::to_string(approximation->examined) +
            ", reranked=" + std::to_string(approximation->reranked) + "\n";
  }
  text += "rows: " + std::to_string(run.rows) + " in " + std::to_string(run.pages) + " page(s)\n";
  // The work line comes without a line feed and gets one here; the pool line brings its own,
  // because it may be empty and must then leave no blank line.
  text += explain_work_line(run.work) + "\n";
  text += explain_pool_line(db);
  for (const std::string& notice : notices) text += "notice: " + notice + "\n";
  return text;
}

}  // namespace zorvial::lang
