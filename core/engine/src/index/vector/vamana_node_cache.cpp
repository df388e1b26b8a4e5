/*
 * Holds decoded graph nodes in memory under a byte bound and keeps them in step with the store. A
 * lookup goes through the slot table, which holds raw pointers into the record and edge arenas
 * beside the slot number; a miss loads the node from the tree, evicts others to make room and
 * enters it. Whatever moves or frees a record or edge list must therefore update the table in the
 * same step. The write hooks accept the store's current change counts before they refresh or drop
 * one entry, so they have to run after each single write.
 */
#include "core/engine/src/index/vector/vamana_node_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <utility>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/probe_backward_shift.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// Charges edges by capacity, not length, because the allocator hands out whole classes: a capacity
// of 50 is charged the stride of a room for 56 edges.
uint64_t cost_of(const CachedVamanaNode& node) {
  const uint64_t edges =
      node.edges.capacity() == 0
          ? 0
          : VamanaRecordArena::stride_of(VamanaEdgeAllocator::room_of(node.edges.capacity()));
  return VamanaRecordArena::stride_of(node.record.size()) + edges + VamanaNodeCache::kEntryCharge;
}

// The edges of load_vamana_node's answer as the cache holds them, `pruned` first.
void take_edges(const VamanaNode& loaded, CachedVamanaNode& out) {
  out.pruned_count = loaded.pruned.size();
  out.edges.clear();
  out.edges.reserve(loaded.pruned.size() + loaded.pending.size());
  out.edges.insert(out.edges.end(), loaded.pruned.begin(), loaded.pruned.end());
  out.edges.insert(out.edges.end(), loaded.pending.begin(), loaded.pending.end());
}

// sqrt of the sum of the squared dequantized lanes of a checked record, in lane order from
// +0.0, each lane code x scale with one rounding: the norm a Cosine score divides by.
double lane_root_of(Bytes record) {
  const double scale = quantized_scale(record);
  // Codes 3 and -4 at scale 0.5 give lanes 1.5 and -2, a sum of 6.25 and a root of 2.5.
  double sum = 0.0;
  for (const int8_t code : quantized_codes(record)) {
    const double lane = static_cast<double>(code) * scale;
    sum = sum + lane * lane;
  }
  return std::sqrt(sum);
}

// Copies a checked record into the room before which its lane root goes.
void place_record(uint8_t* at, Bytes record) {
  std::copy(record.begin(), record.end(), at);
  VamanaRecordArena::set_companion(at, lane_root_of(record));
}

}  // namespace

void VamanaSlotTable::insert(uint64_t index, uint64_t node, uint32_t slot,
                             std::span<const uint8_t> record, std::span<const VamanaEdge> edges) {
  // Counted first, so that the density test in take_dense includes the key being inserted.
  ++size_;
  if (take_dense(index, node)) {
    dense_[size_t(node)] = Place{record.data(), edges.data(), slot + 1, uint32_t(record.size()),
                                 uint32_t(edges.size())};
    return;
  }
  insert_probe(Probe{index, node, record.data(), edges.data(), slot + 1, uint32_t(record.size()),
                     uint32_t(edges.size())});
}

bool VamanaSlotTable::take_dense(uint64_t index, uint64_t node) {
  // The first index inserted stays the dense one until clear, even when all its keys have been
  // erased.
  if (dense_index_ == kNoDenseIndex) dense_index_ = index;
  if (index != dense_index_) return false;
  if (node < dense_.size()) return true;
  // Ids this far up are never dense; the bound also keeps bit_ceil in range.
  if (node >= uint64_t{1} << 40) return false;
  // Node 5000 wants 8192 entries, which are granted once the table holds 2048 keys (4 x 2048), the
  // new one included. Until then the key goes to the probes.
  const size_t wanted = std::max(kInitialDense, std::bit_ceil(size_t(node) + 1));
  if (wanted > std::max(kInitialDense, kDenseRoom * size_)) return false;
  dense_.resize(wanted);
  // The keys the larger array covers leave the probes.
  for (const Probe& probe : probes_)
    if (probe.slot_plus_one != 0 && probe.index == dense_index_ && probe.node < wanted)
      dense_[size_t(probe.node)] = Place{probe.record, probe.edges, probe.slot_plus_one,
                                         probe.record_size, probe.edge_count};
  // The moved keys are dropped by placing the rest again, since blanking them where they lie would
  // cut other keys' chains short. dense_ must have its new size by now, as rehash skips the keys
  // it covers.
  rehash(probes_.size());
  return true;
}

