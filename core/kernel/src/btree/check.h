// A debug walk of one B-tree that checks every invariant of btree.h: key order within pages
// and against the separators above them (fences), equal leaf depth, sibling links, page kinds
// and tree ids, record bytes that neither overlap nor leave the free-space accounting wrong,
// every overflow chain, and that no page is reached twice. Tests and assertions call it; the
// tree's own operations never do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel/src/btree/btree.h"

namespace zorvial::kernel {

struct TreeReport {
  std::string problem;  // empty when the tree is sound
  uint64_t entries = 0;
  uint64_t leaves = 0;
  uint64_t interiors = 0;
  uint64_t overflow_pages = 0;
  uint64_t height = 0;
  std::vector<uint32_t> pages;  // every tree and overflow page, in walk order
  bool ok() const { return problem.empty(); }
};

// Walks the tree from root. When given, the path cache's entries of this tree must name live
// leaves whose range holds the entry's range, and a present append hint must name the last
// leaf.
TreeReport check_tree(BufferPool& pool, uint32_t root, uint16_t tree_id,
                      const PathCache* cache = nullptr, const AppendHint* hint = nullptr);

}  // namespace zorvial::kernel
