// Records of B-tree pages: the key order, the three leaf record forms, the interior record,
// the overflow marker, and the slot searches every page walk uses.
//
// Leaf records (kind 2), told apart by their first two bytes b0, b1 (integers little-endian):
//   compact integer  b0 = 0xFF, 0x81 <= b1 <= 0x88   0xFF, key (b1 and b1 & 0x0F bytes), value
//   compact key      (b1 & 0xF0) = 0x40              u16 h, key (h & 0x0FFF bytes), value
//   full             anything else                   u16 k, key, u16 v, value (v bytes)
//                                                    v = 0xFFFF: a 12-byte overflow marker
// A full record's key length is below 4096, so its high byte never looks like a compact form.
//
// Interior records (kind 3): u16 k, key (k bytes), u32 child; exactly k + 6 bytes. The page's
// link field is child 0; record i carries child i + 1, the subtree of keys >= its key.
//
// Overflow marker (12 bytes): u32 total value length, u32 first overflow page, u32 CRC-32C of
// the whole value.
//
// Walkers parse records only of pages the pool has validated (Page::validate_records), so the
// parsers here trust the lengths they read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "core/kernel/src/base/bytes.h"
#include "core/kernel/src/error/kernel_error.h"
#include "core/kernel/src/page/page.h"

namespace zorvial::kernel {

class BufferPool;

using ByteVec = std::vector<uint8_t>;

inline constexpr size_t kPagePayload = 4056;    // slots plus record bytes of one page
inline constexpr size_t kInlineLimit = 4052;    // longest leaf record
inline constexpr size_t kOverflowChunk = 4050;  // value bytes per overflow page
inline constexpr size_t kMarkerSize = 12;
inline constexpr size_t kMaxOutOfLineKey = 4036;  // 2 + k + 2 + 12 <= 4052
// Longest key an interior record can carry: k + 6 bytes plus a 4-byte slot within 4056.
inline constexpr size_t kMaxSeparatorKey = 4046;
inline constexpr uint16_t kOutOfLineValue = 0xFFFF;
// Descents give up past this many interior levels. A tree of 2^32 pages whose interior pages
// hold a single separator each is 33 levels high, so only a damaged file reaches it.
inline constexpr size_t kMaxTreeHeight = 48;

// Bytewise unsigned order; a proper prefix sorts first. Answers <0, 0 or >0.
// Keys are mostly short (a tag and a few order-preserving integers), so the compare is inline:
// eight bytes at a time, read big-endian so that integer order is byte order, then byte by byte.
inline int compare_keys(Bytes a, Bytes b) {
  const size_t n = std::min(a.size(), b.size());
  size_t at = 0;
  for (; at + 8 <= n; at += 8) {
    const uint64_t x = load_be<uint64_t>(a.data() + at), y = load_be<uint64_t>(b.data() + at);
    if (x != y) return x < y ? -1 : 1;
  }
  for (; at < n; ++at)
    if (a[at] != b[at]) return a[at] < b[at] ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
inline bool keys_equal(Bytes a, Bytes b) { return compare_keys(a, b) == 0; }

struct LeafRecord {
  Bytes key;
  Bytes value;  // the 12 marker bytes when overflow is set
  bool overflow = false;
};
// REQUIRES: a record of a validated leaf page.
LeafRecord parse_leaf_record(Bytes record);
inline Bytes leaf_record_key(Bytes record) { return parse_leaf_record(record).key; }
// The key of a record of either kind (interior records parse as full leaf records). Inline, as
// compare_keys: the slot searches call both once per probe.
inline Bytes record_key(Bytes r) {
  if (r.size() >= 2 && r[0] == 0xFF && r[1] >= 0x81 && r[1] <= 0x88)
    return r.subspan(1, size_t(r[1] & 0x0F) + 1);
  if (r.size() >= 2 && (r[1] & 0xF0) == 0x40) return r.subspan(2, load_u16(r.data()) & 0x0FFF);
  return r.subspan(2, load_u16(r.data()));
}
// REQUIRES: a record of a validated interior page.
uint32_t interior_record_child(Bytes record);

// The inline leaf record in the form the compact setting allows; writers refuse one longer
// than kInlineLimit. REQUIRES: key and value at most 0xFFFF bytes.
ByteVec encode_leaf_record(Bytes key, Bytes value, bool compact);
// The full form with value length 0xFFFF and the marker. REQUIRES: key.size() <= 0xFFFF.
ByteVec encode_overflow_record(Bytes key, Bytes marker);
// u16 key length, key, u32 child. REQUIRES: key.size() <= 0xFFFF.
ByteVec encode_interior_record(Bytes key, uint32_t child);

struct OverflowMarker {
  uint32_t length = 0;
  uint32_t first_page = 0;
  uint32_t crc = 0;
};
ByteVec encode_marker(const OverflowMarker& m);
// REQUIRES: marker.size() == 12.
OverflowMarker decode_marker(Bytes marker);

namespace Page {
// First slot whose key is >= key; the entry count when none is.
uint16_t lower_bound(const uint8_t* page, Bytes key);
// First slot whose key is > key: the number of separators <= key.
uint16_t child_index(const uint8_t* page, Bytes key);
// Child c (0 ..= entry count) of an interior page. Corrupt {page, "interior child pointer is
// outside the data file"} when it is 0 or not below the pool's data extent.
[[nodiscard]] KResult<uint32_t> child_at(const BufferPool& pool, const uint8_t* page, size_t c);
// First record index in [first, end) whose child is `child`; child 0 is not looked at.
std::optional<size_t> find_child_slot(const uint8_t* page, size_t first, size_t end,
                                      uint32_t child);
// child_at for each of first ..= last, appended to `out`; the first error ends the walk.
[[nodiscard]] KResult<void> children(const BufferPool& pool, const uint8_t* page, size_t first,
                                     size_t last, std::vector<uint32_t>& out);
// Owned copies of the records of slots [first, end), appended to `out`.
void copy_records(const uint8_t* page, size_t first, size_t end, std::vector<ByteVec>& out);
}  // namespace Page

}  // namespace zorvial::kernel
