/*
 * Walks a tree depth first from its root, passing down the key range that the separators allow
 * each child. Along the way it fills the report's counts and page list and remembers each leaf's
 * link and range. Once the walk succeeds, a second step compares those records with the sibling
 * links, the append hint and the path cache. The first problem found ends the check, leaving the
 * counts as far as they had got.
 */
#include "core/kernel/src/btree/check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "core/kernel/src/base/str.h"

namespace zorvial::kernel {

namespace {

// Keys allowed in a subtree: low is inclusive, high exclusive, and an absent bound is open. The
// bounds are owned copies, so they outlive the pin of the page they came from.
struct Range {
  std::optional<ByteVec> low, high;
};

class Checker {
 public:
  Checker(BufferPool& pool, uint16_t tree_id, TreeReport& report)
      : pool_(pool), tree_id_(tree_id), r_(report) {}

  // Keeps the first problem only, and returns false so that callers can report and stop in one
  // statement.
  bool fail(uint32_t page, const std::string& what) {
    if (r_.problem.empty()) r_.problem = str_cat("page ", page, ": ", what);
    return false;
  }

  // Records a page as belonging to this tree. The walk claims a page before reading it, so a
  // pointer cycle ends at the second visit.
  bool claim(uint32_t page) {
    if (page == 0 || page >= pool_.extent()) return fail(page, "outside the data file");
    if (!seen_.insert(page).second) return fail(page, "reached twice");
    r_.pages.push_back(page);
    return true;
  }

  bool check_slots(const uint8_t* p, uint32_t page) {
    std::vector<std::pair<uint16_t, uint16_t>> spans;
    uint16_t n = Page::entry_count(p);
    uint64_t used = 0;
    for (size_t i = 0; i < n; ++i) {
      auto e = Page::slot_entry(p, i);
      spans.push_back({e.offset, e.length});
      used += e.length;
    }
    // Sorted by offset, an overlap shows between neighbours: a record at 100 of length 20 ends at
    // 120 and collides with one at 110.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
      if (spans[i - 1].first + spans[i - 1].second > spans[i].first)
        return fail(page, "records overlap");
    // The records must fit between the free pointer and the page end.
    if (used > PAGE_SIZE - Page::free_pointer(p)) return fail(page, "free pointer below records");
    return true;
  }

  bool in_range(Bytes key, const Range& range) {
    if (range.low && compare_keys(key, *range.low) < 0) return false;
    if (range.high && compare_keys(key, *range.high) >= 0) return false;
    return true;
  }

  bool walk(uint32_t page, const Range& range, size_t depth) {
    if (depth > kMaxTreeHeight) return fail(page, "deeper than the height bound");
    if (!claim(page)) return false;
    auto pin = pool_.read(page);
    if (!pin) return fail(page, pin.error().display());
    const uint8_t* p = pin->bytes();
    if (Page::tree_id(p) != tree_id_) return fail(page, "belongs to another tree");
    uint16_t kind = PageHeader::kind(p);
    if (!check_slots(p, page)) return false;
    uint16_t n = Page::entry_count(p);
    // A view into the pinned page, so the pin must last through this loop; keys holds copies for
    // use after it.
    std::optional<Bytes> prev;
    std::vector<ByteVec> keys;
    for (size_t i = 0; i < n; ++i) {
      Bytes k = record_key(Page::slot(p, i));
      if (prev && compare_keys(*prev, k) >= 0) return fail(page, "keys out of order");
      if (!in_range(k, range)) return fail(page, "key outside the separators above it");
      prev = k;
      keys.emplace_back(k.begin(), k.end());
    }
    if (kind == kPageLeaf) {
      // The first leaf reached sets the depth that later ones must match. A root that is itself a
      // leaf has depth 0 and height 1.
      if (leaf_depth_ && *leaf_depth_ != depth) return fail(page, "leaves at different depths");
      leaf_depth_ = depth;
      r_.height = depth + 1;
      ++r_.leaves;
      r_.entries += n;
      leaves_.push_back({page, Page::link(p)});
      ranges_[page] = range;
      for (size_t i = 0; i < n; ++i) {
        Bytes rec = Page::slot(p, i);
        if (!parse_leaf_record(rec).overflow) continue;
        auto chain = collect_overflow_chain(pool_, rec);
        if (!chain) return fail(page, str_cat("overflow chain: ", chain.error().display()));
        // Overflow pages are claimed in the same set as tree pages, so a chain shared by two
        // records, or running into the tree, is caught.
        for (auto [op, gen] : *chain) {
          (void)gen;
          if (!claim(op)) return false;
          ++r_.overflow_pages;
        }
      }
      return true;
    }
    if (kind != kPageInterior) return fail(page, "neither leaf nor interior");
    ++r_.interiors;
    std::vector<uint32_t> kids;
    if (auto c = Page::children(pool_, p, 0, n, kids); !c) return fail(page, c.error().display());
    // Released before the recursion, so that a deep walk does not hold a pin per level; p must not
    // be used from here on.
    pin->release();
    for (size_t c = 0; c < kids.size(); ++c) {
      Range sub;
      // With separators g and p, child 0 gets keys below g, child 1 gets g up to but excluding p,
      // and child 2 gets p and above. The outer children inherit this page's own bounds.
      sub.low = c == 0 ? range.low : std::optional<ByteVec>(keys[c - 1]);
      sub.high = c == n ? range.high : std::optional<ByteVec>(keys[c]);
      if (!walk(kids[c], sub, depth + 1)) return false;
    }
    return true;
  }

