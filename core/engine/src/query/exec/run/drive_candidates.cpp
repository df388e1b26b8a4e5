/*
 * Runs one page of a query, from checking who asks to choosing where its rows come from. The
 * member is reduced to a page cap, after which the steps are the same whatever its kind.
 */
#include "core/engine/src/query/exec/run/drive_candidates.h"

#include "core/engine/src/query/exec/run/drive_page.h"
#include "core/engine/src/query/exec/run/ranked_page.h"
#include "core/engine/src/query/exec/run/stash_page.h"
#include "core/engine/src/query/membership/membership_build.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

QResult<QueryPage> drive_page(PreparedQuery& query, const QueryBudget& budget,
                              const Interrupt* interrupt, uint64_t page_cap) {
  const PageBounds bounds = page_bounds(query, page_cap);
  if (bounds.remaining == 0)
    return QueryPage{{}, std::nullopt, query.driver.summary(), QueryWork{}, true};

  BudgetMeter meter(budget, interrupt);
  ZV_TRY(meter.step());
  // Comes before the ranked page, which requires built sets, and is charged to the same meter as
  // the rest of the page.
  ZV_TRY(build_membership_sets(query, meter));
  // Winners kept by an earlier page go out first, because run_ranked_page requires that nothing is
  // carried.
  if (!query.page.carried.empty()) return serve_carried_page(query, bounds.page_size, meter);
  return run_ranked_page(query, bounds, meter);
}

QResult<QueryPage> drive_candidates(PreparedQuery& query, const QueryBudget& budget,
                                    const Interrupt* interrupt, DriveMember member) {
  ZV_ASSERT(member.kind != DriveMember::Kind::GqlRuntime,
            "the GQL runtime member drives its pages under its caller's meter");
  // Other kinds leave page_size at 0 and are not tested; a cursor's 0 would break drive_page's
  // need for a cap of at least 1.
  if (member.kind == DriveMember::Kind::PagingCursor &&
      (member.page_size == 0 || member.page_size > kCursorPageSizeMax))
    return std::unexpected(
        QueryError(Error::invalid_input("query page size requires 1..8192 rows")));
  return drive_page(query, budget, interrupt, member.page_cap());
}

}  // namespace zorvial::engine
