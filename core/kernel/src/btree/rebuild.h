// The rebuild workspace that leaf splits and redistribution share, and the page-image
// builders that turn record references into whole page images.
//
// Terms: a SlotRef names a record without copying it, by offset and length in one of six
// source buffers: 0 the leaf image, 1 the new record, 2 and 3 the two sibling images, 4 the
// parent image, 5 the separator staging area. A builder handed a source it was not given
// panics: that is a programming error.
//
// Invariants:
//   (1) one workspace per thread, created on first use and kept until the thread ends;
//   (2) a workspace is leased by one rebuild at a time (a rebuild never re-enters itself);
//   (3) images are built off-frame and copied into frames whole, with generation 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/kernel/src/btree/record.h"

namespace zorvial::kernel {

struct SlotRef {
  uint16_t offset = 0;
  uint16_t len = 0;
  uint16_t source = 0;
};

enum RecordSource : uint16_t {
  kSourceLeaf = 0,
  kSourceNew = 1,
  kSourceSibling1 = 2,
  kSourceSibling2 = 3,
  kSourceParent = 4,
  kSourceStaging = 5,
};
inline constexpr size_t kSourceCount = 6;

struct RecordSources {
  const uint8_t* base[kSourceCount] = {};
  Bytes get(SlotRef r) const;
};

struct RebuildWorkspace {
  alignas(PAGE_SIZE) uint8_t leaf_image[PAGE_SIZE];
  alignas(PAGE_SIZE) uint8_t siblings[2 * PAGE_SIZE];
  alignas(PAGE_SIZE) uint8_t parent[PAGE_SIZE];
  alignas(PAGE_SIZE) uint8_t output[4 * PAGE_SIZE];
  uint8_t staging[3 * PAGE_SIZE];
  ByteVec new_record;
  std::vector<SlotRef> leaf_entries;
  std::vector<SlotRef> window;
  std::vector<SlotRef> parent_entries;
  std::vector<SlotRef> rewritten;
  std::vector<uint64_t> sizes, prefix, reach, minpages, cuts;
  std::vector<uint32_t> children, rewritten_children;
  bool in_use = false;

  RecordSources sources() const;
  uint8_t* output_slot(size_t i) { return output + i * PAGE_SIZE; }
};

// The calling thread's workspace, held for one rebuild.
class WorkspaceLease {
 public:
  WorkspaceLease();
  ~WorkspaceLease();
  WorkspaceLease(const WorkspaceLease&) = delete;
  WorkspaceLease& operator=(const WorkspaceLease&) = delete;
  RebuildWorkspace& operator*() const { return *ws_; }
  RebuildWorkspace* operator->() const { return ws_; }

 private:
  RebuildWorkspace* ws_;
};

// Appends an interior record (u16 key length, key, u32 child) to the staging area at *cursor.
SlotRef stage_interior_record(uint8_t* staging, size_t capacity, size_t* cursor, Bytes key,
                              uint32_t child);

// Complete page images in `out` (4096 bytes): header of the kind, tree and page number,
// records in list order, the link, generation 0. TooLarge when the records do not fit.
[[nodiscard]] KResult<void> build_split_leaf_image(uint8_t* out, uint16_t tree_id, uint32_t page_no,
                                                   std::span<const SlotRef> refs,
                                                   const RecordSources& src, uint32_t link);
[[nodiscard]] KResult<void> build_window_leaf_image(uint8_t* out, uint16_t tree_id,
                                                    uint32_t page_no, std::span<const SlotRef> refs,
                                                    const RecordSources& src, uint32_t link);
[[nodiscard]] KResult<void> build_window_interior_image(uint8_t* out, uint16_t tree_id,
                                                        uint32_t page_no,
                                                        std::span<const SlotRef> refs,
                                                        const RecordSources& src, uint32_t link);

}  // namespace zorvial::kernel
