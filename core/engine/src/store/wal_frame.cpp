/*
 * Builds, checksums and reads back fixed-size WAL frames made of a header, one page of payload and
 * the database identity. Page images and commit records both pass through write_frame, and reads
 * pass through read_checked_frame, so the two sides agree on a CRC taken with its own field set to
 * zero. CRCs already known for the parts are combined instead of being computed again over the
 * bytes. The transaction checksum extends the same method across whole frames in append order.
 */
#include "core/engine/src/store/wal_frame.h"

#include <cstring>

#include "core/kernel/src/base/crc32c.h"

namespace zorvial::engine {

using namespace kernel;

namespace {

constexpr size_t kIdentityOffset = kFramePayload + PAGE_SIZE;
constexpr size_t kIdentitySize = kFrameSize - kIdentityOffset;

// CRC-32C of the frame bytes: the 32 header bytes as they stand, the payload by its value, the
// identity.
uint32_t combined_crc(const uint8_t* frame, uint32_t payload_crc) {
  // The result equals one CRC over the whole frame without another pass over the payload. The
  // shifts depend only on fixed lengths, so they are built once.
  static const Crc32cShift past_payload(PAGE_SIZE);
  static const Crc32cShift past_identity(kIdentitySize);
  uint32_t through_payload = past_payload.combine(crc32c(frame, kFramePayload), payload_crc);
  return past_identity.combine(through_payload, crc32c(frame + kIdentityOffset, kIdentitySize));
}

// CRC-32C of a commit frame's payload: the transaction checksum, then zeros.
uint32_t commit_payload_crc(uint32_t tx_checksum) {
  constexpr size_t kZeros = PAGE_SIZE - 4;
  // The run of zeros is the same for each commit frame, so its CRC is computed once and reused.
  static const uint32_t zeros_crc = [] {
    std::vector<uint8_t> zeros(kZeros, 0);
    return crc32c(zeros.data(), zeros.size());
  }();
  static const Crc32cShift past_zeros(kZeros);
  uint8_t field[4];
  store_u32(field, tx_checksum);
  return past_zeros.combine(crc32c(field, sizeof field), zeros_crc);
}

}  // namespace

WalFrame WalFrame::build(uint32_t kind, uint32_t target, uint64_t sequence, uint32_t extent,
                         const uint8_t* payload, const DbIdentity& identity) {
  return build(kind, target, sequence, extent, payload, crc32c(payload, PAGE_SIZE), identity);
}

void write_frame(uint8_t* b, uint32_t kind, uint32_t target, uint64_t sequence, uint32_t extent,
                 const uint8_t* payload, uint32_t payload_crc, const DbIdentity& identity) {
  std::memcpy(b, kPageWalMagic, 8);
  store_u32(b + 8, kind);
  store_u32(b + 12, target);
  store_u64(b + 16, sequence);
  store_u32(b + 24, extent);
  // The checksum field must be zero while the CRC is taken, and payload and identity must already
  // be in place. A payload_crc that does not match the payload yields a frame that
  // read_checked_frame refuses.
  store_u32(b + 28, 0);
  std::memcpy(b + kFramePayload, payload, PAGE_SIZE);
  std::memcpy(b + kIdentityOffset, identity.data(), kIdentitySize);
  store_u32(b + 28, combined_crc(b, payload_crc));
}

WalFrame WalFrame::build(uint32_t kind, uint32_t target, uint64_t sequence, uint32_t extent,
                         const uint8_t* payload, uint32_t payload_crc, const DbIdentity& identity) {
  std::vector<uint8_t> b(kFrameSize);
  write_frame(b.data(), kind, target, sequence, extent, payload, payload_crc, identity);
  return WalFrame(std::move(b));
}

WalFrame WalFrame::commit(uint64_t sequence, uint32_t extent, uint32_t tx_checksum,
                          const DbIdentity& identity) {
  uint8_t payload[PAGE_SIZE] = {};
  store_u32(payload, tx_checksum);
  return build(kFrameCommit, kCommitTarget, sequence, extent, payload,
               commit_payload_crc(tx_checksum), identity);
}

uint32_t frame_crc(const WalFrame& frame, uint32_t payload_crc) {
  return frame_crc(frame.data(), payload_crc);
}

uint32_t frame_crc(const uint8_t* frame, uint32_t payload_crc) {
  return combined_crc(frame, payload_crc);
}

uint32_t continue_transaction_checksum(uint32_t running, uint32_t frame_crc) {
  // Combining gives the CRC of the frames laid end to end: starting from 0, frame F1 gives
  // crc(F1), and F2 then gives crc(F1 F2). Order therefore matters.
  static const Crc32cShift past_frame(kFrameSize);
  return past_frame.combine(running, frame_crc);
}

DbIdentity WalFrame::identity() const {
  DbIdentity id;
  std::memcpy(id.data(), data() + kIdentityOffset, kIdentitySize);
  return id;
}

KResult<CheckedFrame> read_checked_frame(Pager& wal, uint64_t offset) {
  std::vector<uint8_t> b(kFrameSize);
  ZV_TRY(wal.read_at(b.data(), kFrameSize, offset));
  uint32_t stored = load_u32(b.data() + 28);
  store_u32(b.data() + 28, 0);
  PageHeader::Seal payload = PageHeader::seal_values(b.data() + kFramePayload);
  if (std::memcmp(b.data(), kPageWalMagic, 8) != 0 ||
      combined_crc(b.data(), payload.image_crc) != stored)
    return std::unexpected(KernelError::corrupt_wal(offset, "page WAL frame checksum/magic"));
  // Put back so the returned frame holds the same bytes as the file, checksum field included.
  store_u32(b.data() + 28, stored);
  return CheckedFrame{WalFrame(std::move(b)), payload};
}

KResult<WalFrame> read_wal_frame(Pager& wal, uint64_t offset) {
  CheckedFrame read = ZV_TRY(read_checked_frame(wal, offset));
  return std::move(read.frame);
}

KResult<CheckedFrame> read_indexed_frame(Pager& wal, const WalIndexEntry& entry) {
  CheckedFrame read = ZV_TRY(read_checked_frame(wal, entry.offset));
  // Once a checkpoint has emptied the WAL, a newer frame can be valid at the same offset; the
  // checksum kept in the index tells the two apart.
  if (read.frame.checksum() != entry.checksum)
    return std::unexpected(
        KernelError::corrupt_wal(entry.offset, "WAL frame differs from published version"));
  return read;
}

}  // namespace zorvial::engine
