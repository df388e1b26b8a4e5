#include "dist/src/calls/query_cursor.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "dist/ffi/answers.h"
#include "dist/src/calls/sql_answers.h"
#include "lang/src/gql/run/bind_plan.h"
#include "lang/src/statement/gql_statement.h"

namespace zorvial::dist {

using lang::PreparedPlan;
using lang::StatementKind;

QueryCursor::QueryCursor(std::vector<std::string> rows, uint64_t page_size)
    : rows_(std::move(rows)), page_size_(page_size == 0 ? kDefaultQueryPageSize : page_size) {}

std::optional<std::string> QueryCursor::next_page() {
  if (next_ == rows_.size()) return std::nullopt;
  size_t end = next_ + static_cast<size_t>(std::min<uint64_t>(page_size_, rows_left()));
  std::string page = "[";
  for (size_t row = next_; row < end; ++row) {
    if (row > next_) page.push_back(',');
    page += rows_[row];
    std::string().swap(rows_[row]);
  }
  page.push_back(']');
  next_ = end;
  return page;
}

namespace {

// Whether a plan of this kind produces rows that can be paged, or the refusal that says why not.
std::optional<std::string_view> paging_refusal(const PreparedPlan& plan) {
  switch (plan.kind()) {
    case StatementKind::CatalogListing: {
      const auto& listing = std::get<lang::CompiledStatement::Catalog>(plan.compiled.value);
      if (listing.listing.explain) return kExplainPagesNoRows;
      return std::nullopt;
    }
    case StatementKind::Rows:
    case StatementKind::Gql:
    case StatementKind::Edges:
      return std::nullopt;
    case StatementKind::ExplainRows:
    case StatementKind::Aggregate:
    case StatementKind::ExplainAggregate:
    case StatementKind::Write:
    case StatementKind::Notice:
    case StatementKind::ExplainGql:
      break;
  }
  return kNotRowSelect;
}

// A GQL query runs in pages of the cursor's own size. A size past the binder's largest is
// handed on as one more than that, so that the binder refuses it with its own text.
lang::QlResult<lang::StatementOutcome> run_gql_cursor(const lang::CompiledStatement::Gql& gql,
                                                      lang::SqlDatabase& sql, uint64_t page_size) {
  const uint64_t wanted = page_size == 0 ? kDefaultQueryPageSize : page_size;
  const auto page_rows =
      static_cast<uint32_t>(std::min<uint64_t>(wanted, uint64_t{lang::kMaxGqlPageRows} + 1));
  lang::RowAnswer rows =
      ZV_TRY(lang::run_gql_rows(sql.db(), *gql.plan.plan, gql.params, engine::StatementStop{},
                                sql.settings().ef_search, page_rows));
  return lang::StatementOutcome{lang::StatementOutcome::Rows{std::move(rows)}};
}

}  // namespace

DbResult<QueryCursor> open_query_cursor(const PreparedPlan& plan, lang::SqlDatabase& sql,
                                        std::string_view text, uint64_t page_size) {
  if (auto refusal = paging_refusal(plan))
    return std::unexpected(DbError(lang::QlError::unsupported(std::string(*refusal))));
  const auto* gql = std::get_if<lang::CompiledStatement::Gql>(&plan.compiled.value);
  auto outcome = gql != nullptr ? run_gql_cursor(*gql, sql, page_size) : sql.query(plan);
  if (!outcome) return std::unexpected(DbError(std::move(outcome).error()));
  std::vector<ResultRow> rows = ZV_TRY(query_result(std::move(*outcome), text));
  std::vector<std::string> objects;
  objects.reserve(rows.size());
  for (const ResultRow& row : rows) objects.push_back(answer_json(row_to_json(row)));
  return QueryCursor(std::move(objects), page_size);
}

}  // namespace zorvial::dist
