// Overflow chains of out-of-line values.
//
// Overflow page (kind 4, tree id 0, entry count 0, link 0), integers little-endian:
//   offset  0  40 bytes  common page header
//   offset 40  u32       next page of the chain, 0 on the last page
//   offset 44  u16       value bytes on this page, at most 4050
//   offset 46  ...       the value bytes; the rest of the page is zero
// A value of L bytes takes max(1, ceil(L / 4050)) pages; an empty value has one empty page.
// The chain's pages need not be consecutive; when they are and none is in a frame, the value
// is read with one pager read.
#include <cstring>

#include "core/kernel/src/base/crc32c.h"
#include "core/kernel/src/btree/btree.h"

namespace zorvial::kernel {

namespace {

constexpr size_t kNextOffset = 40;
constexpr size_t kCountOffset = 44;
constexpr size_t kBytesOffset = 46;

uint64_t chunk_count(uint64_t len) {
  return len == 0 ? 1 : (len + kOverflowChunk - 1) / kOverflowChunk;
}

// The value from a run of consecutive, uncached pages in one read; none on any doubt.
std::optional<ByteVec> read_consecutive(BufferPool& pool, const OverflowMarker& m) {
  uint64_t n = chunk_count(m.length);
  uint64_t end = uint64_t{m.first_page} + n;
  if (end > 0xFFFFFFFFull || end > pool.extent()) return std::nullopt;
  for (uint64_t p = m.first_page; p < end; ++p)
    if (pool.is_cached(static_cast<uint32_t>(p))) return std::nullopt;
  std::vector<uint8_t> buf(n * PAGE_SIZE);
  if (!pool.pager()->read_at(buf.data(), buf.size(), uint64_t{m.first_page} * PAGE_SIZE))
    return std::nullopt;
  uint64_t linked = m.length == 0 ? 0 : chunk_count(m.length);
  ByteVec value;
  value.reserve(m.length);
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* page = buf.data() + i * PAGE_SIZE;
    uint32_t pno = static_cast<uint32_t>(m.first_page + i);
    if (!PageHeader::verify(page, PAGE_SIZE, pno, true)) return std::nullopt;
    if (load_u16(page + page_offset::kKind) != kPageOverflow) return std::nullopt;
    uint32_t want_next = i + 1 < linked ? pno + 1 : 0;
    if (load_u32(page + kNextOffset) != want_next) return std::nullopt;
    size_t count = load_u16(page + kCountOffset);
    if (count > kOverflowChunk || value.size() + count > m.length) return std::nullopt;
    value.insert(value.end(), page + kBytesOffset, page + kBytesOffset + count);
  }
  if (value.size() != m.length || crc32c(value.data(), value.size()) != m.crc) return std::nullopt;
  return value;
}

}  // namespace

KResult<ByteVec> BTree::read_value(BufferPool& pool, Bytes marker) {
  if (marker.size() != kMarkerSize)
    return std::unexpected(KernelError::corrupt(0, "overflow marker wrong size"));
  OverflowMarker m = decode_marker(marker);
  if (auto fast = read_consecutive(pool, m)) return std::move(*fast);

  ByteVec value;
  // A damaged length can claim more than the file holds; such a chain fails below anyway.
  if (chunk_count(m.length) <= pool.extent()) value.reserve(m.length);
  uint64_t steps = 0;
  uint32_t next = m.first_page;
  while (next != 0) {
    if (++steps > pool.extent())
      return std::unexpected(KernelError::corrupt(next, "overflow chain cycles"));
    size_t frame = ZV_TRY(pool.pin(next, false));
    const uint8_t* page = pool.frame_bytes(frame);
    auto ok = PageHeader::verify(page, PAGE_SIZE, next, false);
    if (!ok) {
      pool.unpin(frame);
      return std::unexpected(std::move(ok).error());
    }
    if (load_u16(page + page_offset::kKind) != kPageOverflow) {
      pool.unpin(frame);
      return std::unexpected(KernelError::corrupt(next, "chain points at a non-overflow page"));
    }
    size_t count = load_u16(page + kCountOffset);
    if (count > kOverflowChunk || value.size() + count > m.length) {
      pool.unpin(frame);
      return std::unexpected(KernelError::corrupt(next, "overflow length out of bounds"));
    }
    value.insert(value.end(), page + kBytesOffset, page + kBytesOffset + count);
    uint32_t after = load_u32(page + kNextOffset);
    pool.unpin(frame);
    next = after;
  }
  if (value.size() != m.length || crc32c(value.data(), value.size()) != m.crc)
    return std::unexpected(KernelError::corrupt(0, "overflow value fails its checksum"));
  return value;
}

