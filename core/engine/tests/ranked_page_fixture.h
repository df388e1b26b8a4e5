// The ranked page tests' verbs over FilterFixture's "places": a page driver that forms the
// inputs of rank_and_page the way candidate driving does (the page bounds, the page meter, the
// membership sets, the traversal walks, the walk shape, the resume copy, the ring walk's
// working copy) and serves the winners a final walk carried without walking, plus readers of
// a page's answer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/query/drivers/graph_driver.h"
#include "engine/query/membership_build.h"
#include "engine/query/page/page_assembly.h"
#include "engine/query/query_shape.h"
#include "engine/query/rank/rank_and_page.h"
#include "engine/query/walk_order.h"
#include "filter_fixture.h"

namespace zorvial::engine::testing {

class RankedPageFixture : public FilterFixture {
 protected:
  PreparedQuery prepared(const QuerySpec& s) {
    auto query = prepare(s);
    EXPECT_TRUE(query) << refusal(query);
    return query ? std::move(*query) : PreparedQuery{};
  }

  static bool page_descending(const QueryOrder& order) {
    switch (order.kind()) {
      case QueryOrder::Kind::Scalar:
        return std::get<QueryOrder::Scalar>(order.data).descending;
      case QueryOrder::Kind::Bm25:
        return true;
      case QueryOrder::Kind::Score:
        return std::get<QueryOrder::Score>(order.data).descending;
      case QueryOrder::Kind::Edge:
        return std::get<QueryOrder::Edge>(order.data).descending;
      default:
        return false;
    }
  }

  // One page of at most `page_size` rows under `meter`.
  QResult<QueryPage> page(PreparedQuery& query, uint64_t page_size, BudgetMeter& meter) {
    constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
    const uint64_t done = query.page.rows_output;
    const uint64_t remaining =
        query.limit ? (*query.limit > done ? *query.limit - done : 0) : kNoLimit;
    if (remaining == 0) {
      QueryPage empty;
      empty.driver = query.driver.summary();
      empty.done = true;
      return empty;
    }
    const uint64_t take = std::min(remaining, page_size);
    const uint64_t fetch = remaining > page_size ? take + 1 : take;
    uint64_t keep = fetch;
    if (walk_is_final(query)) keep = std::max(keep, std::min(remaining, kWinnerReserveCap));
    ZV_TRY(build_membership_sets(query, meter));
    if (!query.page.carried.empty()) return from_carried(query, take, meter);
    TraversalFrontiers frontiers =
        ZV_TRY(walk_traversals(db(), query.filters, reads_crossed_edge(query), meter));
    const WalkOrder walk_order = order_walk_direction(query);
    std::optional<RingSearch> ring = query.nearest;
    ++walks_;
    RankingInputs inputs{
        .query = query,
        .keep_bound = keep,
        .meter = meter,
        .descending = page_descending(query.order),
        .take = take,
        .walk_order = walk_order,
        .frontiers = frontiers,
        .work_shape = work_shape(query),
        .resume = walk_order != WalkOrder::kNotDelivered ? query.page.resume : std::nullopt,
        .scalar_descending = order_rides_scalar_driver(query),
        .ring = ring ? &*ring : nullptr,
        .winner_reserve = fetch,
        .scratch = scratch_};
    QResult<QueryPage> answer = rank_and_page(inputs);
    if (answer) query.nearest = std::move(ring);
    return answer;
  }
  QResult<QueryPage> page(PreparedQuery& query, uint64_t page_size) {
    BudgetMeter meter(budget_);
    return page(query, page_size, meter);
  }

  // The carried winners' next page, put back whole when assembly fails.
  static QResult<QueryPage> from_carried(PreparedQuery& query, uint64_t take, BudgetMeter& meter) {
    std::vector<Winner>& carried = query.page.carried;
    const uint64_t held = carried.size();
    const uint64_t count = std::min(held, take);
    std::vector<Winner> next = split_off(carried, held - count);
    std::reverse(next.begin(), next.end());
    const bool more = held > take || query.page.source_open;
    auto rows = assemble_page(query, next, meter);
    if (!rows) {
      std::reverse(next.begin(), next.end());
      std::move(next.begin(), next.end(), std::back_inserter(carried));
      return std::unexpected(rows.error());
    }
    return ZV_TRY(finish_page(query, std::move(*rows), next, more, std::nullopt, meter.work()));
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

  uint64_t walks_ = 0;  // the pages that entered rank_and_page
};

}  // namespace zorvial::engine::testing
