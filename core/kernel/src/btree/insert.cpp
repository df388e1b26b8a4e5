// Insertion: value placement, the path-cache and append fast paths, the leaf step, and the
// full-leaf rebuild (append split, redistribution, two- and three-way splits).
//
// Invariants kept by every put:
//   (1) a refused put (TooLarge for a key over 4046 bytes, which no interior page can hold,
//       or over 4036 bytes with an out-of-line value) allocates and changes nothing: the key
//       is checked before any overflow page is written;
//   (2) a fast path writes a leaf only after re-checking it: a leaf of this tree, the
//       recorded right sibling (path cache) or link 0 and a last key below the new one
//       (append hint), room for the record, and no equal key (replacements take the descent);
//   (3) a leaf about to be rebuilt loses its path-cache entries first; after a split only the
//       page that received the new key is remembered;
//   (4) separators are whole first keys of the right page; keys are never shortened.
#include <cstring>

#include "core/kernel/src/btree/btree.h"
#include "core/kernel/src/btree/internal.h"
#include "core/kernel/src/btree/rebuild.h"

namespace zorvial::kernel {

using namespace btree_internal;

namespace {

bool page_fits(const RebuildWorkspace& ws, size_t first, size_t end) {
  uint64_t sum = 0;
  for (size_t i = first; i < end; ++i) sum += ws.leaf_entries[i].len + kSlotSize;
  return sum <= kPagePayload;
}

ByteVec entry_key(const RecordSources& src, SlotRef r) {
  Bytes k = leaf_record_key(src.get(r));
  return ByteVec(k.begin(), k.end());
}

// A leaf of this tree, checked for a fast-path insert of `rec`; the insert slot when it holds.
std::optional<uint16_t> fast_path_slot(BufferPool& pool, uint32_t page, uint16_t tree_id, Bytes key,
                                       size_t rec_len, std::optional<uint32_t> rs, bool append) {
  auto pin = pool.read(page);
  if (!pin) return std::nullopt;
  const uint8_t* bytes = pin->bytes();
  uint16_t n = Page::entry_count(bytes);
  if (PageHeader::kind(bytes) != kPageLeaf || Page::tree_id(bytes) != tree_id) return std::nullopt;
  if (Page::free_space(bytes) < rec_len + kSlotSize || n == 0) return std::nullopt;
  if (append) {
    if (Page::link(bytes) != 0) return std::nullopt;
    if (compare_keys(key, record_key(Page::slot(bytes, n - 1))) <= 0) return std::nullopt;
    return n;
  }
  if (Page::link(bytes) != *rs) return std::nullopt;
  uint16_t s = Page::lower_bound(bytes, key);
  if (s < n && keys_equal(record_key(Page::slot(bytes, s)), key)) return std::nullopt;
  return s;
}

// Whether a key arriving after the last key of a leaf with right neighbour rs starts a new
// key group (its first byte differs from the neighbour's lowest key).
KResult<bool> ends_key_group(BufferPool& pool, uint16_t tree_id, Bytes key,
                             const std::vector<uint32_t>& path, uint32_t leaf, uint32_t rs) {
  if (key.empty()) return false;
  std::optional<ByteVec> neighbour;
  if (!path.empty()) {
    ReadPin parent = ZV_TRY(pool.read(path.back()));
    const uint8_t* p = parent.bytes();
    if (PageHeader::kind(p) == kPageInterior && Page::tree_id(p) == tree_id) {
      uint16_t n = Page::entry_count(p);
      std::optional<size_t> idx;
      if (Page::link(p) == leaf)
        idx = 0;
      else if (auto slot = Page::find_child_slot(p, 0, n, leaf))
        idx = *slot + 1;
      if (idx && *idx < n) {
        Bytes k = record_key(Page::slot(p, *idx));
        neighbour = ByteVec(k.begin(), k.end());
      }
    }
  }
  if (!neighbour) {
    if (rs == leaf) return false;
    ReadPin sib = ZV_TRY(pool.read(rs));
    const uint8_t* p = sib.bytes();
    if (PageHeader::kind(p) != kPageLeaf || Page::tree_id(p) != tree_id ||
        Page::entry_count(p) == 0)
      return false;
    Bytes k = record_key(Page::slot(p, 0));
    neighbour = ByteVec(k.begin(), k.end());
  }
  return neighbour->empty() || (*neighbour)[0] != key[0];
}

// Two-way split at cut c; an append split is the case c = s = n.
KResult<void> split_two(BTree& tree, WriteDescent& d, RebuildWorkspace& ws, size_t s, size_t c,
                        uint32_t rs, Bytes key) {
  BufferPool& pool = *tree.pool;
  RecordSources src = ws.sources();
  std::span<const SlotRef> entries(ws.leaf_entries);
  ByteVec sep = entry_key(src, entries[c]);
  uint32_t leaf = d.leaf.page_no();
  WriteGuard right = ZV_TRY(pool.allocate_page());
  uint32_t r = right.page_no();
  ZV_TRY(build_split_leaf_image(ws.output_slot(0), tree.tree_id, r, entries.subspan(c), src, rs));
  std::memcpy(right.bytes(), ws.output_slot(0), PAGE_SIZE);
  right.release();
  ZV_TRY(build_split_leaf_image(ws.output_slot(1), tree.tree_id, leaf, entries.first(c), src, r));
  std::memcpy(d.leaf.bytes(), ws.output_slot(1), PAGE_SIZE);
  d.leaf.release();
  if (rs == 0) *tree.append_hint = {1, r};
  ZV_TRY(tree.insert_separator(d.path, sep, r));
  if (tree.path_cache) {
    if (s < c)
      tree.path_cache->remember_left(tree.tree_id, key, leaf, r, d.fences, sep);
    else
      tree.path_cache->remember_right(tree.tree_id, key, r, rs, d.fences, sep);
  }
  return {};
}

KResult<void> split_three(BTree& tree, WriteDescent& d, RebuildWorkspace& ws, size_t s, uint32_t rs,
                          Bytes key) {
  BufferPool& pool = *tree.pool;
  RecordSources src = ws.sources();
  std::span<const SlotRef> entries(ws.leaf_entries);
  std::vector<uint64_t> cuts{0};
  uint64_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    uint64_t size = entries[i].len + kSlotSize;
    if (total + size > kPagePayload) {
      cuts.push_back(i);
      total = 0;
    }
    total += size;
  }
  cuts.push_back(entries.size());
  if (cuts.size() != 4 || cuts_have_empty_page(cuts))
    return std::unexpected(KernelError::too_large());
  size_t c1 = cuts[1], c2 = cuts[2];
  ByteVec sep1 = entry_key(src, entries[c1]);
  ByteVec sep2 = entry_key(src, entries[c2]);
  uint32_t leaf = d.leaf.page_no();
  WriteGuard g1 = ZV_TRY(pool.allocate_page());
  WriteGuard g2 = ZV_TRY(pool.allocate_page());
  uint32_t p1 = g1.page_no(), p2 = g2.page_no();
  ZV_TRY(build_split_leaf_image(ws.output_slot(0), tree.tree_id, leaf, entries.first(c1), src, p1));
  ZV_TRY(build_split_leaf_image(ws.output_slot(1), tree.tree_id, p1, entries.subspan(c1, c2 - c1),
                                src, p2));
  ZV_TRY(build_split_leaf_image(ws.output_slot(2), tree.tree_id, p2, entries.subspan(c2), src, rs));
  std::memcpy(g1.bytes(), ws.output_slot(1), PAGE_SIZE);
  std::memcpy(g2.bytes(), ws.output_slot(2), PAGE_SIZE);
  std::memcpy(d.leaf.bytes(), ws.output_slot(0), PAGE_SIZE);
  g1.release();
  g2.release();
  d.leaf.release();
  *tree.append_hint = {};
  ZV_TRY(tree.insert_separator(d.path, sep1, p1));
  std::vector<uint32_t> path2 = ZV_TRY(tree.path_for_key(sep2));
  ZV_TRY(tree.insert_separator(path2, sep2, p2));
  if (rs == 0) *tree.append_hint = {1, p2};
  if (tree.path_cache) {
    if (s < c1)
      tree.path_cache->remember_left(tree.tree_id, key, leaf, p1, d.fences, sep1);
    else if (s < c2)
      tree.path_cache->remember_middle(tree.tree_id, key, p1, p2, d.fences, sep1, sep2);
    else
      tree.path_cache->remember_right(tree.tree_id, key, p2, rs, d.fences, sep2);
  }
  return {};
}

KResult<void> split_leaf(BTree& tree, WriteDescent& d, RebuildWorkspace& ws, size_t s, uint32_t rs,
                         Bytes key) {
  ws.sizes.clear();
  for (const SlotRef& r : ws.leaf_entries) ws.sizes.push_back(r.len + kSlotSize);
  if (auto c = choose_split_point(ws.sizes)) return split_two(tree, d, ws, s, *c, rs, key);
  return split_three(tree, d, ws, s, rs, key);
}

// The full-leaf step: the leaf (write-pinned in d) cannot take `rec` at slot s.
KResult<void> rebuild_leaf(BTree& tree, WriteDescent& d, size_t s, const ByteVec& rec, Bytes key) {
  WorkspaceLease lease;
  RebuildWorkspace& ws = *lease;
  std::memcpy(ws.leaf_image, d.leaf.bytes(), PAGE_SIZE);
  ws.new_record = rec;
  size_t n = Page::entry_count(ws.leaf_image);
  ws.leaf_entries.clear();
  for (size_t i = 0; i < n; ++i) {
    auto e = Page::slot_entry(ws.leaf_image, i);
    ws.leaf_entries.push_back({e.offset, e.length, kSourceLeaf});
  }
  ws.leaf_entries.insert(ws.leaf_entries.begin() + s,
                         SlotRef{0, static_cast<uint16_t>(rec.size()), kSourceNew});
  uint32_t rs = Page::link(ws.leaf_image);
  uint32_t leaf = d.leaf.page_no();

  bool append_case = s == n && s > 0 && page_fits(ws, 0, s) && page_fits(ws, s, n + 1);
  if (append_case) {
    if (rs == 0 || ZV_TRY(ends_key_group(*tree.pool, tree.tree_id, key, d.path, leaf, rs)))
      return split_two(tree, d, ws, s, s, rs, key);
  } else if (rs == 0) {
    if (s == n || d.path.empty()) return split_leaf(tree, d, ws, s, rs, key);
    if (ZV_TRY(redistribute_leaf(tree, d, ws, rs))) return {};
    return split_leaf(tree, d, ws, s, rs, key);
  }
  if (d.path.empty()) return split_leaf(tree, d, ws, s, rs, key);
  if (ZV_TRY(redistribute_leaf(tree, d, ws, rs))) return {};
  return split_leaf(tree, d, ws, s, rs, key);
}

KResult<void> insert_into_leaf(BTree& tree, WriteDescent& d, Bytes key, const ByteVec& rec) {
  BufferPool& pool = *tree.pool;
  uint32_t leaf = d.leaf.page_no();
  ZV_TRY(pool.page(d.leaf.frame(), leaf));
  uint8_t* page = d.leaf.bytes();
  uint16_t s = Page::lower_bound(page, key);
  if (s < Page::entry_count(page) && keys_equal(record_key(Page::slot(page, s)), key)) {
    // An inline record replacing an inline one takes its place, or the free space, with no
    // compaction: the page keeps the same records and the same room for later puts (a put that
    // meets the unused bytes compacts first, as below), so every later split is unchanged.
    if (!parse_leaf_record(Page::slot(page, s)).overflow &&
        !parse_leaf_record(Bytes(rec)).overflow && Page::replace_record(page, s, Bytes(rec))) {
      zero_generation(page);
      uint32_t rs = Page::link(page);
      if (rs == 0) *tree.append_hint = {1, leaf};
      if (tree.path_cache) tree.path_cache->remember(tree.tree_id, key, leaf, rs, d.fences);
      return {};
    }
    auto chain = ZV_TRY(collect_overflow_chain(pool, Page::slot(page, s)));
    Page::remove_slot(page, s);
    Page::compact(page);
    zero_generation(page);
    for (auto [p, gen] : chain) ZV_TRY(pool.free_page(p, gen));
  }
  if (Page::free_space(page) < rec.size() + kSlotSize) {
    Page::compact(page);
    zero_generation(page);
    if (Page::free_space(page) < rec.size() + kSlotSize) {
      if (tree.path_cache) tree.path_cache->invalidate_page(tree.tree_id, leaf);
      return rebuild_leaf(tree, d, s, rec, key);
    }
  }
  ZV_TRY(Page::copy_record(page, s, rec));
  zero_generation(page);
  uint32_t rs = Page::link(page);
  if (rs == 0) *tree.append_hint = {1, leaf};
  if (tree.path_cache) tree.path_cache->remember(tree.tree_id, key, leaf, rs, d.fences);
  return {};
}

}  // namespace

