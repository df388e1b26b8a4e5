// This folder: the 4096-byte checksummed page alone: its format and the functions that initialise,
// checksum, seal, verify and read pages (this file and page.cpp).
//
// Page format of the data file.
//
// A page is PAGE_SIZE (4096) bytes, integers little-endian:
//
//   offset size field
//     0     4  magic         0x5A525632 ("ZRV2" read big-endian)
//     4     2  version       1
//     6     2  kind          below 5 (PageKind)
//     8     2  tree id       owning B-tree, 0 for none
//    10     2  entry count   slots, at most 1014
//    12     4  page number   must equal the number the page was read as
//    16     2  free pointer  lowest record byte; 4096 on an empty page
//    18     2  format        2; anything else is UnsupportedFormat
//    20     4  link          interior: leftmost child; leaf: right sibling (0 = rightmost)
//    24     8  generation    stamped 1 by the pool at write-back
//    32     4  reserved      zero
//    36     4  checksum      CRC-32C of bytes 0..35 continued over 40..4095
//
// Slot i at 40 + 4i holds {offset u16, length u16} of its record; slots grow upward, record
// bytes downward from the end of the page.
//
// Invariants of a well-formed page:
//   (1) 40 + 4 * entry count <= free pointer <= 4096;
//   (2) every slot's record lies within [free pointer, 4096);
//   (3) every image that leaves memory carries its checksum; every image read from a file
//       is verified with it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/kernel/src/base/bytes.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/error/kernel_error.h"

namespace zorvial::kernel {

inline constexpr size_t PAGE_SIZE = 4096;
inline constexpr uint32_t kPageMagic = 0x5A525632;
inline constexpr uint16_t kPageVersion = 1;
inline constexpr uint16_t kPageFormat = 2;
inline constexpr size_t kPageHeaderSize = 40;
inline constexpr size_t kSlotSize = 4;
inline constexpr uint16_t kMaxEntries = 1014;  // (4096 - 40) / 4

namespace page_offset {
inline constexpr size_t kMagic = 0;
inline constexpr size_t kVersion = 4;
inline constexpr size_t kKind = 6;
inline constexpr size_t kTreeId = 8;
inline constexpr size_t kEntryCount = 10;
inline constexpr size_t kPageNo = 12;
inline constexpr size_t kFreePointer = 16;
inline constexpr size_t kFormat = 18;
inline constexpr size_t kLink = 20;
inline constexpr size_t kGeneration = 24;
inline constexpr size_t kReserved = 32;
inline constexpr size_t kChecksum = 36;
}  // namespace page_offset

enum PageKind : uint16_t {
  kPageFreeExtent = 0,
  kPageMetadata = 1,
  kPageLeaf = 2,
  kPageInterior = 3,
  kPageOverflow = 4,
};
inline constexpr uint16_t kPageKindCount = 5;

// A heap page image, 4096-byte aligned.
struct alignas(PAGE_SIZE) PageImage {
  uint8_t bytes[PAGE_SIZE];
  uint8_t* data() { return bytes; }
  const uint8_t* data() const { return bytes; }
};
using PageBox = std::unique_ptr<PageImage>;

namespace PageHeader {
// Zeroes the page and writes magic, version, kind, tree id, page number, free pointer 4096
// and format 2.
void init(uint8_t* page, uint16_t kind, uint16_t tree_id, uint32_t page_no);
// Full verification, checks in the fixed order; the checksum step only when asked for.
[[nodiscard]] KResult<void> verify(const uint8_t* buf, size_t len, uint32_t expected_page_no,
                                   bool check_checksum);
// Magic, version, format, page number and kind only.
[[nodiscard]] KResult<void> verify_header(const uint8_t* page, uint32_t expected_page_no);
// Steps 2, 3 and 5 to 10 of verify (no length, no checksum): the pool's first view.
[[nodiscard]] KResult<void> verify_structure(const uint8_t* page, uint32_t expected_page_no);
// Full verification as verify does, with `checksum` standing for the checksum the page's bytes
// call for (a seal's, computed in the same pass that wrote or read them).
[[nodiscard]] KResult<void> verify_against(const uint8_t* page, uint32_t expected_page_no,
                                           uint32_t checksum);
uint32_t checksum(const uint8_t* page);

// The values of one pass of CRC-32C over a page: the checksum its bytes call for, and the
// CRC-32C of the whole 4096-byte image with the checksum field as it stands. A WAL frame that
// carries the page combines the second into its own checksum instead of reading the page again.
struct Seal {
  uint32_t checksum = 0;
  uint32_t image_crc = 0;
};
// The seal values of the page as it stands (its stored checksum is read, not changed).
Seal seal_values(const uint8_t* page);
// Computes and stores the checksum at offset 36; answers the values of the sealed page.
Seal seal(uint8_t* page);
// REQUIRES: a verified page.
uint16_t kind(const uint8_t* page);
}  // namespace PageHeader

namespace Page {
// A new page image with the records in order and the link; TooLarge when they do not fit.
[[nodiscard]] KResult<PageBox> build(uint16_t kind, uint16_t tree_id, uint32_t page_no,
                                     std::span<const Bytes> records, uint32_t link);
inline uint16_t entry_count(const uint8_t* page) {
  return load_u16(page + page_offset::kEntryCount);
}
inline uint16_t free_pointer(const uint8_t* page) {
  return load_u16(page + page_offset::kFreePointer);
}
inline uint32_t link(const uint8_t* page) { return load_u32(page + page_offset::kLink); }
inline void set_link(uint8_t* page, uint32_t v) { store_u32(page + page_offset::kLink, v); }
inline uint16_t tree_id(const uint8_t* page) { return load_u16(page + page_offset::kTreeId); }
inline uint32_t page_no(const uint8_t* page) { return load_u32(page + page_offset::kPageNo); }

struct SlotEntry {
  uint16_t offset;
  uint16_t length;
};
// Inline: every binary search over a page reads them once per probe.
inline SlotEntry slot_entry(const uint8_t* page, size_t i) {
  const uint8_t* s = page + kPageHeaderSize + kSlotSize * i;
  return {load_u16(s), load_u16(s + 2)};
}
// REQUIRES: i < entry count of a verified page.
inline Bytes slot(const uint8_t* page, size_t i) {
  ZV_ASSERT(i < kMaxEntries, "slot index ", i, " is outside the page");
  const SlotEntry s = slot_entry(page, i);
  ZV_ASSERT(size_t{s.offset} + s.length <= PAGE_SIZE, "slot ", i, " reaches past the page");
  return Bytes(page + s.offset, s.length);
}
uint64_t free_space(const uint8_t* page);
// Inserts record as slot `at`; TooLarge (page unchanged) when at > entry count or it does
// not fit with its slot.
[[nodiscard]] KResult<void> copy_record(uint8_t* page, size_t at, Bytes record);
// REQUIRES: at < entry count. The record bytes stay until compact().
void remove_slot(uint8_t* page, size_t at);
// Makes `record` slot `at`'s record without moving any other: over the old record's bytes when
// it is no longer (the rest stay unused until compact()), else below the free pointer, the old
// bytes left unused. False, the page unchanged, when the free space cannot take it either.
// REQUIRES: at < entry count.
[[nodiscard]] bool replace_record(uint8_t* page, size_t at, Bytes record);
// Rewrites the record area without gaps, slot 0 ending at byte 4095.
void compact(uint8_t* page);
// Record-level checks of leaf and interior pages.
[[nodiscard]] KResult<void> validate_records(const uint8_t* page);
}  // namespace Page

}  // namespace zorvial::kernel
