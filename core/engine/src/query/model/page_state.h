// PageState: what a prepared query carries from one page to the next.
//
// States: fresh (nothing returned: rows_output 0, resume absent, carried empty); continuing by
// key (resume set, carried empty: the next walk admits only rows strictly after resume);
// continuing from carried (carried not empty: the next page is served from it without a
// walk). finish_page moves rows_output and resume; the page producers fill and drain carried
// and source_open. resume, once set, is never absent again.
//
// Owned by its prepared query; used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/engine/src/query/model/rank_key.h"

namespace zorvial::engine {

struct PageState {
  uint64_t rows_output = 0;         // rows returned by the pages accepted so far
  std::optional<ResumeKey> resume;  // the last winner of the last page that had winners
  // Winners collected beyond an earlier page, in reverse rank order: the next best is last.
  std::vector<Winner> carried;
  // The collection that filled carried stopped at its target, so the source may hold more.
  bool source_open = false;
  // The rows a Geometry walk that delivers the query's order has handed out on the pages so
  // far, less those that ranked after their page: the next walk delivers none of them again.
  std::unordered_set<uint64_t> seen;
};

}  // namespace zorvial::engine
