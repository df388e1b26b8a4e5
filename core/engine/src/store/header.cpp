/*
 * Turns a PageWalHeader into a fixed record and a sealed metadata page, and reads it back with
 * checks. Reading goes from page to record: the checksum is tested first, then format, page shape
 * and record contents. read_checkpoint_meta applies this to both copies at the start of the data
 * pager and picks one, so a single copy with a bad checksum does not lose the header.
 */
#include "core/engine/src/store/header.h"

#include <algorithm>
#include <cstring>

namespace zorvial::engine {

using namespace kernel;

// The fields fill bytes 0 to 55 without a gap; decode_header_record reads the same offsets, so the
// two must change together.
std::array<uint8_t, kHeaderRecordSize> PageWalHeader::encode() const {
  std::array<uint8_t, kHeaderRecordSize> out{};
  std::memcpy(out.data(), kPageWalMagic, 8);
  store_u32(out.data() + 8, root);
  store_u32(out.data() + 12, free_head);
  store_u64(out.data() + 16, managed_allowance);
  std::memcpy(out.data() + 24, identity.data(), 16);
  store_u64(out.data() + 40, history);
  store_u64(out.data() + 48, required_features);
  return out;
}

KResult<PageBox> encode_checkpoint_meta_page(const PageWalHeader& header, uint32_t page_no) {
  PageBox page = std::make_unique<PageImage>();
  PageHeader::init(page->data(), kPageMetadata, 0, page_no);
  auto rec = header.encode();
  ZV_TRY(Page::copy_record(page->data(), 0, Bytes(rec.data(), rec.size())));
  store_u64(page->data() + page_offset::kGeneration, 1);
  store_u16(page->data() + page_offset::kFormat, kPageFormat);
  // Sealed last, since a byte changed afterwards could leave the stored checksum stale.
  PageHeader::seal(page->data());
  return page;
}

KResult<PageWalHeader> decode_header_record(Bytes rec) {
  // The size test runs first, which keeps the magic comparison and the fixed-offset loads inside
  // the record.
  if (rec.size() != kHeaderRecordSize || std::memcmp(rec.data(), kPageWalMagic, 8) != 0)
    return std::unexpected(KernelError::corrupt_wal(0, "unsupported page-WAL header format"));
  PageWalHeader h;
  h.root = load_u32(rec.data() + 8);
  h.free_head = load_u32(rec.data() + 12);
  h.managed_allowance = load_u64(rec.data() + 16);
  std::memcpy(h.identity.data(), rec.data() + 24, 16);
  h.history = load_u64(rec.data() + 40);
  h.required_features = load_u64(rec.data() + 48);
  // A value of 3 is refused although its lowest bit is set, because the whole number is compared.
  if (h.required_features > 1)
    return std::unexpected(KernelError::corrupt_wal(0, "unsupported required page-WAL features"));
  if (std::all_of(h.identity.begin(), h.identity.end(), [](uint8_t b) { return b == 0; }))
    return std::unexpected(KernelError::corrupt_wal(0, "empty database identity"));
  return h;
}

KResult<PageWalHeader> parse_checkpoint_meta(const uint8_t* page, uint32_t page_no) {
  ZV_TRY(PageHeader::verify(page, PAGE_SIZE, page_no, true));
  if (load_u16(page + page_offset::kKind) != kPageMetadata || Page::tree_id(page) != 0 ||
      Page::entry_count(page) != 1)
    return std::unexpected(KernelError::corrupt_wal(0, "checkpoint metadata shape"));
  return decode_header_record(Page::slot(page, 0));
}

bool checksum_ok(const uint8_t* page) {
  return load_u32(page + page_offset::kChecksum) == PageHeader::checksum(page);
}

namespace {

KResult<PageWalHeader> parse_copy(const uint8_t* page, uint32_t page_no) {
  uint16_t format = load_u16(page + page_offset::kFormat);
  // Tested ahead of the full parse so that another format is reported as such.
  if (format != kPageFormat) return std::unexpected(KernelError::unsupported_format(format));
  return parse_checkpoint_meta(page, page_no);
}

}  // namespace

KResult<std::optional<PageWalHeader>> read_checkpoint_meta(Pager& data) {
  uint64_t len = ZV_TRY(data.len());
  if (len < 2 * PAGE_SIZE)
    return std::unexpected(KernelError::corrupt_wal(0, "missing checkpoint metadata pages"));
  PageImage p0, p1;
  ZV_TRY(data.read_at(p0.data(), PAGE_SIZE, 0));
  if (!checksum_ok(p0.data())) {
    ZV_TRY(data.read_at(p1.data(), PAGE_SIZE, PAGE_SIZE));
    // Two bad checksums give an empty optional, not an error; creation_interrupted then goes on to
    // inspect the log.
    if (!checksum_ok(p1.data())) return std::optional<PageWalHeader>();
    return std::optional<PageWalHeader>(ZV_TRY(parse_copy(p1.data(), 1)));
  }
  // Once its checksum holds, a parse failure in page 0 is returned at once, without trying page 1.
  PageWalHeader h0 = ZV_TRY(parse_copy(p0.data(), 0));
  ZV_TRY(data.read_at(p1.data(), PAGE_SIZE, PAGE_SIZE));
  if (!checksum_ok(p1.data())) return std::optional<PageWalHeader>(h0);
  PageWalHeader h1 = ZV_TRY(parse_copy(p1.data(), 1));
  if (h0.identity != h1.identity || h0.required_features != h1.required_features)
    return std::unexpected(
        KernelError::corrupt_wal(0, "checkpoint metadata identity/features disagree"));
  // Equal histories must describe equal state: 7 and 7 with roots 2 and 5 fail, while 7 and 8 may
  // differ.
  if (h0.history == h1.history && (h0.root != h1.root || h0.free_head != h1.free_head ||
                                   h0.managed_allowance != h1.managed_allowance))
    return std::unexpected(KernelError::corrupt_wal(0, "checkpoint metadata histories disagree"));
  // On a tie h1 is returned, which by now equals h0 in every field.
  return std::optional<PageWalHeader>(h0.history > h1.history ? h0 : h1);
}

}  // namespace zorvial::engine
