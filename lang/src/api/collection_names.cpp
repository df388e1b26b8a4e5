/*
 * Names are found by a linear scan of a short vector guarded by the mutex. A generation change
 * empties it lazily, at the next find or at a remember that is still current, rather than when the
 * change happens.
 */
#include "lang/src/api/collection_names.h"

namespace zorvial::lang {

void CollectionNameCache::forget_older(uint64_t current) {
  if (entries_generation_ == current) return;
  entries_.clear();
  entries_generation_ = current;
}

std::optional<engine::CollectionId> CollectionNameCache::find(std::string_view name) {
  std::lock_guard lock(mutex_);
  forget_older(generation());
  for (const Entry& entry : entries_) {
    if (entry.name == name) return entry.id;
  }
  return std::nullopt;
}

void CollectionNameCache::remember(std::string_view name, engine::CollectionId id,
                                   uint64_t generation) {
  std::lock_guard lock(mutex_);
  uint64_t current = this->generation();
  // An id resolved under generation 5 is not stored once the counter reads 6, since the change
  // between may have altered the name.
  if (generation != current) return;
  forget_older(current);
  for (Entry& entry : entries_) {
    if (entry.name == name) {
      entry.id = id;
      return;
    }
  }
  // Refreshing a name keeps its place, so eviction follows first insertion, not last use.
  if (entries_.size() == kCachedCollectionNames) entries_.erase(entries_.begin());
  entries_.push_back(Entry{std::string(name), id});
}

}  // namespace zorvial::lang
