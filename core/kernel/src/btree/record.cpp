/*
 * Encodes and parses the byte forms of leaf records, interior records and overflow markers, and
 * searches the slots of a page by key. Each encoder writes the layout that the matching parser
 * reads back, so the two must change together. Searches take the key of the probed record and
 * compare it bytewise; on interior pages the resulting index selects a child, which is checked
 * against the pool's extent before anyone follows it.
 */
#include "core/kernel/src/btree/record.h"

#include <algorithm>
#include <cstring>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/pool/buffer_pool.h"

namespace zorvial::kernel {

LeafRecord parse_leaf_record(Bytes r) {
  if (r.size() >= 2 && r[0] == 0xFF && r[1] >= 0x81 && r[1] <= 0x88) {
    // The low four bits of the tag count the bytes after it, and the key includes the tag: FF 83
    // means a 4-byte key starting at the 83. The value is whatever remains.
    size_t k = size_t(r[1] & 0x0F) + 1;
    return {r.subspan(1, k), r.subspan(1 + k), false};
  }
  if (r.size() >= 2 && (r[1] & 0xF0) == 0x40) {
    // The high four bits mark the form and the low twelve hold the length: 0x4005 is a 5-byte key.
    size_t k = load_u16(r.data()) & 0x0FFF;
    return {r.subspan(2, k), r.subspan(2 + k), false};
  }
  size_t k = load_u16(r.data());
  size_t v = load_u16(r.data() + 2 + k);
  // The reserved length must be tested before v is used as a size, because only the 12 marker
  // bytes follow it.
  if (v == kOutOfLineValue) return {r.subspan(2, k), r.subspan(4 + k, kMarkerSize), true};
  return {r.subspan(2, k), r.subspan(4 + k, v), false};
}

// An interior record ends exactly with its child, so the key length need not be read.
uint32_t interior_record_child(Bytes r) { return load_u32(r.data() + r.size() - 4); }

ByteVec encode_leaf_record(Bytes key, Bytes value, bool compact) {
  ZV_ASSERT(key.size() <= 0xFFFF && value.size() <= 0xFFFF, "record lengths fit 16 bits");
  ByteVec out;
  // This form stores no key length, so it is open only to keys whose tag predicts their size: tag
  // 0x83 needs exactly 4 bytes. Any other key would be cut at the wrong place when parsed.
  if (compact && !key.empty() && key[0] >= 0x81 && key[0] <= 0x88 &&
      key.size() == size_t(key[0] & 0x0F) + 1) {
    out.reserve(1 + key.size() + value.size());
    out.push_back(0xFF);
    out.insert(out.end(), key.begin(), key.end());
  } else if (compact && key.size() <= 0x0FFF) {
    // 0x0FFF is the longest length that leaves the form bits free. No value length is stored, so
    // the value must run to the end of the record.
    out.resize(2);
    store_u16(out.data(), static_cast<uint16_t>(0x4000 | key.size()));
    out.insert(out.end(), key.begin(), key.end());
  } else {
    out.resize(2);
    store_u16(out.data(), static_cast<uint16_t>(key.size()));
    out.insert(out.end(), key.begin(), key.end());
    uint8_t v[2];
    store_u16(v, static_cast<uint16_t>(value.size()));
    out.insert(out.end(), v, v + 2);
  }
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

ByteVec encode_overflow_record(Bytes key, Bytes marker) {
  ZV_ASSERT(key.size() <= 0xFFFF && marker.size() == kMarkerSize, "overflow record shape");
  // Two length fields surround the key and the marker comes last: a 10-byte key gives 26 bytes,
  // with the marker at offset 14.
  ByteVec out(2 + key.size() + 2 + kMarkerSize);
  store_u16(out.data(), static_cast<uint16_t>(key.size()));
  if (!key.empty()) std::memcpy(out.data() + 2, key.data(), key.size());
  store_u16(out.data() + 2 + key.size(), kOutOfLineValue);
  std::memcpy(out.data() + 4 + key.size(), marker.data(), kMarkerSize);
  return out;
}

// Must keep the same layout as stage_interior_record, which writes this record straight into the
// staging area.
ByteVec encode_interior_record(Bytes key, uint32_t child) {
  ZV_ASSERT(key.size() <= 0xFFFF, "interior key length fits 16 bits");
  ByteVec out(key.size() + 6);
  store_u16(out.data(), static_cast<uint16_t>(key.size()));
  if (!key.empty()) std::memcpy(out.data() + 2, key.data(), key.size());
  store_u32(out.data() + 2 + key.size(), child);
  return out;
}

ByteVec encode_marker(const OverflowMarker& m) {
  ByteVec out(kMarkerSize);
  store_u32(out.data(), m.length);
  store_u32(out.data() + 4, m.first_page);
  store_u32(out.data() + 8, m.crc);
  return out;
}

OverflowMarker decode_marker(Bytes marker) {
  ZV_ASSERT(marker.size() == kMarkerSize, "an overflow marker is 12 bytes");
  return {load_u32(marker.data()), load_u32(marker.data() + 4), load_u32(marker.data() + 8)};
}

namespace Page {

namespace {

// Asks the hardware for the start of slot i's record when the page has that slot.
inline void prefetch_record(const uint8_t* page, uint16_t i, uint16_t n) {
  if (i < n) __builtin_prefetch(page + slot_entry(page, i).offset);
}

// The first slot whose key is above `key` (kAbove) or at least `key`. A probe's record is
// mostly a cache miss, and the next probe's depends on its answer, so each probe first asks
// for the records of both probes that may follow: the misses of two steps then overlap.
template <bool kAbove>
uint16_t search_slots(const uint8_t* page, Bytes key) {
  const uint16_t n = entry_count(page);
  uint16_t lo = 0, hi = n;
  // Slots below lo are known to sort before the answer, and slots from hi on are not, so the loop
  // ends with lo on the answer, or on n when no slot qualifies.
  while (lo < hi) {
    const uint16_t mid = static_cast<uint16_t>((lo + hi) / 2);
    // With lo = 0 and hi = 8, mid is 4 and the next probe is slot 2 or slot 6; both are requested
    // now.
    prefetch_record(page, static_cast<uint16_t>((lo + mid) / 2), n);
    prefetch_record(page, static_cast<uint16_t>((mid + 1 + hi) / 2), n);
    const int order = compare_keys(record_key(slot(page, mid)), key);
    if (kAbove ? order > 0 : order >= 0)
      hi = mid;
    else
      lo = static_cast<uint16_t>(mid + 1);
  }
  return lo;
}

}  // namespace

uint16_t lower_bound(const uint8_t* page, Bytes key) { return search_slots<false>(page, key); }

uint16_t child_index(const uint8_t* page, Bytes key) { return search_slots<true>(page, key); }

KResult<uint32_t> child_at(const BufferPool& pool, const uint8_t* page, size_t c) {
  // The link holds child 0, so child 3 comes from record 2.
  uint32_t child = c == 0 ? link(page) : interior_record_child(slot(page, c - 1));
  if (child == 0 || child >= pool.extent())
    return std::unexpected(
        KernelError::corrupt(page_no(page), "interior child pointer is outside the data file"));
  return child;
}

std::optional<size_t> find_child_slot(const uint8_t* page, size_t first, size_t end,
                                      uint32_t child) {
  // The result is a record index; the matching child index is one higher.
  for (size_t i = first; i < end; ++i)
    if (interior_record_child(slot(page, i)) == child) return i;
  return std::nullopt;
}

KResult<void> children(const BufferPool& pool, const uint8_t* page, size_t first, size_t last,
                       std::vector<uint32_t>& out) {
  // `last` is inclusive, unlike the `end` of the neighbouring functions. Children appended before
  // an error stay in `out`.
  for (size_t c = first; c <= last; ++c) out.push_back(ZV_TRY(child_at(pool, page, c)));
  return {};
}

// The copies outlive the page pin, which insert_separator relies on when it rebuilds a page from
// them.
void copy_records(const uint8_t* page, size_t first, size_t end, std::vector<ByteVec>& out) {
  for (size_t i = first; i < end; ++i) {
    Bytes r = slot(page, i);
    out.emplace_back(r.begin(), r.end());
  }
}

}  // namespace Page

}  // namespace zorvial::kernel
