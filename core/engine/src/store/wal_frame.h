// WAL frames: the fixed-size records of the `wal` file, and the WAL index that finds a page's
// newest image among them.
//
// Frame, 4144 bytes, little-endian:
//   offset size field
//     0     8  magic      "Z7PWAL02"
//     8     4  kind       1 = page image, 2 = commit
//    12     4  target     image: page number; commit: 4294967295
//    16     8  sequence   the transaction's sequence
//    24     4  extent     image: 0; commit: extent in pages after the transaction
//    28     4  checksum   CRC-32C of the 4144 bytes with this field zero
//    32  4096  payload    image: the page; commit: transaction checksum u32, then zeros
//  4128    16  identity   the database identity
//
// Frame n lies at n * 4144; `wal` never exceeds 16 MiB. A transaction is a run of image frames
// and one commit frame with the same sequence; its checksum is the CRC-32C of its image frames
// in WAL order, exactly as written.
//
// Checksums are combined, not recomputed: a frame's checksum and its CRC-32C as written follow
// from the CRC-32C of its payload (for a page, the value its seal computed) and of its 48 other
// bytes, and the transaction checksum from the frames' values, so a page is read by CRC-32C
// once on its way into the log.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/engine/src/store/header.h"

namespace zorvial::engine {

inline constexpr uint64_t kFrameSize = 4144;
inline constexpr uint64_t kWalCap = 16777216;
inline constexpr uint32_t kFrameImage = 1;
inline constexpr uint32_t kFrameCommit = 2;
inline constexpr uint32_t kCommitTarget = 0xFFFFFFFF;
inline constexpr size_t kFramePayload = 32;

class WalFrame {
 public:
  // payload: 4096 bytes.
  static WalFrame build(uint32_t kind, uint32_t target, uint64_t sequence, uint32_t extent,
                        const uint8_t* payload, const DbIdentity& identity);
  // The same frame from the payload's CRC-32C, known already: the payload is copied, not
  // read again. REQUIRES: payload_crc == crc32c(payload, 4096).
  static WalFrame build(uint32_t kind, uint32_t target, uint64_t sequence, uint32_t extent,
                        const uint8_t* payload, uint32_t payload_crc, const DbIdentity& identity);
  // A commit frame whose payload starts with the transaction checksum.
  static WalFrame commit(uint64_t sequence, uint32_t extent, uint32_t tx_checksum,
                         const DbIdentity& identity);
  explicit WalFrame(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  const uint8_t* data() const { return bytes_.data(); }
  uint8_t* data() { return bytes_.data(); }
  uint32_t kind() const { return kernel::load_u32(data() + 8); }
  uint32_t target() const { return kernel::load_u32(data() + 12); }
  uint64_t sequence() const { return kernel::load_u64(data() + 16); }
  uint32_t extent() const { return kernel::load_u32(data() + 24); }
  uint32_t checksum() const { return kernel::load_u32(data() + 28); }
  const uint8_t* payload() const { return data() + kFramePayload; }
  DbIdentity identity() const;

 private:
  std::vector<uint8_t> bytes_;
};

// The 4144 bytes WalFrame::build makes, written at `frame`.
void write_frame(uint8_t* frame, uint32_t kind, uint32_t target, uint64_t sequence, uint32_t extent,
                 const uint8_t* payload, uint32_t payload_crc, const DbIdentity& identity);

// The CRC-32C of the frame's 4144 bytes as they stand (its checksum field included), from its
// payload's CRC-32C. REQUIRES: payload_crc == crc32c(frame.payload(), 4096).
uint32_t frame_crc(const WalFrame& frame, uint32_t payload_crc);
uint32_t frame_crc(const uint8_t* frame, uint32_t payload_crc);
// The transaction checksum continued over one more image frame whose CRC-32C as written is
// `frame_crc`: crc32c_extend(running, frame bytes) without reading them.
uint32_t continue_transaction_checksum(uint32_t running, uint32_t frame_crc);

// A frame read and checked, with the seal values of its payload from the same pass of CRC-32C:
// an image frame's page is then checked with PageHeader::verify_against(payload.checksum)
// without reading it again, and payload.image_crc gives frame_crc.
struct CheckedFrame {
  WalFrame frame;
  kernel::PageHeader::Seal payload;
};

// The 4144 bytes at `offset`, checked: CorruptWal {offset, "page WAL frame checksum/magic"};
// read errors as the pager reports them.
[[nodiscard]] KResult<CheckedFrame> read_checked_frame(kernel::Pager& wal, uint64_t offset);
[[nodiscard]] KResult<WalFrame> read_wal_frame(kernel::Pager& wal, uint64_t offset);

struct WalIndexEntry {
  uint32_t offset = 0;    // byte offset of the frame with the page's newest image
  uint32_t checksum = 0;  // that frame's stored checksum
  bool operator==(const WalIndexEntry&) const = default;
};
using WalIndex = std::map<uint32_t, WalIndexEntry>;

// read_checked_frame at the entry, whose checksum must match: CorruptWal {the entry's offset,
// "WAL frame differs from published version"}.
[[nodiscard]] KResult<CheckedFrame> read_indexed_frame(kernel::Pager& wal,
                                                       const WalIndexEntry& entry);

}  // namespace zorvial::engine
