// The store configuration of the benchmarks that open the engine directly.
#pragma once

#include <cstdint>

#include "engine/store/pagewal/store_config.h"

// A cache of `budget_bytes` and the given sync mode (off by default: the benchmarks compare
// with peers that do not sync either).
inline zorvial::engine::StoreConfig bench_store_config(
    uint64_t budget_bytes, zorvial::engine::SyncMode sync = zorvial::engine::SyncMode::Off) {
  zorvial::engine::StoreConfig config;
  config.budget_bytes = budget_bytes;
  config.sync = sync;
  return config;
}
