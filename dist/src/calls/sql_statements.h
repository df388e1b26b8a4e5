// The bodies of the one-shot SQL calls: zorvial_query, zorvial_execute and zorvial_explain.
//
// query_statement: reads only. The statement's plan comes from the plan cache (or is prepared)
// on the read view (single mode: the handle under its lock; service mode: the last published
// snapshot), unlimited and uninterrupted. The plan's kind decides before anything runs:
//   Rows, Aggregate, Edges, Gql and a CatalogListing without its explain flag run;
//   Write is refused with the Written reason of query_result;
//   ExplainRows, ExplainAggregate, ExplainGql, a CatalogListing with its explain flag and Notice
//   are refused with the Plan reason;
// so nothing is ever written and nothing needs rolling back. The plan goes back to the cache
// only after a rows answer, and only when it serves again.
//
// execute_statement: one write of its own: service_execute inside a WriterGuard, committed
// after success and rolled back after failure, whatever the statement. Its plan is taken from the
// plan cache before the write (or compiled inside it), and a write plan that ran and may serve
// again goes back to the cache after the commit.
//
// explain_sql: explain_statement on the read view; the plan cache is not used and nothing is
// written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dist/ffi/db_error.h"
#include "dist/src/service/db.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

// The refusal of a plan query_statement does not run, as query_result words it for the outcome
// that kind would give; nothing for the kinds it runs.
std::optional<DbError> query_kind_refusal(const lang::PreparedPlan& plan, std::string_view sql);

// The rows as one compact JSON array of row objects. Errors: DbError::Ql with the parser's,
// compiler's, rebind's or run's QlError; the Refused texts of query_result and
// query_kind_refusal (code 1).
[[nodiscard]] DbResult<std::string> query_statement(Db& db, std::string_view sql,
                                                    std::vector<lang::ParamValue> params);

// The count service_execute answers, after the commit. Errors: service_execute's, the
// commit's; after any of them nothing of the statement is committed.
[[nodiscard]] DbResult<uint64_t> execute_statement(Db& db, std::string_view sql,
                                                   std::vector<lang::ParamValue> params);

// The EXPLAIN text. Errors: DbError::Ql with explain_statement's QlError.
[[nodiscard]] DbResult<std::string> explain_sql(Db& db, std::string_view sql,
                                                std::vector<lang::ParamValue> params);

}  // namespace zorvial::dist
