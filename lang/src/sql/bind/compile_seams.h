// The emulated catalog relations a compilation reads: the relation a name names and its rows
// from the live catalog. The name table lives above the DDL compilers that refuse its names, and
// the compiler's tests answer the rows from a fake catalog, so both are callables the caller
// fills in; an empty catalog_view names no relation, and an empty catalog_view_rows answers
// "unsupported: catalog_view_rows is not built yet". The types of the plan a GRAPH_TABLE
// carries and of pg_type's rows are here too.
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
class GqlValue;  // a GQL runtime value (query/api.h)
}  // namespace zorvial::engine

namespace zorvial::lang {

using engine::GqlValue;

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
  // catalog_view: the relation a FROM name names, or none.
  std::function<std::optional<CatalogRelation>(std::string_view name)> catalog_view;
  // catalog_view_rows: the rows of a relation catalog_view gave, read from the live catalog once
  // per compilation.
  std::function<QlResult<CatalogRows>(engine::Database& db, const CatalogRelation& relation)>
      catalog_view_rows;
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

}  // namespace zorvial::lang
