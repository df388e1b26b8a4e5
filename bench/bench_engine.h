// What the benchmarks that open the engine directly share: the store configuration and the
// creation of an index built over the rows already stored.
#pragma once

#include <cstdint>

#include "bench_util.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/store/store_config.h"
#include "core/engine/src/writes/index_build.h"

// A cache of `budget_bytes` and the given sync mode (off by default: the benchmarks compare
// with peers that do not sync either).
inline zorvial::engine::StoreConfig bench_store_config(
    uint64_t budget_bytes, zorvial::engine::SyncMode sync = zorvial::engine::SyncMode::Off) {
  zorvial::engine::StoreConfig config;
  config.budget_bytes = budget_bytes;
  config.sync = sync;
  return config;
}

// Registers the index `request` asks for (a text index with its empty corpus statistics), builds
// it over the rows stored with CREATE INDEX's batch size (32 rows for a Vamana graph, 256 for
// the others) and commits; aborts on an error.
inline zorvial::engine::IndexId create_built_index(zorvial::engine::Database& db,
                                                   const zorvial::engine::IndexRequest& request) {
  namespace ze = zorvial::engine;
  ze::IndexId id = must(ze::create_index(db, request));
  if (request.family == ze::IndexFamily::Text) must(ze::write_empty_text_corpus(db, id));
  must(ze::flush_allocators(db));
  must(ze::build_index_step(db, id, request.family == ze::IndexFamily::VamanaGraph ? 32 : 256));
  must(ze::flush_allocators(db));
  return id;
}
