#include "core/engine/src/index/vector/vamana_sidecar_cache.h"

#include "core/engine/src/index/vector/vamana_node_cache.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

VamanaSidecarCache& VamanaSidecarCache::of(Database& db) {
  VamanaSidecarCache& cache = VamanaNodeCache::of(db).sidecars();
  if (!cache.bound_set_) {
    cache.bound_ = db.store().budget_bytes() / kBudgetShare;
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
  const size_t mask = probes_.size() - 1;
  for (size_t at = home(collection, sequence, mask);; at = (at + 1) & mask) {
    const Probe& probe = probes_[at];
    if (probe.slot_plus_one == 0) return nullptr;
    if (probe.sequence == sequence && probe.collection == collection && probe.ordinal == ordinal)
      return &probe;
  }
}

const VamanaSidecarCache::Held* VamanaSidecarCache::find(CollectionId collection, uint64_t sequence,
                                                         uint64_t ordinal) const {
  const Probe* probe = probe_of(collection.value, sequence, ordinal);
  return probe ? &values_[probe->slot_plus_one - 1] : nullptr;
}

void VamanaSidecarCache::prefetch_value(CollectionId collection, uint64_t sequence,
                                        uint64_t ordinal) const {
  const Held* held = find(collection, sequence, ordinal);
  if (!held) return;
  for (size_t at = 0; at < held->value.size(); at += 64) __builtin_prefetch(&held->value[at]);
  for (size_t at = 0; at < held->quantized.size(); at += 64)
    __builtin_prefetch(&held->quantized[at]);
}

void VamanaSidecarCache::place(const Probe& probe) {
  const size_t mask = probes_.size() - 1;
  size_t at = home(probe.collection, probe.sequence, mask);
  while (probes_[at].slot_plus_one != 0) at = (at + 1) & mask;
  probes_[at] = probe;
}

void VamanaSidecarCache::keep(CollectionId collection, uint64_t sequence, uint64_t ordinal,
                              std::vector<uint8_t> value, std::vector<uint8_t> quantized) {
  const uint64_t cost = value.size() + quantized.size() + kEntryCharge;
  if (cost > bound_ || probe_of(collection.value, sequence, ordinal)) return;
  if (bytes_ + cost > bound_) clear();
  if (2 * (values_.size() + 1) > probes_.size()) {
    std::vector<Probe> old(probes_.size() * 2);
    old.swap(probes_);
    for (const Probe& probe : old)
      if (probe.slot_plus_one != 0) place(probe);
  }
  values_.push_back(Held{std::move(value), std::move(quantized)});
  place(Probe{sequence, ordinal, collection.value, uint32_t(values_.size())});
  bytes_ += cost;
}

void VamanaSidecarCache::clear() {
  std::vector<Probe>(kInitialProbes).swap(probes_);
  values_.clear();
  bytes_ = 0;
}

}  // namespace zorvial::engine
