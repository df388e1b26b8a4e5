/*
 * Closes a page by advancing the resume key and running row total in the query's page state, then
 * moving the rows into the answer. A separate helper renders an approximation report as one line
 * of text.
 */
#include "core/engine/src/query/exec/page/query_page.h"

#include <utility>

#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

std::string approximation_text(const ApproximationReport& report) {
  const char* algorithm = report.algorithm == ApproximationReport::Algorithm::VamanaGraphV1
                              ? "VamanaGraphV1"
                              : "SymmetricInt8ScanV1";
  return std::string("approximation: ") + algorithm + ", ef=" + std::to_string(report.ef) +
         ", examined=" + std::to_string(report.examined) +
         ", reranked=" + std::to_string(report.reranked) + "\n";
}

Result<QueryPage> finish_page(PreparedQuery& query, std::vector<PageRow> rows,
                              std::span<const Winner> winners, bool more,
                              std::optional<ApproximationReport> approximation,
                              const QueryWork& work) {
  PageState& page = query.page;
  uint64_t total = 0;
  if (__builtin_add_overflow(page.rows_output, static_cast<uint64_t>(rows.size()), &total))
    return std::unexpected(Error::invalid_input("query total output overflow"));
  // Page state is written only from here on, after the one check that can fail, so resume and
  // rows_output advance together or not at all.
  if (!winners.empty()) page.resume = resume_key_of(winners.back());
  page.rows_output = total;
  // The limit counts rows over all pages: with limit 10, 7 rows output before and 3 now, done is
  // set even if more is true.
  const bool full = query.limit && total >= *query.limit;
  return QueryPage{std::move(rows), std::move(approximation), query.driver.summary(), work,
                   full || !more};
}

}  // namespace zorvial::engine
