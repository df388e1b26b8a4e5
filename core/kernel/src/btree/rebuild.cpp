/*
 * Turns lists of record references into whole page images, using buffers owned by one per-thread
 * workspace. A rebuild holds a WorkspaceLease, fills the source buffers, takes a table of their
 * addresses from sources(), and passes it with the references to a builder. Separators that are in
 * no page yet are first written to the staging area, which yields references like the others. The
 * public builders share build_image and differ in page kind and in the sources they admit.
 */
#include "core/kernel/src/btree/rebuild.h"

#include <cstring>
#include <memory>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/btree/internal.h"

namespace zorvial::kernel {

namespace {

thread_local std::unique_ptr<RebuildWorkspace> t_workspace;

// Each record goes in at the current entry count, so `refs` must already be in key order. A failed
// copy returns at once and leaves `out` partly filled.
KResult<void> build_image(uint8_t* out, uint16_t kind, uint16_t tree_id, uint32_t page_no,
                          std::span<const SlotRef> refs, const RecordSources& src, uint32_t link,
                          uint16_t max_source) {
  PageHeader::init(out, kind, tree_id, page_no);
  for (const SlotRef& r : refs) {
    // The range test comes first because it keeps the index into src.base in bounds: a split
    // admits sources 0 and 1, a window 0 to 5.
    ZV_ASSERT(r.source <= max_source && src.base[r.source] != nullptr,
              "a page-image builder was handed record source ", r.source, " it was not given");
    ZV_TRY(Page::copy_record(out, Page::entry_count(out), src.get(r)));
  }
  Page::set_link(out, link);
  btree_internal::zero_generation(out);
  return {};
}

}  // namespace

Bytes RecordSources::get(SlotRef r) const {
  ZV_ASSERT(r.source < kSourceCount && base[r.source] != nullptr, "record source ", r.source,
            " has no buffer");
  return Bytes(base[r.source] + r.offset, r.len);
}

// The table borrows addresses, so new_record must have its final size before this call; a later
// reallocation would leave its entry dangling. The fixed arrays may still be filled afterwards.
RecordSources RebuildWorkspace::sources() const {
  RecordSources s;
  s.base[kSourceLeaf] = leaf_image;
  s.base[kSourceNew] = new_record.data();
  s.base[kSourceSibling1] = siblings;
  s.base[kSourceSibling2] = siblings + PAGE_SIZE;
  s.base[kSourceParent] = parent;
  s.base[kSourceStaging] = staging;
  return s;
}

WorkspaceLease::WorkspaceLease() {
  if (!t_workspace) {
    t_workspace = std::make_unique<RebuildWorkspace>();
    t_workspace->leaf_entries.reserve(1024);
    t_workspace->window.reserve(2048);
    t_workspace->parent_entries.reserve(1024);
    t_workspace->rewritten.reserve(1024);
    t_workspace->sizes.reserve(2048);
    t_workspace->prefix.reserve(2049);
    t_workspace->reach.reserve(2048);
    t_workspace->minpages.reserve(2049);
    t_workspace->cuts.reserve(8);
    t_workspace->children.reserve(1024);
    t_workspace->rewritten_children.reserve(1024);
  }
  ws_ = t_workspace.get();
  ZV_ASSERT(!ws_->in_use, "the rebuild workspace is taken by one rebuild at a time");
  ws_->in_use = true;
}

// Runs on early error returns too. Lists keep their old contents, so the next holder must clear
// them before appending.
WorkspaceLease::~WorkspaceLease() { ws_->in_use = false; }

SlotRef stage_interior_record(uint8_t* staging, size_t capacity, size_t* cursor, Bytes key,
                              uint32_t child) {
  size_t len = key.size() + 6;
  ZV_ASSERT(*cursor + len <= capacity && len <= 0xFFFF, "separator staging area overflow");
  uint8_t* p = staging + *cursor;
  store_u16(p, static_cast<uint16_t>(key.size()));
  if (!key.empty()) std::memcpy(p + 2, key.data(), key.size());
  store_u32(p + 2 + key.size(), child);
  // The offset fits 16 bits because the workspace's staging area is 12288 bytes. With the cursor
  // at 0, a 10-byte key gives offset 0 and length 16, and the next record starts at 16.
  SlotRef ref{static_cast<uint16_t>(*cursor), static_cast<uint16_t>(len), kSourceStaging};
  *cursor += len;
  return ref;
}

KResult<void> build_split_leaf_image(uint8_t* out, uint16_t tree_id, uint32_t page_no,
                                     std::span<const SlotRef> refs, const RecordSources& src,
                                     uint32_t link) {
  return build_image(out, kPageLeaf, tree_id, page_no, refs, src, link, kSourceNew);
}

KResult<void> build_window_leaf_image(uint8_t* out, uint16_t tree_id, uint32_t page_no,
                                      std::span<const SlotRef> refs, const RecordSources& src,
                                      uint32_t link) {
  return build_image(out, kPageLeaf, tree_id, page_no, refs, src, link, kSourceStaging);
}

KResult<void> build_window_interior_image(uint8_t* out, uint16_t tree_id, uint32_t page_no,
                                          std::span<const SlotRef> refs, const RecordSources& src,
                                          uint32_t link) {
  return build_image(out, kPageInterior, tree_id, page_no, refs, src, link, kSourceStaging);
}

}  // namespace zorvial::kernel
