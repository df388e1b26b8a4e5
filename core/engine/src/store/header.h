// PageWalHeader: the one small header of a database, and the metadata page that holds it.
//
// The header lives in three places with one format: pages 0 and 1 of `data` (the two
// checkpoint metadata copies, rewritten by checkpoints) and page 0 as seen through the
// page-WAL pager (the pilot, rewritten and logged by every commit).
//
// Header record, 56 bytes, little-endian:
//   offset size field
//     0     8  magic              "Z7PWAL02"
//     8     4  root               main tree root; >= 2 and below the extent where checked
//    12     4  free_head          first free-extent page; 0 = empty, never 1
//    16     8  managed_allowance  bound of extent * 4096 + WAL length; all ones = none
//    24    16  identity           database identity; never all zero
//    40     8  history            copy: newest transaction folded into `data`;
//                                 pilot: the transaction that wrote it
//    48     8  required_features  0 or 1
//
// A metadata page is a page of kind 1, tree 0, numbered 0 or 1, with exactly this one record,
// format 2 and a valid checksum. Pages built here carry generation 1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/kernel/src/io/pager.h"
#include "core/kernel/src/page/page.h"

namespace zorvial::engine {

using kernel::KernelError;
using kernel::KResult;

using DbIdentity = std::array<uint8_t, 16>;
inline constexpr char kPageWalMagic[9] = "Z7PWAL02";
inline constexpr size_t kHeaderRecordSize = 56;

struct PageWalHeader {
  DbIdentity identity{};
  uint64_t managed_allowance = ~uint64_t{0};
  uint64_t history = 0;
  uint64_t required_features = 1;
  uint32_t root = 0;
  uint32_t free_head = 0;

  std::array<uint8_t, kHeaderRecordSize> encode() const;
  bool operator==(const PageWalHeader&) const = default;
};

// A 4096-byte metadata page numbered `page_no` holding the header.
[[nodiscard]] KResult<kernel::PageBox> encode_checkpoint_meta_page(const PageWalHeader& header,
                                                                   uint32_t page_no);
// Full page check with checksum, then shape, then record: Corrupt {n, reason},
// UnsupportedFormat, or CorruptWal {0, "checkpoint metadata shape" | "unsupported page-WAL
// header format" | "unsupported required page-WAL features" | "empty database identity"}.
[[nodiscard]] KResult<PageWalHeader> parse_checkpoint_meta(const uint8_t* page, uint32_t page_no);
// The record checks alone (steps 3 to 5 of the parse).
[[nodiscard]] KResult<PageWalHeader> decode_header_record(kernel::Bytes record);
// True when the stored checksum of the page is right.
bool checksum_ok(const uint8_t* page);
// Chooses a copy: the header of the newer usable copy, none when neither checksum holds, or an
// error ("missing checkpoint metadata pages", "checkpoint metadata identity/features
// disagree", "checkpoint metadata histories disagree", parse errors).
[[nodiscard]] KResult<std::optional<PageWalHeader>> read_checkpoint_meta(kernel::Pager& data);

}  // namespace zorvial::engine
