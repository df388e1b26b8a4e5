// Helpers shared by the B-tree's own files; not part of the tree's interface.
#pragma once

#include "core/kernel/src/btree/btree.h"

namespace zorvial::kernel {
struct RebuildWorkspace;
}

namespace zorvial::kernel::btree_internal {

inline constexpr const char* kOtherTree = "page belongs to another tree";
inline constexpr const char* kOtherTreeSibling = "sibling page belongs to another tree";
inline constexpr const char* kNotInterior = "descent reached a page that is not an interior node";
inline constexpr const char* kTooDeep = "descent exceeds the tree height bound";

// A read pin on page, verified, whose tree id must be tree_id
// (Corrupt {page, "page belongs to another tree"} otherwise).
[[nodiscard]] KResult<ReadPin> visit(BufferPool& pool, uint32_t page, uint16_t tree_id);

// A write pin on page, with the frame verified.
[[nodiscard]] KResult<WriteGuard> pin_write(BufferPool& pool, uint32_t page);

// A descent may pass page as an interior node only when it is one and the path above it is
// below the height bound.
[[nodiscard]] KResult<void> check_interior_step(const uint8_t* page, size_t depth);

inline void zero_generation(uint8_t* page) { store_u64(page + page_offset::kGeneration, 0); }

// Sum of record length + 4 over a page's records.
uint64_t used_bytes(const uint8_t* page);

// Spreads the leaf's entries (prepared in ws) over a window of two or three adjacent leaves
// under its parent, rewriting them and the parent. True when the put is complete, false when
// no window fits (the caller splits). rs is the leaf's right sibling.
[[nodiscard]] KResult<bool> redistribute_leaf(BTree& tree, WriteDescent& d, RebuildWorkspace& ws,
                                              uint32_t rs);

}  // namespace zorvial::kernel::btree_internal
