#include "lang/src/statement/standard_seams.h"

#include <unistd.h>

#include <utility>

#include "lang/src/explain/explain_statement.h"
#include "lang/src/functions/pgcrypto/pgcrypto.h"
#include "lang/src/run/run_select_plan.h"
#include "lang/src/virtual/catalog_relations.h"
#include "lang/src/virtual/catalog_view_rows.h"
#include "lang/src/virtual/pg_types.h"

namespace zorvial::lang {

CompileSeams standard_compile_seams(const ReadSettings& settings) {
  CompileSeams seams;
  seams.pgcrypto_call = [](std::string_view name, std::vector<RowValue> args) {
    return pgcrypto::call(name, std::move(args));
  };
  seams.catalog_view = [](std::string_view name) { return catalog_view(name); };
  seams.catalog_view_rows = [](engine::Database& db, const CatalogRelation& relation) {
    return catalog_view_rows(db, relation);
  };
  seams.pg_type_rows = [] { return pg_type_rows(); };
  seams.process_id = [] { return static_cast<int64_t>(::getpid()); };
  seams.run_select_plan = [settings](engine::Database& db, const SelectPlan& plan) {
    return prepare_select_plan(db, plan, settings);
  };
  seams.explain_driver_notes = [](const engine::PreparedQuery& prepared) {
    return explain_driver_notes(prepared);
  };
  return seams;
}

}  // namespace zorvial::lang
