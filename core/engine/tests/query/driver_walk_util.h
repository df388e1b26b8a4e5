// Verbs of the driver walk tests: a query error as the statement would show it, and every
// candidate of a walk until its end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/query/access/driver_cursor.h"

namespace zorvial::engine::testing {

inline std::string shown(const QueryError& error) { return error.to_error().display(); }

// The sequences of the walk's candidates until its end, its first error shown as the last
// element.
inline std::vector<std::string> walk_all(DriverCursor& cursor, BudgetMeter& meter) {
  std::vector<std::string> seen;
  for (int guard = 0; guard < 10000; ++guard) {
    auto step = cursor.next_candidate(meter);
    if (!step) {
      seen.push_back(shown(step.error()));
      return seen;
    }
    if (!*step) return seen;
    seen.push_back(std::to_string((*step)->entity.sequence));
  }
  ADD_FAILURE() << "the walk did not end";
  return seen;
}

}  // namespace zorvial::engine::testing
