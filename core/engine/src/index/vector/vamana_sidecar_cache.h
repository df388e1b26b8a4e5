// VamanaSidecarCache: the stored vectors (sidecar values) that the exact rerank of Vamana
// searches has read, kept with the handle so that a warm rerank does not descend the tree once
// per result.
//
// (1) Fresh: `of` compares the store's change count of the sidecar key family
//     (PageWalStore::main_changes of '`') with the one the cache last saw, and empties the cache
//     when it moved. Every row write, delete, raw put and rollback moves it, and a snapshot's
//     store never changes, so a held value is always the value the tree holds now.
// (2) Only values the tree held are kept, under the key they were read at, each with the node
//     record that quantize_sidecar made of it (its locator first); an absent sidecar is never
//     held, so its lookup reads the tree again.
// (3) Bounded: the held values' bytes, with a fixed charge per entry, stay within bound() =
//     budget_bytes / 16 of the store; a value that would pass the bound first evicts, by a
//     CLOCK hand, the entries not found since the hand last passed them (so that the values
//     successive reranks share stay while the others make room), and one above the whole bound
//     is not kept.
// (4) A held value stays where it is until the next keep, refresh or clear.
// One per handle (held by the handle's VamanaNodeCache), used by the handle's one thread at a
// time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::engine {

class VamanaSidecarCache {
 public:
  // The share of the store's budget_bytes that the held values may take: 1 / kBudgetShare.
  static constexpr uint64_t kBudgetShare = 16;
  // What one entry costs beside its two byte strings: the key and its place in the map.
  static constexpr uint64_t kEntryCharge = 96;

  // A cache whose bound `of` sets from the store on first use.
  VamanaSidecarCache() = default;
  explicit VamanaSidecarCache(uint64_t bound) : bound_(bound), bound_set_(true) {}

  // The handle's cache, emptied when stale (1).
  static VamanaSidecarCache& of(Database& db);

  struct Held {
    std::vector<uint8_t> value;      // the sidecar as the tree holds it
    std::vector<uint8_t> quantized;  // quantize_sidecar of it under some locator
  };

  // What is held for the sidecar of (collection, sequence, ordinal), or null; a hit is marked
  // as met for the CLOCK hand (3).
  const Held* find(CollectionId collection, uint64_t sequence, uint64_t ordinal);
  // Starts loading where a find of (collection, sequence, any ordinal) begins. Changes nothing.
  void prefetch(CollectionId collection, uint64_t sequence) const {
    __builtin_prefetch(&probes_[home(collection.value, sequence, probes_.size() - 1)]);
  }
  // Starts loading the bytes of a held value. Changes nothing.
  void prefetch_value(CollectionId collection, uint64_t sequence, uint64_t ordinal) const;
  // Keeps a value just read from the tree under that key, with quantize_sidecar's answer for
  // it (3).
  void keep(CollectionId collection, uint64_t sequence, uint64_t ordinal,
            std::vector<uint8_t> value, std::vector<uint8_t> quantized);

  uint64_t bytes() const { return bytes_; }
  uint64_t bound() const { return bound_; }
  size_t size() const { return probes_used_; }
  void clear();

 private:
  // The map from key to value: a flat array probed linearly from the home of (collection,
  // sequence), at most half full, 0 in slot_plus_one marking a free probe. Every key lies at
  // or after its home with no free probe in between; an eviction shifts later keys back to
  // keep that true.
  static constexpr size_t kInitialProbes = 1024;
  struct Probe {
    uint64_t sequence = 0;
    uint64_t ordinal = 0;
    uint32_t collection = 0;
    uint32_t slot_plus_one = 0;
  };
  static size_t home(uint32_t collection, uint64_t sequence, size_t mask) {
    return size_t(((sequence ^ (uint64_t(collection) << 40)) * 0x9E3779B97F4A7C15u) >> 32) & mask;
  }
  const Probe* probe_of(uint32_t collection, uint64_t sequence, uint64_t ordinal) const;
  void place(const Probe& probe);
  void erase_probe(const Probe& key);
  void evict(size_t slot);

  // A slot of values_: the value, its key and its charge; `used` false when free.
  struct Slot {
    Probe key;
    uint64_t cost = 0;
    bool used = false;
  };

  uint64_t bound_ = 0;
  bool bound_set_ = false;
  uint64_t bytes_ = 0;
  uint64_t seen_ = 0;
  bool seen_set_ = false;
  std::vector<Probe> probes_ = std::vector<Probe>(kInitialProbes);
  size_t probes_used_ = 0;
  std::vector<Held> values_;
  std::vector<Slot> slots_;          // one per value
  std::vector<uint8_t> referenced_;  // the CLOCK marks, one per value
  std::vector<uint32_t> free_;       // free slots
  size_t hand_ = 0;
};

}  // namespace zorvial::engine