bool cuts_have_empty_page(std::span<const uint64_t> cuts) {
  for (size_t i = 1; i < cuts.size(); ++i)
    if (cuts[i] == cuts[i - 1]) return true;
  return false;
}

KResult<void> BTree::check_put_size(Bytes key, Bytes value) {
  // Any key may become a separator when a split puts it first on a page; one that no interior
  // page can hold would fail that split halfway, so it is refused before anything changes.
  if (key.size() > kMaxSeparatorKey) return std::unexpected(KernelError::too_large());
  if (key.size() + value.size() + 4 > kInlineLimit && key.size() > kMaxOutOfLineKey)
    return std::unexpected(KernelError::too_large());
  return {};
}

KResult<void> BTree::put(Bytes key, Bytes value) {
  ZV_TRY(check_put_size(key, value));
  ByteVec rec;
  if (key.size() + value.size() + 4 <= kInlineLimit) {
    rec = encode_leaf_record(key, value, pool->compact_records());
  } else {
    ByteVec marker = ZV_TRY(write_overflow_chain(*pool, value));
    rec = encode_overflow_record(key, marker);
  }
  if (rec.size() > kInlineLimit) return std::unexpected(KernelError::too_large());

  // A cache hit whose leaf fails its checks goes straight to the descent: the entry was
  // wrong, so the append hint is not tried either.
  bool stale_hit = false;
  if (path_cache && !key.empty() && path_cache->enabled) {
    if (auto hit = path_cache->lookup(tree_id, key)) {
      if (auto s = fast_path_slot(*pool, hit->leaf, tree_id, key, rec.size(), hit->right_sibling,
                                  false)) {
        WriteGuard g = ZV_TRY(pin_write(*pool, hit->leaf));
        ZV_TRY(Page::copy_record(g.bytes(), *s, rec));
        zero_generation(g.bytes());
        ++path_cache->fast_inserts;
        return {};
      }
      path_cache->invalidate_page(tree_id, hit->leaf);
      stale_hit = true;
    }
  } else if (path_cache) {
    ++path_cache->misses;
  }

  if (!stale_hit && append_hint->present) {
    ++*append_attempts;
    uint32_t p = append_hint->page;
    if (auto s = fast_path_slot(*pool, p, tree_id, key, rec.size(), std::nullopt, true)) {
      WriteGuard g = ZV_TRY(pin_write(*pool, p));
      ZV_TRY(Page::copy_record(g.bytes(), *s, rec));
      zero_generation(g.bytes());
      ++*append_hits;
      *append_hint = {1, p};
      return {};
    }
    *append_hint = {};
  }

  WriteDescent d = ZV_TRY(descend_for_write(key));
  return insert_into_leaf(*this, d, key, rec);
}

}  // namespace zorvial::kernel