  bool finish(const PathCache* cache, const AppendHint* hint) {
    for (size_t i = 0; i < leaves_.size(); ++i) {
      // Leaves were collected in key order, so leaves 5, 9, 7 must link to 9, 7 and 0.
      uint32_t want = i + 1 < leaves_.size() ? leaves_[i + 1].first : 0;
      if (leaves_[i].second != want) return fail(leaves_[i].first, "sibling link is wrong");
    }
    if (hint && hint->present && (leaves_.empty() || hint->page != leaves_.back().first))
      return fail(hint->page, "append hint names a page that is not the last leaf");
    if (!cache) return true;
    for (const PathCacheEntry& e : cache->entries) {
      if (e.tree_id != tree_id_) continue;
      auto it = ranges_.find(e.leaf);
      if (it == ranges_.end()) return fail(e.leaf, "path cache names a page that is not a leaf");
      // Always finds a match, because the walk adds each leaf to leaves_ and ranges_ together.
      auto link =
          std::find_if(leaves_.begin(), leaves_.end(), [&](auto& l) { return l.first == e.leaf; });
      if (link->second != e.right_sibling) return fail(e.leaf, "path cache right sibling is stale");
      const Range& lr = it->second;
      // The cached range may be narrower than the leaf's but not wider. For a leaf holding g up to
      // p, a cached low of h passes, while c or an absent low fails. The outermost leaves have an
      // open side, where nothing is tested.
      if (lr.low && (!e.low_present || compare_keys(e.low_key(), *lr.low) < 0))
        return fail(e.leaf, "path cache range reaches below the leaf");
      if (lr.high && (!e.high_present || compare_keys(e.high_key(), *lr.high) > 0))
        return fail(e.leaf, "path cache range reaches above the leaf");
    }
    return true;
  }

 private:
  BufferPool& pool_;
  uint16_t tree_id_;
  TreeReport& r_;
  std::set<uint32_t> seen_;
  std::optional<size_t> leaf_depth_;
  std::vector<std::pair<uint32_t, uint32_t>> leaves_;
  std::map<uint32_t, Range> ranges_;
};

}  // namespace

TreeReport check_tree(BufferPool& pool, uint32_t root, uint16_t tree_id, const PathCache* cache,
                      const AppendHint* hint) {
  TreeReport report;
  Checker checker(pool, tree_id, report);
  // finish needs the complete leaf list, so it runs only after a successful walk. Its result can
  // be dropped because fail has already stored the problem in the report.
  if (checker.walk(root, Range{}, 0)) checker.finish(cache, hint);
  return report;
}

}  // namespace zorvial::kernel
