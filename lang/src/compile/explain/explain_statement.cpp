/*
 * The two plan explainers answer the not_built error without reading their arguments. The driver
 * notes come from a query that is already prepared: the engine builds its explanation first, then
 * compacts it into text.
 */
#include "lang/src/compile/explain/explain_statement.h"

#include "lang/src/compile/bind/compile_seams.h"

namespace zorvial::lang {

QlResult<std::string> explain_rows(engine::Database&, const SelectPlan&, const ReadSettings&,
                                   std::span<const std::string>, std::span<const std::string>,
                                   const engine::StatementStop&) {
  return std::unexpected(not_built("EXPLAIN of a row SELECT"));
}

QlResult<std::string> explain_aggregate(engine::Database&, const AggregatePlan&,
                                        std::span<const std::string>,
                                        std::span<const std::string>,
                                        const engine::StatementStop&) {
  return std::unexpected(not_built("EXPLAIN of an aggregate"));
}

// Returns a plain string, not a QlResult, so a caller has no error to handle here.
std::string explain_driver_notes(const engine::PreparedQuery& prepared) {
  return engine::compact_explanation_text(engine::explain_prepared_query(prepared));
}

}  // namespace zorvial::lang
