// Deletion and rebalancing.
//
// After a record leaves its leaf, delete maintenance walks from that leaf towards the root:
// a non-root page holding less than a third of a page's payload (1352 of 4056 bytes) merges
// with a sibling when the two fit one page, or shares records with it otherwise; a root
// interior page left without records is replaced by its only child.
//
// Invariants:
//   (1) the path cache is emptied on every call, before anything else;
//   (2) a value's overflow chain is collected and checked before the record is removed, so a
//       damaged chain leaves the tree unchanged;
//   (3) within a maintenance step every image (left, right, parent) is built before any frame
//       is written, so a refused step leaves every page as it was;
//   (4) the walk is bounded: it climbs at most the path and collapses at most kMaxTreeHeight
//       roots, never the same page twice.
#include <algorithm>
#include <cstring>

#include "core/kernel/src/btree/btree.h"
#include "core/kernel/src/btree/internal.h"

namespace zorvial::kernel {

using namespace btree_internal;

namespace {

// Exactly a third of the payload, 4056 / 3. The test against it is >=, so a page using 1352 bytes
// is left alone and one using 1351 is rebalanced.
constexpr uint64_t kFillFloor = 1352;

// Page space taken by the records in [first, end): each pays for its bytes plus one slot, so
// records of 100 and 50 bytes cost 150 + 2 * kSlotSize. The result is comparable with
// kPagePayload.
uint64_t cost(const std::vector<ByteVec>& records, size_t first, size_t end) {
  uint64_t sum = 0;
  for (size_t i = first; i < end; ++i) sum += records[i].size() + kSlotSize;
  return sum;
}

// The views borrow the bytes of records, which must stay alive and unchanged until the page image
// has been built from them.
std::vector<Bytes> views(const std::vector<ByteVec>& records, size_t first, size_t end) {
  return std::vector<Bytes>(records.begin() + first, records.begin() + end);
}

// The two passes split the pairs between them: a pair whose combined records fit one page is
// handled only by kMerge, any other only by kRedistribute.
enum class Pass { kMerge, kRedistribute };

// One candidate pair (children[i], children[i + 1]) in one pass: true when handled.
KResult<bool> try_pair(BTree& tree, Pass pass, uint32_t parent, uint16_t node_kind,
                       const std::vector<ByteVec>& parent_records,
                       const std::vector<uint32_t>& children, size_t i) {
  // False means the pair was declined with nothing written, so the caller may go on to another
  // pair or pass with the same parent_records and children. That is why both are taken const and
  // edited only as copies.
  BufferPool& pool = *tree.pool;
  uint32_t left = children[i], right = children[i + 1];
  if (left == right || left == parent || right == parent)
    return std::unexpected(
        KernelError::corrupt(parent, "delete maintenance sibling repeats a page"));
  std::vector<ByteVec> combined;
  // What a link means depends on the kind: for a leaf it is the right sibling, for an interior
  // page its leftmost child.
  uint32_t left_link, right_link;
  {
    ReadPin pin = ZV_TRY(pool.read(left));
    if (Page::tree_id(pin.bytes()) != tree.tree_id)
      return std::unexpected(KernelError::corrupt(left, "delete left sibling identity"));
    if (PageHeader::kind(pin.bytes()) != node_kind) return false;
    Page::copy_records(pin.bytes(), 0, Page::entry_count(pin.bytes()), combined);
    left_link = Page::link(pin.bytes());
  }
  {
    ReadPin pin = ZV_TRY(pool.read(right));
    if (Page::tree_id(pin.bytes()) != tree.tree_id)
      return std::unexpected(KernelError::corrupt(right, "delete right sibling identity"));
    if (PageHeader::kind(pin.bytes()) != node_kind) return false;
    right_link = Page::link(pin.bytes());
    // The right page's leftmost child has no record of its own. The parent's separator comes down
    // to give it one, so an interior pair with 2 and 3 records combines into 6.
    if (node_kind == kPageInterior)
      combined.push_back(encode_interior_record(record_key(parent_records[i]), right_link));
    Page::copy_records(pin.bytes(), 0, Page::entry_count(pin.bytes()), combined);
  }
  size_t n = combined.size();
  bool fits = cost(combined, 0, n) <= kPagePayload;
  if ((pass == Pass::kMerge) != fits) return false;

  std::vector<ByteVec> p = parent_records;
  std::vector<uint32_t> c = children;
  PageBox left_img, right_img;
  if (pass == Pass::kMerge) {
    // Record i separates children i and i + 1, so both it and the right child go. With children
    // 10, 20, 30 and i = 1, page 30 leaves the parent and page 20 holds everything.
    p.erase(p.begin() + i);
    c.erase(c.begin() + i + 1);
    // A merged leaf takes over the right page's link so the sibling chain skips the freed page. A
    // merged interior page keeps its own leftmost child, since right_link already sits in the
    // pulled-down record.
    uint32_t link = node_kind == kPageInterior ? left_link : right_link;
    left_img = ZV_TRY(Page::build(node_kind, tree.tree_id, left, views(combined, 0, n), link));
  } else if (node_kind == kPageLeaf) {
    std::vector<uint64_t> sizes;
    for (const auto& r : combined) sizes.push_back(r.size() + kSlotSize);
    auto cut = choose_split_point(sizes);
    if (!cut) return false;
    // The separator becomes the whole first key of the new right leaf, and that record also stays
    // in the leaf.
    p[i] = encode_interior_record(leaf_record_key(combined[*cut]), right);
    left_img = ZV_TRY(Page::build(kPageLeaf, tree.tree_id, left, views(combined, 0, *cut), right));
    right_img =
        ZV_TRY(Page::build(kPageLeaf, tree.tree_id, right, views(combined, *cut, n), right_link));
  } else {
    std::vector<uint64_t> sizes;
    for (const auto& r : combined) sizes.push_back(r.size() + kSlotSize);
    std::optional<size_t> best = choose_promoted_record(sizes);
    if (!best) return false;
    // Unlike a leaf cut, record j stays on neither page: its key moves up as the separator and its
    // child becomes the right page's leftmost child. Records 0 to j - 1 stay left, j + 1 onwards
    // go right.
    size_t j = *best;
    uint32_t up_child = interior_record_child(combined[j]);
    p[i] = encode_interior_record(record_key(combined[j]), right);
    left_img =
        ZV_TRY(Page::build(kPageInterior, tree.tree_id, left, views(combined, 0, j), left_link));
    right_img = ZV_TRY(
        Page::build(kPageInterior, tree.tree_id, right, views(combined, j + 1, n), up_child));
  }
  std::vector<Bytes> parent_views = views(p, 0, p.size());
  // c[0] is the parent's own link. It never changes here, because a merge erases child i + 1,
  // which is at least 1.
  auto parent_img = Page::build(kPageInterior, tree.tree_id, parent, parent_views, c[0]);
  if (!parent_img) {
    // A new separator may be longer than the one it replaces and overflow the parent. That
    // declines the pair instead of failing the delete.
    if (parent_img.error().kind() == KernelError::Kind::TooLarge) return false;
    return std::unexpected(std::move(parent_img).error());
  }
  // Every write pin is taken, and in a merge the right page freed, before the first image is
  // copied, so an error from any of these calls returns with no image copied. In a merge right_img
  // is empty and the right page gets no write pin here.
  WriteGuard lg = ZV_TRY(pin_write(pool, left));
  WriteGuard rg;
  if (right_img) rg = ZV_TRY(pin_write(pool, right));
  WriteGuard pg = ZV_TRY(pin_write(pool, parent));
  if (pass == Pass::kMerge) ZV_TRY(pool.free_page(right, pool.generation()));
  std::memcpy(lg.bytes(), left_img->data(), PAGE_SIZE);
  if (right_img) std::memcpy(rg.bytes(), right_img->data(), PAGE_SIZE);
  std::memcpy(pg.bytes(), (*parent_img)->data(), PAGE_SIZE);
  *tree.append_hint = {};
  return true;
}

}  // namespace

// The rebalancing walk from the leaf a record left; consumes the write path.
static KResult<void> delete_maintenance(BTree& tree, uint32_t node, std::vector<uint32_t> path) {
  BufferPool& pool = *tree.pool;
  std::vector<uint32_t> collapsed;
  for (;;) {
    uint64_t used;
    uint16_t kind;
    uint16_t entries;
    uint32_t link;
    {
      ReadPin pin = ZV_TRY(pool.read(node));
      const uint8_t* p = pin.bytes();
      kind = PageHeader::kind(p);
      if (Page::tree_id(p) != tree.tree_id || (kind != kPageLeaf && kind != kPageInterior))
        return std::unexpected(KernelError::corrupt(node, "delete maintenance node identity"));
      used = used_bytes(p);
      entries = Page::entry_count(p);
      link = Page::link(p);
    }
    // The root is exempt from the fill floor. It changes only when it is an interior page without
    // records, whose link is then its single child.
    if (node == tree.root) {
      if (kind != kPageInterior || entries != 0) return {};
      uint32_t child = link;
      // Recorded before the check below, so a root whose link names itself is caught as a repeat.
      collapsed.push_back(node);
      if (child == 0 || child >= pool.extent() || collapsed.size() > kMaxTreeHeight ||
          std::find(collapsed.begin(), collapsed.end(), child) != collapsed.end())
        return std::unexpected(KernelError::corrupt(child, "collapsed root child identity"));
      {
        // The child is verified before the old root is freed, so a bad child leaves the tree with
        // its root.
        ReadPin pin = ZV_TRY(pool.read(child));
        uint16_t ck = PageHeader::kind(pin.bytes());
        if (Page::tree_id(pin.bytes()) != tree.tree_id || (ck != kPageLeaf && ck != kPageInterior))
          return std::unexpected(KernelError::corrupt(child, "collapsed root child identity"));
      }
      ZV_TRY(pool.free_page(tree.root, pool.generation()));
      tree.root = child;
      *tree.append_hint = {};
      // The new root may itself be an interior page without records, so it goes through the same
      // test.
      node = child;
      continue;
    }
    if (used >= kFillFloor) return {};
    if (path.empty())
      return std::unexpected(KernelError::corrupt(node, "delete maintenance missing parent"));
    // The path is used from its back, so its last entry must be the direct parent of node; each
    // climb takes one more.
    uint32_t parent = path.back();
    path.pop_back();
    std::vector<ByteVec> parent_records;
    std::vector<uint32_t> children;
    size_t x;
    {
      // Records and children are copied out so that this pin is gone before try_pair pins the
      // parent for writing.
      ReadPin pin = ZV_TRY(pool.read(parent));
      const uint8_t* p = pin.bytes();
      if (PageHeader::kind(p) != kPageInterior || Page::tree_id(p) != tree.tree_id)
        return std::unexpected(KernelError::corrupt(parent, "delete maintenance parent identity"));
      uint16_t n = Page::entry_count(p);
      Page::copy_records(p, 0, n, parent_records);
      ZV_TRY(Page::children(pool, p, 0, n, children));
      auto it = std::find(children.begin(), children.end(), node);
      if (it == children.end())
        return std::unexpected(KernelError::corrupt(parent, "delete maintenance child missing"));
      x = static_cast<size_t>(it - children.begin());
    }
    // An only child has no sibling to work with, so the walk moves up. Such a parent has no
    // records: if it is the root, the next round collapses it, otherwise it is below the floor
    // itself.
    if (children.size() == 1) {
      node = parent;
      continue;
    }
    size_t candidates[2];
    size_t count = 0;
    // A candidate is the index of a pair's left member. For x = 2 of 5 children the pairs are (1,
    // 2) and (2, 3); a first or last child has just one.
    if (x > 0) candidates[count++] = x - 1;
    if (x + 1 < children.size()) candidates[count++] = x;
    std::optional<Pass> handled;
    // Merging is tried with both neighbours before sharing with either, so a right neighbour that
    // fits wins over a left one that does not. The loop must stop at the first success, because
    // parent_records and children are stale after it.
    for (Pass pass : {Pass::kMerge, Pass::kRedistribute}) {
      for (size_t k = 0; k < count && !handled; ++k)
        if (ZV_TRY(try_pair(tree, pass, parent, kind, parent_records, children, candidates[k])))
          handled = pass;
      if (handled) break;
    }
    // Only a merge takes a record from the parent, so only then is the parent examined next. When
    // no pair could be handled the walk also ends, and the page stays below the floor.
    if (handled != Pass::kMerge) return {};
    node = parent;
  }
}

KResult<bool> BTree::remove(Bytes key) {
  if (path_cache) path_cache->clear_entries();
  FoundLeaf found = ZV_TRY(find_leaf(key));
  std::vector<std::pair<uint32_t, uint64_t>> chain;
  {
    ReadPin pin = ZV_TRY(pool->read(found.leaf));
    const uint8_t* page = pin.bytes();
    uint16_t s = Page::lower_bound(page, key);
    // lower_bound may answer the entry count when every key is smaller, so the range test must
    // come before the slot is read. An absent key returns false without a write descent.
    if (s >= Page::entry_count(page) || !keys_equal(record_key(Page::slot(page, s)), key))
      return false;
    chain = ZV_TRY(collect_overflow_chain(*pool, Page::slot(page, s)));
  }
  // The second descent pins the leaf for writing and yields the path that maintenance climbs.
  WriteDescent d = ZV_TRY(descend_for_write(key));
  uint32_t leaf = d.leaf.page_no();
  {
    uint8_t* page = d.leaf.bytes();
    ZV_TRY(PageHeader::verify_header(page, leaf));
    uint16_t s = Page::lower_bound(page, key);
    // The key was found a moment ago, so its absence here means the two descents disagree. That is
    // Corrupt, not an ordinary false.
    if (s >= Page::entry_count(page) || !keys_equal(record_key(Page::slot(page, s)), key))
      return std::unexpected(KernelError::corrupt(leaf, "deleted record left its leaf"));
    Page::remove_slot(page, s);
    zero_generation(page);
    // The pin must go before maintenance, which reads this leaf again and may pin it for writing.
    d.leaf.release();
  }
  // Each chain page is freed with the generation collected for it. An error from here on is
  // returned with the record already out of its leaf.
  for (auto [p, gen] : chain) ZV_TRY(pool->free_page(p, gen));
  ZV_TRY(delete_maintenance(*this, leaf, std::move(d.path)));
  return true;
}

}  // namespace zorvial::kernel
