// explain_engine_query: the closure by which a row plan asks the engine for the EXPLAIN text of
// one prepared query. It captures the database, the collection and the driver request; called
// with the plan's filters, it prepares the query over that one collection (no limit, no
// projection, the Driver order) and answers the compact explanation text, the driver and filter
// lines. It runs nothing and charges no budget.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

using EngineQueryExplainer =
    std::function<QlResult<std::string>(std::span<const engine::FilterSpec> filters)>;

// REQUIRES: `db` outlives the closure. A preparation failure is the QlError of the engine error.
EngineQueryExplainer explain_engine_query(engine::Database& db, engine::CollectionId collection,
                                          engine::DriverRequest driver);

}  // namespace zorvial::lang
