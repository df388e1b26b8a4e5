// How many cases a model test of the parser runs: `default_runs`, or the positive count that
// ZORVIAL_MODEL_RUNS gives for a longer run.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace zorvial::lang {

inline uint64_t model_runs(uint64_t default_runs) {
  if (const char* env = std::getenv("ZORVIAL_MODEL_RUNS")) {
    const unsigned long long runs = std::strtoull(env, nullptr, 10);
    if (runs > 0) return runs;
  }
  return default_runs;
}

}  // namespace zorvial::lang
