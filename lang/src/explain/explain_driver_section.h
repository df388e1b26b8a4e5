// The part of a row and an aggregate EXPLAIN text that states the engine query and its run:
// the plan's lines (driver, walk, scan note, filters, order, score leaves, limit, projection),
// then the approximation report, the rows and pages, the work line, the pool line and the
// statement's notices. Every line ends with a line feed.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/api.h"
#include "lang/src/explain/explain_run.h"

namespace zorvial::lang {

// The lines in their order; "approximation: {format}, ef={}, examined={}, reranked={}" only
// with a report, the pool line only while the store is not poisoned. Cannot fail.
std::string explain_driver_section(engine::Database& db, const engine::QueryExplanation& plan,
                                   const ExplainRun& run,
                                   const std::optional<engine::ApproximationReport>& approximation,
                                   std::span<const std::string> notices);

}  // namespace zorvial::lang