void VamanaSlotTable::insert_probe(const Probe& probe) {
  // Each probe loop ends at a free probe, so some must remain. With 1024 probes, 512 keys fit and
  // the next one doubles the array.
  if (2 * (probes_used_ + 1) > probes_.size()) rehash(probes_.size() * 2);
  const size_t mask = probes_.size() - 1;
  size_t at = home(probe.index, probe.node, mask);
  while (probes_[at].slot_plus_one != 0) at = (at + 1) & mask;
  probes_[at] = probe;
  ++probes_used_;
}

void VamanaSlotTable::update_edges(uint64_t index, uint64_t node,
                                   std::span<const VamanaEdge> edges) {
  if (index == dense_index_ && node < dense_.size()) {
    Place& place = dense_[size_t(node)];
    if (place.slot_plus_one == 0) return;
    place.edges = edges.data();
    place.edge_count = uint32_t(edges.size());
    return;
  }
  const size_t mask = probes_.size() - 1;
  for (size_t at = home(index, node, mask); probes_[at].slot_plus_one != 0; at = (at + 1) & mask) {
    Probe& probe = probes_[at];
    if (probe.node != node || probe.index != index) continue;
    probe.edges = edges.data();
    probe.edge_count = uint32_t(edges.size());
    return;
  }
}

void VamanaSlotTable::erase(uint64_t index, uint64_t node) {
  if (index == dense_index_ && node < dense_.size()) {
    Place& place = dense_[size_t(node)];
    if (place.slot_plus_one == 0) return;
    place = Place{};
    --size_;
    return;
  }
  erase_probe(index, node);
}

void VamanaSlotTable::erase_probe(uint64_t index, uint64_t node) {
  const size_t mask = probes_.size() - 1;
  size_t hole = home(index, node, mask);
  while (true) {
    const Probe& probe = probes_[hole];
    if (probe.slot_plus_one == 0) return;
    if (probe.node == node && probe.index == index) break;
    hole = (hole + 1) & mask;
  }
  // Simply freeing probe 5 would hide a key whose home is 5 but which rests at 6, as a lookup
  // stops at the first free probe.
  erase_probe_at(std::span<Probe>(probes_), hole,
                 [mask](const Probe& probe) { return home(probe.index, probe.node, mask); });
  --probes_used_;
  --size_;
}

void VamanaSlotTable::clear() {
  // Swapping in fresh arrays lets go of the old ones' memory and leaves the free probes that a
  // lookup needs to stop.
  kernel::MappedVector<Probe>(kInitialProbes).swap(probes_);
  kernel::MappedVector<Place>().swap(dense_);
  dense_index_ = kNoDenseIndex;
  size_ = 0;
  probes_used_ = 0;
}

// REQUIRES: `probe_count` is a power of two, as the mask stands in for a modulo, and exceeds the
// number of keys to place.
void VamanaSlotTable::rehash(size_t probe_count) {
  kernel::MappedVector<Probe> old(probe_count);
  old.swap(probes_);
  probes_used_ = 0;
  const size_t mask = probes_.size() - 1;
  for (const Probe& probe : old) {
    if (probe.slot_plus_one == 0) continue;
    if (probe.index == dense_index_ && probe.node < dense_.size()) continue;
    size_t at = home(probe.index, probe.node, mask);
    while (probes_[at].slot_plus_one != 0) at = (at + 1) & mask;
    probes_[at] = probe;
    ++probes_used_;
  }
}

VamanaNodeCache& VamanaNodeCache::of(Database& db) {
  std::unique_ptr<IndexReadCache>& slot = db.vamana_cache();
  if (!slot) {
    auto made = std::make_unique<VamanaNodeCache>(
        vector_cache_bound(db.store().budget_bytes(), kBudgetMultiple));
    // Without this the new, empty cache could be found stale just below and cleared for nothing.
    made->accept_change(db);
    slot = std::move(made);
  }
  auto& cache = static_cast<VamanaNodeCache&>(*slot);
  if (cache.stale(db)) {
    cache.clear();
    cache.accept_change(db);
  }
  return cache;
}

bool VamanaNodeCache::stale(const Database& db) const {
  return db.store().main_changes(kVamanaNodeTag) != seen_nodes_ ||
         db.store().main_changes(kVamanaAdjacencyTag) != seen_edges_;
}

void VamanaNodeCache::accept_change(Database& db) {
  seen_nodes_ = db.store().main_changes(kVamanaNodeTag);
  seen_edges_ = db.store().main_changes(kVamanaAdjacencyTag);
}

