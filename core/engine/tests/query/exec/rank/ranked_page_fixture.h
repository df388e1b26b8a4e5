// The ranked page tests' verbs over FilterFixture's "places": a page driver that runs candidate
// driving's own steps (the page bounds, the membership sets, then the carried winners or a
// ranked page) under a meter the test chooses and counts the ranked pages, plus readers of a
// page's answer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/query/access/query_shape.h"
#include "core/engine/src/query/access/walk_order.h"
#include "core/engine/src/query/exec/page/page_assembly.h"
#include "core/engine/src/query/exec/rank/rank_and_page.h"
#include "core/engine/src/query/exec/run/ranked_page.h"
#include "core/engine/src/query/exec/run/stash_page.h"
#include "core/engine/src/query/graph/graph_driver.h"
#include "core/engine/src/query/membership/membership_build.h"
#include "core/engine/tests/query/filter_fixture.h"

namespace zorvial::engine::testing {

class RankedPageFixture : public FilterFixture {
 protected:
  PreparedQuery prepared(const QuerySpec& s) {
    auto query = prepare(s);
    EXPECT_TRUE(query) << refusal(query);
    return query ? std::move(*query) : PreparedQuery{};
  }

  // One page of at most `page_size` rows under `meter`: the page candidate driving serves,
  // without its meter and first step.
  QResult<QueryPage> page(PreparedQuery& query, uint64_t page_size, BudgetMeter& meter) {
    const PageBounds bounds = page_bounds(query, page_size);
    if (bounds.remaining == 0) {
      QueryPage empty;
      empty.driver = query.driver.summary();
      empty.done = true;
      return empty;
    }
    ZV_TRY(build_membership_sets(query, meter));
    if (!query.page.carried.empty()) return serve_carried_page(query, bounds.page_size, meter);
    ++walks_;
    return run_ranked_page(query, bounds, meter);
  }
  QResult<QueryPage> page(PreparedQuery& query, uint64_t page_size) {
    BudgetMeter meter(budget_);
    return page(query, page_size, meter);
  }

  // Every page of `page_size` until one is done; the entities in page order.
  std::vector<uint64_t> all_pages(PreparedQuery& query, uint64_t page_size) {
    std::vector<uint64_t> out;
    for (int pages = 0; pages < 1000; ++pages) {
      auto answer = page(query, page_size);
      EXPECT_TRUE(answer) << answer.error().to_error().display();
      if (!answer) break;
      for (const PageRow& row : answer->rows) out.push_back(row.sequence);
      if (answer->done) break;
    }
    return out;
  }

  static std::vector<uint64_t> sequences(const QueryPage& page) {
    std::vector<uint64_t> out;
    for (const PageRow& row : page.rows) out.push_back(row.sequence);
    return out;
  }
  static std::string error_text(const QResult<QueryPage>& page) {
    return page ? "page" : page.error().to_error().display();
  }

  uint64_t walks_ = 0;  // the pages that ran a ranked page
};

}  // namespace zorvial::engine::testing
