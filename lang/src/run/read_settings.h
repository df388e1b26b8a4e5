// These files: a compiled SELECT run against the database: its filters as the engine's, the
// prepared engine query, the rows projected into answer rows, and the aggregate run.
//
// ReadSettings: the statement settings a run reads: the SET LOCAL shortlist of the vector
// order (none: unset, so the exact index answers when there is one, else the approximate one
// with a shortlist of 100).
#pragma once

#include <cstdint>
#include <optional>

namespace zorvial::lang {

struct ReadSettings {
  std::optional<uint64_t> ef_search;
};

}  // namespace zorvial::lang