void VamanaNodeCache::clear() {
  where_.clear();
  // Destroying the slots returns their edge rooms to edges_arena_, so this has to come before that
  // arena is cleared.
  slots_.clear();
  // A plain clear of the list would keep its capacity, and with it a room in the arena.
  edge_list().swap(oversize_.edges);
  // Every edge list has given its room back.
  edges_arena_.clear();
  arena_.clear();
  referenced_.clear();
  free_.clear();
  hand_ = 0;
  bytes_ = 0;
}

VamanaNodeCache::Slot* VamanaNodeCache::held(Key key) {
  const uint32_t slot = where_.find(key.index, key.node);
  return slot == VamanaSlotTable::kAbsent ? nullptr : &slots_[slot];
}

Result<const CachedVamanaNode*> VamanaNodeCache::find_held(Database& db, IndexId index,
                                                           uint64_t dimension, uint64_t node) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (db.store().poisoned()) return std::unexpected(Error(KernelError::store_poisoned()));
  const VamanaSlotTable::Hit hit = where_.lookup(index.value, node);
  // A held record of another length counts as a miss, so that load_vamana_node judges the node
  // against the dimension asked for.
  if (hit.slot == VamanaSlotTable::kAbsent || hit.record_size != dimension + 14) return nullptr;
  referenced_[hit.slot] = 1;
  return &slots_[hit.slot].node;
}

// Tells a held node without edges (an empty span) from a node not held (nullopt). It reads the
// table alone, which adjacency_written keeps up to date.
Result<std::optional<std::span<const VamanaEdge>>> VamanaNodeCache::held_edges(Database& db,
                                                                               IndexId index,
                                                                               uint64_t dimension,
                                                                               uint64_t node) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (db.store().poisoned()) return std::unexpected(Error(KernelError::store_poisoned()));
  const VamanaSlotTable::Hit hit = where_.lookup(index.value, node);
  if (hit.slot == VamanaSlotTable::kAbsent || hit.record_size != dimension + 14)
    return std::nullopt;
  referenced_[hit.slot] = 1;
  return std::span(hit.edges, hit.edge_count);
}

void VamanaNodeCache::prefetch_edges(IndexId index, uint64_t node) const {
  const VamanaSlotTable::Hit hit = where_.lookup(index.value, node);
  const auto* bytes = reinterpret_cast<const char*>(hit.edges);
  for (size_t at = 0; at < hit.edge_count * sizeof(VamanaEdge); at += 64)
    __builtin_prefetch(bytes + at);
}

Result<const CachedVamanaNode*> VamanaNodeCache::find(Database& db, IndexId index,
                                                      uint64_t dimension, uint64_t node) {
  if (const CachedVamanaNode* hit = ZV_TRY(find_held(db, index, dimension, node))) return hit;
  const Key key{index.value, node};
  auto loaded = ZV_TRY(load_vamana_node(db, index, dimension, node));
  if (!loaded) return nullptr;
  // An entry still held here has another record length; it must go, since the table's insert
  // requires an absent key.
  if (Slot* slot = held(key)) evict(size_t(slot - slots_.data()));
  return keep(key, std::move(*loaded));
}

// One shared room serves these answers, so the next oversize node overwrites this one. The record
// starts kCompanionSize bytes in, which leaves its lane root where lane_root looks for it.
const CachedVamanaNode* VamanaNodeCache::keep_oversize(VamanaNode loaded) {
  oversize_record_.resize(VamanaRecordArena::kCompanionSize + loaded.record.size());
  uint8_t* record = oversize_record_.data() + VamanaRecordArena::kCompanionSize;
  place_record(record, loaded.record);
  oversize_.record = std::span<const uint8_t>(record, loaded.record.size());
  take_edges(loaded, oversize_);
  return &oversize_;
}

