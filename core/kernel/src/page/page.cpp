/*
 * Builds, edits, seals and checks 4096-byte pages in which slots grow upward from the header and
 * record bytes grow downward from the page end; the free pointer marks the lowest record byte.
 * Editing a page does not update its checksum, so sealing comes after the last change.
 * Verification goes from the header to the slot bounds, and the record check then looks inside the
 * slots, relying on those bounds. Failed checks answer Corrupt with a fixed text, except for an
 * unsupported format, which has its own error.
 */
#include "core/kernel/src/page/page.h"

#include <cstring>
#include <optional>

#include "core/kernel/src/base/crc32c.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::kernel {

using namespace page_offset;

namespace PageHeader {

// Leaves the checksum field zero, so the page must be sealed before it is verified with its
// checksum. A free pointer of PAGE_SIZE means that no record bytes are in use.
void init(uint8_t* page, uint16_t kind, uint16_t tree_id, uint32_t page_no) {
  std::memset(page, 0, PAGE_SIZE);
  store_u32(page + kMagic, kPageMagic);
  store_u16(page + kVersion, kPageVersion);
  store_u16(page + kKind, kind);
  store_u16(page + kTreeId, tree_id);
  store_u32(page + kPageNo, page_no);
  store_u16(page + kFreePointer, PAGE_SIZE);
  store_u16(page + kFormat, kPageFormat);
}

// Skips the checksum field itself, since storing the sum there must not change the sum.
uint32_t checksum(const uint8_t* page) {
  uint32_t crc = crc32c(page, kChecksum);
  return crc32c_extend(crc, page + kPageHeaderSize, PAGE_SIZE - kPageHeaderSize);
}

namespace {

// The checksum covers bytes 0..35 and 40..4095; the image CRC all 4096. Both follow from the
// CRC-32C of the head (0..35) and of the body (40..4095) taken apart, so the body, nearly the
// whole page, is read once for the two.
const Crc32cShift& body_shift() {
  // Depends only on the body length, so one instance, built on first use, serves all pages.
  static const Crc32cShift shift(PAGE_SIZE - kPageHeaderSize);
  return shift;
}

struct HeadAndBody {
  uint32_t head;
  uint32_t body;
};

HeadAndBody head_and_body(const uint8_t* page) {
  return {crc32c(page, kChecksum), crc32c(page + kPageHeaderSize, PAGE_SIZE - kPageHeaderSize)};
}

// Reads the checksum field from the page, so seal must store the new sum before calling this, or
// the image CRC would describe the old bytes.
uint32_t image_crc(const uint8_t* page, HeadAndBody sums) {
  uint32_t through_field = crc32c_extend(sums.head, page + kChecksum, kPageHeaderSize - kChecksum);
  return body_shift().combine(through_field, sums.body);
}

}  // namespace

// Writes nothing. The first value is the sum computed from the bytes, even where the stored field
// differs; the second covers the field as stored.
Seal seal_values(const uint8_t* page) {
  HeadAndBody sums = head_and_body(page);
  return {body_shift().combine(sums.head, sums.body), image_crc(page, sums)};
}

Seal seal(uint8_t* page) {
  HeadAndBody sums = head_and_body(page);
  uint32_t sum = body_shift().combine(sums.head, sums.body);
  store_u32(page + kChecksum, sum);
  return {sum, image_crc(page, sums)};
}

uint16_t kind(const uint8_t* page) {
  uint16_t k = load_u16(page + kKind);
  ZV_ASSERT(k < kPageKindCount, "page kind ", k, " read from an unverified page");
  return k;
}

namespace {

// Steps after the length and checksum: format, page number, kind.
KResult<void> verify_identity(const uint8_t* page, uint32_t expected) {
  uint16_t format = load_u16(page + kFormat);
  if (format != kPageFormat) return std::unexpected(KernelError::unsupported_format(format));
  if (load_u32(page + kPageNo) != expected)
    return std::unexpected(KernelError::corrupt(expected, "page_no mismatch"));
  if (load_u16(page + kKind) >= kPageKindCount)
    return std::unexpected(KernelError::corrupt(expected, "unknown page kind"));
  return {};
}

KResult<void> verify_magic_version(const uint8_t* page, uint32_t expected) {
  if (load_u32(page + kMagic) != kPageMagic)
    return std::unexpected(KernelError::corrupt(expected, "bad magic"));
  if (load_u16(page + kVersion) != kPageVersion)
    return std::unexpected(KernelError::corrupt(expected, "unknown format version"));
  return {};
}

KResult<void> verify_slots(const uint8_t* page, uint32_t expected) {
  uint16_t n = load_u16(page + kEntryCount);
  if (n > kMaxEntries)
    return std::unexpected(KernelError::corrupt(expected, "nentries exceeds page"));
  uint16_t free_ptr = load_u16(page + kFreePointer);
  if (kPageHeaderSize + kSlotSize * n > free_ptr || free_ptr > PAGE_SIZE)
    return std::unexpected(
        KernelError::corrupt(expected, "free pointer is outside the page payload area"));
  for (size_t i = 0; i < n; ++i) {
    auto s = Page::slot_entry(page, i);
    // A zero-length record may sit exactly at offset 4096, which is where copy_record puts one on
    // an empty page.
    if (s.offset < free_ptr || size_t{s.offset} + s.length > PAGE_SIZE)
      return std::unexpected(KernelError::corrupt(expected, "slot out of bounds"));
  }
  return {};
}

}  // namespace

namespace {

// The checks of verify after the length, in their fixed order; the checksum step compares with
// `computed` when given.
KResult<void> verify_steps(const uint8_t* buf, uint32_t expected,
                           std::optional<uint32_t> computed) {
  // Magic and version come first, so bytes that are no page of this kind are reported as such and
  // not as a checksum mismatch.
  ZV_TRY(verify_magic_version(buf, expected));
  if (computed && load_u32(buf + kChecksum) != *computed)
    return std::unexpected(KernelError::corrupt(expected, "checksum mismatch"));
  ZV_TRY(verify_identity(buf, expected));
  return verify_slots(buf, expected);
}

}  // namespace

KResult<void> verify(const uint8_t* buf, size_t len, uint32_t expected, bool check_checksum) {
  // Must come before the checksum, which reads a full page from `buf`.
  if (len != PAGE_SIZE)
    return std::unexpected(KernelError::corrupt(expected, "wrong buffer length"));
  std::optional<uint32_t> computed;
  if (check_checksum) computed = checksum(buf);
  return verify_steps(buf, expected, computed);
}

// `checksum` must have been computed from these same bytes, as it is only compared with the stored
// field. No length is checked, so `page` must hold PAGE_SIZE bytes.
KResult<void> verify_against(const uint8_t* page, uint32_t expected, uint32_t checksum) {
  return verify_steps(page, expected, checksum);
}

KResult<void> verify_header(const uint8_t* page, uint32_t expected) {
  ZV_TRY(verify_magic_version(page, expected));
  return verify_identity(page, expected);
}

KResult<void> verify_structure(const uint8_t* page, uint32_t expected) {
  ZV_TRY(verify_header(page, expected));
  return verify_slots(page, expected);
}

}  // namespace PageHeader

