/*
 * Keeps copies of sidecar values by key and empties itself once the store counts a change to them.
 * Lookups go through the probe array straight to the value in the arena, while the slot array
 * serves eviction, walked by the clock hand with one mark per slot. Each held entry stands once in
 * both arrays, so keep and evict change the two together with the arena and the byte count. Only
 * of checks for staleness; find and keep do not.
 */
#include "core/engine/src/index/vector/vamana_sidecar_cache.h"

#include <algorithm>

#include "core/engine/src/index/vector/probe_backward_shift.h"
#include "core/engine/src/index/vector/vamana_node_cache.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

using kernel::Bytes;

VamanaSidecarCache& VamanaSidecarCache::of(Database& db) {
  VamanaSidecarCache& cache = VamanaNodeCache::of(db).sidecars();
  if (!cache.bound_set_) {
    cache.bound_ = vector_cache_bound(db.store().budget_bytes(), kBudgetMultiple);
    cache.bound_set_ = true;
  }
  const uint64_t changes = db.store().main_changes(kVectorSidecarTag);
  if (!cache.seen_set_ || changes != cache.seen_) {
    cache.clear();
    cache.seen_ = changes;
    cache.seen_set_ = true;
  }
  return cache;
}

const VamanaSidecarCache::Probe* VamanaSidecarCache::probe_of(uint32_t collection,
                                                              uint64_t sequence,
                                                              uint64_t ordinal) const {
  // The mask needs a power of two, which 1024 and its doublings are. The scan stops at a free
  // probe, and at most half are in use, so a miss always meets one.
  const size_t mask = probes_.size() - 1;
  for (size_t at = home(collection, sequence, mask);; at = (at + 1) & mask) {
    const Probe& probe = probes_[at];
    if (probe.slot_plus_one == 0) return nullptr;
    if (probe.sequence == sequence && probe.collection == collection && probe.ordinal == ordinal)
      return &probe;
  }
}

std::optional<Bytes> VamanaSidecarCache::find(CollectionId collection, uint64_t sequence,
                                              uint64_t ordinal) {
  const Probe* probe = probe_of(collection.value, sequence, ordinal);
  if (!probe) return std::nullopt;
  referenced_[probe->slot_plus_one - 1] = 1;
  return Bytes(probe->value, length_of(probe->value));
}

void VamanaSidecarCache::place(const Probe& probe) {
  const size_t mask = probes_.size() - 1;
  size_t at = home(probe.collection, probe.sequence, mask);
  while (probes_[at].slot_plus_one != 0) at = (at + 1) & mask;
  probes_[at] = probe;
}

void VamanaSidecarCache::erase_probe(const Probe& key) {
  const Probe* held = probe_of(key.collection, key.sequence, key.ordinal);
  if (!held) return;
  const size_t mask = probes_.size() - 1;
  erase_probe_at(
      std::span<Probe>(probes_), size_t(held - probes_.data()),
      [mask](const Probe& probe) { return home(probe.collection, probe.sequence, mask); });
  --probes_used_;
}

void VamanaSidecarCache::evict(size_t slot) {
  Probe& entry = slots_[slot];
  erase_probe(entry);
  // The length lies beside the value in the arena, so it is read before the room is given back.
  const uint64_t length = length_of(entry.value);
  bytes_ -= cost_of(length);
  arena_->give_back(entry.value, length);
  entry = Probe{};
  referenced_[slot] = 0;
  free_.push_back(uint32_t(slot));
}

void VamanaSidecarCache::keep(CollectionId collection, uint64_t sequence, uint64_t ordinal,
                              Bytes value) {
  const uint64_t cost = cost_of(value.size());
  if (cost > bound_ || probe_of(collection.value, sequence, ordinal)) return;
  if (!arena_) arena_ = std::make_unique<VamanaRecordArena>(bound_);
  if (VamanaRecordArena::stride_of(value.size()) > arena_->block_bytes()) return;
  // bytes_ is above 0 here because cost alone fits the bound, so there is a slot to walk. A marked
  // slot only loses its mark on this pass: with marks 1, 0, 1 and the hand at 0, slot 0 is spared,
  // slot 1 is evicted and the hand stops at 2 if that freed enough.
  while (bytes_ + cost > bound_) {
    if (slots_[hand_].value && !referenced_[hand_]) evict(hand_);
    referenced_[hand_] = 0;
    hand_ = (hand_ + 1) % slots_.size();
  }
  uint8_t* room = arena_->take(value.size());
  if (!room) return;
  std::copy(value.begin(), value.end(), room);
  VamanaRecordArena::set_companion_word(room, value.size());
  // With 1024 probes the 513th entry doubles the array, and every key is placed anew because its
  // home depends on the mask.
  if (2 * (probes_used_ + 1) > probes_.size()) {
    kernel::MappedVector<Probe> old(probes_.size() * 2);
    old.swap(probes_);
    for (const Probe& probe : old)
      if (probe.slot_plus_one != 0) place(probe);
  }
  uint32_t slot = 0;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = uint32_t(slots_.size());
    slots_.emplace_back();
    referenced_.push_back(0);
  }
  const Probe key{sequence, ordinal, room, collection.value, slot + 1};
  slots_[slot] = key;
  referenced_[slot] = 1;
  place(key);
  ++probes_used_;
  bytes_ += cost;
}

void VamanaSidecarCache::clear() {
  kernel::MappedVector<Probe>(kInitialProbes).swap(probes_);
  probes_used_ = 0;
  if (arena_) arena_->clear();
  slots_.clear();
  referenced_.clear();
  free_.clear();
  // The slot array is empty now, so an old hand position would lie past its end.
  hand_ = 0;
  bytes_ = 0;
}

}  // namespace zorvial::engine
