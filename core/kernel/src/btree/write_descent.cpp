// Write descent and separator insertion.
//
// The write path is the list of interior pages from the root down to the leaf's parent, root
// first. Separator insertion consumes it from the end: a parent with room takes the new
// separator; a full parent splits in two, promoting the first key of its right half, and the
// promotion continues one level up; an empty path grows a new root, the only way a tree grows
// in height. Interior pages are not compacted before the room test.
#include <cstring>

#include "core/kernel/src/btree/btree.h"
#include "core/kernel/src/btree/internal.h"

namespace zorvial::kernel {

using namespace btree_internal;

KResult<WriteDescent> BTree::descend_for_write(Bytes key) {
  WriteDescent out;
  out.path.reserve(8);
  uint32_t page = root;
  for (;;) {
    ReadPin pin = ZV_TRY(visit(*pool, page, tree_id));
    const uint8_t* bytes = pin.bytes();
    if (PageHeader::kind(bytes) == kPageLeaf) break;
    ZV_TRY(check_interior_step(bytes, out.path.size()));
    uint16_t i = Page::child_index(bytes, key);
    if (i > 0) out.fences.set_low(record_key(Page::slot(bytes, i - 1)));
    if (i < Page::entry_count(bytes)) out.fences.set_high(record_key(Page::slot(bytes, i)));
    uint32_t child = ZV_TRY(Page::child_at(*pool, bytes, i));
    out.path.push_back(page);
    page = child;
  }
  out.leaf = ZV_TRY(pin_write(*pool, page));
  return out;
}

KResult<std::vector<uint32_t>> BTree::path_for_key(Bytes key) {
  WriteDescent d = ZV_TRY(descend_for_write(key));
  return std::move(d.path);
}

std::optional<size_t> choose_split_point(std::span<const uint64_t> sizes) {
  uint64_t total = 0;
  for (uint64_t s : sizes) total += s;
  std::optional<size_t> best;
  uint64_t best_diff = 0;
  uint64_t left = 0;
  for (size_t c = 1; c < sizes.size(); ++c) {
    left += sizes[c - 1];
    uint64_t right = total - left;
    if (left > kPagePayload || right > kPagePayload) continue;
    uint64_t diff = left > right ? left - right : right - left;
    if (!best || diff < best_diff) {
      best = c;
      best_diff = diff;
    }
  }
  return best;
}

std::optional<size_t> choose_promoted_record(std::span<const uint64_t> sizes) {
  uint64_t total = 0;
  for (uint64_t s : sizes) total += s;
  std::optional<size_t> best;
  uint64_t best_diff = 0;
  uint64_t before = 0;
  for (size_t j = 0; j < sizes.size(); ++j) {
    uint64_t after = total - before - sizes[j];
    if (before <= kPagePayload && after <= kPagePayload) {
      uint64_t diff = before > after ? before - after : after - before;
      if (!best || diff < best_diff) {
        best = j;
        best_diff = diff;
      }
    }
    before += sizes[j];
  }
  return best;
}

KResult<void> BTree::insert_separator(std::vector<uint32_t>& path, Bytes separator,
                                      uint32_t right_child) {
  ByteVec key(separator.begin(), separator.end());
  uint32_t child = right_child;
  for (;;) {
    ByteVec rec = encode_interior_record(key, child);
    if (path.empty()) {
      WriteGuard g = ZV_TRY(pool->allocate_page());
      uint8_t* page = g.bytes();
      PageHeader::init(page, kPageInterior, tree_id, g.page_no());
      Page::set_link(page, root);
      ZV_TRY(Page::copy_record(page, 0, rec));
      zero_generation(page);
      root = g.page_no();
      return {};
    }
    uint32_t parent = path.back();
    path.pop_back();
    std::vector<ByteVec> records;
    uint16_t at;
    uint32_t leftmost;
    {
      ReadPin pin = ZV_TRY(visit(*pool, parent, tree_id));
      const uint8_t* bytes = pin.bytes();
      ZV_TRY(check_interior_step(bytes, 0));
      at = Page::child_index(bytes, key);
      if (Page::free_space(bytes) >= rec.size() + kSlotSize) {
        pin.release();
        WriteGuard g = ZV_TRY(pin_write(*pool, parent));
        ZV_TRY(Page::copy_record(g.bytes(), at, rec));
        zero_generation(g.bytes());
        return {};
      }
      Page::copy_records(bytes, 0, Page::entry_count(bytes), records);
      leftmost = Page::link(bytes);
    }
    records.insert(records.begin() + at, std::move(rec));
    std::vector<uint64_t> sizes;
    sizes.reserve(records.size());
    for (const auto& r : records) sizes.push_back(r.size() + kSlotSize);
    std::optional<size_t> cut = choose_split_point(sizes);
    // The balanced cut counts the promoted record in the right half, although it leaves the
    // page. A long separator in the middle of a full page can then admit no cut at all, and
    // failing here would orphan the page just split below. Choosing the promoted record so
    // that the records before and after it each fit one page always succeeds (the new
    // record's own position does), so that is the fallback.
    if (!cut) cut = choose_promoted_record(sizes);
    if (!cut) return std::unexpected(KernelError::too_large());
    const ByteVec& promoted = records[*cut];
    std::vector<Bytes> left(records.begin(), records.begin() + *cut);
    std::vector<Bytes> right(records.begin() + *cut + 1, records.end());
    WriteGuard q = ZV_TRY(pool->allocate_page());
    PageBox right_img = ZV_TRY(
        Page::build(kPageInterior, tree_id, q.page_no(), right, interior_record_child(promoted)));
    std::memcpy(q.bytes(), right_img->data(), PAGE_SIZE);
    uint32_t q_page = q.page_no();
    q.release();
    PageBox left_img = ZV_TRY(Page::build(kPageInterior, tree_id, parent, left, leftmost));
    {
      WriteGuard g = ZV_TRY(pin_write(*pool, parent));
      std::memcpy(g.bytes(), left_img->data(), PAGE_SIZE);
    }
    Bytes promoted_key = record_key(promoted);
    key.assign(promoted_key.begin(), promoted_key.end());
    child = q_page;
  }
}

}  // namespace zorvial::kernel