KResult<ByteVec> write_overflow_chain(BufferPool& pool, Bytes value) {
  uint64_t n = chunk_count(value.size());
  std::vector<uint32_t> pages;
  pages.reserve(n);
  // All pages first, so each page is written once with its next link known.
  for (uint64_t i = 0; i < n; ++i) {
    WriteGuard g = ZV_TRY(pool.allocate_page());
    pages.push_back(g.page_no());
  }
  for (uint64_t i = 0; i < n; ++i) {
    WriteGuard g = ZV_TRY(pool.pin_mut(pages[i]));
    uint8_t* page = g.bytes();
    PageHeader::init(page, kPageOverflow, 0, pages[i]);
    size_t at = i * kOverflowChunk;
    size_t len = std::min(kOverflowChunk, value.size() - at);
    store_u32(page + kNextOffset, i + 1 < n ? pages[i + 1] : 0);
    store_u16(page + kCountOffset, static_cast<uint16_t>(len));
    if (len) std::memcpy(page + kBytesOffset, value.data() + at, len);
  }
  return encode_marker(
      {static_cast<uint32_t>(value.size()), pages[0], crc32c(value.data(), value.size())});
}

KResult<std::vector<std::pair<uint32_t, uint64_t>>> collect_overflow_chain(BufferPool& pool,
                                                                           Bytes record) {
  std::vector<std::pair<uint32_t, uint64_t>> out;
  LeafRecord rec = parse_leaf_record(record);
  if (!rec.overflow) return out;
  OverflowMarker m = decode_marker(rec.value);
  uint64_t expected = chunk_count(m.length);
  uint64_t consumed = 0;
  uint32_t crc = crc32c(nullptr, 0);
  uint32_t next = m.first_page;
  while (next != 0) {
    if (next == 1 || next >= pool.extent() || out.size() >= expected)
      return std::unexpected(KernelError::corrupt(next, "retired overflow chain bounds"));
    size_t frame = ZV_TRY(pool.pin(next, false));
    const uint8_t* page = pool.frame_bytes(frame);
    auto fail = [&](KernelError e) {
      pool.unpin(frame);
      return std::unexpected(std::move(e));
    };
    if (auto ok = PageHeader::verify(page, PAGE_SIZE, next, false); !ok) return fail(ok.error());
    if (load_u16(page + page_offset::kKind) != kPageOverflow || Page::tree_id(page) != 0)
      return fail(KernelError::corrupt(next, "retired overflow page kind"));
    uint64_t count = load_u16(page + kCountOffset);
    if (count != std::min<uint64_t>(m.length - consumed, kOverflowChunk))
      return fail(KernelError::corrupt(next, "retired overflow length"));
    crc = crc32c_extend(crc, page + kBytesOffset, count);
    out.emplace_back(next, pool.generation());
    consumed += count;
    uint32_t after = load_u32(page + kNextOffset);
    pool.unpin(frame);
    next = after;
  }
  if (crc != m.crc || out.size() != expected || consumed != m.length)
    return std::unexpected(
        KernelError::corrupt(0, "retired overflow whole-value checksum or length"));
  return out;
}

}  // namespace zorvial::kernel
