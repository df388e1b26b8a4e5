// The services a compilation calls that other parts of the system own: the pgcrypto functions,
// the emulated catalog relations, the GQL planner, the JSON form of composite GQL values and the
// process id. Each is a callable the caller fills in; one left empty is a service not built yet,
// and calling it answers "unsupported: {} is not built yet" (catalog_view answers none: no
// relation name is a catalog relation while it is empty). Tests fill in fakes.
//
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/json/json.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::engine {
struct PreparedQuery;  // the engine's prepared query (query/api.h)
class GqlValue;        // a GQL runtime value (query/api.h)
}  // namespace zorvial::engine

namespace zorvial::lang {

using engine::GqlValue;
struct SelectPlan;  // a row SELECT's plan, planned above the binding (sql/plan/select/)

struct GqlPlan;  // the GQL planner's plan (gql/plan/gql_plan.h), planned above the compiler

// The GQL planner's plan of one GRAPH_TABLE query, shared by the compiled statement and its
// copies; the compiler only carries it into the compiled statement. Two are equal when they
// share one plan.
struct GraphTablePlan {
  std::shared_ptr<const GqlPlan> plan;
  bool operator==(const GraphTablePlan&) const = default;
};

// One emulated catalog relation: its schema (empty for the db_* relations), its name and its
// columns in order, each a name with its PostgreSQL type OID.
struct CatalogRelation {
  struct Column {
    std::string name;
    uint32_t type_oid = 0;
    bool operator==(const Column&) const = default;
  };
  std::string schema;
  std::string name;
  std::vector<Column> columns;
  bool operator==(const CatalogRelation&) const = default;
};

// The rows of one catalog relation built from the live catalog, one value per column in column
// order, and the notice its builder gives with them (db_edges when its walk was cut short).
struct CatalogRows {
  std::vector<std::vector<RowValue>> rows;
  std::optional<std::string> notice;
};

// One type of pg_type: its name, one-letter category, namespace OID, OID, length (negative for
// a variable length), element type OID (0 unless an array) and array type OID (0 when none).
struct PgTypeDescriptor {
  std::string name;
  std::string category;
  uint64_t namespace_oid = 0;
  int32_t oid = 0;
  int32_t length = 0;
  int32_t element = 0;
  int32_t array = 0;
  bool operator==(const PgTypeDescriptor&) const = default;
};

struct CompileSeams {
  // pgcrypto::call: the function name (matched upper-cased) and its arguments.
  std::function<QlResult<RowValue>(std::string_view name, std::vector<RowValue> args)>
      pgcrypto_call;
  // catalog_view: the relation a FROM name names, or none.
  std::function<std::optional<CatalogRelation>(std::string_view name)> catalog_view;
  // catalog_view_rows: the rows of a relation catalog_view gave, read from the live catalog once
  // per compilation.
  std::function<QlResult<CatalogRows>(engine::Database& db, const CatalogRelation& relation)>
      catalog_view_rows;
  // pg_type_rows: the type descriptors of pg_type, in their fixed order.
  std::function<std::vector<PgTypeDescriptor>()> pg_type_rows;
  // plan_gql_query: the plan of a GRAPH_TABLE query; its notices are appended to `notices`.
  // `ef_search` is the compile's SET LOCAL ef_search setting (none when unset).
  std::function<QlResult<GraphTablePlan>(engine::Database& db, const GraphTableSelect& query,
                                         std::vector<std::string>& notices,
                                         std::optional<uint64_t> ef_search)>
      plan_gql_query;
  // The JSON form of a Json, Vector, Geo or List GQL value of the column `column`.
  std::function<QlResult<engine::JsonValue>(const GqlValue& value, std::string_view column)>
      gql_composite_json;
  // The id of the process the handle runs in (pg_backend_pid()).
  std::function<int64_t()> process_id;
  // run_select_plan: the candidate query of `plan`'s filters over its collection, prepared the
  // way a SELECT's is; nothing is read. The EXPLAIN of a predicated write hands it the write's
  // filters with no row limit.
  std::function<QlResult<engine::PreparedQuery>(engine::Database& db, const SelectPlan& plan)>
      run_select_plan;
  // explain_driver_notes: the compact EXPLAIN text of a prepared query's driver and filters
  // ("driver: {}", its walks, the scan note, one line per filter).
  std::function<std::string(const engine::PreparedQuery& prepared)> explain_driver_notes;
};

// "unsupported: {what} is not built yet".
QlError not_built(std::string_view what);

// Calls `seam` with `args`, or answers not_built(what) when it is empty. The result type is the
// seam's own, so it is complete wherever this is called.
template <class R, class... P, class... A>
QlResult<R> call_seam(const std::function<QlResult<R>(P...)>& seam, std::string_view what,
                      A&&... args) {
  if (!seam) return std::unexpected(not_built(what));
  return seam(std::forward<A>(args)...);
}

// The process id, or not_built("the process id").
QlResult<int64_t> process_id(const CompileSeams& seams);

}  // namespace zorvial::lang
