// CollectionNameCache: a handle's memory of the collections that names of schema "public"
// resolved to, kept under the handle's catalog generation.
//
// (1) An entry is answered only while the generation it was stored under is the current one;
//     every catalog change made through the handle advances the generation, and a handle
//     starts empty at open.
// (2) An answer is a hint, never a resolution: changes made through another handle or process
//     do not advance this handle's generation, so the caller checks a cached collection
//     against the catalog it reads before it uses it, and resolves the name afresh when the
//     check fails.
// (3) At most kCachedCollectionNames entries; a full cache drops its oldest entry.
//
// Thread-safety: any thread; each call takes the cache's own mutex, and no other lock of the
// handle is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "lang/src/api/plan_cache.h"

namespace zorvial::lang {

inline constexpr size_t kCachedCollectionNames = 16;

class CollectionNameCache {
 public:
  explicit CollectionNameCache(const CatalogGeneration& generation) : generation_(&generation) {}

  // The handle's catalog generation now; a caller passes it to remember after resolving.
  uint64_t generation() const { return generation_->load(); }
  // The collection stored for `name` under the current generation, if any.
  std::optional<engine::CollectionId> find(std::string_view name);
  // Stores `name` -> `id` as resolved under `generation`; nothing when the generation has
  // moved on since.
  void remember(std::string_view name, engine::CollectionId id, uint64_t generation);

 private:
  struct Entry {
    std::string name;
    engine::CollectionId id;
  };
  // Empties the entries when they belong to an older generation. REQUIRES: mutex_ held.
  void forget_older(uint64_t current);

  const CatalogGeneration* generation_;
  std::mutex mutex_;
  uint64_t entries_generation_ = 0;
  std::vector<Entry> entries_;  // oldest first
};

}  // namespace zorvial::lang
