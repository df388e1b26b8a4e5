// Read side of the B-tree: making a tree, descents, point lookups and opening cursors.
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/btree/btree.h"
#include "core/kernel/src/btree/internal.h"

namespace zorvial::kernel {

namespace btree_internal {

// The tree id is compared on every page of a descent, so a child pointer that leads into another
// tree ends in a corruption error instead of that tree's records.
KResult<ReadPin> visit(BufferPool& pool, uint32_t page, uint16_t tree_id) {
  ReadPin pin = ZV_TRY(pool.read(page));
  if (Page::tree_id(pin.bytes()) != tree_id)
    return std::unexpected(KernelError::corrupt(page, kOtherTree));
  return pin;
}

// The pin comes first because the check runs on the pinned frame. Unlike visit, this does not
// compare the tree id.
KResult<WriteGuard> pin_write(BufferPool& pool, uint32_t page) {
  WriteGuard g = ZV_TRY(pool.pin_mut(page));
  ZV_TRY(pool.page(g.frame(), page));
  return g;
}

// depth is the number of interior pages already passed: the root is checked with 0, and
// kMaxTreeHeight - 1 is the last depth accepted. Callers deal with a leaf before calling, so any
// other kind is corruption. The bound also ends a descent whose child pointers form a loop.
KResult<void> check_interior_step(const uint8_t* page, size_t depth) {
  uint32_t pno = Page::page_no(page);
  if (PageHeader::kind(page) != kPageInterior)
    return std::unexpected(KernelError::corrupt(pno, kNotInterior));
  if (depth >= kMaxTreeHeight) return std::unexpected(KernelError::corrupt(pno, kTooDeep));
  return {};
}

// Header and free space are not counted: records of 10 and 20 bytes give 14 + 24 = 38.
uint64_t used_bytes(const uint8_t* page) {
  uint64_t sum = 0;
  uint16_t n = Page::entry_count(page);
  for (size_t i = 0; i < n; ++i) sum += Page::slot_entry(page, i).length + kSlotSize;
  return sum;
}

}  // namespace btree_internal

using namespace btree_internal;

KResult<BTree> BTree::create(BufferPool& pool, uint16_t tree_id, AppendHint& append_hint,
                             uint64_t& append_hits, uint64_t& append_attempts) {
  // Overflow pages carry tree id 0, and the path cache marks empty entries with it.
  ZV_ASSERT(tree_id != 0, "tree id 0 belongs to no tree");
  WriteGuard g = ZV_TRY(pool.allocate_page());
  ZV_ASSERT(g.page_no() != 0, "page 0 is reserved for the superblock");
  PageHeader::init(g.bytes(), kPageLeaf, tree_id, g.page_no());
  uint32_t root = g.page_no();
  g.release();
  return BTree(pool, append_hint, append_hits, append_attempts, nullptr, root, tree_id);
}

// The path lists interior pages from the root down, without the leaf: root 7, interior 9 and leaf
// 12 give {7, 9}. It stays empty when the root is a leaf, and its size serves as the depth.
KResult<FoundLeaf> BTree::find_leaf(Bytes key) const {
  FoundLeaf out;
  out.path.reserve(8);
  uint32_t page = root;
  for (;;) {
    ReadPin pin = ZV_TRY(visit(*pool, page, tree_id));
    if (PageHeader::kind(pin.bytes()) == kPageLeaf) {
      out.leaf = page;
      return out;
    }
    ZV_TRY(check_interior_step(pin.bytes(), out.path.size()));
    uint32_t child =
        ZV_TRY(Page::child_at(*pool, pin.bytes(), Page::child_index(pin.bytes(), key)));
    out.path.push_back(page);
    page = child;
  }
}

// An inline value is returned as a view into the page pinned by leaf, so it holds only while the
// caller keeps that pin. An out-of-line value is a view into spill, and leaf comes back released.
KResult<std::optional<Bytes>> BTree::get_view(Bytes key, ReadPin& leaf, ByteVec& spill) const {
  leaf.release();
  uint32_t page = root;
  for (size_t depth = 0;; ++depth) {
    ReadPin pin = ZV_TRY(visit(*pool, page, tree_id));
    if (PageHeader::kind(pin.bytes()) == kPageLeaf) {
      leaf = std::move(pin);
      break;
    }
    ZV_TRY(check_interior_step(pin.bytes(), depth));
    page = ZV_TRY(Page::child_at(*pool, pin.bytes(), Page::child_index(pin.bytes(), key)));
  }
  const uint8_t* bytes = leaf.bytes();
  const uint16_t s = Page::lower_bound(bytes, key);
  // The lower bound is past the last slot when all keys are smaller, and may otherwise rest on a
  // larger key, hence the equality test below.
  if (s >= Page::entry_count(bytes)) return std::optional<Bytes>();
  const LeafRecord rec = parse_leaf_record(Page::slot(bytes, s));
  if (!keys_equal(rec.key, key)) return std::optional<Bytes>();
  if (!rec.overflow) return std::optional<Bytes>(rec.value);
  // The chain is read with the leaf let go, so a lookup never holds more than one chain page
  // and no leaf at once.
  const ByteVec marker(rec.value.begin(), rec.value.end());
  // rec.value points into the leaf page, so only the copied marker may be used after this.
  leaf.release();
  spill = ZV_TRY(read_value(*pool, marker));
  return std::optional<Bytes>(Bytes(spill.data(), spill.size()));
}

KResult<std::optional<ByteVec>> BTree::get(Bytes key) const {
  ReadPin leaf;
  ByteVec spill;
  std::optional<Bytes> found = ZV_TRY(get_view(key, leaf, spill));
  if (!found) return std::optional<ByteVec>();
  // An out-of-line value was reassembled into `spill`, with the leaf let go.
  if (!leaf) return std::optional<ByteVec>(std::move(spill));
  return std::optional<ByteVec>(ByteVec(found->begin(), found->end()));
}

// Shared by both cursor kinds. The cursor keeps page numbers and the child index taken at each
// level, but not the pins used here.
template <class Cursor>
KResult<void> BTree::descend_cursor(Cursor& cur, Bytes key) const {
  cur.path_.reserve(8);
  uint32_t page = root;
  for (;;) {
    ReadPin pin = ZV_TRY(visit(*pool, page, tree_id));
    const uint8_t* bytes = pin.bytes();
    if (PageHeader::kind(bytes) == kPageLeaf) {
      cur.leaf_ = page;
      cur.slot_ = Page::lower_bound(bytes, key);
      break;
    }
    ZV_TRY(check_interior_step(bytes, cur.path_.size()));
    uint16_t c = Page::child_index(bytes, key);
    uint32_t child = ZV_TRY(Page::child_at(*pool, bytes, c));
    cur.path_.push_back({page, c});
    page = child;
  }
  cur.leaf_limit_ = pool->extent();
  return {};
}

KResult<BTreeCursor> BTree::seek(Bytes key) const {
  BTreeCursor cur(*pool, tree_id);
  ZV_TRY(descend_cursor(cur, key));
  return cur;
}

// The position is the same lower bound as in seek: with keys a, c, e and bound c the slot is 1,
// and the smaller keys lie before it.
KResult<BTreeReverseCursor> BTree::last_entry(Bytes bound) const {
  BTreeReverseCursor cur(*pool, tree_id);
  ZV_TRY(descend_cursor(cur, bound));
  return cur;
}

}  // namespace zorvial::kernel
