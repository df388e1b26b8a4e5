/*
 * Builds a closure that prepares a query over one collection and returns its compact EXPLAIN text.
 * Preparation happens anew on every call, inside the closure and not when it is built.
 */
#include "lang/src/sql/plan/where/engine_query_explainer.h"

namespace zorvial::lang {

EngineQueryExplainer explain_engine_query(engine::Database& db, engine::CollectionId collection,
                                          engine::DriverRequest driver) {
  return [&db, collection,
          driver](std::span<const engine::FilterSpec> filters) -> QlResult<std::string> {
    engine::QuerySpec spec;
    spec.collection = collection;
    spec.driver = driver;
    spec.order = engine::OrderSpec{engine::OrderSpec::Driver{}};
    // The spec only borrows the caller's filters, and both it and the prepared query end with this
    // call.
    spec.filters = filters;
    auto prepared = engine::prepare_query(db, spec);
    if (!prepared) return std::unexpected(QlError::from_engine_error(prepared.error()));
    return engine::compact_explanation_text(engine::explain_prepared_query(*prepared));
  };
}

}  // namespace zorvial::lang