const CachedVamanaNode* VamanaNodeCache::keep(Key key, VamanaNode loaded) {
  CachedVamanaNode node{.record = {}, .edges = edge_list(), .pruned_count = 0};
  take_edges(loaded, node);
  // The record's length stands in for its bytes until they are placed.
  node.record = std::span<const uint8_t>(loaded.record.data(), loaded.record.size());
  const uint64_t cost = cost_of(node);
  // An entry costing more than the bound is turned away here, because the loop below could never
  // make room for it.
  if (cost > bound_ || VamanaRecordArena::stride_of(loaded.record.size()) > arena_.block_bytes())
    return keep_oversize(std::move(loaded));
  // The hand spares an entry marked since its last pass but clears the mark, so a turn over marked
  // entries alone evicts none and the next turn takes them. As the cost fits the bound, the loop
  // ends at the latest when no entry is left.
  while (bytes_ + cost > bound_) {
    if (slots_[hand_].used && !referenced_[hand_]) evict(hand_);
    referenced_[hand_] = 0;
    hand_ = (hand_ + 1) % slots_.size();
  }
  uint8_t* record = arena_.take(loaded.record.size());
  if (!record) return keep_oversize(std::move(loaded));
  place_record(record, loaded.record);
  // The span moves from the loaded node, which ends with this call, to the arena's copy.
  node.record = std::span<const uint8_t>(record, loaded.record.size());
  uint32_t at = 0;
  if (!free_.empty()) {
    at = free_.back();
    free_.pop_back();
  } else {
    at = uint32_t(slots_.size());
    slots_.emplace_back();
    referenced_.push_back(0);
  }
  Slot& slot = slots_[at];
  slot.key = key;
  slot.node = std::move(node);
  slot.record = record;
  slot.cost = cost;
  slot.used = true;
  referenced_[at] = 1;
  bytes_ += cost;
  // The record's bytes and the edges stay put while the slot holds them: the arena never moves
  // an entry, moving slots_ moves the edge vectors, not their buffers; record_written copies
  // into the record in place, and adjacency_written tells the table where the new edges lie.
  where_.insert(key.index, key.node, at, slot.node.record, slot.node.edges);
  return &slot.node;
}

// The key, record length and cost are read before the slot is reset; the reset also gives the edge
// room back to its arena. The slot number goes to free_ and slots_ never shrinks here, so the
// numbers the table holds for other nodes stay right.
void VamanaNodeCache::evict(size_t at) {
  Slot& slot = slots_[at];
  where_.erase(slot.key.index, slot.key.node);
  arena_.give_back(slot.record, slot.node.record.size());
  bytes_ -= slot.cost;
  slot = Slot{};
  referenced_[at] = 0;
  free_.push_back(uint32_t(at));
}

void VamanaNodeCache::adjacency_written(Database& db, IndexId index, uint64_t node, Bytes value) {
  accept_change(db);
  Slot* slot = held(Key{index.value, node});
  if (!slot) return;
  CachedVamanaNode& held_node = slot->node;
  auto pruned_count = check_vamana_edges_into(value, node, decoded_edges_);
  if (!pruned_count) return evict(size_t(slot - slots_.data()));
  // The list's room follows its length: a list that shrank (a prune) gives its room back, so
  // that the bound counts the edges held rather than the most a node ever had; one that grows
  // takes the rest of its allocation class (at most kEdgeSlack edges more), so that appends
  // seldom reallocate. A checked list holds at most kVamanaMaxEdges.
  VamanaEdgeList& edges = held_node.edges;
  const size_t count = decoded_edges_.size();
  // With 40 edges left, a capacity above 56 is given back whole and 48 reserved anew; growing past
  // that to 49 edges reserves 56, kVamanaMaxEdges permitting.
  if (edges.capacity() > count + 2 * kEdgeSlack) edge_list().swap(edges);
  if (edges.capacity() < count) {
    constexpr size_t kClass = VamanaEdgeAllocator::kClass;
    edges.reserve(std::min(count / kClass * kClass + kClass, kVamanaMaxEdges));
  }
  edges.assign(decoded_edges_.begin(), decoded_edges_.end());
  held_node.pruned_count = *pruned_count;
  // The list may have moved or changed length, and held_edges answers from the table without
  // looking at the slot.
  where_.update_edges(index.value, node, held_node.edges);
  const uint64_t cost = cost_of(held_node);
  // The old cost comes off first, so the unsigned total cannot wrap.
  bytes_ = bytes_ - slot->cost + cost;
  slot->cost = cost;
  // Growth past the bound gives this entry up rather than others.
  if (bytes_ > bound_) evict(size_t(slot - slots_.data()));
}

void VamanaNodeCache::record_written(Database& db, IndexId index, uint64_t node, Bytes record) {
  accept_change(db);
  Slot* slot = held(Key{index.value, node});
  if (!slot) return;
  // The caller passes no dimension, so the held record's length supplies it.
  const uint64_t dimension = slot->node.record.size() - 14;
  if (!decode_vamana_node(record, dimension) || record.size() != slot->node.record.size())
    return evict(size_t(slot - slots_.data()));
  // The length is unchanged, so copying in place keeps the pointers in the slot and the table
  // valid, and the lane root is renewed with the bytes.
  place_record(slot->record, record);
}

void VamanaNodeCache::removed(Database& db, IndexId index, uint64_t node) {
  accept_change(db);
  if (Slot* slot = held(Key{index.value, node})) evict(size_t(slot - slots_.data()));
}

void VamanaNodeCache::header_written(Database& db, IndexId index) { removed(db, index, 0); }

}  // namespace zorvial::engine
