// Leaf redistribution: before a full leaf splits, its records and the new one are spread,
// balanced by bytes, over a window of two or three adjacent leaves under the same parent; the
// parent's separators between them are rewritten. No page is allocated.
//
// Invariants:
//   (1) a window is abandoned only before anything changed (a sibling that is not a leaf, no
//       partition into exactly the window's page count, a rewritten parent that does not fit);
//   (2) all images (leaves and parent) are built before any frame is written;
//   (3) afterwards the append hint is clear and no path-cache entry names a window page.
#include <algorithm>
#include <cstring>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/btree/btree.h"
#include "core/kernel/src/btree/internal.h"
#include "core/kernel/src/btree/rebuild.h"

namespace zorvial::kernel {

using namespace btree_internal;

// Cuts entries of the given sizes into at least k consecutive pages, balanced by bytes; page p
// gets entries cuts[p] up to cuts[p + 1]. It may answer with k + 1 pages, so the caller must check
// the count. Six entries of 1000 with k = 3 would fit two pages, but three are used: the ideal is
// 2000 each time and cuts becomes 0, 2, 4, 6.
bool partition_entries(std::span<const uint64_t> s, size_t k, std::vector<uint64_t>& prefix,
                       std::vector<uint64_t>& reach, std::vector<uint64_t>& minpages,
                       std::vector<uint64_t>& cuts) {
  size_t n = s.size();
  cuts.clear();
  // Since each entry fits a page alone, reach[i] is always above i, and the minpages recurrence
  // below moves forward.
  for (uint64_t size : s)
    if (size == 0 || size > kPagePayload) return false;
  prefix.assign(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    if (prefix[i] > UINT64_MAX - s[i]) return false;
    prefix[i + 1] = prefix[i] + s[i];
  }
  reach.assign(n, 0);
  size_t end = 0;
  for (size_t i = 0; i < n; ++i) {
    // `end` never moves back as i grows, so the whole pass is linear. Entries i up to reach[i] are
    // the longest run that fits one page.
    end = std::max(end, i);
    while (end < n && prefix[end + 1] - prefix[i] <= kPagePayload) ++end;
    reach[i] = end;
  }
  minpages.assign(n + 1, 0);
  // Filling a page as far as it goes gives the fewest pages for the tail, so minpages[i] is a true
  // lower bound. It runs backwards because it reads a later element.
  for (size_t i = n; i-- > 0;) minpages[i] = minpages[reach[i]] + 1;
  uint64_t pages = std::max<uint64_t>(minpages[0], k);
  // Each page needs at least one entry.
  if (n < pages || pages > k + 1) return false;
  cuts.push_back(0);
  for (uint64_t p = 0; p + 1 < pages; ++p) {
    ZV_ASSERT(!cuts.empty(), "cuts always holds its first entry");
    uint64_t start = cuts.back();
    uint64_t r = pages - p;
    // The ideal is recomputed from what is left, so an uneven early cut is shared among the
    // remaining pages.
    uint64_t ideal = (prefix[n] - prefix[start]) / r;
    // Leaves at least one entry for each of the r - 1 pages still to come.
    uint64_t last = std::min<uint64_t>(n - (r - 1), reach[start]);
    std::optional<uint64_t> best;
    uint64_t best_diff = 0;
    for (uint64_t e = start + 1; e <= last; ++e) {
      // A cut here would leave a tail too big for the remaining pages, however well balanced this
      // page is.
      if (minpages[e] > r - 1) continue;
      uint64_t bytes = prefix[e] - prefix[start];
      uint64_t diff = bytes > ideal ? bytes - ideal : ideal - bytes;
      if (!best || diff < best_diff) {
        best = e;
        best_diff = diff;
      }
    }
    if (!best) {
      cuts.clear();
      return false;
    }
    cuts.push_back(*best);
  }
  cuts.push_back(n);
  return true;
}

namespace btree_internal {

// Returns true when the new record has been placed, and false when no window worked and nothing
// changed, so the caller still has to split. ws.leaf_entries must already list the leaf's records
// with the new one in key order.
KResult<bool> redistribute_leaf(BTree& tree, WriteDescent& d, RebuildWorkspace& ws, uint32_t rs) {
  BufferPool& pool = *tree.pool;
  uint32_t parent = d.path.back();
  uint32_t leaf = d.leaf.page_no();
  size_t idx;
  {
    ReadPin pin = ZV_TRY(pool.read(parent));
    const uint8_t* p = pin.bytes();
    if (PageHeader::kind(p) != kPageInterior || Page::tree_id(p) != tree.tree_id)
      return std::unexpected(KernelError::corrupt(parent, "redistribution parent identity"));
    uint16_t n = Page::entry_count(p);
    ws.children.clear();
    ZV_TRY(Page::children(pool, p, 0, n, ws.children));
    // The entries refer to this copy, so they stay valid after the parent's pin ends with this
    // block.
    std::memcpy(ws.parent, p, PAGE_SIZE);
    ws.parent_entries.clear();
    for (size_t i = 0; i < n; ++i) {
      auto e = Page::slot_entry(p, i);
      ws.parent_entries.push_back({e.offset, e.length, kSourceParent});
    }
    auto it = std::find(ws.children.begin(), ws.children.end(), leaf);
    if (it == ws.children.end())
      return std::unexpected(KernelError::corrupt(parent, "redistribution child missing"));
    idx = static_cast<size_t>(it - ws.children.begin());
  }
  size_t m = ws.children.size();
  std::pair<size_t, size_t> windows[3];
  size_t window_count = 0;
  // Three leaves are tried first, centred on the leaf where possible, then the pair to its right,
  // then the pair to its left. With m = 5 and idx = 4 the start is min(3, 2) = 2, covering
  // children 2 to 4.
  if (m >= 3) windows[window_count++] = {std::min(idx > 0 ? idx - 1 : 0, m - 3), 3};
  if (idx + 1 < m) windows[window_count++] = {idx, 2};
  if (idx > 0) windows[window_count++] = {idx - 1, 2};

  // Taken once for all windows: the sibling and staging arrays are refilled on each attempt at the
  // same addresses.
  RecordSources src = ws.sources();
  for (size_t w = 0; w < window_count; ++w) {
    auto [start, count] = windows[w];
    // A damaged parent may name one page twice; pinning it twice would break the pool's rules.
    for (size_t a = start; a < start + count; ++a)
      for (size_t b = a + 1; b < start + count; ++b)
        if (ws.children[a] == ws.children[b])
          return std::unexpected(
              KernelError::corrupt(parent, "redistribution window repeats a page"));
    ws.window.clear();
    size_t siblings = 0;
    uint32_t outer_rs = 0;
    bool abandoned = false;
    for (size_t j = 0; j < count && !abandoned; ++j) {
      size_t child = start + j;
      // The leaf is already pinned for writing by the descent, so its records come from the
      // workspace instead of a second pin.
      if (child == idx) {
        ws.window.insert(ws.window.end(), ws.leaf_entries.begin(), ws.leaf_entries.end());
        outer_rs = rs;
        continue;
      }
      uint32_t page = ws.children[child];
      ReadPin pin = ZV_TRY(pool.read(page));
      const uint8_t* p = pin.bytes();
      if (Page::tree_id(p) != tree.tree_id)
        return std::unexpected(KernelError::corrupt(page, "redistribution sibling identity"));
      if (PageHeader::kind(p) != kPageLeaf) {
        abandoned = true;
        break;
      }
      uint16_t source = static_cast<uint16_t>(kSourceSibling1 + siblings);
      std::memcpy(ws.siblings + siblings * PAGE_SIZE, p, PAGE_SIZE);
      ++siblings;
      for (size_t i = 0; i < Page::entry_count(p); ++i) {
        auto e = Page::slot_entry(p, i);
        ws.window.push_back({e.offset, e.length, source});
      }
      // Overwritten by each child in turn, so it ends as the right link of the window's last leaf.
      outer_rs = Page::link(p);
    }
    if (abandoned) continue;

    ws.sizes.clear();
    for (const SlotRef& r : ws.window) ws.sizes.push_back(r.len + kSlotSize);
    // One page more than the window holds would need an allocation, so that partition is refused
    // too.
    if (!partition_entries(ws.sizes, count, ws.prefix, ws.reach, ws.minpages, ws.cuts) ||
        ws.cuts.size() - 1 > count)
      continue;

    // Starts again from the original separators, so nothing from an abandoned window remains.
    ws.rewritten = ws.parent_entries;
    size_t staged = 0;
    // A leaf's first key becomes its separator. Record i carries child i + 1, so with start = 2
    // and j = 1, record 2 is replaced and points to child 3.
    for (size_t j = 1; j < count; ++j) {
      Bytes key = leaf_record_key(src.get(ws.window[ws.cuts[j]]));
      ws.rewritten[start + j - 1] = stage_interior_record(ws.staging, sizeof ws.staging, &staged,
                                                          key, ws.children[start + j]);
    }
    if (start > 0) {
      Bytes key = record_key(src.get(ws.parent_entries[start - 1]));
      ws.rewritten[start - 1] =
          stage_interior_record(ws.staging, sizeof ws.staging, &staged, key, ws.children[start]);
    }
    auto built = build_window_interior_image(ws.output_slot(3), tree.tree_id, parent, ws.rewritten,
                                             src, ws.children[0]);
    if (!built) {
      // New separators can be longer than the old ones. Another window replaces different
      // separators and may still fit.
      if (built.error().kind() == KernelError::Kind::TooLarge) continue;
      return std::unexpected(std::move(built).error());
    }
    // Leaf images take output slots 0 to 2 at most, which leaves slot 3 to the parent image.
    for (size_t j = 0; j < count; ++j) {
      std::span<const SlotRef> part(ws.window.data() + ws.cuts[j], ws.cuts[j + 1] - ws.cuts[j]);
      uint32_t link = j + 1 < count ? ws.children[start + j + 1] : outer_rs;
      ZV_TRY(build_window_leaf_image(ws.output_slot(j), tree.tree_id, ws.children[start + j], part,
                                     src, link));
    }

    // All pins are taken before the first copy, so a failed pin returns with every frame
    // unchanged. The leaf is skipped because d.leaf already holds it.
    std::vector<WriteGuard> guards;
    for (size_t j = 0; j < count; ++j)
      if (start + j != idx) guards.push_back(ZV_TRY(pin_write(pool, ws.children[start + j])));
    WriteGuard parent_guard = ZV_TRY(pin_write(pool, parent));
    size_t g = 0;
    // `g` advances only for siblings, in the order in which their guards were taken.
    for (size_t j = 0; j < count; ++j)
      if (start + j != idx) std::memcpy(guards[g++].bytes(), ws.output_slot(j), PAGE_SIZE);
    std::memcpy(d.leaf.bytes(), ws.output_slot(idx - start), PAGE_SIZE);
    std::memcpy(parent_guard.bytes(), ws.output_slot(3), PAGE_SIZE);
    *tree.append_hint = {};
    // Records may have moved between these leaves, so a cached entry could lead a key to a leaf
    // that no longer covers it.
    if (tree.path_cache)
      for (size_t j = 0; j < count; ++j)
        tree.path_cache->invalidate_page(tree.tree_id, ws.children[start + j]);
    return true;
  }
  return false;
}

}  // namespace btree_internal

}  // namespace zorvial::kernel