namespace Page {

KResult<PageBox> build(uint16_t kind, uint16_t tree_id, uint32_t page_no,
                       std::span<const Bytes> records, uint32_t link) {
  PageBox img(new PageImage);
  uint8_t* p = img->data();
  PageHeader::init(p, kind, tree_id, page_no);
  // Appends at the current count, so the slots keep the order of `records`. The first record that
  // does not fit ends the build with TooLarge.
  for (Bytes r : records) ZV_TRY(copy_record(p, entry_count(p), r));
  store_u32(p + kLink, link);
  store_u64(p + kGeneration, 0);
  return img;
}

uint64_t free_space(const uint8_t* page) {
  size_t slots_end = kPageHeaderSize + kSlotSize * entry_count(page);
  uint16_t fp = free_pointer(page);
  // A free pointer below the end of the slots answers 0, where the subtraction would otherwise
  // wrap to a huge value.
  return fp < slots_end ? 0 : fp - slots_end;
}

// Both checks come before the first write, so a refusal leaves the page unchanged. Space is needed
// for the slot as well as the record. On an empty page a 100-byte record goes to offset 3996, and
// a 50-byte one after it to 3946.
KResult<void> copy_record(uint8_t* page, size_t at, Bytes record) {
  uint16_t n = entry_count(page);
  if (at > n) return std::unexpected(KernelError::too_large());
  if (record.size() + kSlotSize > free_space(page))
    return std::unexpected(KernelError::too_large());
  uint16_t fp = static_cast<uint16_t>(free_pointer(page) - record.size());
  if (!record.empty()) std::memcpy(page + fp, record.data(), record.size());
  store_u16(page + kFreePointer, fp);
  uint8_t* slots = page + kPageHeaderSize;
  // Opens a gap for the new slot: with 3 slots and `at` 1, slots 1 and 2 move to 2 and 3.
  std::memmove(slots + kSlotSize * (at + 1), slots + kSlotSize * at, kSlotSize * (n - at));
  store_u16(slots + kSlotSize * at, fp);
  store_u16(slots + kSlotSize * at + 2, static_cast<uint16_t>(record.size()));
  store_u16(page + kEntryCount, n + 1);
  return {};
}

// Only the slot goes. The record's bytes and the free pointer stay as they are, so that space
// comes back only through compact. Later slots move down by one index.
void remove_slot(uint8_t* page, size_t at) {
  uint16_t n = entry_count(page);
  ZV_ASSERT(at < n, "assertion failed: at < n");
  uint8_t* slots = page + kPageHeaderSize;
  std::memmove(slots + kSlotSize * at, slots + kSlotSize * (at + 1), kSlotSize * (n - at - 1));
  store_u16(page + kEntryCount, n - 1);
}

// A record no longer than the old one is written over it at the same offset. A longer one goes
// below the free pointer, and the old bytes stay as dead space until compact. On false the page is
// unchanged.
bool replace_record(uint8_t* page, size_t at, Bytes record) {
  ZV_ASSERT(at < entry_count(page), "assertion failed: at < entry count");
  uint8_t* slot = page + kPageHeaderSize + kSlotSize * at;
  const SlotEntry old = slot_entry(page, at);
  uint16_t offset = old.offset;
  if (record.size() > old.length) {
    // The slot already exists, so unlike in copy_record only the record's own size must fit.
    if (record.size() > free_space(page)) return false;
    offset = static_cast<uint16_t>(free_pointer(page) - record.size());
    store_u16(page + kFreePointer, offset);
  }
  if (!record.empty()) std::memmove(page + offset, record.data(), record.size());
  store_u16(slot, offset);
  store_u16(slot + 2, static_cast<uint16_t>(record.size()));
  return true;
}

void compact(uint8_t* page) {
  uint16_t n = entry_count(page);
  if (n == 0) {
    store_u16(page + kFreePointer, PAGE_SIZE);
    return;
  }
  uint8_t copy[PAGE_SIZE];
  // Records are packed in slot order, which may differ from their order on the page, so moving
  // them without a copy could overwrite one not yet moved. Lengths 100 and 50 end up at offsets
  // 3996 and 3946, and 3946 becomes the free pointer.
  std::memcpy(copy, page, PAGE_SIZE);
  size_t top = PAGE_SIZE;
  for (size_t i = 0; i < n; ++i) {
    auto s = slot_entry(copy, i);
    top -= s.length;
    std::memmove(page + top, copy + s.offset, s.length);
    store_u16(page + kPageHeaderSize + kSlotSize * i, static_cast<uint16_t>(top));
  }
  store_u16(page + kFreePointer, static_cast<uint16_t>(top));
}

namespace {

KResult<void> validate_leaf_record(uint32_t page_no, Bytes r) {
  auto bad = [&](const char* why) { return std::unexpected(KernelError::corrupt(page_no, why)); };
  size_t len = r.size();
  if (len == 0) return bad("record has no key length");
  // Integer key: 0xFF, then 0x80 plus a byte count from 1 to 8. The bytes 0xFF 0x83 need a record
  // of at least 5 bytes. In both compact forms, what follows the key is not checked.
  if (r[0] == 0xFF && len >= 2 && r[1] >= 0x81 && r[1] <= 0x88) {
    if (len < 2 + size_t(r[1] - 0x80)) return bad("compact integer key crosses its slot");
    return {};
  }
  if (len == 1) return bad("record has no key length");
  if ((r[1] & 0xF0) == 0x40) {
    // The low four bits of the second byte are the high part of the length: bytes 0x05 0x41 give
    // 256 + 5 = 261, so the record needs at least 263 bytes.
    size_t k = size_t(r[1] & 0x0F) * 256 + r[0];
    if (len < k + 2) return bad("compact key crosses its slot");
    return {};
  }
  // Plain form: 2-byte key length, key, 2-byte value length, value. A 5-byte key with a 10-byte
  // value takes exactly 19 bytes. The bounds are tested before the value length is read.
  size_t k = load_u16(r.data());
  if (k + 2 > len) return bad("record key crosses its slot");
  if (k + 4 > len) return bad("leaf record has no value length");
  size_t v = load_u16(r.data() + k + 2);
  // This marker stands in place of a value length and is followed by exactly 12 bytes, so a 5-byte
  // key makes a record of 21.
  if (v == 0xFFFF) {
    if (k + 16 > len) return bad("overflow marker crosses its slot");
    if (k + 16 < len) return bad("overflow marker has trailing bytes");
    return {};
  }
  if (k + 4 + v != len) return bad("leaf value length does not match its slot");
  return {};
}

KResult<void> validate_interior_record(uint32_t page_no, Bytes r) {
  auto bad = [&](const char* why) { return std::unexpected(KernelError::corrupt(page_no, why)); };
  if (r.size() < 2) return bad("record has no key length");
  size_t k = load_u16(r.data());
  if (k + 2 > r.size()) return bad("record key crosses its slot");
  // Exactly four bytes follow the key, so a 5-byte key makes a record of 11.
  if (k + 6 != r.size()) return bad("interior record length does not match its slot");
  return {};
}

}  // namespace

// Slot bounds must already be verified, as only record contents are checked here. It stops at the
// first bad record and accepts pages of other kinds without looking at their records.
KResult<void> validate_records(const uint8_t* page) {
  uint16_t kind = load_u16(page + kKind);
  if (kind != kPageLeaf && kind != kPageInterior) return {};
  uint32_t pno = Page::page_no(page);
  uint16_t n = entry_count(page);
  for (size_t i = 0; i < n; ++i) {
    Bytes r = slot(page, i);
    ZV_TRY(kind == kPageLeaf ? validate_leaf_record(pno, r) : validate_interior_record(pno, r));
  }
  return {};
}

}  // namespace Page

}  // namespace zorvial::kernel
