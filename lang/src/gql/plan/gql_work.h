// What runs of a GQL plan measure: the counters of the GQL resources a page's budget collected,
// and the totals of a whole run (the rows, the pages and the work of every page folded), which
// EXPLAIN prints.
#pragma once

#include <cstdint>

#include "core/engine/src/query/api.h"

namespace zorvial::lang {

// binding_rows and path_states as counted, the four held resources at their peak.
struct GqlWork {
  uint64_t binding_rows = 0;
  uint64_t path_states = 0;
  uint64_t queue_entries = 0;
  uint64_t predecessor_arcs = 0;
  uint64_t sort_bytes = 0;
  uint64_t list_bytes = 0;

  // Sums binding_rows and path_states (saturating); the held resources keep the larger peak.
  void absorb(const GqlWork& other);
  bool operator==(const GqlWork&) const = default;
};

// A whole run, zeroed before it.
struct GqlRunTotals {
  engine::QueryWork work;  // summed over pages; groups and membership_bytes their largest
  GqlWork gql;
  uint64_t rows = 0;
  uint64_t pages = 0;

  // Folds one page of `rows` rows in.
  void absorb_page(const engine::QueryWork& page_work, const GqlWork& page_gql, uint64_t rows);
};

}  // namespace zorvial::lang
