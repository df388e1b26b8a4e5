#include "core/engine/src/query/exec/run/drive_candidates.h"
#include "core/engine/src/query/membership/membership_build.h"
#include "core/engine/src/query/plan/text_statistics.h"

namespace zorvial::engine {

namespace {

// The walk as preparation created it: the same index, centre, row count and bounds, nothing
// scanned, gathered or delivered.
RingSearch restarted(const RingSearch& search) {
  RingSearch fresh = RingSearch::create(search.index, search.k, search.max_radius,
                                        search.centre_lon, search.centre_lat);
  fresh.max_examined = search.max_examined;
  return fresh;
}

}  // namespace

QResult<void> begin_query_run(PreparedQuery& query) {
  ZV_TRY(refresh_text_statistics(query));
  reset_membership_sets(query);
  query.page = PageState{};
  if (query.nearest) query.nearest = restarted(*query.nearest);
  return {};
}

}  // namespace zorvial::engine
