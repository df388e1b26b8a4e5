// VamanaSidecarCache: the stored vectors (sidecar values) that the exact rerank of Vamana
// searches has read, kept with the handle so that a warm rerank does not descend the tree once
// per result.
//
// (1) Fresh: `of` compares the store's change count of the sidecar key family
//     (PageWalStore::main_changes of '`') with the one the cache last saw, and empties the cache
//     when it moved. Every row write, delete, raw put and rollback moves it, and a snapshot's
//     store never changes, so a held value is always the value the tree holds now.
// (2) Only values the tree held are kept, under the key they were read at; an absent sidecar
//     is never held, so its lookup reads the tree again. The rerank proves each value against
//     its node record every time, so nothing derived from a value is held.
// (3) Bounded: the held values' room in the arena, with a fixed charge per entry, stays within
//     bound() = budget_bytes of the store (at 128 lanes about 100k vectors in 64 MiB); a
//     value that would pass the bound first evicts, by a CLOCK hand, the entries not found since
//     the hand last passed them (so that the values successive reranks share stay while the
//     others make room), and one above the whole bound (or above the arena's block) is not
//     kept.
// (4) Values lie in an arena (VamanaRecordArena), packed in large blocks, their length in the
//     8 bytes before them; the key's probe holds where its value lies, so that a hit reads one
//     probe and the value. A held value stays where it is until the next keep or clear. A large
//     probe array is a mapping of its own (MappedVector), on huge pages where the system grants
//     them, as the arena's blocks are.
// One per handle (held by the handle's VamanaNodeCache), used by the handle's one thread at a
// time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/vector/vamana_record_arena.h"
#include "core/kernel/src/base/bytes.h"
#include "core/kernel/src/pool/mapped_allocator.h"

namespace zorvial::engine {

class VamanaSidecarCache {
 public:
  // The held values may take kBudgetMultiple x the store's budget_bytes.
  static constexpr uint64_t kBudgetMultiple = 1;
  // What one entry costs beside its value's room in the arena: its probe (at most half of the
  // probes are in use), its slot, its CLOCK mark and its place on the free list.
  static constexpr uint64_t kEntryCharge = 112;

  // A cache whose bound `of` sets from the store on first use.
  VamanaSidecarCache() = default;
  explicit VamanaSidecarCache(uint64_t bound) : bound_(bound), bound_set_(true) {}

  // The handle's cache, emptied when stale (1).
  static VamanaSidecarCache& of(Database& db);

  // The sidecar held for (collection, sequence, ordinal), as the tree held it, or nothing; a
  // hit is marked as met for the CLOCK hand (3). The bytes stay valid until the next keep or
  // clear (4).
  std::optional<kernel::Bytes> find(CollectionId collection, uint64_t sequence, uint64_t ordinal);
  // Where find's bytes would begin, without marking the entry: null when not held. The
  // pointer stays valid until the next keep or clear (4).
  const uint8_t* peek(CollectionId collection, uint64_t sequence, uint64_t ordinal) const {
    const Probe* probe = probe_of(collection.value, sequence, ordinal);
    return probe ? probe->value : nullptr;
  }
  // Starts loading a held value that peek returned, with its length before it, as if it held
  // `length` bytes. Changes nothing.
  static void prefetch_value(const uint8_t* value, uint64_t length) {
    const uint8_t* end = value + std::max<uint64_t>(length, 1);
    for (const uint8_t* at = value - VamanaRecordArena::kCompanionSize; at < end; at += 64)
      __builtin_prefetch(at);
    __builtin_prefetch(end - 1);
  }
  // Keeps a copy of a value just read from the tree under that key (3); a key already held
  // keeps its value.
  void keep(CollectionId collection, uint64_t sequence, uint64_t ordinal, kernel::Bytes value);

  uint64_t bytes() const { return bytes_; }
  uint64_t bound() const { return bound_; }
  size_t size() const { return probes_used_; }
  void clear();

 private:
  // The map from key to value: a flat array probed linearly from the home of (collection,
  // sequence), at most half full, 0 in slot_plus_one marking a free probe. Every key lies at
  // or after its home with no free probe in between; an eviction shifts later keys back to
  // keep that true. A probe holds where its value lies; the value's length is its companion.
  static constexpr size_t kInitialProbes = 1024;
  struct Probe {
    uint64_t sequence = 0;
    uint64_t ordinal = 0;
    uint8_t* value = nullptr;
    uint32_t collection = 0;
    uint32_t slot_plus_one = 0;
  };
  static size_t home(uint32_t collection, uint64_t sequence, size_t mask) {
    return size_t(((sequence ^ (uint64_t(collection) << 40)) * 0x9E3779B97F4A7C15u) >> 32) & mask;
  }
  static uint64_t length_of(const uint8_t* value) {
    return uint64_t(VamanaRecordArena::companion_word(value));
  }
  static uint64_t cost_of(uint64_t length) {
    return VamanaRecordArena::stride_of(length) + kEntryCharge;
  }
  const Probe* probe_of(uint32_t collection, uint64_t sequence, uint64_t ordinal) const;
  void place(const Probe& probe);
  void erase_probe(const Probe& key);
  void evict(size_t slot);

  uint64_t bound_ = 0;
  bool bound_set_ = false;
  uint64_t bytes_ = 0;
  uint64_t seen_ = 0;
  bool seen_set_ = false;
  kernel::MappedVector<Probe> probes_ = kernel::MappedVector<Probe>(kInitialProbes);
  size_t probes_used_ = 0;
  std::unique_ptr<VamanaRecordArena> arena_;  // made on the first keep, of the bound's blocks
  std::vector<Probe> slots_;                  // each slot's key and value; value null when free
  std::vector<uint8_t> referenced_;           // the CLOCK marks, one per slot
  std::vector<uint32_t> free_;                // free slots
  size_t hand_ = 0;
};

}  // namespace zorvial::engine
