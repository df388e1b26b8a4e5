// VamanaRecordArena: where the node cache keeps its node records (and the sidecar cache its
// stored vectors), packed side by side in large blocks, so that a search that reads a thousand
// scattered records meets a few pages (huge pages where the system grants them) instead of one
// small allocation per record spread among the edge lists.
//
// (1) An entry is one record of some length and the 8 bytes before it (`companion`, the cache's
//     own word about the record, a double or a whole number). Entries of one stride, round_up(8 +
//     length, 16), share blocks; a block holds entries of one stride only.
// (2) An entry stays where it is until it is given back or the arena is cleared; a given-back
//     entry is reused by the next take of its stride.
// (3) Memory: the blocks in use, each block_bytes() long (a quarter of a huge page for small
//     caches, see the constructor); at most one partly carved block per stride beside the
//     entries held and given back. Blocks are returned to the system only by clear().
// Used by one thread at a time, as the cache is.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {

class VamanaRecordArena {
 public:
  static constexpr size_t kCompanionSize = 8;
  static constexpr size_t kMaxBlockBytes = size_t{2} << 20;
  static constexpr size_t kMinBlockBytes = size_t{64} << 10;

  // Blocks of bound / 16 bytes, a power of two between kMinBlockBytes and kMaxBlockBytes, so
  // that a small cache does not map far more than it may hold.
  explicit VamanaRecordArena(uint64_t bound);
  ~VamanaRecordArena();
  VamanaRecordArena(const VamanaRecordArena&) = delete;
  VamanaRecordArena& operator=(const VamanaRecordArena&) = delete;

  static size_t stride_of(size_t length) { return (kCompanionSize + length + 15) & ~size_t{15}; }

  // Room for a record of `length` bytes (its companion before it), or null when the system
  // gives no memory. REQUIRES: stride_of(length) <= block_bytes().
  uint8_t* take(size_t length);
  // Gives back an entry `take(length)` answered.
  void give_back(uint8_t* record, size_t length);
  void clear();

  static double companion(const uint8_t* record) {
    return std::bit_cast<double>(companion_word(record));
  }
  static void set_companion(uint8_t* record, double value) {
    set_companion_word(record, std::bit_cast<uint64_t>(value));
  }
  static uint64_t companion_word(const uint8_t* record) {
    uint64_t value = 0;
    std::memcpy(&value, record - kCompanionSize, sizeof value);
    return value;
  }
  static void set_companion_word(uint8_t* record, uint64_t value) {
    std::memcpy(record - kCompanionSize, &value, sizeof value);
  }

  size_t block_bytes() const { return block_bytes_; }
  size_t mapped_bytes() const { return blocks_.size() * block_bytes_; }

 private:
  struct Class {
    size_t stride = 0;
    uint8_t* next = nullptr;  // the next uncarved entry of the newest block
    uint8_t* end = nullptr;
    std::vector<uint8_t*> free;  // given-back records
  };
  Class& class_of(size_t stride);

  size_t block_bytes_;
  std::vector<uint8_t*> blocks_;
  std::vector<Class> classes_;
};

// Defined here, beside the class, for the two caches that use it.
inline VamanaRecordArena::VamanaRecordArena(uint64_t bound)
    : block_bytes_(std::clamp(std::bit_floor(size_t(std::max<uint64_t>(bound / 16, 1))),
                              kMinBlockBytes, kMaxBlockBytes)) {}

inline VamanaRecordArena::~VamanaRecordArena() { clear(); }

inline VamanaRecordArena::Class& VamanaRecordArena::class_of(size_t stride) {
  for (Class& each : classes_)
    if (each.stride == stride) return each;
  classes_.push_back(Class{stride, nullptr, nullptr, {}});
  return classes_.back();
}

inline uint8_t* VamanaRecordArena::take(size_t length) {
  Class& entries = class_of(stride_of(length));
  if (!entries.free.empty()) {
    uint8_t* record = entries.free.back();
    entries.free.pop_back();
    return record;
  }
  if (size_t(entries.end - entries.next) < entries.stride) {
    auto block = kernel::fs::map_zeroed_memory(block_bytes_);
    if (!block) return nullptr;
    blocks_.push_back(*block);
    entries.next = *block;
    entries.end = *block + block_bytes_;
  }
  uint8_t* record = entries.next + kCompanionSize;
  entries.next += entries.stride;
  return record;
}

inline void VamanaRecordArena::give_back(uint8_t* record, size_t length) {
  class_of(stride_of(length)).free.push_back(record);
}

inline void VamanaRecordArena::clear() {
  for (uint8_t* block : blocks_) kernel::fs::unmap_memory(block, block_bytes_);
  blocks_.clear();
  classes_.clear();
}

}  // namespace zorvial::engine
