// Read side of the B-tree: making a tree, descents, point lookups and opening cursors.
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/btree/btree.h"
#include "core/kernel/src/btree/internal.h"

namespace zorvial::kernel {

namespace btree_internal {

KResult<ReadPin> visit(BufferPool& pool, uint32_t page, uint16_t tree_id) {
  ReadPin pin = ZV_TRY(pool.read(page));
  if (Page::tree_id(pin.bytes()) != tree_id)
    return std::unexpected(KernelError::corrupt(page, kOtherTree));
  return pin;
}

KResult<WriteGuard> pin_write(BufferPool& pool, uint32_t page) {
  WriteGuard g = ZV_TRY(pool.pin_mut(page));
  ZV_TRY(pool.page(g.frame(), page));
  return g;
}

KResult<void> check_interior_step(const uint8_t* page, size_t depth) {
  uint32_t pno = Page::page_no(page);
  if (PageHeader::kind(page) != kPageInterior)
    return std::unexpected(KernelError::corrupt(pno, kNotInterior));
  if (depth >= kMaxTreeHeight) return std::unexpected(KernelError::corrupt(pno, kTooDeep));
  return {};
}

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
  ZV_ASSERT(tree_id != 0, "tree id 0 belongs to no tree");
  WriteGuard g = ZV_TRY(pool.allocate_page());
  ZV_ASSERT(g.page_no() != 0, "page 0 is reserved for the superblock");
  PageHeader::init(g.bytes(), kPageLeaf, tree_id, g.page_no());
  uint32_t root = g.page_no();
  g.release();
  return BTree(pool, append_hint, append_hits, append_attempts, nullptr, root, tree_id);
}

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

KResult<std::optional<ByteVec>> BTree::get(Bytes key) const {
  ByteVec marker;
  {
    // find_leaf's descent and checks, keeping the leaf's pin and no path. Each parent is
    // released before its child is read, so a lookup holds one frame at a time.
    ReadPin pin = ZV_TRY(visit(*pool, root, tree_id));
    for (size_t depth = 0; PageHeader::kind(pin.bytes()) != kPageLeaf; ++depth) {
      ZV_TRY(check_interior_step(pin.bytes(), depth));
      uint32_t child =
          ZV_TRY(Page::child_at(*pool, pin.bytes(), Page::child_index(pin.bytes(), key)));
      pin.release();
      pin = ZV_TRY(visit(*pool, child, tree_id));
    }
    const uint8_t* page = pin.bytes();
    uint16_t s = Page::lower_bound(page, key);
    if (s >= Page::entry_count(page)) return std::optional<ByteVec>();
    LeafRecord rec = parse_leaf_record(Page::slot(page, s));
    if (!keys_equal(rec.key, key)) return std::optional<ByteVec>();
    if (!rec.overflow) return std::optional<ByteVec>(ByteVec(rec.value.begin(), rec.value.end()));
    marker.assign(rec.value.begin(), rec.value.end());
  }
  return std::optional<ByteVec>(ZV_TRY(read_value(*pool, marker)));
}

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

KResult<BTreeReverseCursor> BTree::last_entry(Bytes bound) const {
  BTreeReverseCursor cur(*pool, tree_id);
  ZV_TRY(descend_cursor(cur, bound));
  return cur;
}

}  // namespace zorvial::kernel
